// Snapshot mode: the guide window in its successive states and the strip, as PNG files.
#include <filesystem>

#include "guide.h"
#include "render.h"

namespace tessel_guide {

namespace {
constexpr double kSnapshotStripWidth = 360;
}

bool Guide::capture(const View& view, const std::string& folder, const char* name) {
    auto bitmap = cacheDisplay(view, s_.backingScale);
    if (!bitmap) return false;
    return writePng(*bitmap, (std::filesystem::path(folder) / name).string());
}

// Takes one guide through its states in order, each picture building on the changes before it.
// Nothing is put back, so the guide ends up finished. At least one card is needed.
void Guide::snapshot(const std::string& folder) {
    const View& page = *content_.box;
    for (CardView* card : cards)
        card->apply(CardState::idle);
    // Captures draw the frames as they stand, so the layout has to be done before the first one.
    layoutContent();
    capture(page, folder, "guide-1-idle.png");

    cards.front()->apply(CardState::waiting);
    startButton->hidden = true;
    capture(page, folder, "guide-2-waiting.png");

    // With a single card there is no next one to show waiting, and this picture is left out.
    if (cards.size() >= 2) {
        cards[0]->apply(CardState::done);
        cards[1]->apply(CardState::waiting);
        capture(page, folder, "guide-2b-next.png");
    }

    for (CardView* card : cards)
        card->apply(CardState::done);
    footer->hidden = true;
    allDone->hidden = false;
    capture(page, folder, "guide-3-done.png");

    finished = true;
    showRelaunch(cards.front()->item.kind);
    layoutContent();
    capture(page, folder, "guide-4-relaunch.png");

    stripView_->show(cards.front()->item);
    Size size{kSnapshotStripWidth, stripView_->fittingHeight()};
    s_.platform.windows.set_content_size(strip, size);
    // This also sets the strip view's own frame, from which the capture takes the bitmap's size.
    stripView_->layout(size);
    capture(*stripView_, folder, "strip.png");
}

}  // namespace tessel_guide
