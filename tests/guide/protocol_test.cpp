/*
 * Checks the guide's line protocol in both directions without starting a guide. The setup tests
 * build one valid JSON object, change one thing in it per case, dump it to text and decode that,
 * so a failure points at a single change. Commands are decoded from literal lines, and events are
 * encoded and compared as exact text, once through the recording sink as well to see the finished
 * line. The last test feeds a real pipe from a second thread and takes it apart line by line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.h"
#include "line_reader.h"
#include "protocol.h"

using namespace guide_test;
using nlohmann::json;

namespace {

// Builds a new object on each call, because the cases edit theirs in place.
json validSetup() {
    return setupJson(twoCards());
}

// Optional parts may be absent, and unknown members are ignored at each level, so a sender that
// adds members does not break the guide.
TEST(DecodeSetup, AcceptsTheMainProgramsSetupAndLooseForms) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    } cases[] = {
        {"as written", [](json&) {}},
        {"anchor absent", [](json& j) { j.erase("anchor"); }},
        {"anchor with integers",
         [](json& j) {
             j["anchor"] = {{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}};
         }},
        {"symbol absent", [](json& j) { j["items"][0].erase("symbol"); }},
        {"symbol null", [](json& j) { j["items"][0]["symbol"] = nullptr; }},
        {"extra members everywhere",
         [](json& j) {
             j["more"] = 1;
             j["items"][0]["more"] = {1, 2};
             j["texts"]["more"] = "x";
         }},
    };
    for (auto& c : cases) {
        json j = validSetup();
        // The change is made on the object and not on its text, so what is decoded is valid JSON
        // in each of these cases.
        c.change(j);
        auto setup = decodeSetup(j.dump());
        ASSERT_TRUE(setup) << c.name;
        EXPECT_EQ(setup->items.size(), 2u) << c.name;
    }
    json j = validSetup();
    // Whole numbers and a fraction are mixed in one anchor, and all must arrive as plain
    // coordinates.
    j["anchor"] = {{"x", 10}, {"y", 20.5}, {"width", 800}, {"height", 600}};
    j["items"][0].erase("symbol");
    auto setup = decodeSetup(j.dump(2));  // whitespace between tokens is fine too
    ASSERT_TRUE(setup);
    // The inner parentheses keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(*setup->anchor, (Rect{10, 20.5, 800, 600}));
    EXPECT_FALSE(setup->items[0].symbol);
    EXPECT_EQ(setup->items[1].symbol, "eye");
    // Decoding leaves the {name} placeholder as it is.
    EXPECT_EQ(setup->texts.dragHint, "把Keyloft拖进上面「{name}」的列表");
}

// Nothing is filled in with a default: one missing or mistyped member refuses the whole setup.
// Optional parts are held to this too, so a symbol may be null but not a number, and an anchor may
// be absent but not incomplete.
TEST(DecodeSetup, RejectsEveryUnusableLine) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    } cases[] = {
        {"no texts", [](json& j) { j.erase("texts"); }},
        {"a text missing", [](json& j) { j["texts"].erase("relaunchHint"); }},
        {"a text not a string", [](json& j) { j["texts"]["title"] = 1; }},
        {"no items", [](json& j) { j.erase("items"); }},
        {"empty items", [](json& j) { j["items"] = json::array(); }},
        {"item without desc", [](json& j) { j["items"][1].erase("desc"); }},
        {"item kind not text", [](json& j) { j["items"][0]["kind"] = nullptr; }},
        {"symbol a number", [](json& j) { j["items"][0]["symbol"] = 3; }},
        {"no appPath", [](json& j) { j.erase("appPath"); }},
        {"anchor without height",
         [](json& j) {
             j["anchor"] = {{"x", 1}, {"y", 1}, {"width", 1}};
         }},
        {"anchor width a text",
         [](json& j) {
             j["anchor"] = {{"x", 1}, {"y", 1}, {"width", "1"}, {"height", 1}};
         }},
        {"anchor x a boolean",
         [](json& j) {
             // A boolean must not pass as the number 1.
             j["anchor"] = {{"x", true}, {"y", 1}, {"width", 1}, {"height", 1}};
         }},
        {"anchor a list",
         [](json& j) {
             j["anchor"] = {1, 2, 3, 4};
         }},
    };
    for (auto& c : cases) {
        json j = validSetup();
        c.change(j);
        EXPECT_FALSE(decodeSetup(j.dump())) << c.name;
    }
    // These go in as plain text, since a broken or cut-off line cannot be made by dumping an
    // object.
    for (const char* line : {"", "[]", "{}", "null", "{\"appPath\":", "not json"}) {
        EXPECT_FALSE(decodeSetup(line)) << line;
    }
}

// A case without a name is a line that must be skipped. A kind of the wrong type does not spoil a
// relaunch: the command stays and only its kind is dropped. Command names are matched with their
// case, so "Focus" is unknown.
TEST(ParseCommand, KnowsFocusAndRelaunchAndSkipsEverythingElse) {
    struct Case {
        const char* line;
        std::optional<Command::Name> name;
        std::optional<std::string> kind;
    } cases[] = {
        {R"({"cmd":"focus"})", Command::Name::focus, {}},
        {R"({ "x": 1, "cmd" : "focus" })", Command::Name::focus, {}},
        {R"({"cmd":"relaunch","kind":"accessibility"})", Command::Name::relaunch, "accessibility"},
        {R"({"kind":"inputMonitoring","cmd":"relaunch"})", Command::Name::relaunch,
         "inputMonitoring"},
        {R"({"cmd":"relaunch"})", Command::Name::relaunch, {}},
        {R"({"cmd":"relaunch","kind":7})", Command::Name::relaunch, {}},
        {R"({"cmd":"relaunch","kind":null})", Command::Name::relaunch, {}},
        {R"({"cmd":"Focus"})", {}, {}},
        {R"({"cmd":"quit"})", {}, {}},
        {R"({"cmd":1})", {}, {}},
        {R"({"cmd":null})", {}, {}},
        {R"({})", {}, {}},
        {R"([{"cmd":"focus"}])", {}, {}},
        {R"("focus")", {}, {}},
        {R"({"cmd":"focus")", {}, {}},
    };
    for (auto& c : cases) {
        auto cmd = parseCommand(c.line);
        // Both sides agree from here on, so after the skip below the expected name is known to be
        // there to compare.
        ASSERT_EQ(cmd.has_value(), c.name.has_value()) << c.line;
        if (!cmd) continue;
        EXPECT_EQ(cmd->name, *c.name) << c.line;
        EXPECT_EQ(cmd->kind, c.kind) << c.line;
    }
}

TEST(EncodeEvent, IsCompactWithEscapedSlashesAndRawChinese) {
    EXPECT_EQ(encodeEvent({{"event", "granted"}, {"kind", "a/b"}}),
              R"({"event":"granted","kind":"a\/b"})");
    // Chinese stays as raw UTF-8, while quotes and the newline are escaped. An unescaped newline
    // would split the event into two lines.
    EXPECT_EQ(encodeEvent({{"event", "log"}, {"message", "输入\"监控\"\n"}}),
              "{\"event\":\"log\",\"message\":\"输入\\\"监控\\\"\\n\"}");
    // A slash escaped like this still reads back as the same text.
    EXPECT_EQ(json::parse(*encodeEvent({{"m", "/x/"}}))["m"], "/x/");
    // Text that is not UTF-8 cannot be written; nothing comes out.
    EXPECT_FALSE(encodeEvent({{"event", "log"}, {"message", std::string("\xff\xfe")}}));
    RecordingSink sink;
    // The byte c3 opens a two-byte character that never finishes. The sink must report the failure
    // and keep no partial line.
    EXPECT_FALSE(sink.log(std::string("bad \xc3")));
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(sink.log("ok"));
    // The sink, not encodeEvent, adds the newline that ends the event.
    EXPECT_EQ(sink.lines, std::vector<std::string>{"{\"event\":\"log\",\"message\":\"ok\"}\n"});
}

// Bytes that arrive together with the first line must reach the later reads.
TEST(LineReader, ServesEveryLineOfOneBurstAndTheLastLineWithoutTerminator) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // One burst holds a line ended by CR and LF, an empty line, a line of 20000 bytes and a last
    // line with no end.
    std::string burst = "{\"setup\":1}\r\n{\"cmd\":\"focus\"}\n\n" + std::string(20000, 'x') +
                        "\n{\"cmd\":\"relaunch\"}";
    // Written from its own thread, so the test does not depend on the pipe having room for the
    // whole burst before reading starts.
    std::thread writer([&] {
        ASSERT_EQ(::write(fds[1], burst.data(), burst.size()), ssize_t(burst.size()));
        ::close(fds[1]);
    });
    LineReader reader(fds[0]);
    // The carriage return is dropped together with the newline.
    EXPECT_EQ(reader.readLine(), "{\"setup\":1}");
    EXPECT_EQ(reader.readLine(), "{\"cmd\":\"focus\"}");
    // An empty line is an empty string, not the missing value that marks the end.
    EXPECT_EQ(reader.readLine(), "");
    EXPECT_EQ(reader.readLine(), std::string(20000, 'x'));
    EXPECT_EQ(reader.readLine(), "{\"cmd\":\"relaunch\"}");
    EXPECT_EQ(reader.readLine(), std::nullopt);
    // Asking again after the end gives the same answer.
    EXPECT_EQ(reader.readLine(), std::nullopt);
    writer.join();
    ::close(fds[0]);
}

}  // namespace
