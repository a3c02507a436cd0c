// Every command's answer and every event's payload as the browser receives it from the real
// tessel: the page host's HTTP answer and the text inside the event stream's frames, byte for
// byte. Each must be one compact JSON value whose records carry their keys in declared order
// (wire_records.h), with the exact text where the program's answer is fixed.
//
// One program on the seeded machine of scripts/run.sh goes through every row in turn, each row
// bringing about what it checks: the permission guide with Accessibility missing first, then
// the commands, then the events, among them a browser rescue against a stand-in debugging
// endpoint that ends secure input as it moves the focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "bundle_tessel.h"
#include "tessel_process.h"
#include "tests/secure_rescue/fake_devtools.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "wire_records.h"

namespace tessel_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
const fs::path kSeed = fs::path(TESSEL_SOURCE_DIR) / "seed" / "machine";
constexpr int kBrowserPid = 777;
constexpr int kTextEditPid = 733;  // in the seed, with its menus
const std::string kPageTitle = "网银登录";

// The seeded machine with its files named where they are, Accessibility not yet granted, and
// a browser whose debugging port is the stand-in's.
json seeded_machine(std::uint16_t debugging_port) {
    json machine = json::parse(read_file(kSeed / "machine.json"));
    machine["disk"] = (kSeed / machine["disk"].get<std::string>()).string();
    machine["symbolicHotKeys"] = (kSeed / machine["symbolicHotKeys"].get<std::string>()).string();
    for (auto& app : machine["apps"])
        if (app.contains("menus"))
            app["menus"] = (kSeed / app["menus"].get<std::string>()).string();
    machine["trusted"] = false;
    machine["apps"].push_back(
        {{"bundle", "com.acme.chromium"},
         {"name", "Chromium"},
         {"path", "/Users/u/Library/Application Support/Acme/Chromium.app"},
         {"pid", kBrowserPid},
         {"args", {"--remote-debugging-port=" + std::to_string(debugging_port)}}});
    return machine;
}

// Settings as another writer left them: keys out of order, foreign keys at several levels,
// and `curApp`, which is never written back.
constexpr const char* kStoredSettings = R"({
  "kbCal": {"1452:835": {"KeyB": "KeyA", "Backquote": "IntlBackslash"}},
  "cheatTrig": "combo:ctrl+KeyK", "cheatPop": true, "curApp": "com.apple.Safari",
  "zzz": [{"b": 1, "a": -2}], "aaa": 0.5,
  "scenes": {"mouse": true, "win": false, "later": true},
  "mine": [{"on": true, "fn": "copy", "to": "KeyB", "from": "KeyA", "kind": "key", "id": 7,
            "how": "tap", "scope": "all", "toMods": [], "toLabel": "B", "apps": []}],
  "mouse": {"5": "key", "4": "forward", "3": "back", "2": "keep"},
  "mouseKey": {"5": {"toLabel": "复制", "toMods": ["cmd"], "to": "KeyC", "tip": "x"}},
  "launch": [{"path": "/Applications/Safari.app", "code": "F5", "app": "Safari浏览器"}],
  "apps": [{"paused": false, "path": "/System/Applications/TextEdit.app",
            "bundle": "com.apple.TextEdit", "name": "文本编辑", "note": "\ttab"}],
  "capsApps": [{"lang": "en", "bundle": "com.apple.Terminal", "name": "终端",
                "path": "/System/Applications/Utilities/Terminal.app"}],
  "fill": {"pageUp": false, "end": true},
  "guard": {"insert": false, "cmdQ": true},
  "habit": {"enterOpen": true}, "scroll": {"smooth": false}, "lock": {"act": "sleep"},
  "shot": {"code": "F10"}, "winKbsOff": ["1133:50475"], "seq": 18446744073709551615
})";

// What one row received: the HTTP status (0 for an event) and the text.
struct Wire {
    int status = -1;
    std::string text;
};
constexpr int kEvent = 0;

struct Row {
    std::string what;  // the command or event, and in which state
    std::function<Wire()> provoke;
    int status;        // 200, 400, or kEvent
    std::string kind;  // see wire_records.h
    std::optional<std::string> exact = std::nullopt;
    std::vector<std::string> contains = {};
};

class WireAnswersTest : public testing::Test {
  protected:
    // The guide program measures its text with the tests' fixed font setup.
    WireAnswersTest() { ::setenv("FONTCONFIG_FILE", GUIDE_FONTS_CONF, 1); }

