// The two written forms, byte for byte, and read-then-write round trips.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "print_config.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel_lib::config::Config;
using tessel_lib::config::config_from_value;
using tessel_lib::config::config_to_json;
using tessel_lib::config::config_to_pretty_json;
using tessel_lib::config::Json;
using tessel_lib::config::parse_config;
using tessel_test::read_file;
using testing::EndsWith;
using testing::HasSubstr;

std::string data(const char* name) {
    return read_file(std::string(TESSEL_TEST_DATA) + "/" + name);
}

TEST(ConfigWriter, DefaultConfigMatchesTheGoldenFilesByteForByte) {
    EXPECT_EQ(config_to_pretty_json(Config{}), data("default_config.pretty.json"));
    EXPECT_EQ(config_to_json(Config{}), data("default_config.compact.json"));
}

TEST(ConfigWriter, ExtraFollowsTheDeclaredKeysInByteOrderAtEveryDepth) {
    Config c;
    // The keys go in as aaa, alpha, Zeta, but Zeta is expected first, because byte order puts 'Z'
    // (0x5A) before 'a' (0x61).
    c.extra["aaa"] = 1;
    c.extra["alpha"] = Json::parse(R"({"z": 1, "B": [true, {}], "a": []})");
    c.extra["Zeta"] = nullptr;
    // "0" sorts before both "act" and "code", so finding it last shows that extras are appended
    // after the declared keys, not merged among them.
    c.lock.extra["0"] = "x";
    EXPECT_THAT(config_to_json(c), EndsWith(R"("cheatHoldMs":1500,"Zeta":null,"aaa":1,)"
                                            R"("alpha":{"B":[true,{}],"a":[],"z":1}})"));
    EXPECT_THAT(config_to_json(c), HasSubstr(R"("lock":{"code":"F12","act":"lock","0":"x"})"));
    // Empty containers stay on one line even in the indented form, and the text ends at the
    // closing brace with no newline after it.
    EXPECT_THAT(config_to_pretty_json(c), EndsWith(R"(  "cheatHoldMs": 1500,
  "Zeta": null,
  "aaa": 1,
  "alpha": {
    "B": [
      true,
      {}
    ],
    "a": [],
    "z": 1
  }
})"));
}

TEST(ConfigWriter, StringsAreEscapedOnlyWhereJsonRequires) {
    // The written column is the whole JSON token, quotes included. The control-character case
    // passes an explicit length of 3, since its last byte is a NUL that would otherwise end the
    // string. The slash, 0x7F and the non-ASCII text are expected to pass through unescaped.
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"tab\t", R"("tab\t")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")"},
        {"a/b\x7F", "\"a/b\x7F\""},
        {"中文⌘", "\"中文⌘\""},
    };
    for (const auto& c : cases) {
        Config settings;
        settings.kb = c.text;
        // The key in front and the comma behind pin both ends of the value, so stray characters on
        // either side of the token fail the match.
        EXPECT_THAT(config_to_json(settings), HasSubstr("\"kb\":" + c.written + ",")) << c.written;
    }
}

TEST(ConfigWriter, NumbersMapsAndCurApp) {
    Config c;
    // This value fits neither a signed 64-bit integer nor, exactly, a double, so a detour through
    // either type would change the digits.
    c.seq = UINT64_MAX;
    c.mouse = {{"4", "forward"}, {"2", "keep"}, {"3", "back"}};
    c.curApp = "com.apple.finder";
    // Floating-point elements must stay recognisable as such: 1.0 keeps its ".0" and -0.0 its
    // sign, while the integers -5 and 7 get no decimal point.
    c.extra["floats"] = Json::array({1.0, -0.0, 0.1, 1e300, 1e16, -5, 7u});
    const std::string compact = config_to_json(c);
    EXPECT_THAT(compact, HasSubstr(R"("seq":18446744073709551615,)"));
    EXPECT_THAT(compact, HasSubstr(R"("mouse":{"2":"keep","3":"back","4":"forward"})"));
    EXPECT_THAT(compact, HasSubstr(R"("floats":[1.0,-0.0,0.1,1e+300,1e+16,-5,7])"));
    EXPECT_THAT(compact, testing::Not(HasSubstr("curApp")));
    EXPECT_THAT(config_to_pretty_json(c), testing::Not(HasSubstr("curApp")));
    EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);
}

// The realistic file is written in the writer's own form, so reading and writing it again
// gives the same bytes: every key, `kbCal` at the top level and `fn` in the rules included.
TEST(ConfigRoundTrip, ReadThenWriteKeepsExtraAndDropsCurApp) {
    const std::string text = data("realistic_config.json");
    const auto from_file = parse_config(text);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    EXPECT_EQ(config_to_pretty_json(*from_file), text);
    EXPECT_EQ(from_file->mine.at(0).extra.at("fn"), Json("lineStart"));
    EXPECT_TRUE(from_file->extra.contains("kbCal"));

    // The second way in starts from an already parsed value instead of text; it must give an equal
    // Config as well as the same bytes.
    const auto from_value = config_from_value(Json::parse(text));
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(config_to_pretty_json(*from_value), text);
    EXPECT_EQ(*from_value, *from_file);

    // Going through the compact form and back to the pretty one shows that the two differ in
    // layout only and carry the same data.
    const auto compact = parse_config(config_to_json(*from_file));
    ASSERT_TRUE(compact.ok()) << compact.error();
    EXPECT_EQ(config_to_pretty_json(*compact), text);

    // curApp is accepted on input and kept in the Config, yet the output must still equal the text
    // from before the key was added.
    auto with_cur_app = Json::parse(text);
    with_cur_app["curApp"] = "com.apple.finder";
    const auto page = config_from_value(with_cur_app);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->curApp, Json("com.apple.finder"));
    EXPECT_EQ(config_to_pretty_json(*page), text);
}

TEST(ConfigRecords, DefaultsOfRecordsBuiltOnTheirOwn) {
    const Config c;
    // The guard inside a default Config has its first and third flags on, whereas a Guard built
    // alone has all three off. The two defaults are separate, so changing one does not change the
    // other.
    EXPECT_EQ(c.guard, (tessel_lib::config::Guard{true, false, true, {}}));
    EXPECT_EQ(tessel_lib::config::Guard{}, (tessel_lib::config::Guard{false, false, false, {}}));
    EXPECT_EQ(c.habit, tessel_lib::config::Habit{});
    EXPECT_EQ(c.scroll, tessel_lib::config::Scroll{});
    EXPECT_EQ(c.lock, tessel_lib::config::Lock{});
    EXPECT_EQ(c.shot, tessel_lib::config::Shot{});
    EXPECT_FALSE(c.curApp.has_value());
    EXPECT_TRUE(c.extra.empty());
}

}  // namespace
