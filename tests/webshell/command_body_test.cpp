/*
 * Checks which argument texts of a command are accepted and what its answers send back. Three
 * responders report to one list, so the order and number of answers are compared together.
 */
#include <gtest/gtest.h>

#include "platform/webshell/command.h"

namespace {

namespace ws = tessel_platform::webshell;

TEST(CommandBody, NestingIsLimitedBeforeAnyValueIsBuilt) {
    auto nested = [](int levels, std::string inner = "") {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    };
    struct Case {
        std::string name, body;
        bool ok;
    };
    // Arrays and objects share one count: 126 brackets around an object inside an object make 128
    // levels, one too many. The 1000 brackets inside a string add nothing.
    std::vector<Case> cases = {
        {"empty is no arguments", "", true},
        {"127 levels", nested(127), true},
        {"128 levels", nested(128), false},
        {"objects count too", nested(126, R"({"a":{}})"), false},
        {"brackets in strings do not", R"({"a":")" + std::string(1000, '[') + R"("})", true},
        {"escaped quotes stay in the string", R"({"a":"\"[[[[[[["})", true},
        {"unclosed and deep", std::string(320 * 1024, '['), false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        auto read = ws::read_command_body(c.body);
        EXPECT_EQ(read.ok(), c.ok) << c.name << ": " << (read.ok() ? "" : read.error());
    }
    EXPECT_EQ(*ws::read_command_body(""), nlohmann::json::object());
    EXPECT_EQ(ws::read_command_body(nested(128)).error(),
              "the command's arguments nest more than 127 levels deep");
}

TEST(CommandBody, AnswersKeepTheirTextAndAreGivenOnce) {
    std::vector<std::pair<bool, std::string>> sent;
    {
        ws::CommandResponder reply([&](bool ok, std::string text) { sent.emplace_back(ok, text); });
        // The text goes out as given, z before a, and the later reject adds nothing because the
        // first answer counts.
        reply.resolve_text(R"({"z":1,"a":2})");
        reply.reject("late");
    }
    {
        ws::CommandResponder reply([&](bool ok, std::string text) { sent.emplace_back(ok, text); });
        // A rejection is sent as a JSON string, hence the added quotes in the expected list.
        reply.reject("保存设置失败");
    }
    {
        // Leaving the block destroys the responder unanswered, and that alone sends the failure.
        ws::CommandResponder forgotten(
            [&](bool ok, std::string text) { sent.emplace_back(ok, text); });
    }
    std::vector<std::pair<bool, std::string>> want = {
        {true, R"({"z":1,"a":2})"},
        {false, R"("保存设置失败")"},
        {false, R"("the command ended without an answer")"},
    };
    EXPECT_EQ(sent, want);
}

}  // namespace
