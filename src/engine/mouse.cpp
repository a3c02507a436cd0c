#include "engine/mouse.h"

#include "engine/actions.h"
#include "engine/engine.h"
#include "engine/key_test.h"
#include "engine/labels.h"

namespace tessel_lib::engine {

tessel_platform::Event* handle_mouse_button(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event, bool down) {
    if (settings.mouse_actions.empty()) return &event;
    auto it =
        settings.mouse_actions.find(event.field(tessel_platform::event_field::kMouseButtonNumber));
    if (it == settings.mouse_actions.end()) return &event;
    if (engine.testing()) set_test_note(engine, action_label(it->second));
    // The action runs off the tap thread, so its failures and child processes never hold it up.
    if (down) run_action_now(engine, it->second);
    return nullptr;
}

}  // namespace tessel_lib::engine
