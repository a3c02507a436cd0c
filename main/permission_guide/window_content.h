// A view tree as the content of a window: the window system draws it, routes the pointer to
// the view under it (a press tracks the button it began on, as a button does, and the drag
// row takes the drag) and lists its buttons by title.
#pragma once

#include "platform/guide_windows.h"
#include "view.h"

namespace tessel_guide {

// The content of a window whose root view is `root`; the tree must outlive the window.
tessel_platform::WindowContent windowContent(View& root);

// The deepest visible view whose frame holds the point (root coordinates); none outside.
View* hitTest(View& root, Point inRoot);

}  // namespace tessel_guide
