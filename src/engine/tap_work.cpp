/*
 * Turns the plain data of a due timer back into behaviour. Kinds whose meaning hangs on what the
 * key did during the delay first ask the engine state, by code and press id or press time, and do
 * nothing when that press no longer counts; the others act at once.
 */
#include "engine/tap_work.h"

#include "engine/actions.h"
#include "engine/engine.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;

void run_tap_timer(Engine& engine, const TapTimer& timer) {
    EngineStateBox& state = engine.state();
    switch (timer.work) {
        case TapWork::KeyHold:
            // Asked when the timer fires, since the press may have been superseded during the
            // delay.
            if (state.fire_pending_hold(timer.code, timer.press_id))
                run_action(engine, *timer.action);
            break;
        case TapWork::KeyDouble:
            // The action goes on as a pointer, with the code and flags, because the key itself may
            // be what is due.
            if (state.is_latest_press(timer.code, timer.press_id))
                run_key_action(engine, timer.action, timer.code, timer.flags);
            break;
        case TapWork::KeyOnce:
            run_key_action(engine, timer.action, timer.code, timer.flags);
            break;
        case TapWork::Action:
            // Dereferenced untested: this kind must be started with an action.
            run_action(engine, *timer.action);
            break;
        case TapWork::ModifierHold:
            if (state.fire_modifier_hold(timer.code, timer.press_id))
                run_action(engine, *timer.action);
            break;
        case TapWork::ModifierOnce:
            if (state.is_latest_modifier_press(timer.code, timer.press_time))
                run_action(engine, *timer.action);
            break;
        case TapWork::CapsHold:
            if (state.take_caps_hold(timer.press_id)) toggle_caps_lock(engine);
            break;
        case TapWork::InputSourceSwitch:
            // Control+Space is the system's shortcut for the previous input source, which
            // switches between the Chinese and the English one.
            post_key_combo(engine, 49, flag::kControl);
            break;
        case TapWork::ModifierResync:
            resync_modifiers(engine, timer.flags);
            break;
    }
}

}  // namespace tessel_lib::engine
