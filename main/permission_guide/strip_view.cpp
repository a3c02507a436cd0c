/*
 * Builds the strip that tells the user to drag the application's file, and starts that drag.
 * StripView stacks a hint row with an arrow, the draggable DragSourceView row and a note; show
 * fills the hint for an item, after which fittingHeight gives the height and layout places
 * everything. DragSourceView turns a press followed by enough movement into one file drag,
 * carrying the URL that fileURL made from the application's path.
 */
#include "strip_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "app_icon.h"

namespace tessel_guide {

namespace {
constexpr double kDragThreshold = 3;
constexpr double kDragImageSide = 32;
}  // namespace

// Copies the stretch before each placeholder, then the name, and goes on behind the placeholder.
// For "Drag {name} up" the match is at 5, so "Drag " and the name are appended and the search
// resumes at 11.
std::string fillName(const std::string& templateText, const std::string& name) {
    static const std::string placeholder = "{name}";
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t found = templateText.find(placeholder, at);
        if (found == std::string::npos) break;
        out.append(templateText, at, found - at);
        out += name;
        at = found + placeholder.size();
    }
    // Adds the rest behind the last placeholder, or the whole template when it has none.
    out.append(templateText, at, std::string::npos);
    return out;
}

std::string fileURL(const std::string& path) {
    static const char* hexDigits = "0123456789ABCDEF";
    std::string out = "file://";
    // Read as unsigned char because std::isalnum needs a non-negative value and the shift below
    // must give an index from 0 to 15, also for bytes above 127.
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) ||
                     std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            // Each byte is encoded by itself: a space (0x20) becomes %20. A percent sign becomes
            // %25, so a path that already contains "%20" keeps its meaning, and "?" and "#" cannot
            // start a query or fragment.
            out += '%';
            out += hexDigits[c >> 4];
            out += hexDigits[c & 15];
        }
    }
    return out;
}

// --- DragSourceView ----------------------------------------------------------------------

DragSourceView::DragSourceView(const Kit& kit, const std::string& appPath, std::string subText,
                               tessel_platform::GuideDrag& drag)
    : appURL(fileURL(appPath)), icon(appIcon(appPath)), drag_(drag) {
    setFill(Palette::source);
    setStroke(Palette::sourceBorder);
    radius = 9;
    iconView_ = &addSubview(std::make_unique<ImageView>(icon));
    name_ = &addSubview(kit.label(appName(appPath), 13, Weight::regular, Palette::t1));
    sub_ = &addSubview(kit.label(std::move(subText), 11.5, Weight::regular, Palette::stripSub));
}

void DragSourceView::layout(double width) {
    frame.width = width;
    frame.height = 40;
    iconView_->frame = {12, 8, 24, 24};
    Size sub = sub_->fittingSize();
    sub_->frame = {width - 12 - sub.width, (40 - sub.height) / 2, sub.width, sub.height};
    // The name gets the room between x = 46 (12 margin, 24 icon, 10 gap) and 8 points before the
    // sub label. At width 332 with a sub label 60 wide, that one starts at 260 and the name may
    // take 206.
    Size name = name_->sizeWithin(sub_->frame.x - 8 - 46);
    name_->frame = {46, (40 - name.height) / 2, name.width, name.height};
}

void DragSourceView::mouseDown(Point inWindow) {
    downAt = inWindow;
}

void DragSourceView::mouseDragged(Point inWindow) {
    if (!downAt) return;
    double dx = inWindow.x - downAt->x;
    double dy = inWindow.y - downAt->y;
    // Compares squares, which spares the root: a move of (3, 0) gives 9 and does not start a drag,
    // (3, 1) gives 10 and does.
    if (dx * dx + dy * dy <= kDragThreshold * kDragThreshold) return;
    // Forgetting the press first means that further movement of the same press cannot start a
    // second drag.
    downAt.reset();
    Rect inRoot = frameInRoot();
    Point local{inWindow.x - inRoot.x, inWindow.y - inRoot.y};
    // Centres the 32-point drag image on the pointer, in the row's own coordinates: a pointer at
    // (100, 20) puts the image's origin at (84, 4).
    tessel_platform::FileDragItem item{appURL,
                                       {local.x - kDragImageSide / 2, local.y - kDragImageSide / 2,
                                        kDragImageSide, kDragImageSide},
                                       {kDragImageSide, kDragImageSide}};
    drag_.begin_file_drag(item, &DragSourceView::operationMask);
}

