// The drag strip laid over the System Settings permission list, and its draggable row.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/guide_drag.h"
#include "protocol.h"
#include "view.h"

namespace tessel_guide {

// The row that shows the main application and drags its file into the permission list.
class DragSourceView final : public BoxView {
  public:
    // The row for the application bundle at `appPath`.
    DragSourceView(const Kit& kit, const std::string& appPath, std::string subText,
                   tessel_platform::GuideDrag& drag);

    const std::string appURL;  // file URL of the main application's bundle
    const std::shared_ptr<const Image> icon;
    std::optional<Point> downAt;  // where the last press began, in window coordinates

    void layout(double width);

    // The row accepts the first click even while another program is active.
    bool acceptsFirstMouse() const { return true; }
    std::optional<Cursor> cursor() const override { return Cursor::openHand; }
    // A press: nothing happens but noting where it began.
    void mouseDown(Point inWindow);
    // Starts one drag once the pointer is more than 3 points away from the press.
    void mouseDragged(Point inWindow);
    // Copy, link and generic for a target outside this program; nothing inside it.
    static unsigned operationMask(bool outsideApp);

    Label* nameLabel() const { return name_; }
    Label* subLabel() const { return sub_; }
    ImageView* iconView() const { return iconView_; }

  private:
    tessel_platform::GuideDrag& drag_;
    ImageView* iconView_ = nullptr;
    Label* name_ = nullptr;
    Label* sub_ = nullptr;
};

class StripView final : public BoxView {
  public:
    StripView(const Kit& kit, const Setup& setup, tessel_platform::GuideDrag& drag);

    Label* const hint;
    const std::string templateText;  // the drag hint with its "{name}" placeholder

    // The hint becomes the template with every "{name}" replaced by the item's title.
    void show(const Item& item);

    // The height the content asks for: 10 + hint row + 8 + 40 + 6 + note + 10.
    double fittingHeight() const;
    // Lays the content out in the strip's size.
    void layout(Size size);

    DragSourceView* dragSource() const { return source_; }
    View* hintRow() const { return hintRow_; }
    Label* note() const { return note_; }

  private:
    StripView(const Kit& kit, const Setup& setup, tessel_platform::GuideDrag& drag,
              std::unique_ptr<Label> hint);
    Size hintRowSize(double room) const;

    View* hintRow_ = nullptr;
    ImageView* arrow_ = nullptr;
    DragSourceView* source_ = nullptr;
    Label* note_ = nullptr;
};

// "{name}" in `templateText` replaced by `name`, every occurrence, left to right; the
// inserted text is not searched again.
std::string fillName(const std::string& templateText, const std::string& name);

// The "file://" URL of a path, with the characters a URL cannot carry percent-encoded.
std::string fileURL(const std::string& path);

}  // namespace tessel_guide
