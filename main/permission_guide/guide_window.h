// The guide window's content: the views of the window, how they are put together and laid
// out at the window's fixed width of 400.
#pragma once

#include <memory>
#include <vector>

#include "card_view.h"
#include "protocol.h"
#include "view.h"

namespace tessel_guide {

struct GuideContent {
    // The content box and everything in it; built hidden-state as the guide starts.
    std::unique_ptr<BoxView> box;
    ImageView* icon = nullptr;
    Label* title = nullptr;
    Label* why = nullptr;
    View* cardsStack = nullptr;
    std::vector<CardView*> cards;
    PillButton* startButton = nullptr;
    View* footer = nullptr;
    Label* footnote = nullptr;
    LinkButton* later = nullptr;
    BoxView* allDone = nullptr;
    Label* allDoneText = nullptr;

    // Lays every view out; the answer is the content's fitting size (400 wide).
    Size layout();
};

// The window's content from the setup: one card per item, in item order. The start button
// is hidden, and takes no room, with fewer than two cards.
GuideContent buildGuideContent(const Kit& kit, const Setup& setup);

inline constexpr double kGuideWidth = 400;

}  // namespace tessel_guide
