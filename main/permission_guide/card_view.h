// One card of the guide window per requested permission.
#pragma once

#include "protocol.h"
#include "view.h"

namespace tessel_guide {

enum class CardState { idle, waiting, done, relaunch };

// Resolved cards need nothing more of the user.
inline bool isResolved(CardState s) {
    return s == CardState::done || s == CardState::relaunch;
}

class CardView final : public BoxView {
  public:
    CardView(const Kit& kit, Item item, const Texts& texts);

    const Item item;
    View* const content;
    PillButton* const button;          // allow
    PillButton* const relaunchButton;  // relaunch
    View* const doneView;              // check mark and the done text
    const std::string waitingText;

    CardState state() const { return state_; }
    // Sets the state and the look for it; whether a button is enabled is left alone.
    void apply(CardState state);

    // Lays the card out at `width`: its height follows from the content, at least 62.
    void layout(double width);

    void draw(cairo_t* cr) const override;

    // Parts of the card, for layout checks.
    BoxView* iconBox() const { return iconBox_; }
    ImageView* icon() const { return icon_; }
    View* textColumn() const { return textColumn_; }
    Label* titleLabel() const { return title_; }
    Label* descLabel() const { return desc_; }

  private:
    CardView(const Kit& kit, Item item, const Texts& texts, std::unique_ptr<View> content,
             std::unique_ptr<PillButton> button, std::unique_ptr<PillButton> relaunch,
             std::unique_ptr<View> doneView);

    const TextEngine& engine_;
    CardState state_ = CardState::idle;
    BoxView* iconBox_ = nullptr;
    ImageView* icon_ = nullptr;
    View* textColumn_ = nullptr;
    Label* title_ = nullptr;
    Label* desc_ = nullptr;
    ImageView* check_ = nullptr;
    Label* doneLabel_ = nullptr;
};

}  // namespace tessel_guide
