/*
 * Carries out actions and posts the synthetic keys they need. A key combination is first built as
 * a plain list of events, based on the modifiers held at that moment, and post_key_events then
 * creates, marks and posts them in order. run_action does the work within the call, while
 * run_action_now hands whatever may start a process to the engine's timer. The resync functions
 * use the same list and the same poster to release modifiers.
 */
#include "engine/actions.h"

#include <array>

#include "engine/engine.h"
#include "engine/modifier_keys.h"
#include "system/workspace_actions.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;
using tessel_platform::Event;
using tessel_platform::EventType;

namespace {

using ModifierRow = ComboModifier;

// The modifier keys pressed around a synthetic key, in the order they go down.
constexpr std::array<ModifierRow, 4> kComboModifiers{{
    {flag::kControl, 59, flag::kDeviceLeftControl},
    {flag::kOption, 58, flag::kDeviceLeftOption},
    {flag::kShift, 56, flag::kDeviceLeftShift},
    {flag::kCommand, 55, flag::kDeviceLeftCommand},
}};

// The order in which a resync releases modifiers.
constexpr std::array<ModifierRow, 4> kResyncOrder{{
    {flag::kCommand, 55, flag::kDeviceLeftCommand},
    {flag::kShift, 56, flag::kDeviceLeftShift},
    {flag::kOption, 58, flag::kDeviceLeftOption},
    {flag::kControl, 59, flag::kDeviceLeftControl},
}};

// Mission Control is opened by name through the same call as any app. The lock shortcut goes out
// as an ordinary key combination, so it too takes account of the modifiers already held.
struct RunAction {
    Engine& engine;
    void operator()(const Action::Key& key) const {
        post_key_combo(engine, key.key_code, key.flags);
    }
    void operator()(const Action::App& app) const {
        system::open_app(engine.services().processes, app.path);
    }
    void operator()(const Action::Nothing&) const {}
    void operator()(const Action::MissionControl&) const {
        system::open_app(engine.services().processes, "Mission Control");
    }
    void operator()(const Action::Lock& lock) const {
        if (lock.act == "sleep") {
            system::run_program(engine.services().processes, "/usr/bin/pmset", {"sleepnow"});
        } else if (lock.act == "screen") {
            system::run_program(engine.services().processes, "/usr/bin/pmset", {"displaysleepnow"});
        } else {
            // Control+Command+Q is the system's lock-screen shortcut.
            post_key_combo(engine, 12, flag::kControl | flag::kCommand);
        }
    }
};

}  // namespace

void run_action(Engine& engine, const Action& action) {
    std::visit(RunAction{engine}, action.value);
}

// Lock is left out although its default case only posts a shortcut, because its other two cases
// start a program.
bool only_posts_keys(const Action& action) {
    return std::holds_alternative<Action::Key>(action.value) ||
           std::holds_alternative<Action::Nothing>(action.value);
}

// Key posts finish before this returns; the rest goes to the timer with no delay. Both references
// are passed on as addresses, so they must stay valid at least through that call.
void run_action_now(Engine& engine, const Action& action, const CompiledConfig& settings) {
    if (only_posts_keys(action)) {
        run_action(engine, action);
        return;
    }
    engine.start_tap_timer(tessel_platform::Duration::zero(), TapTimer{.work = TapWork::Action,
                                                                       .code = 0,
                                                                       .press_id = 0,
                                                                       .flags = 0,
                                                                       .press_time = {},
                                                                       .action = &action,
                                                                       .source = &settings,
                                                                       .settings = nullptr});
}

// A null `once` means that the key has no action of its own and is posted as itself with `flags`.
void run_key_action(Engine& engine, const Action* once, std::uint16_t key_code,
                    std::uint64_t flags) {
    if (once) {
        run_action(engine, *once);
    } else {
        post_key_combo(engine, key_code, flags);
    }
}

// Picks the modifiers that are wanted but not yet held. Pressing and releasing one that is already
// down would end the user's own hold in the system's eyes. With Control and Command wanted and
// Command held, only Control is returned.
ComboModifiers modifier_keys_for_flags(std::uint64_t wanted, std::uint64_t held) {
    ComboModifiers modifiers;
    for (const ModifierRow& row : kComboModifiers) {
        if ((wanted & row.flag) && !(held & row.flag)) modifiers.rows[modifiers.size++] = row;
    }
    return modifiers;
}

