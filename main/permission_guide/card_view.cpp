/*
 * Builds one permission card, switches it between its states and places its parts by hand. The
 * public constructor creates the views that the const members point to; the private one hangs them
 * into a tree and keeps plain pointers to them. apply() changes visibility and colours and
 * layout() changes frames, so neither depends on the other having run. The waiting look has no
 * child view: content is hidden and draw() paints the text itself.
 */
#include "card_view.h"

#include <cairo.h>

#include <algorithm>

namespace tessel_guide {

namespace {
constexpr Font kWaitingFont{12, Weight::regular};
constexpr double kWaitingLetterSpacing = 1.0;
constexpr double kDescWrap = 190;
}  // namespace

// The parts are made in the delegating call because the const pointer members can only be set in
// an initialiser list, before the parts move into the view tree. The card keeps a reference to the
// kit's text engine, which must therefore outlive it.
CardView::CardView(const Kit& kit, Item item, const Texts& texts)
    : CardView(kit, std::move(item), texts, std::make_unique<View>(), kit.pillButton(texts.allow),
               kit.pillButton(texts.relaunch), std::make_unique<View>()) {}

CardView::CardView(const Kit& kit, Item item, const Texts& texts, std::unique_ptr<View> contentView,
                   std::unique_ptr<PillButton> allow, std::unique_ptr<PillButton> relaunch,
                   std::unique_ptr<View> done)
    : item(std::move(item)),
      content(contentView.get()),
      button(allow.get()),
      relaunchButton(relaunch.get()),
      doneView(done.get()),
      waitingText(texts.waiting),
      engine_(kit.text()) {
    auto iconBox = std::make_unique<BoxView>();
    iconBox->setFill(Palette::primaryLight);
    iconBox->radius = 9;
    // this->item is needed here and below: the parameter of the same name has already been moved
    // from.
    icon_ = &iconBox->addSubview(std::make_unique<ImageView>(
        symbolImage(this->item.symbol.value_or("lock.shield"), 17, Weight::medium), Palette::ok));

    auto title = kit.label(this->item.title, 14, Weight::semibold, Palette::t1);
    auto desc = kit.label(this->item.desc, 12, Weight::regular, Palette::t3, kDescWrap);
    auto column = std::make_unique<View>();
    title_ = &column->addSubview(std::move(title));
    desc_ = &column->addSubview(std::move(desc));

    check_ = &done->addSubview(
        std::make_unique<ImageView>(symbolImage("checkmark", 11, Weight::bold), Palette::ok));
    doneLabel_ = &done->addSubview(kit.label(texts.done, 12.5, Weight::semibold, Palette::ok));
    done->hidden = true;

    iconBox_ = &content->addSubview(std::move(iconBox));
    textColumn_ = &content->addSubview(std::move(column));
    content->addSubview(std::move(allow));
    content->addSubview(std::move(relaunch));
    content->addSubview(std::move(done));
    addSubview(std::move(contentView));
    apply(CardState::idle);
}

// At most one of the three right-hand parts shows; in the waiting state none does, and hiding
// content also takes the icon and the texts away.
void CardView::apply(CardState state) {
    state_ = state;
    bool waiting = state == CardState::waiting;
    content->hidden = waiting;
    button->hidden = state != CardState::idle;
    relaunchButton->hidden = state != CardState::relaunch;
    doneView->hidden = state != CardState::done;
    setFill(waiting ? std::nullopt : std::optional<Rgba>(Palette::card));
    setStroke(waiting ? Palette::dashed : Palette::border);
    setDashed(waiting);
}

void CardView::layout(double width) {
    // Content: 14 in from the left, 12 from the right, top and bottom.
    double cw = std::max(0.0, width - 26);
    Size allow = button->intrinsicSize();
    Size relaunch = relaunchButton->intrinsicSize();
    Size check = check_->intrinsicSize();
    Size doneText = doneLabel_->fittingSize();
    Size doneRow{check.width + 4 + doneText.width, std::max(check.height, doneText.height)};

    // The text column starts 12 right of the 34-point icon box and ends at least 10 left of
    // the relaunch button, whichever right-hand part shows; the description breaks its
    // lines within that room, at 190 points at most.
    double room = cw - relaunch.width - 10 - 46;
    // At a card width of 356, cw is 330; a relaunch button 80 wide would leave 330 - 80 - 10 - 46
    // = 194 for the texts.
    Size title = title_->sizeWithin(room);
    Size desc = desc_->sizeWithin(room);
    double columnHeight = title.height + 1 + desc.height;
    // The floor of 38 gives the minimum height of 62: a title of 17 and a description of 15 make
    // 33, so ch is 38 and the frame 62; with a description of 30 they make 48 and the frame grows
    // to 72.
    double ch = std::max(38.0, columnHeight);

    frame.width = width;
    frame.height = ch + 24;
    content->frame = {14, 12, cw, ch};
    iconBox_->frame = {0, (ch - 34) / 2, 34, 34};
    Size iconSize = icon_->intrinsicSize();
    icon_->frame = {(34 - iconSize.width) / 2, (34 - iconSize.height) / 2, iconSize.width,
                    iconSize.height};
    textColumn_->frame = {46, (ch - columnHeight) / 2, std::max(title.width, desc.width),
                          columnHeight};
    title_->frame = {0, 0, title.width, title.height};
    desc_->frame = {0, title.height + 1, desc.width, desc.height};
    button->frame = {cw - allow.width, (ch - allow.height) / 2, allow.width, allow.height};
    relaunchButton->frame = {cw - relaunch.width, (ch - relaunch.height) / 2, relaunch.width,
                             relaunch.height};
    doneView->frame = {cw - doneRow.width, (ch - doneRow.height) / 2, doneRow.width,
                       doneRow.height};
    check_->frame = {0, (doneRow.height - check.height) / 2, check.width, check.height};
    doneLabel_->frame = {check.width + 4, (doneRow.height - doneText.height) / 2, doneText.width,
                         doneText.height};
}

void CardView::draw(cairo_t* cr) const {
    BoxView::draw(cr);
    if (state_ != CardState::waiting) return;
    // Measured with the same font and letter spacing as drawn below, else the text would sit off
    // centre. Save and restore keep the shift from reaching whatever is drawn next.
    Size t = engine_.measure(waitingText, kWaitingFont, std::nullopt, kWaitingLetterSpacing);
    cairo_save(cr);
    cairo_translate(cr, (frame.width - t.width) / 2, (frame.height - t.height) / 2);
    engine_.draw(cr, waitingText, kWaitingFont, std::nullopt, t.width, Align::left, Palette::t3,
                 kWaitingLetterSpacing);
    cairo_restore(cr);
}

}  // namespace tessel_guide
