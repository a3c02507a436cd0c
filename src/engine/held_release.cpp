/*
 * Turns the reshaped keys still recorded as down into posted key releases; both entry points first
 * make the engine's own let-go call and stop when it answers true, so nothing is posted then.
 */
#include "engine/held_release.h"

#include <vector>

#include "engine/actions.h"
#include "engine/engine.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;

namespace {

void post_releases(Engine& engine) {
    std::uint64_t incoming = engine.modifier_watch().incoming.load();
    std::vector<SyntheticKeyEvent> releases;
    std::uint64_t added = 0;
    engine.down_keys().take_reshaped([&](std::uint16_t, const DownKey& key) {
        // As the hardware's release would have come out: the modifiers held now, the press's own.
        std::uint64_t flags = (incoming & ~flag::kRewriteMask) | (key.flags & flag::kRewriteMask);
        releases.push_back({key.key_code, false, false, flags});
        // Gathers the modifiers that only a release carries: a press sent with Command while only
        // Shift is held adds Command, which resync_modifiers then handles once, after the
        // releases.
        added |= flags & ~incoming & flag::kModifierMask;
    });
    tessel_platform::EventTap& events = engine.services().events;
    for (const SyntheticKeyEvent& release : releases)
        post_key_events(events, {release});
    if (added != 0) resync_modifiers(engine, added);
}

}  // namespace

void release_held_keys(Engine& engine) {
    if (engine.mark_let_go()) return;
    post_releases(engine);
}

void let_go_of_held_keys(Engine& engine) {
    if (engine.let_go()) return;
    post_releases(engine);
}

}  // namespace tessel_lib::engine