// Builds the whole sequence: modifiers down, the key down and up, modifiers up in reverse.
// Control+Command+Q with nothing held gives 59 down, 55 down, 12 down, 12 up, 55 up, 59 up.
SyntheticKeyList key_combo_events(std::uint16_t key_code, std::uint64_t flags, std::uint64_t held) {
    SyntheticKeyList list;
    ComboModifiers pressed = modifier_keys_for_flags(flags, held);
    // The modifier state that each modifier event reports; starting from `held` keeps the user's
    // own modifiers in it.
    std::uint64_t running = held;
    std::uint64_t pressed_device_bits = 0;
    for (const ModifierRow& row : pressed) {
        running |= row.flag | row.device_bit;
        pressed_device_bits |= row.device_bit;
        list.push_back({row.code, true, true, running});
    }
    // A target that is itself a modifier is sent as flag changes: its press adds its own bits, and
    // its release goes back to the state before it.
    if (std::optional<ModifierKey> target = modifier_key(key_code)) {
        list.push_back({key_code, true, true, running | target->flag | target->device_bit});
        list.push_back({key_code, true, false, running});
    } else {
        // An ordinary key carries the wanted flags and not `held`: with Shift held and Command+C
        // wanted, the key event shows Command without Shift, though the modifier events around it
        // still show Shift.
        std::uint64_t key_flags =
            flags | pressed_device_bits | (in_fn_set(key_code) ? flag::kFn : 0);
        list.push_back({key_code, false, true, key_flags});
        list.push_back({key_code, false, false, key_flags});
    }
    // Only modifiers pressed by this list are released, so those the user holds stay down. The
    // index is tested before it is lowered, which ends the unsigned loop at 0.
    for (std::size_t i = pressed.size; i-- > 0;) {
        const ModifierRow& row = pressed.rows[i];
        running &= ~(row.flag | row.device_bit);
        list.push_back({row.code, true, false, running});
    }
    return list;
}

void post_key_combo(Engine& engine, std::uint16_t key_code, std::uint64_t flags) {
    // The held modifiers are read at posting time, so an action that runs late goes by the keys
    // held then.
    std::uint64_t held = engine.held_modifier_flags();
    post_key_events(engine.services().events, key_combo_events(key_code, flags, held));
}

namespace {

// After a failure only releases go out: those of keys the list pressed and posted, and those of
// keys pressed elsewhere, so that nothing is left held down.
bool still_posted_after_failure(const SyntheticKeyList& list,
                                const std::array<bool, SyntheticKeyList::kCapacity>& posted,
                                std::size_t i) {
    if (list[i].down) return false;
    bool pressed_in_list = false;
    // A key can be pressed twice in one list, as when key 55 is sent with the Command flag while
    // Command is not held. One posted press is enough to let its releases through.
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (!list[j].down || list[j].key_code != list[i].key_code) continue;
        if (posted[j]) return true;
        pressed_in_list = true;
    }
    return !pressed_in_list;
}

}  // namespace

void post_key_events(tessel_platform::EventTap& events, const SyntheticKeyList& list) {
    std::array<bool, SyntheticKeyList::kCapacity> posted{};
    bool failed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SyntheticKeyEvent& synthetic = list[i];
        // If 12 down cannot be created after 59 and 55 went down, 12 up is dropped because its
        // press never went out, while 55 up and 59 up are still posted.
        if (failed && !still_posted_after_failure(list, posted, i)) continue;
        std::optional<Event> event =
            events.create_keyboard_event(synthetic.key_code, synthetic.down);
        // A release is tried once more: a key left down in the system repeats until the user
        // presses it again.
        if (!event && !synthetic.down) {
            event = events.create_keyboard_event(synthetic.key_code, synthetic.down);
        }
        if (!event) {
            // This is not cleared again within the list, so every later press is dropped; a key
            // sent without its modifiers could trigger something else.
            failed = true;
            continue;
        }
        // macOS reports modifier keys as flag changes, not as key down or key up, so the created
        // event's type is replaced.
        if (synthetic.flags_changed) event->set_type(EventType::FlagsChanged);
        event->set_flags(synthetic.flags);
        // The mark has to be set before posting, so that the event already carries it when it goes
        // out.
        event->mark_own();
        events.post_event(*event);
        posted[i] = true;
    }
}

// Releases each modifier of `up` that is not in `held`. The flags start from both sets and lose
// one modifier per event: with Command and Shift in `up` and Shift held, the only event is 55 up,
// still showing Shift.
SyntheticKeyList resync_events(std::uint64_t up, std::uint64_t held) {
    SyntheticKeyList list;
    std::uint64_t running = up | held;
    for (const ModifierRow& row : kResyncOrder) {
        if (!(up & row.flag) || (held & row.flag)) continue;
        running &= ~(row.flag | row.device_bit);
        list.push_back({row.code, true, false, running});
    }
    return list;
}

// The modifiers to release travel in the timer's `flags`. The held state is not captured here:
// resync_modifiers reads it when it runs, so a modifier held by then is not released.
void resync_modifiers_later(Engine& engine, tessel_platform::Duration delay, std::uint64_t up) {
    engine.start_tap_timer(delay, TapTimer{.work = TapWork::ModifierResync,
                                           .code = 0,
                                           .press_id = 0,
                                           .flags = up,
                                           .press_time = {},
                                           .action = nullptr,
                                           .source = nullptr,
                                           .settings = nullptr});
}

void resync_modifiers(Engine& engine, std::uint64_t up) {
    SyntheticKeyList list = resync_events(up, engine.held_modifier_flags());
    if (!list.empty()) post_key_events(engine.services().events, list);
}

void toggle_caps_lock(Engine& engine) {
    system::toggle_caps_lock(engine.services().events);
}

}  // namespace tessel_lib::engine