    void SetUp() override {
        // No password field has the focus until the row that needs one.
        browser.set_list(json::array({browser.page("login", "")}));
        // The page acts before it answers: moving the focus out of the field ends secure input.
        browser.on_evaluate([this](const std::string& message) {
            if (message.find("a.blur()") != std::string::npos) process->ask("secure-input off");
        });
        process = std::make_unique<TesselProcess>(
            std::vector<std::string>{}, seeded_machine(browser.port()),
            [](const fs::path& home) {
                write_file(
                    home / "Library" / "Application Support" / "com.brindle.tessel" / "config.json",
                    kStoredSettings);
            },
            Launch{.exe = kBundleTessel, .home = {}});
        ASSERT_TRUE(process->wait_started()) << process->stderr_text();
        main = std::make_unique<EventStream>(
            *process, "main",
            std::vector<std::string>{"config-changed", "front-changed", "keyboards-changed",
                                     "secure-input", "secure-fixed", "permission-guide",
                                     "main-hidden", "key-taken", "key-test", "scroll-test"});
        cheat = std::make_unique<EventStream>(*process, "cheat",
                                              std::vector<std::string>{"cheat-show"});
        ASSERT_TRUE(main->connected() && cheat->connected());
    }
    void TearDown() override {
        browser.on_evaluate({});  // the program goes first
        if (HasFailure() && process) std::cerr << "tessel's stderr:\n" << process->stderr_text();
    }

    Wire command(const std::string& name, const std::string& body = "{}") {
        auto answer = process->command(name, body);
        return {answer.status, answer.body};
    }
    // A call whose payload is raw bytes instead of a JSON object.
    Wire bytes_command(const std::string& name, const std::string& bytes) {
        Request request{
            "POST",
            "/ipc/" + name,
            {{"Content-Type", "application/octet-stream"}, {"X-Tessel-Token", process->token()}},
            bytes};
        Reply reply = send(process->port(), request);
        return {reply.status, reply.body};
    }
    // The next `name` event on `stream` whose payload satisfies `wanted`; others are passed.
    static Wire event(EventStream& stream, const std::string& name,
                      const std::function<bool(const json&)>& wanted = {}) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            auto next = stream.next(std::chrono::milliseconds(200));
            if (next && next->name == name && (!wanted || wanted(next->payload)))
                return {kEvent, next->payload_text};
        }
        return {-1, "no " + name + " event"};
    }
    Wire event(const std::string& name, const std::function<bool(const json&)>& wanted = {}) {
        return event(*main, name, wanted);
    }
    // A line of the simulated machine or the tray, then the event it brings.
    Wire after(const std::string& line, const std::string& name,
               const std::function<bool(const json&)>& wanted = {}) {
        process->ask(line);
        return event(name, wanted);
    }

    FakeDevtools browser;
    std::unique_ptr<TesselProcess> process;
    std::unique_ptr<EventStream> main, cheat;
};

