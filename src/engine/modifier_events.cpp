/*
 * Turns presses and releases of single modifier keys into the tap, double-tap and hold actions of
 * their rules. handle_modifier_event tells press from release by the key's device bit. The press
 * resolves the rules and stores them in the key's held-modifier slot, and the release reads them
 * back from there, so it needs no look-up of its own. Actions are handed to tap timers instead of
 * being run inside the event. A returned event goes on to the system, while nullptr swallows it.
 */
#include "engine/modifier_events.h"

#include <fmt/format.h>

#include "engine/actions.h"
#include "engine/engine.h"
#include "engine/key_test.h"
#include "engine/labels.h"
#include "engine/modifier_keys.h"
#include "engine/rules.h"
#include "engine/tap_callback.h"

namespace tessel_lib::engine {

using tessel_platform::Event;
using tessel_platform::Instant;
using namespace std::chrono_literals;

namespace {

void log_match(Engine& engine, std::uint16_t code, const ResolvedKey& resolved) {
    TextBuffer line;
    // The code is written in hexadecimal with its prefix, so right Command (54) shows as 0x36.
    fmt::format_to(std::back_inserter(line), "[改键] 匹配到修饰键 {:#x}：", code);
    append_press_actions(line, resolved);
    line.append(std::string_view(resolved.keep ? " 保留原作用=true" : " 保留原作用=false"));
    engine.tap_log(std::string_view(line.data(), line.size()));
}

// Hands the action to a 5 ms timer, so the event handler returns without running it. The settings
// go along as source because the action pointer points into them.
void modifier_tap_action(Engine& engine, const Action& action, const ResolvedKey& resolved) {
    engine.start_tap_timer(5ms, TapTimer{.work = TapWork::Action,
                                         .code = 0,
                                         .press_id = 0,
                                         .flags = 0,
                                         .press_time = {},
                                         .action = &action,
                                         .source = resolved.source,
                                         .settings = nullptr});
}

Event* press(Engine& engine, const ModifierKey& key, std::optional<ResolvedKey> resolved,
             Instant now, Event& event) {
    if (resolved) {
        if (engine.testing()) set_test_note(engine, rule_label(*resolved));
        log_match(engine, key.code, *resolved);
    }
    // A fresh id for each press lets the hold timer name the press it was started for, since the
    // same key may be down again by the time it fires.
    std::uint64_t id = engine.next_press_id();
    // Only rules that take the modifier's function away consume its flag. With keep on, or without
    // rules, this is 0 and other keys go on seeing the modifier.
    std::uint64_t consumed = resolved && !resolved->keep ? key.flag : 0;
    // The slot is filled for a key without rules too, which replaces what an earlier press left
    // there; the release then finds no resolved rules and runs no tap.
    engine.state().hold_modifier(modifier_slot(key.code),
                                 HeldModifier{now, id, consumed, false, false, resolved, nullptr});
    std::atomic<std::uint64_t>& swallowed = engine.modifier_watch().swallowed_presses;
    if (!resolved) {
        // Clears the mark an earlier swallowed press of this key may have left, since this press
        // goes through.
        swallowed.fetch_and(~key.device_bit);
        return &event;
    }
    if (resolved->hold) {
        engine.start_tap_timer(500ms, TapTimer{.work = TapWork::ModifierHold,
                                               .code = key.code,
                                               .press_id = id,
                                               .flags = 0,
                                               .press_time = {},
                                               .action = resolved->hold,
                                               .source = resolved->source,
                                               .settings = nullptr});
    }
    // A modifier key with rules never shows its press to the system.
    swallowed.fetch_or(key.device_bit);
    return nullptr;
}

// Called on release, so the gap of a double tap runs from one release to the next.
void tap(Engine& engine, const ModifierKey& key, const ResolvedKey& resolved, Instant now) {
    // Without a double action there is nothing to wait for, so the single action starts at once.
    if (!resolved.double_) {
        if (resolved.once) modifier_tap_action(engine, *resolved.once, resolved);
        return;
    }
    bool double_tap = engine.state().with([&](EngineState& state) {
        // Reading the last tap also clears it, so a third tap cannot pair with the second. With
        // releases at 0, 200 and 400 ms, the second makes a double and the third starts a new
        // count.
        std::optional<Instant> last =
            std::exchange(state.last_modifier_taps[modifier_slot(key.code)], std::nullopt);
        return last && now - *last <= tessel_platform::Duration(299'999'999);
    });
    if (double_tap) {
        modifier_tap_action(engine, *resolved.double_, resolved);
        return;
    }
    // A first tap, or one too late for a double, becomes the start of the next pair.
    engine.state().with(
        [&](EngineState& state) { state.last_modifier_taps[modifier_slot(key.code)] = now; });
    // The single action has to wait until a second tap can no longer come. The timer's press_time
    // is the release instant just stored as the last tap, not the moment the key went down.
    if (resolved.once) {
        engine.start_tap_timer(300ms, TapTimer{.work = TapWork::ModifierOnce,
                                               .code = key.code,
                                               .press_id = 0,
                                               .flags = 0,
                                               .press_time = now,
                                               .action = resolved.once,
                                               .source = resolved.source,
                                               .settings = nullptr});
    }
}

// The release finishes the press with the rules the press was resolved to, also when the front
// application changed while the key was down.
Event* release(Engine& engine, const ModifierKey& key, Instant now, Event& event) {
    // The record is copied out before modifier_release_passes is called, so the tap decision below
    // rests on the press as it stood here.
    std::optional<HeldModifier> held = engine.state().with(
        [&](EngineState& state) { return state.held_modifiers[modifier_slot(key.code)]; });
    bool passes =
        modifier_release_passes(engine, key.code, key.device_bit, key.flag, event.flags());
    if (held && held->resolved) {
        // A tap lasts less than one second, is not marked used and has not fired its hold: 999 ms
        // still counts, 1 s does not. Whether the release passes is settled apart from this.
        bool quick = now - held->press_time < 1s;
        if (quick && !held->used && !held->hold_fired) tap(engine, key, *held->resolved, now);
    }
    return passes ? &event : nullptr;
}

}  // namespace

Event* handle_modifier_event(Engine& engine, const CompiledConfig& settings, std::string_view front,
                             Event& event) {
    std::optional<ModifierKey> key = modifier_key(event.key_code());
    if (!key) return &event;
    Instant now = engine.clock().now();
    // The device bit tells the left key from the right one. The shared flag would not do, as it
    // can stay set by the other key of the pair.
    if (event.flags() & key->device_bit) {
        // Flags are given as 0, so only rules written without modifiers can match, whatever other
        // modifiers are down.
        std::optional<ResolvedKey> resolved = resolve_key_rules(settings, front, key->code, 0);
        // Must come before press, which copies the source into the hold timer and the held slot.
        if (resolved) keep_settings(*resolved, settings);
        return press(engine, *key, std::move(resolved), now, event);
    }
    return release(engine, *key, now, event);
}

}  // namespace tessel_lib::engine
