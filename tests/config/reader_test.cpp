// Both readers of the settings: the file reader (parse_config) and the reader of the page's
// object (config_from_value), run over one table where their rules are the same.
#include <cmath>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "print_config.h"

namespace {

using tessel_lib::config::Config;
using tessel_lib::config::config_from_value;
using tessel_lib::config::Json;
using tessel_lib::config::parse_config;
using testing::HasSubstr;

// The kind of error a case expects. TypeError and ValueError also fix the words the message must
// hold ("invalid type: ", "invalid value: "); OtherError leaves the message to the case's
// `error_part`.
enum class Outcome { Ok, TypeError, ValueError, OtherError };

// One row of the shared table. `error_part` is used only for refused texts and `check` only for
// accepted ones; with no `check`, being accepted is enough.
struct ReaderCase {
    std::string name;
    std::string text;
    Outcome outcome;
    std::string error_part = {};                         // a part the error text must hold
    std::function<void(const Config&)> check = nullptr;  // for accepted cases
};

// `depth` counts the arrays alone. The object around them is one more level, so 126 arrays make
// 127 levels, the deepest the table accepts, and 127 arrays make 128.
std::string nested_arrays(int depth) {
    return R"({"deep": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Starting from a default Config lets one comparison also prove that the fields a case does not
// mention kept their defaults.
Config with_defaults(std::function<void(Config&)> edit) {
    Config c;
    edit(c);
    return c;
}

// Cases where both readers must agree: same outcome, same Config.
std::vector<ReaderCase> shared_cases() {
    // `expected` is captured by value because the check runs after the table has been built, when
    // the argument is gone.
    const auto equals = [](Config expected) {
        return [expected](const Config& got) { EXPECT_EQ(got, expected); };
    };
    // Each text is also read by Json::parse for the second reader, so it must be well-formed JSON;
    // malformed texts belong to FileOnlyRules. The rows on `seq` show where the two error kinds
    // part: a number with a fraction or exponent, or one above the 64-bit range, counts as
    // floating point and has the wrong type, while -1 is an integer with a value out of range.
    return {
        {"empty object gives defaults", "{}", Outcome::Ok, "", equals(Config{})},
        {"seq 7", R"({"seq": 7})", Outcome::Ok, "",
         equals(with_defaults([](Config& c) { c.seq = 7; }))},
        {"seq at u64 max", R"({"seq": 18446744073709551615})", Outcome::Ok, "",
         equals(with_defaults([](Config& c) { c.seq = UINT64_MAX; }))},
        {"seq beyond u64", R"({"seq": 18446744073709551616})", Outcome::TypeError, "expected u64"},
        {"seq with fraction", R"({"seq": 1.5})", Outcome::TypeError, "floating point"},
        {"seq whole with fraction", R"({"seq": 7.0})", Outcome::TypeError, "expected u64"},
        {"seq with exponent", R"({"seq": 1e3})", Outcome::TypeError, "expected u64"},
        {"seq minus zero", R"({"seq": -0})", Outcome::TypeError, "floating point"},
        {"seq negative", R"({"seq": -1})", Outcome::ValueError, "integer `-1`, expected u64"},
        {"rule id negative", R"({"mine": [{"id": -5}]})", Outcome::ValueError, "expected u64"},
        {"cheatHoldMs as text", R"({"cheatHoldMs": "1500"})", Outcome::TypeError, "expected u64"},
        {"seq null", R"({"seq": null})", Outcome::TypeError, "null"},
        {"paused null", R"({"paused": null})", Outcome::TypeError, "expected a boolean"},
        {"kb null", R"({"kb": null})", Outcome::TypeError, "expected a string"},
        {"mine null", R"({"mine": null})", Outcome::TypeError, "expected a sequence"},
        {"guard null", R"({"guard": null})", Outcome::TypeError, "struct Guard"},
        {"scenes null", R"({"scenes": null})", Outcome::TypeError, "struct Scenes"},
        {"guard as array", R"({"guard": [true, false, true]})", Outcome::TypeError,
         "sequence, expected struct Guard"},
        {"top-level array", "[]", Outcome::TypeError, "sequence, expected struct Config"},
        {"top-level string", R"("x")", Outcome::TypeError, "struct Config"},
        {"top-level null", "null", Outcome::TypeError, "struct Config"},
        {"mouse value not text", R"({"mouse": {"2": 5}})", Outcome::TypeError, "expected a string"},
        {"fill value not bool", R"({"fill": {"end": "yes"}})", Outcome::TypeError,
         "expected a boolean"},
        {"rule in list not object", R"({"mine": [5]})", Outcome::TypeError, "struct Rule"},
        {"winKbsOff element not text", R"({"winKbsOff": [1]})", Outcome::TypeError,
         "expected a string"},
        {"mouseKey value not object", R"({"mouseKey": {"2": []}})", Outcome::TypeError,
         "struct MouseKey"},
        {"capsApps element", R"({"capsApps": [{"lang": true}]})", Outcome::TypeError,
         "expected a string"},
        {"curApp null is none", R"({"curApp": null})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_FALSE(c.curApp.has_value()); }},
        {"curApp text kept", R"({"curApp": "com.apple.finder"})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.curApp, Json("com.apple.finder")); }},
        {"curApp object kept", R"({"curApp": {"b": [1, null]}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.curApp, Json::parse(R"({"b": [1, null]})")); }},
        {"missing guard keeps default guards", R"({"paused": true})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_TRUE(c.guard.cmdQ && c.guard.insert && !c.guard.f11); }},
        {"empty guard switches all off", R"({"guard": {}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.guard, tessel_lib::config::Guard{}); }},
        {"guard with cmdQ only turns insert off", R"({"guard": {"cmdQ": true}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_TRUE(c.guard.cmdQ && !c.guard.insert && !c.guard.f11); }},
        {"empty habit keeps own defaults", R"({"habit": {}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.habit, tessel_lib::config::Habit{}); }},
        {"habit enterOpen only", R"({"habit": {"enterOpen": true}})", Outcome::Ok, "",
         [](const Config& c) {
             // Only `enterOpen` is given; the other three come from the defaults of Habit itself.
             // Guard differs: a guard object that leaves a switch out turns it off, although a
             // Config without any guard has `cmdQ` and `insert` on.
             EXPECT_TRUE(c.habit.ctrlCopy && c.habit.homeEnd && c.habit.cutFile &&
                         c.habit.enterOpen);
         }},
        {"scroll smooth only", R"({"scroll": {"smooth": false}})", Outcome::Ok, "",
         [](const Config& c) {
             // A scroll object that names one key leaves the others at their defaults.
             EXPECT_EQ(c.scroll.mouse, "classic");
             EXPECT_EQ(c.scroll.pad, "natural");
             EXPECT_FALSE(c.scroll.smooth);
         }},
        {"empty lock", R"({"lock": {}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.lock, tessel_lib::config::Lock{}); }},
        {"one empty rule", R"({"mine": [{}]})", Outcome::Ok, "",
         [](const Config& c) {
             // Stops this check when the list is empty, since the index below would then be out of
             // range.
             ASSERT_EQ(c.mine.size(), 1u);
             EXPECT_EQ(c.mine[0], tessel_lib::config::Rule{});
         }},
        {"empty fill replaces default", R"({"fill": {}})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_TRUE(c.fill.empty()); }},
        {"fill with unknown key only", R"({"fill": {"zz": true}})", Outcome::Ok, "",
         [](const Config& c) {
             // A given map replaces the default one as a whole, so the default entries are gone.
             // Its keys are not compared with a known set: "zz" is kept.
             EXPECT_EQ(c.fill, (std::map<std::string, bool>{{"zz", true}}));
         }},
        {"mouse not merged", R"({"mouse": {"2": "keep"}})", Outcome::Ok, "",
         [](const Config& c) {
             // As with `fill`, the result holds the given entry and nothing from the defaults.
             EXPECT_EQ(c.mouse, (std::map<std::string, std::string>{{"2", "keep"}}));
         }},
        {"no checks beyond type", R"({"winMode": "zz", "mine": [{"how": "x", "id": 9}]})",
         Outcome::Ok, "",
         [](const Config& c) {
             // The readers judge types, not meanings: "zz" and "x" pass through unchanged, so code
             // that uses a Config cannot assume its texts are known values.
             EXPECT_EQ(c.winMode, "zz");
             EXPECT_EQ(c.mine.at(0).how, "x");
             EXPECT_EQ(c.mine.at(0).id, 9u);
         }},
        {"foreign keys kept at every level",
         R"({"kbCal": {"1452:834": {"KeyA": "KeyB"}}, "mine": [{"id": 3, "fn": "copy"}],
             "Scenes": 1, "scenes": {"win": true, "x": [1]}})",
         Outcome::Ok, "",
         [](const Config& c) {
             // A key that the struct does not declare goes into the `extra` of the level where it
             // stood: the top, a rule or the scenes. Key names are matched by exact case, so
             // "Scenes" lands in `extra` while "scenes" fills the declared field.
             EXPECT_EQ(c.extra.at("kbCal"), Json::parse(R"({"1452:834": {"KeyA": "KeyB"}})"));
             EXPECT_EQ(c.extra.at("Scenes"), Json(1));
             EXPECT_EQ(c.mine.at(0).extra.at("fn"), Json("copy"));
             EXPECT_TRUE(c.scenes.win);
             EXPECT_EQ(c.scenes.extra.at("x"), Json::parse("[1]"));
         }},
        {"escaped key matches declared key", R"({"sc\u0065nes": {"win": true}})", Outcome::Ok, "",
         [](const Config& c) {
             EXPECT_TRUE(c.scenes.win);
             EXPECT_TRUE(c.extra.empty());
         }},
        {"strings decoded", R"({"kb": "a\"b\\c\t\u00e9\ud83d\ude00中"})", Outcome::Ok, "",
         [](const Config& c) { EXPECT_EQ(c.kb, "a\"b\\c\t\xC3\xA9\xF0\x9F\x98\x80中"); }},
        {"number kinds in extra",
         R"({"u": 1, "i": -5, "f": 1.0, "big": 1e300, "tenth": 0.1, "mz": -0,
             "huge": 18446744073709551616, "imin": -9223372036854775808})",
         Outcome::Ok, "",
         [](const Config& c) {
             // Foreign numbers must keep their kind, or writing the settings back would change
             // them. is_number_integer is true for unsigned numbers too, hence the second test on
             // "i".
             EXPECT_TRUE(c.extra.at("u").is_number_unsigned());
             EXPECT_TRUE(c.extra.at("i").is_number_integer() &&
                         !c.extra.at("i").is_number_unsigned());
             EXPECT_TRUE(c.extra.at("f").is_number_float());
             EXPECT_EQ(c.extra.at("big").get<double>(), 1e300);
             EXPECT_EQ(c.extra.at("tenth").get<double>(), 0.1);
             ASSERT_TRUE(c.extra.at("mz").is_number_float());
             // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the minus
             // survived.
             EXPECT_TRUE(std::signbit(c.extra.at("mz").get<double>()));
             // 18446744073709551616 is one above the largest unsigned 64-bit value and is
             // therefore held as a double; the next line covers the lowest signed value, which
             // still fits an integer.
             EXPECT_TRUE(c.extra.at("huge").is_number_float());
             EXPECT_EQ(c.extra.at("imin").get<std::int64_t>(), INT64_MIN);
         }},
        {"126 nested arrays accepted", nested_arrays(126), Outcome::Ok, "", nullptr},
        {"127 nested arrays exceed the budget", nested_arrays(127), Outcome::OtherError,
         "recursion limit exceeded"},
    };
}

// Checks one result of one reader. A failed ASSERT leaves only this function, so the remaining
// rows still run, and the trace names the reader and the row.
void expect_outcome(const ReaderCase& c, const tessel_platform::Result<Config>& got,
                    const char* reader) {
    SCOPED_TRACE(std::string(reader) + ": " + c.name);
    if (c.outcome == Outcome::Ok) {
        // The value may be read only from a successful result, so this has to stop the function
        // rather than just report.
        ASSERT_TRUE(got.ok()) << got.error();
        if (c.check) c.check(*got);
        return;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), HasSubstr(c.error_part));
    if (c.outcome == Outcome::TypeError) {
        EXPECT_THAT(got.error(), HasSubstr("invalid type: "));
    }
    if (c.outcome == Outcome::ValueError) {
        EXPECT_THAT(got.error(), HasSubstr("invalid value: "));
    }
}

TEST(BothReaders, AgreeOnTheSharedTable) {
    for (const auto& c : shared_cases()) {
        // Both readers get the same text: the first reads it directly, the second after
        // Json::parse has turned it into an object. A rule that holds for one of them alone would
        // fail here and needs a test of its own.
        expect_outcome(c, parse_config(c.text), "parse_config");
        expect_outcome(c, config_from_value(Json::parse(c.text)), "config_from_value");
    }
}

TEST(BothReaders, ValueErrorsCarryNoPositionFileErrorsDo) {
    // The 1 is the thirteenth character of the second line: two blanks, eight for the quoted key,
    // the colon, a blank, then the number. Lines and columns both count from one. The object
    // reader has no text to point into, so its message is the same without the position.
    const std::string text = "{\n  \"paused\": 1\n}";
    const auto from_file = parse_config(text);
    ASSERT_FALSE(from_file.ok());
    EXPECT_EQ(from_file.error(),
              "invalid type: integer `1`, expected a boolean at line 2 column 13");
    const auto from_value = config_from_value(Json::parse(text));
    ASSERT_FALSE(from_value.ok());
    EXPECT_EQ(from_value.error(), "invalid type: integer `1`, expected a boolean");
}

// The first fault wins: in text order for the file, in key order for the page's object.
TEST(BothReaders, FirstFaultFollowsEachReadersOrder) {
    // Three faults with three different messages, so the message tells which was met first. In the
    // text `winMode` comes first and wants a string; in key order `apps` comes first and wants a
    // sequence.
    const std::string text = R"({"winMode": 5, "scenes": {"win": 1}, "apps": "x"})";
    const auto from_file = parse_config(text);
    ASSERT_FALSE(from_file.ok());
    EXPECT_THAT(from_file.error(), HasSubstr("expected a string"));
    const auto from_value = config_from_value(Json::parse(text));
    ASSERT_FALSE(from_value.ok());
    EXPECT_EQ(from_value.error(), "invalid type: string \"x\", expected a sequence");
}

// `error` is a part of the expected message, so a row may leave out the position or spell it out.
struct FileCase {
    std::string name;
    std::string text;
    std::string error;  // empty: accepted
};

TEST(ParseConfig, FileOnlyRules) {
    // Rules that only the text can break. Repeated keys are here because a parsed object no longer
    // shows them; they are noticed by the key alone, so two nulls count, an escaped spelling
    // counts, and the duplicate is reported before the missing colon after it. An exponent too
    // large for a double is refused, but one too small is accepted as zero. In the UTF-8 rows, C3
    // lacks its continuation byte and ED A0 80 encodes a surrogate, which UTF-8 forbids.
    const std::vector<FileCase> cases = {
        {"empty input", "", "EOF while parsing a value at line 1 column 1"},
        {"white space only", " \n\t", "EOF while parsing a value at line 2 column 2"},
        {"object then line feed", "{}\n", ""},
        {"object then letter", "{} x", "trailing characters at line 1 column 4"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"scenes twice", R"({"scenes": {}, "scenes": {}})", "duplicate field `scenes`"},
        {"curApp twice, null", R"({"curApp": null, "curApp": null})", "duplicate field `curApp`"},
        {"on twice in a rule", R"({"mine": [{"on": true, "on": false}]})", "duplicate field `on`"},
        {"duplicate before a malformed value", R"({"kb": "", "kb" 5})", "duplicate field `kb`"},
        {"escaped duplicate", R"({"paused": true, "p\u0061used": true})",
         "duplicate field `paused`"},
        {"trailing comma in object", R"({"kb": "",})", "trailing comma"},
        {"trailing comma in list", R"({"winKbsOff": ["a",]})", "trailing comma"},
        {"key not a string", R"({kb: ""})", "key must be a string"},
        {"missing colon", R"({"kb" ""})", "expected `:`"},
        {"unterminated object", R"({"kb": "")", "EOF while parsing an object"},
        {"unterminated string", R"({"kb": "abc)", "EOF while parsing a string"},
        {"raw control character", "{\"kb\": \"a\x01\"}", "control character"},
        {"invalid UTF-8", "{\"kb\": \"\xC3\x28\"}", "invalid UTF-8"},
        {"encoded surrogate", "{\"kb\": \"\xED\xA0\x80\"}", "invalid UTF-8"},
        {"lone leading surrogate", R"({"kb": "\ud800x"})", "lone leading surrogate"},
        {"lone trailing surrogate", R"({"kb": "\udc00"})", "lone trailing surrogate"},
        {"bad escape", R"({"kb": "\q"})", "invalid escape"},
        {"leading zero", R"({"x": 01})", "invalid number"},
        {"bare minus", R"({"x": -})", "invalid number"},
        {"number too large for a double", R"({"x": 1e400})", "number out of range"},
        {"tiny number rounds to zero", R"({"x": 1e-400})", ""},
        {"misspelt literal", R"({"paused": tru})", "expected ident"},
        {"NaN is no JSON", R"({"x": NaN})", "expected value"},
        {"deep curApp counts too",
         R"({"curApp": )" + std::string(127, '[') + std::string(127, ']') + "}",
         "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_config(c.text);
        if (c.error.empty()) {
            // Prints the reader's message when a text that should be accepted is refused.
            EXPECT_TRUE(got.ok()) << got.error();
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_THAT(got.error(), HasSubstr(c.error));
        }
    }
}

// Repetition is an error only for declared fields. Foreign keys, map entries and keys inside
// foreign objects take the later value: `x` becomes 2, the mouse entry "2" becomes "copy" and `a`
// becomes 3.
TEST(ParseConfig, RepeatedUndeclaredOrMapKeyKeepsTheLastValue) {
    const auto got = parse_config(
        R"({"x": 1, "mouse": {"2": "back", "2": "copy"}, "x": 2, "kbCal": {"a": 1, "a": 3}})");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->extra.at("x"), Json(2));
    EXPECT_EQ(got->extra.at("kbCal"), Json::parse(R"({"a": 3})"));
    EXPECT_EQ(got->mouse, (std::map<std::string, std::string>{{"2", "copy"}}));
}

TEST(ConfigFromValue, IntegerKindsOfAValueBuiltInMemory) {
    // A value built in memory holds small integers as signed: only a signed zero means -0.
    EXPECT_EQ(config_from_value(Json{{"seq", 7}})->seq, 7u);
    // nlohmann::json parses "-0" as a signed integer zero and "0" as an unsigned one, so the
    // reader takes the signed kind for minus zero and refuses it for `seq`. Code that builds such
    // a value must write 0u, as below; the signed 7 above is accepted because only zero is
    // ambiguous.
    EXPECT_FALSE(config_from_value(Json{{"seq", 0}}).ok());
    EXPECT_EQ(config_from_value(Json{{"seq", 0u}})->seq, 0u);
    const auto extra = config_from_value(Json{{"n", 5}, {"z", 0}});
    ASSERT_TRUE(extra.ok());
    // This comparison goes by value and does not tell signed from unsigned. The zero beside it
    // becomes a double, the form that a minus zero takes in `extra`.
    EXPECT_EQ(extra->extra.at("n"), Json(5));
    EXPECT_TRUE(extra->extra.at("z").is_number_float());
}

TEST(ConfigFromValue, NestingLimitAppliesToAValueBuiltInMemory) {
    Json deep = Json::array();
    // Each round wraps the array so far in a new one, ending at 5001 levels. Moving instead of
    // copying keeps each round cheap, since a copy would walk through all levels built so far.
    for (int i = 0; i < 5000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    Json cfg = Json::object();
    cfg["deep"] = std::move(deep);
    const auto got = config_from_value(cfg);
    ASSERT_FALSE(got.ok());
    // The whole message is compared: like the other errors of this reader, it carries no position.
    EXPECT_EQ(got.error(), "recursion limit exceeded");
}

}  // namespace
