/*
 * Checks, without any network, the decision taken on a request from its header alone.
 * admit_request compares the facts of a request with the listener it came to and gives a refusal
 * reason, and also says whether the token was shown and whether a body may be read. The last test
 * covers making tokens and comparing them.
 */
#include <gtest/gtest.h>

#include "platform/webshell/request_guard.h"

namespace {

namespace ws = tessel_platform::webshell;
using ws::Refusal;

TEST(RequestGuard, HostOriginAndPreflight) {
    const std::string host = "127.0.0.1:4000";
    const std::string own = "http://127.0.0.1:4000";
    // A listener without a token asks for none, so the cases here depend only on method, Host and
    // Origin.
    const ws::Listener files{host, own, std::nullopt};
    struct Case {
        std::string method;
        std::optional<std::string> host, origin;
        Refusal want;
    };
    // Host and Origin are compared as whole strings: a missing port, a trailing slash or https
    // instead of http is enough to be refused. A request without Origin is admitted, but one
    // without Host is not. OPTIONS is refused even from the listener's own origin.
    std::vector<Case> cases = {
        {"POST", host, own, Refusal::None},
        {"GET", host, std::nullopt, Refusal::None},
        {"GET", std::nullopt, std::nullopt, Refusal::WrongHost},
        {"GET", "127.0.0.1:4001", std::nullopt, Refusal::WrongHost},
        {"GET", "localhost:4000", std::nullopt, Refusal::WrongHost},
        {"GET", "127.0.0.1", std::nullopt, Refusal::WrongHost},
        {"OPTIONS", host, own, Refusal::Preflight},
        {"POST", host, "http://127.0.0.1:4000/", Refusal::ForeignOrigin},
        {"POST", host, "https://127.0.0.1:4000", Refusal::ForeignOrigin},
        {"POST", host, "null", Refusal::ForeignOrigin},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> h, o;
        // The views point into the strings of the case, which outlives the call.
        if (c.host) h = *c.host;
        if (c.origin) o = *c.origin;
        EXPECT_EQ(ws::admit_request({c.method, h, o, "/", std::nullopt}, files).refusal, c.want)
            << c.method << " " << c.host.value_or("-") << " " << c.origin.value_or("-");
    }
}

TEST(RequestGuard, AdmissionFromTheHeaderAlone) {
    const std::string host = "127.0.0.1:4000";
    const std::string own = "http://127.0.0.1:4000";
    const std::string token(64, 'c');
    const std::string query = "/events?label=main&token=" + token;
    const ws::Listener pages{host, own, token};
    struct Case {
        std::string name, target;
        std::optional<std::string> token;
        bool repeated;
        Refusal want;
        unsigned status;
    };
    // A token in the query counts only for the event stream, and there a token in the header takes
    // precedence, so a wrong header is refused even beside a right query. A repeated header is
    // refused with 400 before the target or the token matters.
    std::vector<Case> cases = {
        {"a document needs no token", "/index.html", std::nullopt, false, Refusal::None, 0},
        {"a command with the token", "/ipc/get_config", token, false, Refusal::None, 0},
        {"a command without", "/ipc/get_config", std::nullopt, false, Refusal::MissingToken, 403},
        {"a shell operation with a wrong one", "/shell/event:listen", "x", false,
         Refusal::WrongToken, 403},
        {"a command with the token only in the query", "/ipc/x?token=" + token, std::nullopt, false,
         Refusal::MissingToken, 403},
        {"the event stream with the token in the query", query, std::nullopt, false, Refusal::None,
         0},
        {"the event stream: the header decides", query, "x", false, Refusal::WrongToken, 403},
        {"a repeated header, even on a document", "/", std::nullopt, true, Refusal::RepeatedHeader,
         400},
        {"a repeated header with the token", "/ipc/get_config", token, true,
         Refusal::RepeatedHeader, 400},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> t;
        if (c.token) t = *c.token;
        // Method and Host stay the same and there is no Origin, so only target, token and the
        // repeat flag can change the result.
        ws::RequestFacts facts{"POST", host, std::nullopt, c.target, t, c.repeated};
        ws::Admission admission = ws::admit_request(facts, pages);
        EXPECT_EQ(admission.refusal, c.want) << c.name;
        // Only a refusal has a status to compare; the 0 of the admitted cases is a filler that is
        // never checked.
        if (!admission.admitted()) {
            EXPECT_EQ(admission.status(), c.status) << c.name;
        }
    }
}

TEST(RequestGuard, OnlyTheProgramsCallsWithTheTokenTakeABody) {
    const std::string token(64, 'c');
    const std::string own = "http://127.0.0.1:4000";
    const ws::Listener pages{"127.0.0.1:4000", own, token};
    // The file listener has its own host and port but expects the pages' origin, since it is the
    // pages that load files from it.
    const ws::Listener files{"127.0.0.1:4001", own, std::nullopt};
    struct Case {
        std::string name;
        // Held by reference, so both listeners must be declared before the cases and outlive them.
        const ws::Listener& to;
        std::string method, host, target;
        std::optional<std::string> token;
        bool shown, takes_body;
    };
    const std::string p = "127.0.0.1:4000", f = "127.0.0.1:4001";
    // Showing the token and being allowed a body are separate answers. GET for a command and the
    // event stream show it but take no body, and so does a POST to a document. A request refused
    // for its host counts as not having shown the token, even when it carries the right one.
    std::vector<Case> cases = {
        {"a command", pages, "POST", p, "/ipc/save_config", token, true, true},
        {"a shell operation", pages, "POST", p, "/shell/event:listen", token, true, true},
        {"a command asked for with GET", pages, "GET", p, "/ipc/get_config", token, true, false},
        {"a post to a document", pages, "POST", p, "/x", std::nullopt, false, false},
        {"a post to a document with the token", pages, "POST", p, "/index.html", token, true,
         false},
        {"a document with the token in its query", pages, "GET", p, "/?token=" + token,
         std::nullopt, false, false},
        {"the event stream", pages, "GET", p, "/events?label=main&token=" + token, std::nullopt,
         true, false},
        {"the event stream with a wrong token", pages, "GET", p, "/events?label=main&token=x",
         std::nullopt, false, false},
        {"a command with the token, refused for its host", pages, "POST", f, "/ipc/save_config",
         token, false, false},
        {"a command with the token to the file origin", files, "POST", f, "/ipc/save_config", token,
         false, false},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> t;
        if (c.token) t = *c.token;
        ws::RequestFacts facts{c.method, c.host, std::nullopt, c.target, t, false};
        ws::Admission admission = ws::admit_request(facts, c.to);
        EXPECT_EQ(admission.shows_token, c.shown) << c.name;
        EXPECT_EQ(admission.takes_body, c.takes_body) << c.name;
    }
}

TEST(RequestGuard, TokensAreRandomAndMustMatchExactly) {
    // Two tokens are drawn so that one can serve as a wrong token of the right length for the
    // other.
    auto a = ws::random_token();
    auto b = ws::random_token();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->size(), 64u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(ws::check_token(*a, *a), Refusal::None);
    EXPECT_EQ(ws::check_token(std::nullopt, *a), Refusal::MissingToken);
    // An empty token is reported as missing, not as wrong.
    EXPECT_EQ(ws::check_token("", *a), Refusal::MissingToken);
    // One character less and one more must both fail, so neither a matching start nor a matching
    // prefix is enough.
    EXPECT_EQ(ws::check_token(a->substr(0, 63), *a), Refusal::WrongToken);
    EXPECT_EQ(ws::check_token(*a + "0", *a), Refusal::WrongToken);
    EXPECT_EQ(ws::check_token(*b, *a), Refusal::WrongToken);
}

}  // namespace
