// The JSON form of the records the pages receive (exact keys, order, compact text) and which
// window each event goes to.
#include "lib/records.h"

#include <gtest/gtest.h>

#include "lib/events.h"
#include "platform/sim/recording_shell.h"

namespace tessel_lib {
namespace {

// Compares finished text instead of JSON values, so a changed key order, an added space or an
// escaped Chinese character fails the test. Empty values keep their keys: a missing note is "" and
// an empty list is [], while an empty optional as a whole becomes null.
TEST(Records, EachWriterGivesItsKeysInOrder) {
    struct Case {
        OrderedJson value;
        std::string text;
    };
    RunningApp finder{"com.apple.finder", "访达", 312, "/c/icons/finder.png"};
    const std::vector<Case> cases = {
        {to_json(KeyTest{"KeyA", -1, "换成 {{KeyB}}", false}),
         R"({"code":"KeyA","button":-1,"note":"换成 {{KeyB}}","up":false})"},
        {to_json(KeyTest{"", 3, "", true}), R"({"code":"","button":3,"note":"","up":true})"},
        {to_json(KeyTaken{"F5", {"Snipper", "Other"}, true}),
         R"({"code":"F5","apps":["Snipper","Other"],"taken":true})"},
        {to_json(KeyTaken{"F5", {}, false}), R"({"code":"F5","apps":[],"taken":false})"},
        {to_json(ScrollTest{true, false, true, false}),
         R"({"pad":true,"handUp":false,"pageDown":true,"other":false})"},
        {to_json(SecureInputInfo{"front", "终端", ""}),
         R"({"mode":"front","app":"终端","title":""})"},
        {to_json(std::optional<SecureInputInfo>()), "null"},
        {to_json(std::optional<CheatSheet>()), "null"},
        {to_json(CheatSheet{finder,
                            {{"文件", {{"新建窗口", "⌘ N", true}, {"关闭", "⌘ W", false}}}},
                            "再按一下 ⌘ 或 Esc 关闭"}),
         R"({"app":{"bundle":"com.apple.finder","name":"访达","pid":312,"icon":"/c/icons/finder.png"},)"
         R"("groups":[{"name":"文件","items":[{"title":"新建窗口","keys":"⌘ N","on":true},)"
         R"({"title":"关闭","keys":"⌘ W","on":false}]}],"close":"再按一下 ⌘ 或 Esc 关闭"})"},
        {to_json(RunningApps{"com.apple.finder", {}}), R"({"front":"com.apple.finder","apps":[]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compact_text(c.value), c.text);
}

// The byte 0xFF cannot occur in UTF-8, and nlohmann::json throws on such text by default when it
// writes it out. The expected bytes EF BF BD are U+FFFD, the replacement character, put in place
// of that one byte with the text on both sides kept.
TEST(Records, TextFromOtherProgramsWithInvalidUtf8IsRepairedNotRefused) {
    // A browser page title is another program's text: a stray byte must not lose the event.
    std::string title = "Bank \xff login";
    EXPECT_EQ(compact_text(to_json(SecureInputInfo{"fixing", "Chromium", title})),
              "{\"mode\":\"fixing\",\"app\":\"Chromium\",\"title\":\"Bank \xEF\xBF\xBD login\"}");
}

using tessel_platform::sim::SentEvent;

// Sends all events through one emitter and compares the whole list, so a wrong window, a wrong
// order or an extra event fails as well as a wrong payload. Events that carry no data have a null
// payload, and secure-input uses the same null when there is no record to show.
TEST(Events, EachGoesToItsWindowWithItsPayload) {
    tessel_platform::sim::RecordingEmitter emitter;
    send_config_changed(emitter);
    send_keyboards_changed(emitter);
    send_permission_guide(emitter, "granted");
    send_key_test(emitter, KeyTest{"", 4, "", false});
    send_scroll_test(emitter, ScrollTest{false, true, false, false});
    send_front_changed(emitter, "com.apple.Safari");
    send_secure_input(emitter, std::nullopt);
    send_secure_input(emitter, SecureInputInfo{"front", "终端", ""});
    send_secure_fixed(emitter, "已恢复改键");
    send_main_hidden(emitter);
    // The list of apps is empty but taken is true, the opposite of the empty case in the text test
    // above: the flag is passed on as given and not worked out from the list.
    send_key_taken(emitter, KeyTaken{"F5", {}, true});
    send_cheat_show(emitter, CheatSheet{{"b", "n", 1, ""}, {}, "Esc"});
    using nlohmann::json;
    // Objects of nlohmann::json sort their keys, so the expected payloads here say nothing about
    // key order; EachWriterGivesItsKeysInOrder covers that. json::array() is written out because
    // an empty pair of braces would not state an array.
    EXPECT_EQ(
        emitter.take(),
        (std::vector<SentEvent>{
            {"", "config-changed", nullptr},
            {"", "keyboards-changed", nullptr},
            {"", "permission-guide", "granted"},
            {"", "key-test", json{{"code", ""}, {"button", 4}, {"note", ""}, {"up", false}}},
            {"", "scroll-test",
             json{{"pad", false}, {"handUp", true}, {"pageDown", false}, {"other", false}}},
            {"main", "front-changed", "com.apple.Safari"},
            {"main", "secure-input", nullptr},
            {"main", "secure-input", json{{"mode", "front"}, {"app", "终端"}, {"title", ""}}},
            {"main", "secure-fixed", "已恢复改键"},
            {"main", "main-hidden", nullptr},
            {"main", "key-taken", json{{"code", "F5"}, {"apps", json::array()}, {"taken", true}}},
            {"cheat", "cheat-show",
             json{{"app", {{"bundle", "b"}, {"name", "n"}, {"pid", 1}, {"icon", ""}}},
                  {"groups", json::array()},
                  {"close", "Esc"}}},
        }));
}

}  // namespace
}  // namespace tessel_lib
