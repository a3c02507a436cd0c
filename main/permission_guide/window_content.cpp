/*
 * Turns a view tree into the four callbacks of a window: a PNG at a given scale, a text that
 * spells out the look, pointer handling and the list of controls. Drawing, describing and listing
 * start at the root and leave hidden views out. Pointer handling keeps state between calls: a
 * press finds its view by hit test and stores it, and the later drag and release go to that stored
 * view wherever the pointer is by then.
 */
#include "window_content.h"

#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include "render.h"
#include "strip_view.h"

namespace tessel_guide {

namespace {

using tessel_platform::Control;
using tessel_platform::MouseAction;

// The far edges are excluded, so a point on the border between two adjoining frames belongs to
// just one of them.
bool holds(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.max_x() && p.y >= r.y && p.y < r.max_y();
}

// The caller must already know that `view` is visible and holds `local`, given in that view's own
// coordinates; the result is never null. Subviews are tried last to first, so the later sibling
// wins where two overlap.
View* deepest(View& view, Point local) {
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it) {
        View& sub = **it;
        if (sub.hidden || !holds(sub.frame, local)) continue;
        // The point moves into the subview's coordinates: (50, 30) with a subview at (40, 10)
        // becomes (10, 20).
        if (View* hit = deepest(sub, {local.x - sub.frame.x, local.y - sub.frame.y})) return hit;
    }
    return &view;
}

// The view, or the nearest of its superviews, of type V.
template <class V>
V* enclosing(View* view) {
    // The search starts at the view itself; a null view gives null.
    for (; view; view = view->superview()) {
        if (auto* v = dynamic_cast<V*>(view)) return v;
    }
    return nullptr;
}

void collect(const View& view, std::vector<Control>& out) {
    if (auto* pill = dynamic_cast<const PillButton*>(&view)) {
        out.push_back({pill->title(), pill->frameInRoot()});
    } else if (auto* link = dynamic_cast<const LinkButton*>(&view)) {
        out.push_back({link->title(), link->frameInRoot()});
    } else if (auto* row = dynamic_cast<const DragSourceView*>(&view)) {
        out.push_back({row->nameLabel() ? row->nameLabel()->text() : "", row->frameInRoot()});
        // The row counts as one control, so nothing inside it is listed separately.
        return;
    }
    for (const auto& sub : view.subviews()) {
        if (!sub->hidden) collect(*sub, out);
    }
}

void colour(std::string& out, const std::optional<Rgba>& c) {
    if (!c) {
        // The dash keeps "no colour" distinct from a fully transparent one.
        out += "-";
        return;
    }
    out += fmt::format("{},{},{},{}", c->r, c->g, c->b, c->a);
}

// Everything of a view and its visible subviews that its drawing depends on.
void describe(const View& view, std::string& out) {
    const Rect& f = view.frame;
    out += fmt::format("[{} {},{},{},{}", typeid(view).name(), f.x, f.y, f.width, f.height);
    if (auto* box = dynamic_cast<const BoxView*>(&view)) {
        colour(out, box->fill());
        colour(out, box->stroke());
        out += fmt::format(" {} {}", box->dashed(), box->radius);
    }
    if (auto* label = dynamic_cast<const Label*>(&view)) {
        out += " " + label->text();
        colour(out, label->color);
    }
    if (auto* pill = dynamic_cast<const PillButton*>(&view))
        out += fmt::format(" {} {} {}", pill->title(), pill->enabled, pill->highlighted);
    if (auto* link = dynamic_cast<const LinkButton*>(&view))
        out += fmt::format(" {}", link->enabled);
    if (auto* image = dynamic_cast<const ImageView*>(&view)) {
        // The image is identified by its address, which avoids reading its pixels.
        out += fmt::format(" {}", static_cast<const void*>(image->image.get()));
        colour(out, image->tint);
    }
    for (const auto& sub : view.subviews()) {
        if (!sub->hidden) describe(*sub, out);
    }
    out += "]";
}

// What a press began on, until the button comes up.
struct Tracking {
    // Points into the tree without owning; null while no press is in progress.
    View* pressed = nullptr;
};

void route(View& root, Tracking& tracking, MouseAction action, Point p) {
    if (action == MouseAction::down) {
        View* hit = hitTest(root, p);
        // Outside any control the plain hit view stays stored, and the casts below then ignore its
        // drag and release.
        tracking.pressed = hit;
        if (auto* pill = enclosing<PillButton>(hit)) {
            tracking.pressed = pill;
            // A disabled pill still takes the press but does not light up.
            pill->highlighted = pill->enabled;
        } else if (auto* link = enclosing<LinkButton>(hit)) {
            tracking.pressed = link;
        } else if (auto* row = enclosing<DragSourceView>(hit)) {
            tracking.pressed = row;
            row->mouseDown(p);
        }
        return;
    }
    View* pressed = tracking.pressed;
    if (action == MouseAction::dragged) {
        if (auto* row = dynamic_cast<DragSourceView*>(pressed)) row->mouseDragged(p);
        return;
    }
    // Cleared before the click, so the action runs with no press in progress. Any action other
    // than down and dragged ends up here.
    tracking.pressed = nullptr;
    if (!pressed) return;
    // A button acts when the press ends inside it.
    bool inside = holds(pressed->frameInRoot(), p);
    if (auto* pill = dynamic_cast<PillButton*>(pressed)) {
        pill->highlighted = false;
        if (inside) pill->click();
    } else if (auto* link = dynamic_cast<LinkButton*>(pressed); link && inside) {
        link->click();
    }
}

}  // namespace

View* hitTest(View& root, Point inRoot) {
    // Tests against the bounds, not the frame, because root coordinates start at the root's own
    // corner.
    if (root.hidden || !holds(root.bounds(), inRoot)) return nullptr;
    return deepest(root, inRoot);
}

tessel_platform::WindowContent windowContent(View& root) {
    // Shared, so that copies of the pointer callback still see the same press.
    auto tracking = std::make_shared<Tracking>();
    return {
        [&root](double scale) -> std::optional<std::string> {
            auto bitmap = cacheDisplay(root, scale);
            if (!bitmap) return std::nullopt;
            return bitmap->png();
        },
        [&root] {
            std::string out;
            if (!root.hidden) describe(root, out);
            return out;
        },
        [&root, tracking](MouseAction action, Point p) { route(root, *tracking, action, p); },
        [&root] {
            std::vector<Control> out;
            if (!root.hidden) collect(root, out);
            return out;
        },
    };
}

}  // namespace tessel_guide
