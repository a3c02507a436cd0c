/*
 * Turns events, flag words, key codes and workspace effects into short texts, and key texts back
 * into codes. event_text picks the form by event type and, for all but the two tap-disabled types,
 * adds the flags in brackets through with_flags. Values without a name are still shown, as a
 * number or in hex, so that unknown input remains visible in the output.
 */
#include "sim_machine/event_text.h"

#include <charconv>

#include <fmt/format.h>

#include "engine/keys.h"
#include "engine/modifier_keys.h"

namespace tessel_sim_machine {

namespace flag = tessel_platform::event_flag;
using tessel_platform::Event;
using tessel_platform::EventType;

std::string flags_text(std::uint64_t flags) {
    // The order of this table is the order of the tokens in the text, whatever order the bits have
    // in the word. Scripts compare these texts, so new tokens or a new order change what they must
    // expect.
    static constexpr struct {
        std::uint64_t bit;
        const char* name;
    } kTokens[] = {
        {flag::kCapsLock, "caps"},
        {flag::kShift, "shift"},
        {flag::kControl, "ctrl"},
        {flag::kOption, "alt"},
        {flag::kCommand, "cmd"},
        {flag::kFn, "fn"},
        {flag::kDeviceLeftControl, "lctrl"},
        {flag::kDeviceLeftShift, "lshift"},
        {flag::kDeviceRightShift, "rshift"},
        {flag::kDeviceLeftCommand, "lcmd"},
        {flag::kDeviceRightCommand, "rcmd"},
        {flag::kDeviceLeftOption, "lalt"},
        {flag::kDeviceRightOption, "ralt"},
        {flag::kDeviceRightControl, "rctrl"},
    };
    std::string text;
    for (const auto& token : kTokens) {
        if (!(flags & token.bit)) continue;
        if (!text.empty()) text += ' ';
        text += token.name;
        // Each named bit is cleared once written, so what remains after the loop is exactly the
        // bits without a name. They are shown together as one hex number.
        flags &= ~token.bit;
    }
    if (flags != 0) {
        if (!text.empty()) text += ' ';
        text += fmt::format("{:#x}", flags);
    }
    return text;
}

std::string key_text(std::uint16_t code) {
    // A code without a name becomes "code" and its decimal number, a form that key_of_text reads
    // back.
    if (auto name = tessel_lib::engine::key_name_of_code(code)) return std::string(*name);
    return fmt::format("code{}", code);
}

std::optional<std::uint16_t> key_of_text(std::string_view text) {
    // Names go first, so the "codeN" form is tried only for a text that names no key.
    if (auto code = tessel_lib::engine::virtual_key_of_name(text)) return code;
    if (text.starts_with("code") && text.size() > 4) {
        std::uint16_t code = 0;
        // Reading starts after the four letters and must reach the end of the text: "code52" gives
        // 52, while "code52x" is refused. So is "code70000", which does not fit in 16 bits.
        auto [end, ec] = std::from_chars(text.data() + 4, text.data() + text.size(), code);
        if (ec == std::errc() && end == text.data() + text.size()) return code;
    }
    return std::nullopt;
}

namespace {

std::string with_flags(std::string text, std::uint64_t flags) {
    std::string tokens = flags_text(flags);
    // Without flags there are no brackets at all, so a plain key reads "KeyA down".
    if (!tokens.empty()) text += " [" + tokens + "]";
    return text;
}

std::string flags_changed_text(const Event& event) {
    std::uint16_t code = event.key_code();
    std::string word = "mod";
    // Caps Lock has the code 57. Its flag tells whether the lock is on, not whether the key is
    // held, so neither press nor release would be right.
    if (code == 57) {
        word = "toggle";
    } else if (auto key = tessel_lib::engine::modifier_key(code)) {
        // A flagsChanged event does not say which way the key went. The key's own device bit does:
        // if left Shift is released while right Shift is held, the common shift flag stays set but
        // the left key's bit is gone. A code that is no modifier key keeps the word "mod".
        word = (event.flags() & key->device_bit) ? "press" : "release";
    }
    return key_text(code) + " " + word;
}

}  // namespace

std::string event_text(const Event& event) {
    switch (event.type()) {
        case EventType::KeyDown:
            return with_flags(
                key_text(event.key_code()) + (event.is_autorepeat() ? " repeat" : " down"),
                event.flags());
        case EventType::KeyUp:
            return with_flags(key_text(event.key_code()) + " up", event.flags());
        case EventType::FlagsChanged:
            return with_flags(flags_changed_text(event), event.flags());
        case EventType::OtherMouseDown:
        case EventType::OtherMouseUp:
            return with_flags(
                fmt::format("button {} {}",
                            event.field(tessel_platform::event_field::kMouseButtonNumber),
                            event.type() == EventType::OtherMouseDown ? "down" : "up"),
                event.flags());
        case EventType::ScrollWheel: {
            namespace field = tessel_platform::event_field;
            // These fields are 16.16 fixed point, so dividing by 65536.0 gives lines and keeps
            // fractions: -196608 is -3 and 32768 is 0.5.
            std::string text =
                fmt::format("scroll {} {}", event.field(field::kScrollFixedPtDeltaAxis1) / 65536.0,
                            event.field(field::kScrollFixedPtDeltaAxis2) / 65536.0);
            if (event.field(field::kScrollIsContinuous)) text += " continuous";
            return with_flags(text, event.flags());
        }
        case EventType::TapDisabledByTimeout:
            return "tap-disabled timeout";
        case EventType::TapDisabledByUserInput:
            return "tap-disabled user-input";
        default:
            return with_flags(fmt::format("event{}", static_cast<std::uint32_t>(event.type())),
                              event.flags());
    }
}

std::string workspace_text(const tessel_platform::WorkspaceEffect& effect) {
    using Kind = tessel_platform::WorkspaceEffectKind;
    switch (effect.kind) {
        case Kind::ApplicationOpened:
            return "app-opened " + effect.detail;
        case Kind::MissionControl:
            return "mission-control";
        case Kind::ScreenLocked:
            return "screen-locked";
        case Kind::SystemSleep:
            return "sleep";
        case Kind::DisplaySleep:
            return "display-sleep";
        case Kind::ApplicationQuit:
            return "app-quit " + effect.detail;
    }
    // Reached only by a kind that has no case above.
    return "workspace";
}

}  // namespace tessel_sim_machine
