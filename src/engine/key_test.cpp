#include "engine/key_test.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/keys.h"
#include "engine/modifier_keys.h"

namespace tessel_lib::engine {
namespace {

using tessel_platform::EventType;

constexpr std::uint16_t kCapsLockCode = 57;
constexpr std::uint16_t kF18Code = 79;

ReportKind report_kind(const tessel_platform::Event& event) {
    switch (event.type()) {
        case EventType::KeyDown:
            return event.is_autorepeat() ? ReportKind::None : ReportKind::Down;
        case EventType::KeyUp:
            return ReportKind::Up;
        case EventType::FlagsChanged: {
            if (event.key_code() == kCapsLockCode) return ReportKind::Caps;
            auto modifier = modifier_key(event.key_code());
            if (!modifier) return ReportKind::None;
            return (event.flags() & modifier->device_bit) ? ReportKind::Down : ReportKind::Up;
        }
        case EventType::OtherMouseDown:
            return ReportKind::Down;
        case EventType::OtherMouseUp:
            return ReportKind::Up;
        default:
            return ReportKind::None;
    }
}

bool is_mouse_button(EventType type) {
    return type == EventType::OtherMouseDown || type == EventType::OtherMouseUp;
}

}  // namespace

KeyTestPrep prepare_key_test(Engine& engine, const tessel_platform::Event& event) {
    KeyTestPrep prep;
    if (!engine.testing()) return prep;  // nothing to report
    bool mouse = is_mouse_button(event.type());
    prep.mouse = mouse;
    prep.key_code = mouse ? 0 : event.key_code();
    prep.button = mouse ? event.field(tessel_platform::event_field::kMouseButtonNumber) : -1;
    prep.kind = report_kind(event);
    // A note an earlier event left behind must not be reported with this one.
    clear_test_note(engine);
    return prep;
}

void report_key_test(Engine& engine, const KeyTestPrep& prep, const CompiledConfig& settings,
                     bool bypassed, bool guard_swallowed) {
    if (prep.kind == ReportKind::None) return;
    std::string note;
    if (!guard_swallowed && prep.kind != ReportKind::Up) note = take_test_note(engine).value_or("");

    std::string code;
    if (prep.mouse) {
        // A mouse button carries no key code.
    } else if (prep.key_code == kF18Code && !bypassed && settings.caps_mode != CapsMode::Off) {
        // The HID key mapping delivers the Caps Lock key as F18 while the scene is on.
        code = "CapsLock";
    } else if (auto name = key_name_of_code(prep.key_code)) {
        code = *name;
    }

    const auto* send = engine.slots().key_test.get();
    if (!send) return;
    if (prep.kind == ReportKind::Caps) {
        // The Caps Lock key gives one flagsChanged per press: report it as a press and release.
        (*send)(KeyTest{code, -1, std::move(note), false});
        (*send)(KeyTest{code, -1, "", true});
        return;
    }
    (*send)(KeyTest{std::move(code), prep.button, std::move(note), prep.kind == ReportKind::Up});
}

void set_test_note(Engine& engine, std::string note) {
    engine.key_test_state().note = std::move(note);
}

std::optional<std::string> take_test_note(Engine& engine) {
    return std::exchange(engine.key_test_state().note, std::nullopt);
}

void clear_test_note(Engine& engine) {
    engine.key_test_state().note.reset();
}

}  // namespace tessel_lib::engine