unsigned DragSourceView::operationMask(bool outsideApp) {
    namespace op = tessel_platform::drag_operation;
    return outsideApp ? (op::copy | op::link | op::generic) : op::none;
}

// --- StripView ---------------------------------------------------------------------------

StripView::StripView(const Kit& kit, const Setup& setup, tessel_platform::GuideDrag& drag)
    : StripView(kit, setup, drag,
                kit.label(setup.texts.dragHint, 12.5, Weight::regular, Palette::stripText)) {}

// hint is a const pointer and must be set in the initializer list, so the label is made by the
// delegating constructor and its address taken here before ownership moves into the row.
StripView::StripView(const Kit& kit, const Setup& setup, tessel_platform::GuideDrag& drag,
                     std::unique_ptr<Label> hintLabel)
    : hint(hintLabel.get()), templateText(setup.texts.dragHint) {
    setFill(Palette::strip);
    setStroke(Palette::stripBorder);
    radius = 14;
    auto row = std::make_unique<View>();
    arrow_ = &row->addSubview(
        std::make_unique<ImageView>(symbolImage("arrow.up", 14, Weight::bold), kSystemBlue));
    row->addSubview(std::move(hintLabel));
    hintRow_ = &addSubview(std::move(row));
    source_ = &addSubview(
        std::make_unique<DragSourceView>(kit, setup.appPath, setup.texts.dragSub, drag));
    note_ = &addSubview(kit.label(setup.texts.already, 11.5, Weight::regular, Palette::stripSub));
}

// Fills the stored template and not the label's current text, in which the placeholder is already
// gone after the first call. The frames stay as they were until layout runs.
void StripView::show(const Item& item) {
    hint->setText(fillName(templateText, item.title));
}

Size StripView::hintRowSize(double room) const {
    Size arrow = arrow_->intrinsicSize();
    Size text = hint->sizeWithin(std::max(0.0, room - arrow.width - 7));
    return {arrow.width + 7 + text.width, std::max(arrow.height, text.height)};
}

double StripView::fittingHeight() const {
    // The huge width keeps the arrow and hint from being narrowed. With a hint row of 16 and a
    // note of 14 the sum below is 104; its 40 is the height that DragSourceView::layout sets.
    double row = hintRowSize(1e9).height;
    return 10 + row + 8 + 40 + 6 + note_->fittingSize().height + 10;
}

void StripView::layout(Size size) {
    frame.width = size.width;
    frame.height = size.height;
    double room = size.width - 28;
    Size row = hintRowSize(room);
    hintRow_->frame = {14, 10, row.width, row.height};
    Size arrow = arrow_->intrinsicSize();
    arrow_->frame = {0, (row.height - arrow.height) / 2, arrow.width, arrow.height};
    Size text = hint->sizeWithin(std::max(0.0, room - arrow.width - 7));
    hint->frame = {arrow.width + 7, (row.height - text.height) / 2, text.width, text.height};
    // The row's layout sets only its width and height, so its origin is placed here. The note in
    // turn hangs on the row's bottom edge, which makes the top-down order necessary.
    source_->layout(std::max(0.0, room));
    source_->frame.x = 14;
    source_->frame.y = hintRow_->frame.max_y() + 8;
    Size note = note_->sizeWithin(room);
    note_->frame = {14, source_->frame.max_y() + 6, note.width, note.height};
}

}  // namespace tessel_guide