TEST_F(WireAnswersTest, EveryAnswerAndPayloadIsCompactWithItsKeysInDeclaredOrder) {
    const auto on = [](bool value) {
        return std::string(R"({"on":)") + (value ? "true}" : "false}");
    };
    const std::string app_dir = process->app_dir().string();
    std::string stored;  // what get_config answered, saved back as it came
    const std::vector<Row> rows = {
        // Accessibility missing: the guide is started, and its news reaches every window.
        {"get_status, Accessibility missing",
         [&] { return command("get_status"); },
         200,
         "Status",
         std::nullopt,
         {R"("accessibility":false,)", R"("secure":null})"}},
        {"permission_guide_autostart", [&] { return command("permission_guide_autostart"); }, 200,
         "text", R"("opened")"},
        {"open_permission_guide, guide running", [&] { return command("open_permission_guide"); },
         200, "text", R"("opened")"},
        {"permission-guide, granted",
         [&] {
             EXPECT_TRUE(process->journal_shows(R"("op":"makeKeyAndOrderFront")"));
             process->grant("accessibility");
             return event("permission-guide");
         },
         kEvent, "text", R"("granted")"},
        {"permission-guide, closed", [&] { return event("permission-guide"); }, kEvent, "text",
         R"("closed")"},
        {"open_permission_guide, all granted", [&] { return command("open_permission_guide"); },
         200, "text", R"("granted")"},

        // The commands.
        {"get_config",
         [&] {
             auto answer = command("get_config");
             stored = answer.text;
             return answer;
         },
         200,
         "Config",
         std::nullopt,
         {R"("cheatHoldMs":1500,"aaa":0.5,"kbCal":{"1452:835":{"Backquote":"IntlBackslash",)"
          R"("KeyB":"KeyA"}},"zzz":[{"a":-2,"b":1}]})",
          R"("scenes":{"win":false,"caps":false,"mouse":true,)", R"("shot":false,"later":true},)",
          R"("apps":[],"on":true,"fn":"copy"}])", R"("paused":false,"note":"\ttab"}])",
          R"("mouseKey":{"5":{"to":"KeyC","toMods":["cmd"],"toLabel":"复制","tip":"x"}})",
          R"("seq":18446744073709551615,)"}},
        {"save_config", [&] { return command("save_config", R"({"cfg":)" + stored + "}"); }, 200,
         "null", "null"},
        {"get_status",
         [&] { return command("get_status"); },
         200,
         "Status",
         std::nullopt,
         {R"({"accessibility":true,"inputMonitoring":true,)", R"("version":"0.9.0","dev":false,)"}},
        {"list_keyboards",
         [&] { return command("list_keyboards"); },
         200,
         "[Keyboard]",
         std::nullopt,
         {R"([{"id":"1452:835","vendor":1452,"product":835,)"}},
        {"cheat_current, no sheet yet", [&] { return command("cheat_current"); }, 200, "null",
         "null"},
        {"tutorial_dir", [&] { return command("tutorial_dir"); }, 200, "text",
         json((fs::path(TESSEL_BUNDLE) / "Contents" / "Resources" / "tutorials").string()).dump()},
        {"set_recording", [&] { return command("set_recording", on(false)); }, 200, "null", "null"},
        {"set_test_guard", [&] { return command("set_test_guard", on(false)); }, 200, "null",
         "null"},
        {"set_testing", [&] { return command("set_testing", on(true)); }, 200, "null", "null"},
        {"set_scroll_testing", [&] { return command("set_scroll_testing", on(true)); }, 200, "null",
         "null"},
        {"set_autostart", [&] { return command("set_autostart", on(true)); }, 200, "null", "null"},
        {"permission_guide_autostart, all granted",
         [&] { return command("permission_guide_autostart"); }, 200, "text", R"("granted")"},
        {"list_apps",
         [&] { return command("list_apps"); },
         200,
         "[InstalledApp]",
         std::nullopt,
         {R"("bundle":"com.apple.Safari",)"}},
        {"cheat_apps",
         [&] { return command("cheat_apps"); },
         200,
         "RunningApps",
         std::nullopt,
         {R"("bundle":"com.apple.TextEdit","name":"文本编辑","pid":733,"icon":")"}},
        {"cheat_shortcuts",
         [&] {
             return command("cheat_shortcuts",
                            R"({"pid":)" + std::to_string(kTextEditPid) + R"(,"refresh":true})");
         },
         200,
         "[ShortcutGroup]",
         std::nullopt,
         {R"([{"name":")", R"(","items":[{"title":")"}},
        {"cheat_system",
         [&] { return command("cheat_system"); },
         200,
         "[ShortcutGroup]",
         std::nullopt,
         {R"({"name":"每个软件里都一样的","items":[)"}},
        {"get_dev_window_space, nothing stored", [&] { return command("get_dev_window_space"); },
         200, "WindowSpaceState", R"({"supported":false,"selected":null,"options":[]})"},
        {"get_dev_window_space, a desktop stored",
         [&] {
             write_file(fs::path(app_dir) / "dev_window_space.json", R"({"space_uuid":" M-2 "})");
             return command("get_dev_window_space");
         },
         200, "WindowSpaceState", R"({"supported":false,"selected":" M-2 ","options":[]})"},
        {"set_dev_window_space",
         [&] { return command("set_dev_window_space", R"({"spaceUuid":"M-2"})"); }, 400, "text",
         R"("只有开发版能设置固定桌面")"},
        {"identify_displays", [&] { return command("identify_displays"); }, 400, "text",
         R"("只有开发版能识别屏幕")"},
        {"set_recording without its argument", [&] { return command("set_recording"); }, 400,
         "text",
         R"("invalid args `on` for command `set_recording`: )"
         R"(command set_recording missing required key on")"},
        {"a name that is no command", [&] { return command("get_Config"); }, 400, "text",
         R"("Command get_Config not found")"},
        {"set_recording with raw bytes", [&] { return bytes_command("set_recording", "\x01"); },
         400, "text",
         R"("invalid args `on` for command `set_recording`: command set_recording expected a )"
         R"(value for key on but the IPC call used a bytes payload")"},

        // The events.
        {"config-changed", [&] { return after("tray pause", "config-changed"); }, kEvent, "null",
         "null"},
        {"front-changed",
         [&] {
             process->ask("tray pause");  // and on again
             return after("front com.apple.TextEdit", "front-changed",
                          [](const json& p) { return p != "com.apple.Safari"; });
         },
         kEvent, "text", R"("com.apple.TextEdit")"},
        {"keyboards-changed",
         [&] { return after("keyboard plug 1133 50475 MX Keys", "keyboards-changed"); }, kEvent,
         "null", "null"},
        {"key-test, a key",
         [&] {
             return after("tap KeyQ", "key-test",
                          [](const json& p) { return p["code"] == "KeyQ"; });
         },
         kEvent, "KeyTest", R"({"code":"KeyQ","button":-1,"note":"","up":false})"},
        {"key-test, a mouse button",
         [&] {
             return after("click 3", "key-test", [](const json& p) { return p["button"] == 3; });
         },
         kEvent,
         "KeyTest",
         std::nullopt,
         {R"({"code":"","button":3,"note":")"}},
        {"scroll-test",
         [&] { return after("scroll 3", "scroll-test"); },
         kEvent,
         "ScrollTest",
         std::nullopt,
         {R"("other":false})"}},
        {"key-taken",
         [&] {
             command("set_testing", on(false));
             command("set_scroll_testing", on(false));
             EXPECT_TRUE(process->shows_log("[被拦] 开始直接读键盘"));
             process->ask("other-tap on KeyGrabber");
             return after("tap KeyA", "key-taken");
         },
         kEvent, "KeyTaken", R"({"code":"KeyA","apps":["KeyGrabber"],"taken":true})"},
        {"secure-input, the front application",
         [&] {
             process->ask("other-tap off");
             return after("secure-input " + std::to_string(kTextEditPid), "secure-input");
         },
         kEvent, "SecureInputInfo|null", R"({"mode":"front","app":"TextEdit","title":""})"},
        {"get_status, secure input on",
         [&] { return command("get_status"); },
         200,
         "Status",
         std::nullopt,
         {R"(,"secure":{"mode":"front","app":"TextEdit","title":""}})"}},
        {"secure-input, ended", [&] { return after("secure-input off", "secure-input"); }, kEvent,
         "SecureInputInfo|null", "null"},
        {"secure-input, a background browser page",
         [&] {
             browser.page("login", kPageTitle);
             return after("secure-input " + std::to_string(kBrowserPid), "secure-input",
                          [](const json& p) { return p.is_object() && p["mode"] == "fixing"; });
         },
         kEvent, "SecureInputInfo|null",
         R"({"mode":"fixing","app":"Acme","title":")" + kPageTitle + R"("})"},
        {"secure-fixed", [&] { return event("secure-fixed"); }, kEvent, "text",
         R"("已恢复改键：把「Acme」「)" + kPageTitle + R"(」页的光标移出了密码框")"},
        {"cheat-show",
         [&] {
             process->ask("tap ctrl+KeyK");  // the gesture of the stored settings
             return event(*cheat, "cheat-show");
         },
         kEvent,
         "CheatSheet",
         std::nullopt,
         {R"({"app":{"bundle":"com.apple.TextEdit","name":"文本编辑","pid":733,"icon":")",
          R"("groups":[{"name":")"}},
        {"cheat_current, a sheet shown",
         [&] { return command("cheat_current"); },
         200,
         "CheatSheet",
         std::nullopt,
         {R"({"app":{"bundle":"com.apple.TextEdit",)"}},
        {"main-hidden", [&] { return after("window close", "main-hidden"); }, kEvent, "null",
         "null"},
    };

    wire::Checker checker;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Wire got = row.provoke();
        ASSERT_EQ(got.status, row.status) << got.text;
        EXPECT_EQ(checker.check(got.text, row.kind), "");
        if (row.exact) {
            EXPECT_EQ(got.text, *row.exact);
        }
        for (const auto& part : row.contains)
            EXPECT_NE(got.text.find(part), std::string::npos) << part << "\nin " << got.text;
    }
    EXPECT_EQ(stored.find("curApp"), std::string::npos);
    // Each record was met with a value at least once (lists were not all empty). A choice of
    // desktops exists only in the development build; its own test looks at it.
    std::set<std::string> unseen;
    for (const auto& [name, record] : wire::records())
        if (!checker.seen().count(name) && name != "WindowSpaceOption") unseen.insert(name);
    EXPECT_EQ(unseen, std::set<std::string>{});
}

}  // namespace
}  // namespace tessel_test
