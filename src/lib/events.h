// The eleven events the native side sends to the pages: their names, which window each goes
// to, and the payload each carries. Every sender ignores a failure to send.
#pragma once

#include <optional>
#include <string_view>

#include "lib/records.h"
#include "platform/shell.h"

namespace tessel_lib {

namespace event_name {
inline constexpr std::string_view kConfigChanged = "config-changed";
inline constexpr std::string_view kFrontChanged = "front-changed";
inline constexpr std::string_view kKeyboardsChanged = "keyboards-changed";
inline constexpr std::string_view kSecureInput = "secure-input";
inline constexpr std::string_view kSecureFixed = "secure-fixed";
inline constexpr std::string_view kPermissionGuide = "permission-guide";
inline constexpr std::string_view kMainHidden = "main-hidden";
inline constexpr std::string_view kCheatShow = "cheat-show";
inline constexpr std::string_view kKeyTaken = "key-taken";
inline constexpr std::string_view kKeyTest = "key-test";
inline constexpr std::string_view kScrollTest = "scroll-test";
}  // namespace event_name

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCheatWindow = "cheat";

// The payload as the emitter takes it.
OrderedJson payload_of(const OrderedJson& value);

// To every window.
void send_config_changed(tessel_platform::EventEmitter& emitter);
void send_keyboards_changed(tessel_platform::EventEmitter& emitter);
void send_permission_guide(tessel_platform::EventEmitter& emitter, std::string_view outcome);
void send_key_test(tessel_platform::EventEmitter& emitter, const KeyTest& record);
void send_scroll_test(tessel_platform::EventEmitter& emitter, const ScrollTest& record);
// To the settings window only.
void send_front_changed(tessel_platform::EventEmitter& emitter, std::string_view bundle_id);
void send_secure_input(tessel_platform::EventEmitter& emitter,
                       const std::optional<SecureInputInfo>& info);
void send_secure_fixed(tessel_platform::EventEmitter& emitter, std::string_view text);
void send_main_hidden(tessel_platform::EventEmitter& emitter);
void send_key_taken(tessel_platform::EventEmitter& emitter, const KeyTaken& record);
// To the cheat-sheet window only.
void send_cheat_show(tessel_platform::EventEmitter& emitter, const CheatSheet& sheet);

}  // namespace tessel_lib
