// Dragging a file out of a view, as the permission guide's drag row does.
#pragma once

#include <functional>
#include <string>

#include "platform/guide_windows.h"

namespace tessel_platform {

// Operation bits a dragging source offers.
namespace drag_operation {
inline constexpr unsigned none = 0;
inline constexpr unsigned copy = 1;
inline constexpr unsigned link = 2;
inline constexpr unsigned generic = 4;
}  // namespace drag_operation

struct FileDragItem {
    std::string file_url;  // "file://" URL of the dragged file
    Rect frame;            // in the source view's own coordinates
    Size image_size;       // the drag image, in points
};

class GuideDrag {
  public:
    virtual ~GuideDrag() = default;
    // Starts a drag session with one item. The session asks `operations` which operations
    // the source offers, with true when the drop target lies outside this program.
    virtual void begin_file_drag(const FileDragItem& item,
                                 std::function<unsigned(bool outside_app)> operations) = 0;
};

}  // namespace tessel_platform
