/*
 * Decides for each event from the tap whether it passes, is changed in place or is swallowed by
 * returning nullptr. The callback first sorts out tap-disabled notices, the program's own events,
 * combo releases and repeats, and the recording or yielded bypass; the rest goes through the cheat
 * trigger, the test guard and the handler for its type. The down-key table remembers what each
 * press became, so that its repeats and release are treated alike. Modifier keys are paired
 * through swallowed_presses and the flags last let out, which makes updating those on every path
 * essential.
 */
#include "engine/tap_callback.h"

#include <fmt/format.h>

#include "engine/actions.h"
#include "engine/cheat_trigger.h"
#include "engine/engine.h"
#include "engine/key_events.h"
#include "engine/key_test.h"
#include "engine/labels.h"
#include "engine/modifier_events.h"
#include "engine/modifier_keys.h"
#include "engine/mouse.h"
#include "engine/rules.h"
#include "engine/scroll.h"

namespace tessel_lib::engine {

using tessel_platform::Event;
using tessel_platform::EventType;
namespace flag = tessel_platform::event_flag;

namespace {

constexpr std::int64_t kTestGuardMs = 2500;

// Gives a repeat or release the key code its press was sent with. Only the flags inside
// kRewriteMask come from memory; the others stay the event's own.
void rewrite_from_memory(Event& event, const DownKey& entry) {
    event.set_key_code(entry.key_code);
    event.set_flags((event.flags() & ~flag::kRewriteMask) | (entry.flags & flag::kRewriteMask));
}

// Key events while the test guard swallows them. A press it swallows is remembered as such;
// a release is swallowed only when its own press was, so a key whose press went through (or
// went by unseen) before the guard started is never left down in the system.
Event* guard_swallow(Engine& engine, Event& event) {
    switch (event.type()) {
        case EventType::KeyDown:
            // A repeat is swallowed without a new entry, so a key whose press went through before
            // the guard keeps its record and its release still passes.
            if (!event.is_autorepeat()) {
                engine.down_keys().put(event.key_code(),
                                       DownKey::swallowed(event.key_code(), std::nullopt));
            }
            return nullptr;
        case EventType::KeyUp: {
            std::optional<DownKey> entry = engine.down_keys().take(event.key_code());
            if (!entry) return &event;
            if (entry->kind == DownKey::Kind::Swallowed) {
                forget_pending_key(engine, entry->key_code);
                return nullptr;
            }
            // The press went out, perhaps under another key code, so the release must carry that
            // same code.
            rewrite_from_memory(event, *entry);
            return &event;
        }
        case EventType::FlagsChanged: {
            std::optional<ModifierKey> key = modifier_key(event.key_code());
            if (!key) return nullptr;
            // The device bit is set while the key is down, so this is a press. Remembering the bit
            // lets modifier_release_passes hold back the matching release.
            if (event.flags() & key->device_bit) {
                engine.modifier_watch().swallowed_presses.fetch_or(key->device_bit);
                return nullptr;
            }
            return modifier_release_passes(engine, key->code, key->device_bit, key->flag,
                                           event.flags())
                       ? &event
                       : nullptr;
        }
        default:
            return nullptr;
    }
}

bool guard_is_fresh(const Engine& engine, const Event& event) {
    EventType type = event.type();
    bool guarded = type == EventType::KeyDown || type == EventType::KeyUp ||
                   (type == EventType::FlagsChanged && event.key_code() != 57);
    std::uint64_t stamp = engine.test_guard_ms();
    // A stamp of 0 means no guard is set.
    if (!guarded || stamp == 0) return false;
    std::int64_t now = engine.clock().unix_millis();
    if (now < 0) return true;
    // A stamp ahead of the clock counts as age 0, so the guard holds. It ends at exactly 2500 ms:
    // an age of 2499 is still fresh.
    std::int64_t age = now - static_cast<std::int64_t>(stamp);
    return (age < 0 ? 0 : age) < kTestGuardMs;
}

Event* dispatch(Engine& engine, const CompiledConfig& settings, std::string_view front,
                Event& event) {
    switch (event.type()) {
        case EventType::KeyDown:
            return on_key_event(engine, settings, front, event, true);
        case EventType::KeyUp:
            return on_key_event(engine, settings, front, event, false);
        case EventType::FlagsChanged:
            return handle_modifier_event(engine, settings, front, event);
        case EventType::ScrollWheel:
            return handle_scroll_event(engine, settings, event);
        case EventType::OtherMouseDown:
            return handle_mouse_button(engine, settings, event, true);
        case EventType::OtherMouseUp:
            return handle_mouse_button(engine, settings, event, false);
        default:
            return &event;
    }
}

// Steps 7 to 16 of the callback, for an event from outside while the tap is not bypassed as a
// whole (recording, yielded).
Event* handle_from_outside(Engine& engine, Event& event) {
    // Judged once and reused below, so that the guard cannot run out between two decisions about
    // the same event.
    bool guard_swallowed = guard_is_fresh(engine, event);

    if (!guard_swallowed && (engine.cheat_enabled() || engine.cheat_visible())) {
        CheatSettings cheat = engine.cheat_settings();
        if (cheat_trigger_step(engine, cheat, event) == CheatStep::Swallow) return nullptr;
    }

    Engine::TapView view = engine.tap_view();
    if (!view.settings) return &event;
    const CompiledConfig* settings = view.settings;
    bool bypassed = view.bypassed;

    engine.log_first_event_once();

    // Prepared before handling, because the handlers may change the event in place; the scroll
    // test likewise needs the delta before it is reversed.
    KeyTestPrep prep = prepare_key_test(engine, event);
    if (event.type() == EventType::ScrollWheel && engine.scroll_testing()) {
        scroll_test_notify(engine, settings->scroll_prefs, event, bypassed);
    }

    Event* result;
    // The guard comes before the bypass, so a key test swallows its keys even while remapping is
    // bypassed.
    if (guard_swallowed) {
        result = guard_swallow(engine, event);
    } else if (bypassed) {
        result = pass_through_event(engine, event);
    } else {
        result = dispatch(engine, *settings, view.front, event);
    }

    // Reported after handling, and also when the event was swallowed.
    if (prep.kind != ReportKind::None) {
        report_key_test(engine, prep, *settings, bypassed, guard_swallowed);
    }
    return result;
}

}  // namespace

Event* Engine::event_tap_callback(Event& event) {
    EventType type = event.type();
    if (tessel_platform::is_tap_disabled(type)) {
        // The system switches off a tap that responds too slowly; without this no further events
        // would arrive. The notice itself is not input and is handed back.
        if (tessel_platform::TapHandle tap = live_tap()) services_.events.enable_tap(tap, true);
        return &event;
    }

    bool own = event.is_own();
    bool key_event = tessel_platform::is_key_event(type);
    if (key_event && !own) {
        // Snapshots that other threads only read: a release store is enough, where the default
        // order would cost a locked instruction on every key event.
        modifier_watch_.incoming.store(event.flags() & flag::kSnapshotMask,
                                       std::memory_order_release);
        // The hook hears of presses, repeats and modifier changes, but not of key releases.
        if (type != EventType::KeyUp) {
            if (const auto* seen = slots_.key_seen_by_tap.get()) (*seen)(event.key_code());
        }
    }
    // The modifiers that were up when the event came in, kept because handling may rewrite its
    // flags. The value is used for key events only.
    std::uint64_t up_modifiers =
        key_event ? (~event.flags() & flag::kModifierMask) : flag::kModifierMask;

    Event* result = &event;
    if (own) {
        // The program's own events pass untouched.
    } else if (type == EventType::KeyUp && take_combo_release(*this, event)) {
        result = nullptr;
    } else if (type == EventType::KeyDown && take_combo_repeat(*this, event)) {
        result = nullptr;
    } else if (recording() || yielded_to_dev() || let_go()) {
        // Repeats are left out, so a held key gives one log line.
        if (recording() && type == EventType::KeyDown && !event.is_autorepeat()) {
            tap_log(fmt::format("[录键] 监听收到按下 {}（{:#x}）",
                                combo_label(event.key_code(), event.flags()), event.key_code()));
        }
        result = pass_through_event(*this, event);
    } else {
        result = handle_from_outside(*this, event);
    }

    if (result && key_event) {
        // Stored only for events that go out, own ones included, so it shows the modifiers the
        // system was last told of. modifier_release_passes relies on that.
        modifier_watch_.outgoing.store(result->flags() & flag::kSnapshotMask,
                                       std::memory_order_release);
        if (type == EventType::KeyUp && !own) {
            // A release rewritten from memory can carry a modifier that has been let go since the
            // press. Example: Shift was down at the press and is up now, so the outgoing release
            // says Shift again, and a resync follows 5 ms later.
            std::uint64_t added = result->flags() & up_modifiers;
            if (added != 0) resync_modifiers_later(*this, std::chrono::milliseconds(5), added);
        }
    }
    return result;
}

Event* pass_through_event(Engine& engine, Event& event) {
    EventType type = event.type();
    if (type == EventType::KeyDown || type == EventType::KeyUp) {
        std::uint16_t code = event.key_code();
        if (type == EventType::KeyDown && !event.is_autorepeat()) {
            // Recorded though unchanged, so that the release finds an entry and goes out with the
            // same code even if the bypass has ended by then.
            engine.down_keys().put(code,
                                   DownKey::rewritten(code, event.flags(), /*reshaped=*/false));
            return &event;
        }
        if (type == EventType::KeyDown) {
            // Looked up without removing it, since the release still needs the entry.
            const DownKey* entry = engine.down_keys().find(code);
            if (!entry) return &event;
            if (entry->kind == DownKey::Kind::Swallowed) return nullptr;
            rewrite_from_memory(event, *entry);
            return &event;
        }
        std::optional<DownKey> entry = engine.down_keys().take(code);
        if (!entry) return &event;
        if (entry->kind == DownKey::Kind::Swallowed) {
            // The system never saw this key go down, so its release is withheld and whatever the
            // key left pending is dropped.
            forget_pending_key(engine, entry->key_code);
            return nullptr;
        }
        rewrite_from_memory(event, *entry);
        return &event;
    }
    if (type == EventType::FlagsChanged) {
        std::optional<ModifierKey> key = modifier_key(event.key_code());
        if (!key) return &event;
        if (event.flags() & key->device_bit) {
            // This press goes out, so an older note of a swallowed one must not hold back its
            // release.
            engine.modifier_watch().swallowed_presses.fetch_and(~key->device_bit);
            return &event;
        }
        return modifier_release_passes(engine, key->code, key->device_bit, key->flag, event.flags())
                   ? &event
                   : nullptr;
    }
    if (type == EventType::OtherMouseDown || type == EventType::OtherMouseUp)
        return pass_mouse_button(engine, event, type == EventType::OtherMouseDown);
    return &event;
}

// Called for a release; clears the key's swallowed mark and held entry whatever the answer is.
bool modifier_release_passes(Engine& engine, std::uint16_t code, std::uint64_t device_bit,
                             std::uint64_t flag, std::uint64_t event_flags) {
    std::atomic<std::uint64_t>& swallowed = engine.modifier_watch().swallowed_presses;
    std::uint64_t before = swallowed.load();
    // Clears the bit and learns the earlier value in one step; a failed exchange reloads before,
    // so changes to other bits are not lost.
    while (!swallowed.compare_exchange_weak(before, before & ~device_bit)) {
    }
    // Taken out rather than reset, so that what it holds is let go of after the lock.
    std::optional<HeldModifier> released = engine.state().with([&](EngineState& state) {
        std::optional<HeldModifier> held;
        if (is_modifier_key(code)) std::swap(held, state.held_modifiers[modifier_slot(code)]);
        return held;
    });
    std::uint64_t outgoing = engine.modifier_watch().outgoing.load();
    // The release must pass if the system still has this very key down, or if its press was not
    // swallowed.
    if ((outgoing & device_bit) != 0 || (before & device_bit) == 0) return true;
    // The press was swallowed, yet the system has the general modifier flag set. The release
    // passes only if the event no longer carries the flag, so the system learns it is gone; if
    // another key still holds it, the release stays swallowed.
    if ((outgoing & flag) != 0) return (event_flags & flag) == 0;
    return false;
}

void forget_pending_key(Engine& engine, std::uint16_t code) {
    engine.state().forget_pending_key(code);
}

void Engine::log_first_event_once() {
    // The plain load keeps later events cheap; the exchange lets just one caller write the line.
    if (first_event_logged_.load(std::memory_order_relaxed)) return;
    if (!first_event_logged_.exchange(true))
        tap_log("[键盘监听] 收到第一个键盘/鼠标事件，监听正常");
}

bool Engine::key_has_rule(std::uint16_t code) const {
    // While recording or testing, every key counts as having a rule, whatever the settings say.
    if (recording() || testing()) return true;
    std::shared_ptr<const CompiledConfig> settings = compiled_config();
    if (!settings) return false;
    std::shared_ptr<const std::string> front = engine_front_app();
    return resolve_key_rules(*settings, *front, code, 0).has_value();
}

}  // namespace tessel_lib::engine
