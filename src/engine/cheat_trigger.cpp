/*
 * Turns tapped events into showing or hiding the cheat sheet. cheat_trigger_step tries the key
 * combination first; any other key press, scroll or extra mouse button then spoils a pending
 * gesture, and a modifier change feeds the double tap or the hold timer. take_combo_repeat and
 * take_combo_release must see an event before that step, since they finish a press the combination
 * swallowed. The atomic flag holds the wanted visibility, event_counter cancels hold timers, and
 * the two tap times live under double_tap_mutex. The shell's callback runs on separate threads.
 */
#include "engine/cheat_trigger.h"

#include "engine/engine.h"

namespace tessel_lib::engine {

using tessel_platform::Event;
using tessel_platform::EventType;
using tessel_platform::Instant;
namespace flag = tessel_platform::event_flag;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kEscape = 53;

// The modifier is alone when the flags under alone_mask equal alone_value exactly, so another
// modifier covered by the mask spoils it.
struct TriggerModifier {
    std::uint16_t keys[2];  // 0: none
    std::uint64_t down_bit;
    std::uint64_t alone_mask;
    std::uint64_t alone_value;
};

TriggerModifier trigger_modifier(std::uint64_t modifier) {
    switch (modifier) {
        case 1:
            // The general Command flag is set by the left key too, so the right one is told by its
            // device bit.
            return {{54, 0}, flag::kDeviceRightCommand, 0x1e0008, flag::kCommand};
        case 2:
            return {{59, 62}, flag::kControl, flag::kModifierMask, flag::kControl};
        case 3:
            return {{58, 61}, flag::kOption, flag::kModifierMask, flag::kOption};
        default:
            return {{55, 54}, flag::kCommand, flag::kModifierMask, flag::kCommand};
    }
}

// Calls the shell's callback on a thread of its own: the shell reads the front application's
// menus there, which must delay neither the tap nor the key path's timers.
void call_cheat_callback(Engine& engine, bool show) {
    // The callback is copied into the thread's closure, so the thread does not depend on the
    // slot's pointer staying valid.
    const auto* callback = engine.slots().cheat_sheet.get();
    if (!callback) return;
    auto call = *callback;
    engine.start_thread([call, show] { call(show); });
}

enum class TapOutcome { None, Open, Close };

// A modifier change in the double mode; decided under the double-tap mutex, acted on after.
TapOutcome double_mode(Engine& engine, const CheatSettings& settings, const Event& event,
                       const TriggerModifier& trigger) {
    // The clock, the click age and the visibility are read before the lock, which then covers just
    // the two tap times.
    CheatTriggerState& state = engine.cheat_state();
    std::uint16_t code = event.key_code();
    std::uint64_t flags = event.flags();
    bool is_trigger_key = code == trigger.keys[0] || (trigger.keys[1] && code == trigger.keys[1]);
    bool down = flags & trigger.down_bit;
    bool alone = (flags & trigger.alone_mask) == trigger.alone_value;
    Instant now = engine.clock().now();
    double seconds_since_click = engine.services().events.seconds_since_left_mouse_down();
    bool visible = engine.cheat_visible();

    std::lock_guard lock(state.double_tap_mutex);
    // Another modifier key, a press joined by other modifiers, or a release that leaves one down
    // breaks the sequence, so both times are forgotten.
    if (!is_trigger_key || (down && !alone) || (!down && (flags & flag::kModifierMask) != 0)) {
        state.press_time.reset();
        state.last_tap_time.reset();
        return TapOutcome::None;
    }
    if (down) {
        state.press_time = now;
        return TapOutcome::None;
    }
    // Taking the press time out means a release whose press was spoiled or never seen counts as no
    // tap.
    std::optional<Instant> pressed = std::exchange(state.press_time, std::nullopt);
    if (!pressed) return TapOutcome::None;
    tessel_platform::Duration held = now - *pressed;
    // A press held 0.2 s with the last left click 0.1 s ago had that click inside it, so it is a
    // modified click and no tap.
    if (held >= 400ms || std::chrono::duration<double>(held).count() > seconds_since_click) {
        state.last_tap_time.reset();  // too long, or a left click came during the tap
        return TapOutcome::None;
    }
    // One tap is enough to close, even when the setting that allows opening is off.
    if (visible) {
        state.last_tap_time.reset();
        return TapOutcome::Close;
    }
    // The 400 ms run from release to release. A tap that comes later than that becomes the first
    // tap of a new pair.
    if (state.last_tap_time && now - *state.last_tap_time < 400ms) {
        state.last_tap_time.reset();
        return settings.enabled ? TapOutcome::Open : TapOutcome::None;
    }
    state.last_tap_time = now;
    return TapOutcome::None;
}

// Opens the sheet after the delay if no counted event came since. Left clicks are not counted, so
// the button is checked when the timer fires.
void start_cheat_hold_timer(Engine& engine, std::uint64_t delay_ms, std::uint64_t expected) {
    engine.start_timer(std::chrono::milliseconds(delay_ms), [&engine, expected] {
        if (engine.cheat_state().event_counter.load() != expected) return;
        if (engine.services().events.left_button_down()) return;
        engine.cheat_state().flag.store(true);
        call_cheat_callback(engine, true);
    });
}

// Returns true when the event is settled here; false lets it go on as an ordinary key, which then
// spoils the other gestures.
bool combo_step(Engine& engine, const CheatSettings& settings, const Event& event, bool& swallow) {
    CheatTriggerState& state = engine.cheat_state();
    // Releases were taken before the trigger step (take_combo_release).
    if (event.type() == EventType::KeyUp) return true;
    // The modifiers must match exactly: one more than the combination names and it does not fire.
    if ((event.flags() & flag::kModifierMask) != (settings.combo >> 16)) return false;
    // The repeats of a swallowed press were taken before the trigger step too
    // (take_combo_repeat); a repeat of a key whose press went on is an ordinary key.
    if (event.is_autorepeat()) return false;
    state.combo_down.store(event.key_code());
    swallow = true;
    bool was = state.flag.load();
    // The tap and the hold timer may both change the flag. A failed exchange reloads `was`, so the
    // callback gets the value that was really written.
    while (!state.flag.compare_exchange_weak(was, !was)) {
    }
    bool visible = !was;
    call_cheat_callback(engine, visible);
    return true;
}

}  // namespace

