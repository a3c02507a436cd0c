/*
 * Each sender turns one native event into a single emit call, to one window or to all of them.
 * Records go through to_json and payload_of, text from outside goes through lossy_utf8, and events
 * that carry no data send null. Nothing is stored between calls, and the emitter's outcome is
 * dropped, so a caller never learns whether a page got the event.
 */
#include "lib/events.h"

#include "lib/text_utf8.h"

namespace tessel_lib {

// Through the text, so that text from other programs that is not valid UTF-8 arrives repaired
// instead of failing the whole event.
OrderedJson payload_of(const OrderedJson& value) {
    // The repair happens while the text is written, so the parse meets valid UTF-8.
    return OrderedJson::parse(compact_text(value));
}

void send_config_changed(tessel_platform::EventEmitter& emitter) {
    emitter.emit_all(event_name::kConfigChanged, nullptr);
}

void send_keyboards_changed(tessel_platform::EventEmitter& emitter) {
    emitter.emit_all(event_name::kKeyboardsChanged, nullptr);
}

void send_permission_guide(tessel_platform::EventEmitter& emitter, std::string_view outcome) {
    emitter.emit_all(event_name::kPermissionGuide, std::string(outcome));
}

void send_key_test(tessel_platform::EventEmitter& emitter, const KeyTest& record) {
    emitter.emit_all(event_name::kKeyTest, payload_of(to_json(record)));
}

void send_scroll_test(tessel_platform::EventEmitter& emitter, const ScrollTest& record) {
    emitter.emit_all(event_name::kScrollTest, payload_of(to_json(record)));
}

// A bare string needs no trip through JSON text: lossy_utf8 repairs it directly.
void send_front_changed(tessel_platform::EventEmitter& emitter, std::string_view bundle_id) {
    emitter.emit_to(kMainWindow, event_name::kFrontChanged, lossy_utf8(bundle_id));
}

// An empty `info` is sent too, as whatever to_json makes of no value, so the page also hears when
// there is nothing to report.
void send_secure_input(tessel_platform::EventEmitter& emitter,
                       const std::optional<SecureInputInfo>& info) {
    emitter.emit_to(kMainWindow, event_name::kSecureInput, payload_of(to_json(info)));
}

void send_secure_fixed(tessel_platform::EventEmitter& emitter, std::string_view text) {
    emitter.emit_to(kMainWindow, event_name::kSecureFixed, lossy_utf8(text));
}

void send_main_hidden(tessel_platform::EventEmitter& emitter) {
    emitter.emit_to(kMainWindow, event_name::kMainHidden, nullptr);
}

void send_key_taken(tessel_platform::EventEmitter& emitter, const KeyTaken& record) {
    emitter.emit_to(kMainWindow, event_name::kKeyTaken, payload_of(to_json(record)));
}

void send_cheat_show(tessel_platform::EventEmitter& emitter, const CheatSheet& sheet) {
    emitter.emit_to(kCheatWindow, event_name::kCheatShow, payload_of(to_json(sheet)));
}

}  // namespace tessel_lib
