/*
 * Drives a running page host over HTTP and checks what it refuses, what it serves, and how
 * commands and events travel between page and program. A command posted under /ipc/ passes the
 * host, origin and token checks, then reaches the handler set in SetUp, which runs on the loop's
 * thread and answers through a responder. Events go the other way: a stream's first frame gives
 * its number, the page registers handler numbers on that stream with event:listen, and emitted
 * events come back as frames naming the handler.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "fixture.h"
#include "platform/webshell/bridge_script.h"
#include "platform/webshell/url.h"
#include "tests/support/eventually.h"
#include "tests/support/raw_connection.h"

namespace webshell_test {
namespace {

using nlohmann::json;

class PageHostTest : public HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Returning false tells the host that the command is unknown, and the page gets a "not
        // found" message. Returning true leaves the answer to the responder, which may be used
        // now, later or not at all.
        host_->set_command_handler([this](ws::CommandCall call, ws::CommandResponder reply) {
            ++calls_;
            on_main_ = on_main_ && loop_.is_main_thread();
            if (call.name == "echo") {
                reply.resolve(
                    json{{"args", call.args},
                         {"window", call.window},
                         {"bytes", call.bytes_payload ? json(call.bytes) : json(nullptr)}});
            } else if (call.name == "fail") {
                reply.reject("保存设置失败：磁盘已满");
            } else if (call.name == "later") {
                // The thread holds its own copy of the responder and nothing of the fixture, so
                // the answer can come after the handler has returned, and the loop is not held up
                // for the 30 ms.
                std::thread([reply] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    reply.resolve("done later");
                }).detach();
            } else if (call.name == "forget") {
                // answered by nobody: the responder going away rejects it
            } else {
                return false;
            }
            return true;
        });
    }

    // Both fields are atomic because the handler writes them on the loop's thread while the test
    // reads them on its own.
    std::atomic<int> calls_{0};
    // Once a command runs on another thread this turns false and stays false, so one check at the
    // end covers all the commands of a test.
    std::atomic<bool> on_main_{true};
};

TEST_F(PageHostTest, ForgedRequestsAreRefusedWithoutReachingTheProgram) {
    // A port that is open and belongs to the same host, yet is wrong in the Host header of a page
    // request.
    const std::string other_port = std::to_string(files_port());
    // Starts from a complete, valid call and changes only what the case is about, so the 403 can
    // be put down to that change.
    auto ipc = [&](auto edit) {
        Request r = call("/ipc/echo");
        edit(r);
        return r;
    };
    struct Case {
        std::string name;
        Request request;
        std::uint16_t to;
    };
    std::vector<Case> cases = {
        {"no token", ipc([](Request& r) { r.headers.erase("X-Tessel-Token"); }), port()},
        {"wrong token", ipc([](Request& r) { r.headers["X-Tessel-Token"] = std::string(64, 'a'); }),
         port()},
        {"token only in the query", ipc([&](Request& r) {
             r.headers.erase("X-Tessel-Token");
             r.target += "?token=" + host_->token();
         }),
         port()},
        {"host by name",
         ipc([&](Request& r) { r.headers["Host"] = "localhost:" + std::to_string(port()); }),
         port()},
        {"host with another port",
         ipc([&](Request& r) { r.headers["Host"] = "127.0.0.1:" + other_port; }), port()},
        {"rebound host name", ipc([](Request& r) { r.headers["Host"] = "evil.example"; }), port()},
        {"foreign origin", ipc([](Request& r) { r.headers["Origin"] = "http://evil.example"; }),
         port()},
        {"opaque origin", ipc([](Request& r) { r.headers["Origin"] = "null"; }), port()},
        {"files origin as origin",
         ipc([&](Request& r) { r.headers["Origin"] = host_->files_origin(); }), port()},
        {"cross-origin preflight", ipc([](Request& r) {
             r.method = "OPTIONS";
             r.body.clear();
             r.headers = {{"Origin", "http://evil.example"},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "x-tessel-token,content-type"}};
         }),
         port()},
        {"shell operation without token",
         [&] {
             Request r = call("/shell/window:start_dragging");
             r.headers.erase("X-Tessel-Token");
             return r;
         }(),
         port()},
        {"event stream without token", Request{"GET", "/events?label=main", {}, ""}, port()},
        {"event stream with a wrong token",
         Request{"GET", "/events?label=main&token=" + std::string(64, '0'), {}, ""}, port()},
        {"document through a rebound host name",
         Request{"GET", "/", {{"Host", "evil.example"}}, ""}, port()},
        {"local file through the page origin's host",
         Request{"GET", "/asset/x", {{"Host", "127.0.0.1:" + std::to_string(port())}}, ""},
         files_port()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = send(c.to, c.request);
        EXPECT_EQ(r.status, 403);
        // The prefix test covers the whole access-control- family. Without such headers a browser
        // does not let a foreign page read the answer, and a preflight fails.
        for (const auto& [name, _] : r.headers)
            EXPECT_EQ(name.rfind("access-control-", 0), std::string::npos) << name;
    }
    // Refusal must come before the handler: a 403 sent after the command had run would pass the
    // status check alone.
    EXPECT_EQ(calls_, 0);
}

TEST_F(PageHostTest, DocumentsCarryTheBridgeAndNeedNoToken) {
    // Ties the label "cheat" to its document, so that the tag put into that page names this
    // window. The index document is not registered here and gets "main".
    host_->register_window("cheat", "cheat.html");
    Reply index = send(port(), Request{"GET", "/?token=ignored", {}, ""});
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(index.has("content-security-policy"));
    std::string tag = "<script src=\"/__tessel/bridge.js\" data-window=\"main\" data-files=\"" +
                      host_->files_origin() + "\"></script>";
    // "<!doctype html>" is 15 characters long. The tag goes straight after it, ahead of the page's
    // own scripts, and substr(15) is the untouched rest, beginning with the line break.
    EXPECT_EQ(index.body, "<!doctype html>" + tag + test_pages().at("/index.html").substr(15));

    Reply cheat = send(port(), Request{"GET", "/cheat.html", {}, ""});
    EXPECT_NE(cheat.body.find("data-window=\"cheat\""), std::string::npos);
    // The doctype is found in capitals too and keeps its spelling.
    EXPECT_EQ(cheat.body.rfind("<!DOCTYPE html><script", 0), 0u);

    Reply script = send(port(), Request{"GET", "/assets/app.js", {}, ""});
    // Only documents get the tag; a script is served byte for byte.
    EXPECT_EQ(script.body, test_pages().at("/assets/app.js"));
    EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");

    Reply bridge = send(port(), Request{"GET", std::string(ws::kBridgePath), {}, ""});
    EXPECT_EQ(bridge.status, 200);
    EXPECT_NE(bridge.body.find("__TESSEL_BRIDGE__"), std::string::npos);
    EXPECT_EQ(bridge.header("x-content-type-options"), "nosniff");

    Reply head = send(port(), Request{"HEAD", "/", {}, ""});
    EXPECT_EQ(head.status, 200);
    // The length given for HEAD must count the inserted tag, so it is compared with the body that
    // GET returned and not with the page as stored.
    EXPECT_EQ(head.header("content-length"), std::to_string(index.body.size()));
    EXPECT_EQ(send(port(), Request{"POST", "/index.html", {}, ""}).status, 405);
    ASSERT_TRUE(host_->first_page_served_after().has_value());
}

// Only a call that showed the token has its body read. Every other request with a body is
// answered from its header and the connection closed, before a byte of the body is sent.
TEST_F(PageHostTest, ABodyIsNeverReadForARequestWithoutTheToken) {
    const std::string pages = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    const std::string files = "Host: 127.0.0.1:" + std::to_string(files_port()) + "\r\n";
    // Announces a million bytes that the test never sends. A host that waited for them would give
    // no answer within the five seconds allowed below.
    const std::string large = "Content-Length: 1000000\r\n\r\n";
    struct Case {
        std::string name, header;
        std::uint16_t to;
        std::string status;
    };
    std::vector<Case> cases = {
        {"a post to no page", "POST /x HTTP/1.1\r\n" + pages + large, port(), "405"},
        {"a post to a document", "POST /index.html HTTP/1.1\r\n" + pages + large, port(), "405"},
        {"a chunked post", "POST /x HTTP/1.1\r\n" + pages + "Transfer-Encoding: chunked\r\n\r\n",
         port(), "405"},
        {"a document asked for with a body", "GET / HTTP/1.1\r\n" + pages + large, port(), "200"},
        {"a command without the token", "POST /ipc/echo HTTP/1.1\r\n" + pages + large, port(),
         "403"},
        {"a post to the file origin", "POST /asset/x HTTP/1.1\r\n" + files + large, files_port(),
         "405"},
    };
    for (const auto& c : cases) {
        RawConnection raw(c.to);
        ASSERT_TRUE(raw.send(c.header)) << c.name;
        std::string answer = raw.read_all(std::chrono::seconds(5));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.name << ": " << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
        // The close matters as much as the status: on a connection kept open, body bytes sent late
        // would be read as the start of the next request.
        EXPECT_TRUE(raw.closed_by_host()) << c.name;
    }
    EXPECT_EQ(calls_, 0);
    // The token's calls still take theirs.
    EXPECT_EQ(send(port(), call("/ipc/echo", R"({"on":true})")).json()["args"],
              (json{{"on", true}}));
}

TEST_F(PageHostTest, CommandsRoundTripOnTheMainThread) {
    Reply echo = send(port(), call("/ipc/echo", R"({"on":true,"名":"值"})", "cheat"));
    ASSERT_EQ(echo.status, 200);
    EXPECT_EQ(
        echo.json(),
        (json{{"args", {{"on", true}, {"名", "值"}}}, {"window", "cheat"}, {"bytes", nullptr}}));

    // An empty body counts as a call without arguments and gives an empty object, not null and not
    // an error.
    Reply empty = send(port(), call("/ipc/echo", ""));
    EXPECT_EQ(empty.json()["args"], json::object());

    // The explicit length is needed because the first byte is zero, and a plain literal would end
    // there. The octet-stream type makes the body arrive as bytes, with args left null.
    Request raw = call("/ipc/echo", std::string("\x00\x01", 2));
    raw.headers["Content-Type"] = "application/octet-stream";
    Reply bytes = send(port(), raw);
    EXPECT_EQ(bytes.json()["args"], nullptr);
    EXPECT_EQ(bytes.json()["bytes"], std::string("\x00\x01", 2));

    Reply failed = send(port(), call("/ipc/fail"));
    // A rejected command is a 400 whose body is the reason as a JSON string, so the page receives
    // the handler's own words.
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.json(), json("保存设置失败：磁盘已满"));

    // The name is decoded before it is looked up: %20 becomes a trailing blank, which is why the
    // message has two blanks before "not found".
    EXPECT_EQ(send(port(), call("/ipc/get_config%20")).json(),
              json("Command get_config  not found"));
    EXPECT_EQ(send(port(), call("/ipc/later")).json(), json("done later"));
    // The handler accepted this command but dropped the responder unanswered. That must turn into
    // a rejection, or the page would wait for ever.
    EXPECT_EQ(send(port(), call("/ipc/forget")).status, 400);
    EXPECT_EQ(send(port(), call("/ipc/echo", "{not json")).status, 400);
    EXPECT_EQ(send(port(), Request{"GET", "/ipc/echo", call("/ipc/echo").headers, ""}).status, 405);
    EXPECT_TRUE(on_main_);
}

// The program may end right after it answered a command (a restart asked for meanwhile): the
// answer it gave still reaches the page.
TEST_F(PageHostTest, AnAnswerGivenJustBeforeTheHostStopsReachesThePage) {
    // The handler runs on the loop's thread, so stop() is called from inside a command whose reply
    // may not have been sent yet. TearDown calls stop() again, so a second call must do no harm.
    host_->set_command_handler([this](ws::CommandCall, ws::CommandResponder reply) {
        reply.resolve("opened");
        host_->stop();
        return true;
    });
    Reply r = send(port(), call("/ipc/open_permission_guide"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), json("opened"));
}

TEST_F(PageHostTest, CommandsWithoutAHandlerAreNotFound) {
    // With no handler the page gets the same answer as when a handler returns false.
    host_->set_command_handler(nullptr);
    Reply r = send(port(), call("/ipc/get_status"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(), json("Command get_status not found"));
}

TEST_F(PageHostTest, EventsReachOnlyTheListenersOfTheTargetWindow) {
    EventStreamClient main(port(), events_target("main"));
    EventStreamClient cheat(port(), events_target("cheat"), {{"X-Tessel-Token", host_->token()}});
    ASSERT_EQ(main.status(), 200);
    ASSERT_EQ(cheat.status(), 200);
    EXPECT_EQ(main.content_type(), "text/event-stream");
    // The first frame of a stream carries its number. It has to be read here, both because
    // event:listen needs the number and because later next() calls expect events.
    auto main_stream = main.next()->at("stream").get<std::uint64_t>();
    auto cheat_stream = cheat.next()->at("stream").get<std::uint64_t>();
    EXPECT_TRUE(host_->page_connected("main"));

    auto listen = [&](const std::string& window, std::uint64_t stream, const std::string& event,
                      int handler) {
        return send(port(), call("/shell/event:listen",
                                 json{{"event", event},
                                      {"handler", handler},
                                      {"stream", stream},
                                      {"target", nullptr}}
                                     .dump(),
                                 window));
    };
    host_->emit_all("config-changed", nullptr);  // before anyone listens: reaches nobody
    // The reply to listen is the handler number itself.
    EXPECT_EQ(listen("main", main_stream, "front-changed", 7).json(), json(7));
    EXPECT_EQ(listen("main", main_stream, "config-changed", 8).status, 200);
    EXPECT_EQ(listen("cheat", cheat_stream, "front-changed", 3).status, 200);
    EXPECT_EQ(listen("cheat", cheat_stream, "config-changed", 4).status, 200);
    // A page cannot listen on another window's stream.
    EXPECT_EQ(listen("cheat", main_stream, "front-changed", 9).status, 400);

    // Both windows listen for front-changed, so only the target label keeps this event from the
    // second one.
    host_->emit_to("main", "front-changed", "com.apple.Safari");
    host_->emit_to("nowhere", "config-changed", nullptr);
    host_->emit_all("config-changed", nullptr);

    EXPECT_EQ(*main.next(),
              (json{{"event", "front-changed"}, {"handler", 7}, {"payload", "com.apple.Safari"}}));
    EXPECT_EQ(*main.next(),
              (json{{"event", "config-changed"}, {"handler", 8}, {"payload", nullptr}}));
    // That this is the first event on the second stream shows that the front-changed meant for
    // "main" did not arrive there.
    EXPECT_EQ(*cheat.next(),
              (json{{"event", "config-changed"}, {"handler", 4}, {"payload", nullptr}}));

    EXPECT_EQ(
        send(
            port(),
            call("/shell/event:unlisten",
                 json{{"event", "config-changed"}, {"handler", 8}, {"stream", main_stream}}.dump()))
            .status,
        200);
    // Handler 8 is gone, so "again" must not reach the main stream. The event sent after it acts
    // as a marker: if the next frame is the marker, the earlier event was skipped, and no waiting
    // for silence is needed.
    host_->emit_all("config-changed", "again");
    host_->emit_to("main", "front-changed", "com.apple.finder");
    EXPECT_EQ(main.next()->at("payload"), "com.apple.finder");

    cheat.close();
    // The host notices a closed connection with some delay, so this polls for up to 200 times 5
    // ms, about one second.
    for (int i = 0; i < 200 && host_->page_connected("cheat"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(host_->page_connected("cheat"));
}

// A page that stops reading is dropped once its stream holds too many bytes, long before it
// holds too many frames; its bridge then connects again and is served as before.
TEST_F(PageHostTest, APageThatStopsReadingIsDroppedByTheBytesItsStreamHolds) {
    // Returns nothing because gtest's ASSERT macros leave a function through a bare return.
    auto open_listening = [&](EventStreamClient& page) {
        ASSERT_EQ(page.status(), 200);
        auto stream = page.next()->at("stream").get<std::uint64_t>();
        auto listen = json{{"event", "front-changed"}, {"handler", 1}, {"stream", stream}};
        ASSERT_EQ(send(port(), call("/shell/event:listen", listen.dump())).status, 200);
    };
    EventStreamClient stalled(port(), events_target("main"));
    open_listening(stalled);
    // Far more than the stream may hold and the sockets between can take, in 80 frames.
    constexpr int kSent = 80;
    // Each payload is 1 MiB, 80 MiB in all. The test reads nothing after the first frame, so the
    // data must pile up in the host once the socket buffers are full.
    for (int i = 0; i < kSent; ++i)
        host_->emit_to("main", "front-changed", std::string(1 << 20, char('a' + i % 26)));
    EXPECT_TRUE(
        eventually([&] { return !host_->page_connected("main"); }, std::chrono::seconds(10)))
        << "the page that does not read still holds its stream";
    stalled.close();

    // Uses the same label as the dropped page, so anything left over from the old stream would
    // show up here. The new stream has its own number and must listen afresh.
    EventStreamClient again(port(), events_target("main"));
    open_listening(again);
    host_->emit_to("main", "front-changed", "com.apple.Safari");
    auto frame = again.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->at("payload"), "com.apple.Safari");
}

TEST_F(PageHostTest, HandlerNumbersAreTakenOnlyWhereTheyFitAndComeBackUnchanged) {
    EventStreamClient main(port(), events_target("main"));
    ASSERT_EQ(main.status(), 200);
    const std::string stream = std::to_string(main.next()->at("stream").get<std::uint64_t>());
    // The handler is pasted into the body as text and not passed through a JSON value, so the host
    // sees exactly the spelling under test, such as 2.0 or a number too large for 64 bits.
    auto shell = [&](const std::string& op, const std::string& handler) {
        return send(port(),
                    call("/shell/event:" + op, R"({"event":"front-changed","handler":)" + handler +
                                                   R"(,"stream":)" + stream + "}"));
    };
    // The handler number as the body's JSON text has it; whether it is taken.
    const std::pair<std::string, bool> cases[] = {
        {"-9223372036854775808", true},
        {"-5", true},
        {"0", true},
        {"9223372036854775807", true},
        {"9223372036854775808", false},   // one past the largest
        {"18446744073709551615", false},  // would read as -1
        {"1.5", false},
        {"2.0", false},
        {"\"7\"", false},
        {"null", false},
    };
    std::set<std::string> taken;
    // Handler numbers are signed 64-bit integers, from -9223372036854775808 to
    // 9223372036854775807. 2.0 is refused although its value is whole, because JSON text with a
    // decimal point is not read as an integer.
    for (const auto& [handler, fits] : cases) {
        Reply r = shell("listen", handler);
        if (!fits) {
            EXPECT_EQ(r.status, 400) << handler;
            EXPECT_EQ(r.json(), json("event:listen needs the stream and handler numbers"))
                << handler;
            continue;
        }
        EXPECT_EQ(r.status, 200) << handler;
        // Compares the raw text, so a number that lost digits by passing through a double would be
        // noticed.
        EXPECT_EQ(r.body, handler);
        taken.insert(handler);
    }
    // One event for every handler taken, under its own number, and for no other.
    host_->emit_to("main", "front-changed", "com.apple.Safari");
    std::set<std::string> reached;
    // Reads one frame for each of the four numbers taken and collects them in a set, so the order
    // of delivery does not matter. A handler served twice would leave another one out and make the
    // sets differ.
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto frame = main.next();
        ASSERT_TRUE(frame);
        reached.insert(frame->at("handler").dump());
    }
    EXPECT_EQ(reached, taken);
    for (const auto& [handler, fits] : cases)
        EXPECT_EQ(shell("unlisten", handler).status, fits ? 200 : 400) << handler;
}

TEST_F(PageHostTest, ShellOperationsFollowTheAccessList) {
    // call() builds a POST, and the event stream is not open to that method, whatever the token.
    EXPECT_EQ(send(port(), call("/events?label=other&token=" + host_->token())).status, 405);
    // The token is right here, so the 403 comes from the label: a window without a grant gets no
    // stream.
    EventStreamClient other(port(), events_target("other"));
    EXPECT_EQ(other.status(), 403);

    // The refusal names the operation, so a page's error shows which grant it lacks.
    Reply refused = send(port(), call("/shell/autostart:enable"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.json().get<std::string>().find("autostart:enable"), std::string::npos);
    EXPECT_EQ(send(port(), call("/shell/notification:notify", "{}", "cheat")).status, 403);
    // The same operation is tried from two windows. "settings" stops at the access list with 403,
    // while "cheat" gets past it and fails only afterwards with 400.
    EXPECT_EQ(send(port(), call("/shell/window:start_dragging", "{}", "settings")).status, 403);
    // Granted, but this host has no window model behind it.
    EXPECT_EQ(send(port(), call("/shell/window:start_dragging", "{}", "cheat")).status, 400);
}

}  // namespace
}  // namespace webshell_test
