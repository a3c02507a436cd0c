/*
 * Passes fixed strings to the function that puts the bridge tag into a page and to the URL
 * helpers, and compares the exact text returned; no host is started.
 */
#include <gtest/gtest.h>

#include "platform/webshell/bridge_script.h"
#include "platform/webshell/url.h"

namespace {

namespace ws = tessel_platform::webshell;

TEST(WithBridge, GoesAfterTheDoctypeSoTheDocumentKeepsStandardsMode) {
    const std::string tag =
        R"(<script src="/__tessel/bridge.js" data-window="cheat" data-files="http://127.0.0.1:9"></script>)";
    struct Case {
        std::string document, want;
    };
    // The tag follows the doctype directly, in either letter case, and text before the doctype
    // stays in front; a document without one gets the tag first.
    std::vector<Case> cases = {
        {"<!doctype html><html></html>", "<!doctype html>" + tag + "<html></html>"},
        {"\n  <!DOCTYPE html>\n<p>", "\n  <!DOCTYPE html>" + tag + "\n<p>"},
        {"<html><body>no doctype</body></html>", tag + "<html><body>no doctype</body></html>"},
        {"", tag},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ws::with_bridge(c.document, "cheat", "http://127.0.0.1:9"), c.want);
    // Whatever a label holds, it cannot break out of the attribute.
    EXPECT_EQ(ws::with_bridge("", "\"><img onerror=x>", "").find("<img"), std::string::npos);
}

TEST(Url, DecodesAndRepairsText) {
    EXPECT_EQ(ws::percent_decode("/%63heat.html"), "/cheat.html");
    // %25 is a percent sign, but %2 lacks a digit and is kept as written.
    EXPECT_EQ(ws::percent_decode("100%25%2"), "100%%2");
    EXPECT_EQ(ws::percent_decode("%zz+"), "%zz+");
    EXPECT_EQ(ws::query_value("label=main&token=a%2Bb", "token"), "a+b");
    // A plus stands for a space in a query value, while percent_decode above leaves it alone.
    EXPECT_EQ(ws::query_value("label=a+b", "label"), "a b");
    EXPECT_EQ(ws::query_value("label=main", "token"), std::nullopt);
    auto t = ws::split_target("/events?label=main#x");
    EXPECT_EQ(t.path, "/events");
    EXPECT_EQ(t.query, "label=main");
    EXPECT_EQ(ws::percent_decode(ws::percent_encode("/a b/名#?%.mp4")), "/a b/名#?%.mp4");
}

}  // namespace
