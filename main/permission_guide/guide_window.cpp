/*
 * Builds the guide window's view tree and stacks its rows from top to bottom. buildGuideContent()
 * moves each view into its parent and keeps the plain pointer addSubview() gives back, so box owns
 * the tree and must live as long as the pointers are used. layout() starts each row from the lower
 * edge of one above it, and can be called again whenever a text or a card changes.
 */
#include "guide_window.h"

#include <algorithm>

#include "app_icon.h"

namespace tessel_guide {

namespace {
constexpr double kSide = 22;
constexpr double kInner = kGuideWidth - 2 * kSide;  // 356: the width of every row
}  // namespace

GuideContent buildGuideContent(const Kit& kit, const Setup& setup) {
    const Texts& t = setup.texts;
    GuideContent c;
    std::vector<std::unique_ptr<CardView>> cards;
    for (const Item& item : setup.items)
        cards.push_back(std::make_unique<CardView>(kit, item, t));
    auto start = kit.pillButton(t.start, /*large=*/true);
    auto allDone = std::make_unique<BoxView>();
    auto allDoneText = kit.label(t.allDone, 13, Weight::medium, Palette::ok);

    c.box = std::make_unique<BoxView>();
    c.box->setFill(Palette::page);
    c.box->radius = 0;
    auto icon = std::make_unique<ImageView>(appIcon(setup.appPath));
    auto title = kit.label(t.title, 18, Weight::semibold, Palette::t1, kInner, Align::center);
    auto why = kit.label(t.why, 12.5, Weight::regular, Palette::t2, kInner, Align::center);
    auto stack = std::make_unique<View>();
    // The stack takes over the cards; c.cards keeps pointers to them in item order.
    for (auto& card : cards)
        c.cards.push_back(&stack->addSubview(std::move(card)));
    auto footer = std::make_unique<View>();
    c.footnote = &footer->addSubview(kit.label(t.footnote, 12, Weight::regular, Palette::t3));
    c.later = &footer->addSubview(kit.linkButton(t.later, nullptr));
    allDone->setFill(Palette::okLight);
    allDone->radius = 10;
    c.allDoneText = &allDone->addSubview(std::move(allDoneText));
    allDone->hidden = true;
    // The same limit of two cards as in layout(), where a single card leaves the button no height.
    start->hidden = setup.items.size() < 2;

    c.icon = &c.box->addSubview(std::move(icon));
    c.title = &c.box->addSubview(std::move(title));
    c.why = &c.box->addSubview(std::move(why));
    c.cardsStack = &c.box->addSubview(std::move(stack));
    c.startButton = &c.box->addSubview(std::move(start));
    c.footer = &c.box->addSubview(std::move(footer));
    c.allDone = &c.box->addSubview(std::move(allDone));
    c.layout();
    return c;
}

Size GuideContent::layout() {
    bool several = cards.size() >= 2;
    icon->frame = {(kGuideWidth - 60) / 2, 40, 60, 60};
    Size titleSize = title->sizeWithin(kInner);
    title->frame = {kSide, icon->frame.max_y() + 8, kInner, titleSize.height};
    Size whySize = why->sizeWithin(kInner);
    why->frame = {kSide, title->frame.max_y() + 4, kInner, whySize.height};

    double y = 0;
    // The gap goes between cards only: two cards of 62 lie at 0 and 72 and make the stack 134
    // high.
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i > 0) y += 10;
        cards[i]->layout(kInner);
        cards[i]->frame.x = 0;
        cards[i]->frame.y = y;
        y += cards[i]->frame.height;
    }
    cardsStack->frame = {kSide, why->frame.max_y() + 16, kInner, y};

    // Depends on the number of cards, not on whether the button is hidden, so the rows below stay
    // put when a run starts.
    double startHeight = several ? startButton->intrinsicSize().height : 0;
    startButton->frame = {kSide, cardsStack->frame.max_y() + (several ? 14 : 0), kInner,
                          startHeight};
    footer->frame = {kSide, startButton->frame.max_y() + 8, kInner, 22};
    Size note = footnote->fittingSize();
    footnote->frame = {0, (22 - note.height) / 2, note.width, note.height};
    Size link = later->intrinsicSize();
    later->frame = {kInner - link.width, (22 - link.height) / 2, link.width, link.height};

    // Lies over the place of the start button and footer, which are hidden when it shows. With one
    // card it ends 6 + 38 = 44 below the stack, inside the 8 + 22 + 18 = 48 that the box reserves.
    allDone->frame = {kSide, cardsStack->frame.max_y() + (several ? 14 : 6), kInner, 38};
    Size text = allDoneText->fittingSize();
    allDoneText->frame = {(kInner - text.width) / 2, (38 - text.height) / 2, text.width,
                          text.height};

    double height = footer->frame.max_y() + 18;
    box->frame = {0, 0, kGuideWidth, height};
    return {kGuideWidth, height};
}

}  // namespace tessel_guide