CheatStep cheat_trigger_step(Engine& engine, const CheatSettings& settings, const Event& event) {
    CheatTriggerState& state = engine.cheat_state();
    EventType type = event.type();
    bool key = type == EventType::KeyDown || type == EventType::KeyUp;
    if (settings.combo != 0 && key && event.key_code() == (settings.combo & 0xFFFF)) {
        bool swallow = false;
        if (combo_step(engine, settings, event, swallow)) {
            return swallow ? CheatStep::Swallow : CheatStep::Continue;
        }
    }
    if (type == EventType::KeyDown || type == EventType::ScrollWheel ||
        type == EventType::OtherMouseDown) {
        state.event_counter.fetch_add(1);
        if (!settings.hold) {
            {
                std::lock_guard lock(state.double_tap_mutex);
                state.press_time.reset();
                state.last_tap_time.reset();
            }
            // Escape closes the sheet and still reaches the front application.
            if (type == EventType::KeyDown && event.key_code() == kEscape)
                close_cheat_sheet(engine);
        }
        return CheatStep::Continue;
    }
    if (type != EventType::FlagsChanged || settings.combo != 0) return CheatStep::Continue;

    // fetch_add returns the old count: from 7 the counter goes to 8 and the timer expects 8, so
    // one more counted event makes it 9 and the timer does nothing.
    std::uint64_t remembered = state.event_counter.fetch_add(1);
    TriggerModifier trigger = trigger_modifier(settings.modifier);
    if (!settings.hold) {
        switch (double_mode(engine, settings, event, trigger)) {
            case TapOutcome::Open:
                open_cheat_sheet(engine);
                break;
            case TapOutcome::Close:
                close_cheat_sheet(engine);
                break;
            case TapOutcome::None:
                break;
        }
        return CheatStep::Continue;
    }
    std::uint16_t code = event.key_code();
    bool is_trigger_key = code == trigger.keys[0] || (trigger.keys[1] && code == trigger.keys[1]);
    bool down_alone = (event.flags() & trigger.down_bit) &&
                      (event.flags() & trigger.alone_mask) == trigger.alone_value;
    // A press of the trigger alone starts the wait. Releasing it or adding a modifier closes the
    // sheet, and the counter has already cancelled a timer still waiting.
    if (settings.enabled && is_trigger_key && down_alone) {
        start_cheat_hold_timer(engine, settings.hold_ms, remembered + 1);
    } else if (!down_alone) {
        close_cheat_sheet(engine);
    }
    return CheatStep::Continue;
}

bool take_combo_repeat(Engine& engine, const Event& event) {
    return event.is_autorepeat() &&
           engine.cheat_state().combo_down.load(std::memory_order_relaxed) == event.key_code();
}

// An apply on another thread may clear the press between the load and the exchange; the exchange
// then fails and the release goes through.
bool take_combo_release(Engine& engine, const Event& event) {
    std::atomic<std::int32_t>& down = engine.cheat_state().combo_down;
    std::int32_t expected = event.key_code();
    // Most releases are of other keys: a plain load spares them the locked exchange.
    if (down.load(std::memory_order_relaxed) != expected) return false;
    return down.compare_exchange_strong(expected, CheatTriggerState::kNoComboPress);
}

void open_cheat_sheet(Engine& engine) {
    engine.cheat_state().flag.store(true);
    call_cheat_callback(engine, true);
}

// The exchange lets one caller alone see the flag go from true to false, so a showing is closed by
// a single callback however many closers race.
void close_cheat_sheet(Engine& engine) {
    if (!engine.cheat_state().flag.exchange(false)) return;
    call_cheat_callback(engine, false);
}

}  // namespace tessel_lib::engine
