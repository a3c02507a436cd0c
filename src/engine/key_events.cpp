#include "engine/key_events.h"

#include "engine/actions.h"
#include "engine/engine.h"
#include "engine/key_test.h"
#include "engine/labels.h"
#include "engine/modifier_keys.h"
#include "engine/rules.h"
#include "engine/scenes.h"
#include "engine/tap_callback.h"

namespace tessel_lib::engine {

using tessel_platform::Event;
namespace flag = tessel_platform::event_flag;
using namespace std::chrono_literals;

namespace {

// A timer of a key's press, whose action (if any) points into the press's settings.
TapTimer key_timer(TapWork work, std::uint16_t code, std::uint64_t press_id, std::uint64_t flags,
                   const Action* action, const ResolvedKey& resolved) {
    return TapTimer{.work = work,
                    .code = code,
                    .press_id = press_id,
                    .flags = flags,
                    .press_time = {},
                    .action = action,
                    .source = resolved.source,
                    .settings = nullptr};
}

void start_hold_timer(Engine& engine, const ResolvedKey& resolved, std::uint64_t press_id,
                      std::uint16_t code) {
    engine.start_tap_timer(500ms,
                           key_timer(TapWork::KeyHold, code, press_id, 0, resolved.hold, resolved));
}

void start_double_timer(Engine& engine, const ResolvedKey& resolved, std::uint64_t flags,
                        std::uint16_t code, std::uint64_t press_id) {
    engine.start_tap_timer(
        300ms, key_timer(TapWork::KeyDouble, code, press_id, flags, resolved.once, resolved));
}

void start_key_action_now(Engine& engine, const ResolvedKey& resolved, std::uint16_t code,
                          std::uint64_t flags) {
    engine.start_tap_timer(tessel_platform::Duration::zero(),
                           key_timer(TapWork::KeyOnce, code, 0, flags, resolved.once, resolved));
}

// The single press of a key with a hold action, replayed at its release. Keys are posted at once
// from the tap thread, as every replacement key is; an action that may start a child process
// goes to the timer thread.
void replay_single_press(Engine& engine, const ResolvedKey& resolved, std::uint16_t code,
                         std::uint64_t flags) {
    if (!resolved.once || only_posts_keys(*resolved.once)) {
        run_key_action(engine, resolved.once, code, flags);
    } else {
        start_key_action_now(engine, resolved, code, flags);
    }
}

// A press that only becomes another key passes at once, so its rules are needed no longer.
bool rewrites_in_place(const ResolvedKey& resolved) {
    if (resolved.hold || resolved.double_ || !resolved.once) return false;
    const auto* target = std::get_if<Action::Key>(&resolved.once->value);
    return target && !modifier_key(target->key_code);
}

// Only a single-press action.
Event* single_press(KeyStep& key, const ResolvedKey& resolved) {
    Engine& engine = key.engine;
    const Action& once = *resolved.once;
    if (const auto* target = std::get_if<Action::Key>(&once.value)) {
        if (std::optional<ModifierKey> modifier = modifier_key(target->key_code)) {
            if (key.is_down) return nullptr;
            // The target modifier is tapped when the key comes up.
            std::uint64_t held = engine.held_modifier_flags();
            post_key_events(
                engine.services().events,
                {{modifier->code, true, true, modifier->flag | modifier->device_bit | held},
                 {modifier->code, true, false, held}});
            return nullptr;
        }
        std::uint16_t before = key.code;
        std::uint64_t flags = (key.flags & ~resolved.mask) | target->flags;
        if (in_fn_set(target->key_code)) {
            flags |= flag::kFn;
        } else if (in_fn_set(before)) {
            flags &= ~flag::kFn;
        }
        key.event.set_key_code(target->key_code);
        key.event.set_flags(flags);
        return &key.event;
    }
    if (key.is_down && !key.event.is_autorepeat()) run_action_now(engine, once, key.settings);
    return nullptr;
}

// A hold or double-press action: the press is decided by timers and the release.
Event* timed_press(KeyStep& key, const ResolvedKey& resolved) {
    Engine& engine = key.engine;
    std::uint16_t code = key.code;
    if (key.is_down) {
        if (key.event.is_autorepeat()) return nullptr;
        std::uint64_t id = engine.next_press_id();
        engine.state().pending_holds().put(code, id);
        if (resolved.hold) start_hold_timer(engine, resolved, id, code);
        return nullptr;
    }
    std::optional<PendingHold> pending = engine.state().pending_holds().take(code);
    if (!pending || pending->fired) return nullptr;
    std::uint64_t flags = key.flags & flag::kRewriteMask;
    if (!resolved.double_) {
        replay_single_press(engine, resolved, code, flags);
        return nullptr;
    }
    tessel_platform::Instant now = engine.clock().now();
    if (engine.state().is_double_press(code, now)) {
        run_action_now(engine, *resolved.double_, *resolved.source);
        return nullptr;
    }
    std::uint64_t id = engine.next_press_id();
    engine.state().record_press(code, now, id);
    start_double_timer(engine, resolved, flags, code, id);
    return nullptr;
}

// The rule step. The keyUp form finishes the press with the rules its keyDown was resolved to
// (`stored`); a keyDown that is swallowed hands its resolution back for the down-key memory.
Event* rule_step(KeyStep& key, const ResolvedKey* stored, std::optional<ResolvedKey>& resolution) {
    const ResolvedKey* resolved = stored;
    if (key.is_down) {
        resolution = key.engine.key_memo().resolve(key.settings, key.front, key.code, key.flags);
        if (resolution && !rewrites_in_place(*resolution)) keep_settings(*resolution, key.settings);
        resolved = resolution ? &*resolution : nullptr;
    }
    if (!resolved) return &key.event;
    if (key.engine.testing()) set_test_note(key.engine, rule_label(*resolved));
    if (key.is_down && !key.event.is_autorepeat()) {
        key.engine.tap_log(key.engine.key_memo().match_line(key.code, *resolved));
    }
    Event* result = !resolved->hold && !resolved->double_ ? single_press(key, *resolved)
                                                          : timed_press(key, *resolved);
    if (key.is_down && result) resolution.reset();  // passed: the release needs no rules
    return result;
}

}  // namespace

KeyOutcome handle_key_event(Engine& engine, const CompiledConfig& settings, std::string_view front,
                            Event& event, bool is_down, std::uint16_t stored_code,
                            const ResolvedKey* stored) {
    KeyStep key{engine, settings, front, event, is_down, event.key_code(), event.flags()};
    take_off_consumed_modifiers(key);
    KeyOutcome outcome;
    if (!is_down) {
        if (stored_code != key.code) {
            event.set_key_code(stored_code);
            event.set_flags(key.flags);
            key.code = stored_code;
        }
    } else {
        outcome.key_code = key.code;
        if (switched_off_keys(key) == SceneResult::Swallow) return outcome;
        convert_key(key);
    }
    outcome.key_code = key.code;
    if (key.code == 12 && command_q_guard(key) == SceneResult::Swallow) return outcome;
    if (key.code == 79 && settings.caps_mode != CapsMode::Off &&
        caps_lock_key(key) == SceneResult::Swallow) {
        return outcome;
    }
    outcome.event = rule_step(key, stored, outcome.resolved);
    return outcome;
}

Event* on_key_event(Engine& engine, const CompiledConfig& settings, std::string_view front,
                    Event& event, bool is_down) {
    std::uint16_t code = event.key_code();
    DownKeyMemory& memory = engine.down_keys();
    if (is_down && !event.is_autorepeat()) {
        std::uint64_t pressed_flags = event.flags();
        KeyOutcome outcome = handle_key_event(engine, settings, front, event, true, code, nullptr);
        if (outcome.event) {
            std::uint16_t out_code = outcome.event->key_code();
            std::uint64_t out_flags = outcome.event->flags();
            bool reshaped =
                out_code != code || (out_flags & ~pressed_flags & flag::kModifierMask) != 0;
            memory.put(code, DownKey::rewritten(out_code, out_flags, reshaped));
        } else {
            memory.put(code, DownKey::swallowed(outcome.key_code, std::move(outcome.resolved)));
        }
        return outcome.event;
    }

    const DownKey* entry = memory.find(code);
    // Its press went by unseen (before the tap or the settings were there): its repeats and its
    // release go on as they are, so that no application sees a key go down that never comes up.
    if (!entry) return &event;
    if (entry->kind == DownKey::Kind::Swallowed) {
        if (is_down) {
            // Repeats still reach the scenes, so that the Command-Q guard sees them.
            handle_key_event(engine, settings, front, event, true, code, nullptr);
            return nullptr;
        }
        std::optional<DownKey> taken = memory.take(code);
        handle_key_event(engine, settings, front, event, false, taken->key_code,
                         taken->resolved ? &*taken->resolved : nullptr);
        forget_pending_key(engine, taken->key_code);
        return nullptr;
    }
    event.set_key_code(entry->key_code);
    event.set_flags((event.flags() & ~flag::kRewriteMask) | (entry->flags & flag::kRewriteMask));
    if (!is_down) memory.take(code);
    return &event;
}

}  // namespace tessel_lib::engine
