// A stand-in for a browser's remote-debugging endpoint on 127.0.0.1, for tests: it serves a
// page list over HTTP and answers evaluations on each page's WebSocket, and can misbehave in
// the ways an untrusted peer might (an answer that never ends, silence, noise).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace tessel_test {

// One background thread runs every connection as a coroutine, while the test's thread sets pages
// and reads results. What both touch is guarded by `mutex_` or atomic. A page has to be registered
// with `page` to give a chosen answer and put into `set_list` to be discoverable; either can be
// done without the other.
class FakeDevtools {
  public:
    // `WithLength` announces the body size, `UntilClose` marks the end by closing, and `Endless`
    // keeps sending the body.
    enum class ListMode { WithLength, UntilClose, Endless };
    // `Reply` sends the right answer alone and `NoisyReply` sends it after unrelated frames. The
    // other three never give a usable answer.
    enum class PageMode { Reply, NoisyReply, Endless, Silent, NotJson };

    // Port 0 lets the system choose a free one, so several fakes can run side by side. The
    // acceptor is listening before the thread starts, so `port` is valid at once. The accept loop
    // is queued first because `run` returns immediately when it has no work.
    FakeDevtools() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping makes `run` return even while connections are still waiting, which is what lets the
    // join finish. The join must come before the members are destroyed, as the thread uses them.
    ~FakeDevtools() {
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string ws_url(const std::string& page_id) const {
        return "ws://127.0.0.1:" + std::to_string(port()) + "/devtools/page/" + page_id;
    }

    // A page entry as a browser lists it, answering every evaluation with `value`.
    nlohmann::json page(const std::string& id, const std::string& value,
                        PageMode mode = PageMode::Reply) {
        // An id registered twice keeps its latest mode and value. The returned entry is a plain
        // copy that a test may alter, for example its type or address, without changing how the
        // page answers.
        std::lock_guard lock(mutex_);
        pages_[id] = {mode, value};
        return {{"description", ""},
                {"id", id},
                {"title", "页面 " + id},
                {"type", "page"},
                {"url", "https://example.org/" + id},
                {"webSocketDebuggerUrl", ws_url(id)}};
    }
    void set_list(nlohmann::json list, ListMode mode = ListMode::WithLength) {
        // List and mode change under one lock, so a request cannot pair a new list with the old
        // mode.
        std::lock_guard lock(mutex_);
        list_ = std::move(list);
        list_mode_ = mode;
    }

    // Runs with each evaluation message on the endpoint's thread before it is answered, as a
    // browser page acts before it replies.
    void on_evaluate(std::function<void(const std::string& message)> hook) {
        // The hook runs on the endpoint's thread, so whatever it shares with the test needs its
        // own synchronisation.
        std::lock_guard lock(mutex_);
        on_evaluate_ = std::move(hook);
    }

    int list_requests() const { return list_requests_.load(); }
    int ws_connections() const { return ws_connections_.load(); }
    // The text of every evaluation message received, in order.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    using tcp = boost::asio::ip::tcp;
    template <typename T>
    using awaitable = boost::asio::awaitable<T>;

    struct PageBehaviour {
        PageMode mode = PageMode::Reply;
        std::string value;
    };

    // Each connection gets its own coroutine, so an endless or silent one does not keep others
    // from being accepted.
    awaitable<void> accept_loop() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            boost::asio::co_spawn(io_, session(std::move(socket)), boost::asio::detached);
        }
    }

    // One request decides the connection's role: a WebSocket upgrade becomes a page, and anything
    // else gets the page list, whatever its path. A client hanging up surfaces as an exception
    // from a read or write; catching it here is the normal end of the sessions that loop forever.
    awaitable<void> session(tcp::socket socket) {
        namespace http = boost::beast::http;
        try {
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> request;
            co_await http::async_read(socket, buffer, request, boost::asio::use_awaitable);
            if (boost::beast::websocket::is_upgrade(request)) {
                co_await websocket_session(std::move(socket), std::move(request));
            } else {
                co_await list_session(socket);
            }
        } catch (const std::exception&) {
        }
    }

    awaitable<void> list_session(tcp::socket& socket) {
        // Counted before anything is sent, so lists that are cut off count too.
        ++list_requests_;
        std::string body;
        ListMode mode;
        {
            // Body and mode are copied and the lock released before the first `co_await`. A
            // coroutine suspended with the mutex held could block the single thread on which it
            // has to resume.
            std::lock_guard lock(mutex_);
            body = list_.dump();
            mode = list_mode_;
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n";
        if (mode == ListMode::WithLength)
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += "\r\n";
        if (mode == ListMode::Endless) {
            // An opening bracket followed by spaces is the start of a valid array that never
            // finishes, so the client cannot stop on a syntax error.
            co_await write(socket, head + "[");
            std::string filler(64 * 1024, ' ');
            for (;;)
                co_await write(socket, filler);  // until the client hangs up
        }
        co_await write(socket, head + body);
        // Tells the client that the body is over, which is the only end mark in `UntilClose` mode.
        socket.shutdown(tcp::socket::shutdown_both);
    }

    awaitable<void> websocket_session(
        tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request) {
        namespace websocket = boost::beast::websocket;
        std::string target(request.target());
        // The part after the last slash is the page id: `/devtools/page/b` gives `b`.
        std::string id = target.substr(target.rfind('/') + 1);
        PageBehaviour behaviour;
        {
            std::lock_guard lock(mutex_);
            // An unknown id is added as an ordinary page that replies with empty text. The copy
            // keeps this connection's behaviour fixed even if the page is registered again
            // meanwhile.
            behaviour = pages_[id];
        }
        websocket::stream<tcp::socket> ws(std::move(socket));
        // The upgrade request has already been read from the socket, so it is passed in for the
        // handshake.
        co_await ws.async_accept(request, boost::asio::use_awaitable);
        // Counts completed handshakes only.
        ++ws_connections_;
        boost::beast::flat_buffer buffer;
        // One evaluation is served per connection; later messages are read below but neither
        // recorded nor answered.
        co_await ws.async_read(buffer, boost::asio::use_awaitable);
        std::function<void(const std::string&)> hook;
        std::string message = boost::beast::buffers_to_string(buffer.data());
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
            // The hook is copied and called after the lock is released, so it may call `page` or
            // `set_list` itself; under the lock that would deadlock.
            hook = on_evaluate_;
        }
        if (hook) hook(message);
        // The id is fixed at 1 rather than taken from the message, matching the id that
        // `evaluate_message` sends.
        nlohmann::json reply = {
            {"id", 1}, {"result", {{"result", {{"type", "string"}, {"value", behaviour.value}}}}}};
        switch (behaviour.mode) {
            case PageMode::Reply:
                co_await send_text(ws, reply.dump());
                break;
            case PageMode::NoisyReply:
                ws.binary(true);
                // The temporary string lives until the whole `co_await` expression is done, so the
                // buffer stays valid during the write.
                co_await ws.async_write(boost::asio::buffer(std::string("\x01\x02")),
                                        boost::asio::use_awaitable);
                co_await send_text(ws, R"({"method":"Runtime.consoleAPICalled","params":{}})");
                co_await send_text(ws, R"({"id":2,"result":{"result":{"value":"别的"}}})");
                co_await send_text(ws, reply.dump());
                break;
            case PageMode::NotJson:
                co_await send_text(ws, "<html>");
                break;
            case PageMode::Endless: {
                // A text frame that claims a terabyte, then bytes for as long as they are read.
                std::string frame = {'\x81', '\x7f', 0, 0, 1, 0, 0, 0, 0, 0};
                // Written to the socket beneath the WebSocket stream, which would otherwise add a
                // header with the true length.
                co_await write(ws.next_layer(), frame);
                std::string filler(64 * 1024, '"');
                for (;;)
                    co_await write(ws.next_layer(), filler);
                break;
            }
            // Sends nothing and falls through to the wait below, so the connection stays open
            // without an answer.
            case PageMode::Silent:
                break;
        }
        // Wait for the client to close (or give up).
        for (;;) {
            // Clearing keeps the buffer from growing with each message. The loop has no exit of
            // its own: the read throws once the client closes, and `session` catches that.
            buffer.clear();
            co_await ws.async_read(buffer, boost::asio::use_awaitable);
        }
    }

    // The bytes are passed by reference and must live until the write completes, so callers await
    // the call at once, which also keeps temporaries alive.
    static awaitable<void> write(tcp::socket& socket, const std::string& bytes) {
        co_await boost::asio::async_write(socket, boost::asio::buffer(bytes),
                                          boost::asio::use_awaitable);
    }
    static awaitable<void> send_text(boost::beast::websocket::stream<tcp::socket>& ws,
                                     const std::string& text) {
        // Set on every call because the noisy case switches the stream to binary.
        ws.text(true);
        co_await ws.async_write(boost::asio::buffer(text), boost::asio::use_awaitable);
    }

    // Declared first because the acceptor is built from it.
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    // Guards the list, its mode, the pages, the messages and the hook. Mutable so that the const
    // `messages` can lock it.
    mutable std::mutex mutex_;
    nlohmann::json list_ = nlohmann::json::array();
    ListMode list_mode_ = ListMode::WithLength;
    std::map<std::string, PageBehaviour> pages_;
    std::vector<std::string> messages_;
    std::function<void(const std::string&)> on_evaluate_;
    std::atomic<int> list_requests_{0};
    std::atomic<int> ws_connections_{0};
};

}  // namespace tessel_test
