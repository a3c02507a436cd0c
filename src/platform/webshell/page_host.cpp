/*
 * Serves the program's pages, commands, events and local files over HTTP on two loopback ports,
 * with one thread running the connections as coroutines. accept() starts a session() per
 * connection, which repeats serve_request(): read the header, admit it, read the body if it is
 * wanted, then hand the request to the page side or the file side. Commands run on the main thread
 * and their answers come back through the Gate; events take the same gate into deliver() and the
 * queues of listening pages. The tables of connections and streams belong to the server thread and
 * have no lock.
 */
#include "platform/webshell/page_host.h"

#include <fcntl.h>
#include <malloc.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/json_number.h"
#include "platform/utf8.h"
#include "platform/webshell/bridge_script.h"
#include "platform/webshell/event_frames.h"
#include "platform/webshell/local_files.h"
#include "platform/webshell/request_guard.h"
#include "platform/webshell/url.h"

namespace tessel_platform::webshell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kTokenHeader = "X-Tessel-Token";
constexpr std::string_view kWindowHeader = "X-Tessel-Window";
constexpr std::string_view kFilePrefix = "/asset/";
constexpr std::size_t kFileChunk = 64 * 1024;
// What one page's stream may hold unwritten before the page counts as no longer reading.
constexpr std::size_t kMaxQueuedFrames = 4096;
constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// Past this size a request body's buffers are handed back to the system once the request is
// done with (answered, refused or broken off), so that a burst of large bodies does not leave
// the heap at its high-water mark.
constexpr std::size_t kTrimAfterBody = 256 * 1024;
// How long stopping waits for answers already given to be written to pages that do not take
// them.
constexpr Duration kAnswerDrain = std::chrono::seconds(2);

using Request = http::request<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;

// No socket of the host may leak into a program the process starts.
template <typename Socket>
void close_on_exec(Socket& s) {
    int fd = s.native_handle();
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

template <typename Json>
std::string dump(const Json& value) {
    // Written on one line, with line breaks inside strings escaped, which an event frame needs
    // because a blank line ends it. Invalid UTF-8 is replaced instead of raising an exception.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

using Header = http::request_header<>;

// The view points into the request's own storage, so it holds while the request lives and its
// fields stay unchanged. An absent header gives nullopt, which differs from one that is present
// but empty.
std::optional<std::string_view> header(const Header& req, std::string_view name) {
    auto it = req.find(beast::string_view(name.data(), name.size()));
    if (it == req.end()) return std::nullopt;
    auto v = it->value();
    return std::string_view(v.data(), v.size());
}

RequestFacts facts_of(const Header& req) {
    auto target = req.target();
    // The last value tells that Host, Origin or the token came more than once: find() yields a
    // single one, so a second value would otherwise go unnoticed. The views made here point into
    // the request.
    return {std::string_view(req.method_string().data(), req.method_string().size()),
            header(req, "Host"),
            header(req, "Origin"),
            std::string_view(target.data(), target.size()),
            header(req, kTokenHeader),
            req.count(http::field::host) > 1 || req.count(http::field::origin) > 1 ||
                req.count(beast::string_view(kTokenHeader.data(), kTokenHeader.size())) > 1};
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Headers every answer carries. No CORS header is ever sent.
template <typename Body>
void common_headers(http::response<Body>& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
}

// Hands work to the server thread from any thread, and drops it once the server has stopped.
struct Gate {
    // Held while posting as well as while closing: stop() cannot get past close(), and so cannot
    // destroy the io_context, while another thread is in the middle of a post.
    std::mutex mutex;
    asio::io_context* io = nullptr;

    template <typename F>
    void post(F&& fn) {
        std::lock_guard lock(mutex);
        if (io) asio::post(*io, std::forward<F>(fn));
    }
    void close() {
        std::lock_guard lock(mutex);
        io = nullptr;
    }
};

// A wake-up flag for a coroutine on the server thread: a timer that never expires on its
// own and is cancelled to wake the waiter.
struct Signal {
    explicit Signal(asio::any_io_executor ex) : timer(ex, asio::steady_timer::time_point::max()) {}
    // Wakes whoever waits now and is not remembered: a notify with nobody waiting is lost. Waiters
    // therefore test their condition in a loop before each wait(), which works because condition
    // and timer are both handled on the server thread.
    void notify() { timer.cancel(); }
    awaitable<void> wait() {
        boost::system::error_code ec;
        timer.expires_at(asio::steady_timer::time_point::max());
        co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
    }
    asio::steady_timer timer;
};

// One page's event stream. Touched only on the server thread.
struct EventStream {
    EventStream(std::uint64_t id, std::string label, asio::any_io_executor ex)
        : id(id), label(std::move(label)), wake(ex) {}
    std::uint64_t id;
    std::string label;
    std::map<std::int64_t, std::string> listeners;  // handler id -> event name
    EventFrames frames{kMaxQueuedFrames, kMaxQueuedBytes};
    Signal wake;
    beast::tcp_stream* connection = nullptr;  // valid while the stream is in the table
    // Set by whichever ends the stream first: its reader, deliver() on overflow or the writing
    // loop. deliver() skips a closed stream.
    bool closed = false;
    // The reader coroutine uses the connection by reference, so serve_events() may not return
    // until this is true.
    bool reader_done = false;
};

struct CommandReply {
    explicit CommandReply(asio::any_io_executor ex) : done(ex) {}
    Signal done;
    std::optional<std::pair<bool, std::string>> answer;  // ok, JSON text
};

// One connection of either origin. Touched only on the server thread.
struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    std::uint64_t reads = 0;    // which read a deadline belongs to
    bool waiting = false;       // a read is under way
    std::uint64_t arrival = 0;  // its place among the connections that may be given up
};

// What stop() waits for: every answer in hand written, or the time up. Server thread only.
struct AnswersWritten {
    std::promise<void> promise;
    bool released = false;
    void release() {
        // The last answer written and the time limit may both release; setting a promise twice
        // would throw.
        if (released) return;
        released = true;
        promise.set_value();
    }
};

// Gives freed heap pages back to the system.
void release_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// Hands the heap pages of a large body back once the body is destroyed, on every way out of a
// request: the allocator keeps freed pages of its own accord.
struct TrimWhenGone {
    bool large = false;
    TrimWhenGone() = default;
    TrimWhenGone(const TrimWhenGone&) = delete;
    TrimWhenGone& operator=(const TrimWhenGone&) = delete;
    ~TrimWhenGone() {
        if (large) release_free_memory();
    }
};

// Shared by the host and the closures queued on the main thread, so a closure that runs after the
// host is gone still finds a valid mutex and handler.
struct HandlerSlot {
    std::mutex mutex;
    CommandHandler handler;
};

}  // namespace

struct PageHost::Impl {
    explicit Impl(PageHostOptions o) : options(std::move(o)) {
        if (!options.clock) options.clock = real_clock();
        constructed = options.clock->now();
    }

    PageHostOptions options;
    Instant constructed;
    std::unique_ptr<asio::io_context> io;
    std::optional<tcp::acceptor> pages_acceptor;
    std::optional<tcp::acceptor> files_acceptor;
    std::thread thread;
    // Shared so that timers and responders which outlive the host still have a gate to ask; they
    // then find it closed.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<HandlerSlot> handler = std::make_shared<HandlerSlot>();
    std::string token;
    std::uint16_t port = 0;
    std::uint16_t files_port = 0;
    // start() and stop() may come from different threads (a command handler stopping the host
    // while the owner stops it too): the second one waits for the first to finish.
    std::mutex lifecycle;
    bool started = false;  // guarded by lifecycle

    mutable std::mutex mutex;                                        // guards the members below
    std::map<std::string, std::string, std::less<>> window_of_page;  // "/index.html" -> "main"
    std::map<std::string, int, std::less<>> connected;               // label -> open streams
    std::optional<Duration> first_page;

    // Server thread only.
    std::map<std::uint64_t, std::shared_ptr<EventStream>> streams;
    // Numbers are not reused while the host exists, so a page holding an old number cannot reach a
    // newer stream by it.
    std::uint64_t next_stream = 0;
    std::size_t connections = 0;
    // Connections that have not shown the token, oldest first, whatever they are doing: the
    // ones given up when the budget is spent, so that nobody can crowd out the pages.
    std::map<std::uint64_t, std::weak_ptr<Connection>> untrusted;
    std::uint64_t next_arrival = 0;
    // Answers the program gave that are not written yet, and the wait of stop() for them.
    std::size_t unsent_answers = 0;
    std::shared_ptr<AnswersWritten> answers_written;

    std::string origin() const { return fmt::format("http://{}:{}", kLoopback, port); }
    std::string files_origin() const { return fmt::format("http://{}:{}", kLoopback, files_port); }

    Result<void> start();
    void stop();
    void finish_answers();
    void answer_written();

    awaitable<void> accept(tcp::acceptor& acceptor, bool files);
    awaitable<void> session(tcp::socket socket, bool files);
    std::shared_ptr<Connection> open_connection(tcp::socket socket);
    void close_connection(Connection& connection);
    awaitable<bool> serve_request(const std::shared_ptr<Connection>& connection,
                                  beast::flat_buffer& buffer, bool files);
    Admission admit(const Header& req, bool files) const;
    awaitable<bool> read_body(const std::shared_ptr<Connection>& connection,
                              beast::flat_buffer& buffer, RequestParser& parser,
                              TrimWhenGone& trim);
    template <typename Read>
    awaitable<boost::system::error_code> read_within(const std::shared_ptr<Connection>& connection,
                                                     Duration limit, Read read);
    void arm_deadline(const std::shared_ptr<Connection>& connection, Duration limit);
    bool give_up_oldest_untrusted();
    awaitable<bool> serve_page_origin(beast::tcp_stream& stream, Request& req);
    awaitable<bool> serve_file_origin(beast::tcp_stream& stream, Request& req);
    awaitable<bool> serve_command(beast::tcp_stream& stream, Request& req, std::string_view name);
    awaitable<bool> serve_shell(beast::tcp_stream& stream, Request& req, std::string_view op);
    awaitable<void> serve_events(beast::tcp_stream& stream, Request& req, std::string_view query);
    awaitable<bool> serve_page(beast::tcp_stream& stream, Request& req, std::string_view path);
    awaitable<bool> serve_file(beast::tcp_stream& stream, Request& req, std::string_view path);

    Result<json> shell_operation(std::string_view label, std::string_view op, const json& args);
    void deliver(std::optional<std::string> window, std::string event, std::string payload_text);
    std::string window_for(std::string_view entry) const;
    void note_first_page();
};

namespace {

template <typename Body>
awaitable<bool> send(beast::tcp_stream& stream, http::response<Body>& res) {
    boost::system::error_code ec;
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
    co_return !ec && res.keep_alive();
}

awaitable<bool> send_text(beast::tcp_stream& stream, const Request& req, http::status status,
                          std::string content_type, std::string body) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, content_type);
    common_headers(res);
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::head) {
        res.content_length(body.size());  // the size the body would have, none sent
    } else {
        res.body() = std::move(body);
        res.prepare_payload();
    }
    co_return co_await send(stream, res);
}

awaitable<bool> send_json(beast::tcp_stream& stream, const Request& req, http::status status,
                          const json& value) {
    co_return co_await send_text(stream, req, status, "application/json; charset=utf-8",
                                 dump(value));
}

awaitable<void> refuse(beast::tcp_stream& stream, const Request& req, const Admission& admission) {
    co_await send_json(stream, req, static_cast<http::status>(admission.status()),
                       json(std::string(refusal_text(admission.refusal))));
}

awaitable<void> refuse_too_large(beast::tcp_stream& stream) {
    Request req;
    req.version(11);
    req.keep_alive(false);
    co_await send_json(stream, req, http::status::payload_too_large,
                       json("refused: request body too large"));
}

}  // namespace

Result<void> PageHost::Impl::start() {
    std::lock_guard life(lifecycle);
    if (started) return error("the page host is already started");
    if (!options.main_thread) return error("the page host needs a main thread");
    auto t = random_token();
    if (!t) return error(t.error());
    token = std::move(*t);
    io = std::make_unique<asio::io_context>(1);
    boost::system::error_code ec;
    auto loopback = asio::ip::make_address(std::string(kLoopback));
    // Both listeners are bound before the thread starts, so the ports are known when start()
    // returns. Port 0 lets the system choose a free one, and the two numbers differ, which makes
    // the files a separate origin for a browser.
    for (auto* slot : {&pages_acceptor, &files_acceptor}) {
        slot->emplace(*io);
        auto& a = **slot;
        if (!a.open(tcp::v4(), ec)) close_on_exec(a);
        if (ec || a.set_option(asio::socket_base::reuse_address(true), ec) ||
            a.bind(tcp::endpoint(loopback, 0), ec) ||
            a.listen(asio::socket_base::max_listen_connections, ec))
            return error(
                fmt::format("page host: cannot listen on {}: {}", kLoopback, ec.message()));
    }
    port = pages_acceptor->local_endpoint().port();
    files_port = files_acceptor->local_endpoint().port();
    {
        std::lock_guard lock(gate->mutex);
        gate->io = io.get();
    }
    // The two pending accepts are the work that keeps run() from returning while no page is
    // connected.
    asio::co_spawn(*io, accept(*pages_acceptor, false), asio::detached);
    asio::co_spawn(*io, accept(*files_acceptor, true), asio::detached);
    thread = std::thread([this] { io->run(); });
    started = true;
    return {};
}

void PageHost::Impl::stop() {
    std::lock_guard life(lifecycle);
    if (!started) return;
    started = false;
    // The order matters. Answers are finished while the server thread still runs; then the gate is
    // shut so that nothing new arrives, and the thread is joined before its data is touched from
    // here. stop() must not be called on the server thread, for instance from options.pages or
    // options.shell_operations, because it would wait for itself.
    finish_answers();
    gate->close();
    io->stop();
    if (thread.joinable()) thread.join();
    // The acceptors and the table's references to streams are let go before the io_context that
    // their sockets and timers belong to.
    streams.clear();
    pages_acceptor.reset();
    files_acceptor.reset();
    io.reset();  // destroys the suspended sessions with their sockets
    std::lock_guard lock(mutex);
    // Sessions destroyed while suspended do not reach the lines that lower these counts, so the
    // table is emptied here and page_connected() answers false.
    connected.clear();
}

// The program may end or start again right after answering a command (a relaunch asked for
// while a page waits): what it already answered still reaches the page. No new connection is
// taken meanwhile.
void PageHost::Impl::finish_answers() {
    auto written = std::make_shared<AnswersWritten>();
    auto done = written->promise.get_future();
    // The acceptors and the count belong to the server thread, so they are handled there. With no
    // answer in hand the wait ends at once; otherwise answer_written() ends it when the count
    // falls to zero.
    gate->post([this, written] {
        boost::system::error_code ignored;
        pages_acceptor->close(ignored);
        files_acceptor->close(ignored);
        answers_written = written;
        if (unsent_answers == 0) written->release();
    });
    // The timer captures the gate and the shared wait but not the host, so one that fires late
    // finds a closed gate or a wait already released.
    auto timer = options.clock->call_after(
        kAnswerDrain, [gate = gate, written] { gate->post([written] { written->release(); }); });
    done.wait();
    options.clock->cancel(timer);
}

void PageHost::Impl::answer_written() {
    --unsent_answers;
    if (unsent_answers == 0 && answers_written) answers_written->release();
}

awaitable<void> PageHost::Impl::accept(tcp::acceptor& acceptor, bool files) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            // A closed acceptor ends the loop, which is how finish_answers() stops new
            // connections. After another error the loop simply accepts again.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            continue;
        }
        close_on_exec(socket);
        // At the limit, a newcomer is still taken if an untrusted connection can be closed for it.
        // The closed one is counted until its session ends, so the count may stand above the limit
        // for a moment.
        if (connections >= options.max_connections && !give_up_oldest_untrusted()) {
            socket.close(ec);
            continue;
        }
        asio::co_spawn(acceptor.get_executor(), session(std::move(socket), files), asio::detached);
    }
}

bool PageHost::Impl::give_up_oldest_untrusted() {
    while (!untrusted.empty()) {
        auto oldest = untrusted.begin()->second.lock();
        untrusted.erase(untrusted.begin());
        if (!oldest) continue;
        boost::system::error_code ignored;
        // Closing the socket makes the session's pending read or write fail; the session then ends
        // by itself and lowers the count.
        oldest->stream.socket().close(ignored);
        return true;
    }
    return false;
}

void PageHost::Impl::arm_deadline(const std::shared_ptr<Connection>& connection, Duration limit) {
    // The clock decides when. The timer is never cancelled: when it fires it only acts if
    // this same read is still waiting.
    std::uint64_t read = ++connection->reads;
    connection->waiting = true;
    // Weak, so that a timer does not keep a finished connection alive. The clock's callback goes
    // through the gate because the check and the close belong on the server thread.
    std::weak_ptr<Connection> weak = connection;
    options.clock->call_after(limit, [gate = gate, weak, read] {
        gate->post([weak, read] {
            auto c = weak.lock();
            boost::system::error_code ignored;
            if (c && c->waiting && c->reads == read) c->stream.socket().close(ignored);
        });
    });
}

// One read of a request's header or body, given up when `limit` passes first.
template <typename Read>
awaitable<boost::system::error_code> PageHost::Impl::read_within(
    const std::shared_ptr<Connection>& connection, Duration limit, Read read) {
    arm_deadline(connection, limit);
    boost::system::error_code ec;
    // A deadline that passes closes the socket, and the read then completes with an error, as it
    // would for a broken connection.
    co_await read(asio::redirect_error(use_awaitable, ec));
    connection->waiting = false;
    co_return ec;
}

awaitable<void> PageHost::Impl::session(tcp::socket socket, bool files) {
    auto connection = open_connection(std::move(socket));
    // Kept across requests: a read may take in more than the request in hand, and the surplus is
    // the start of the next one.
    beast::flat_buffer buffer;
    while (co_await serve_request(connection, buffer, files)) {
    }
    close_connection(*connection);
}

std::shared_ptr<Connection> PageHost::Impl::open_connection(tcp::socket socket) {
    ++connections;
    auto connection = std::make_shared<Connection>(std::move(socket));
    // Arrival numbers rise, so the first entry of the map is the oldest connection. The map holds
    // a weak reference; the session keeps the connection alive.
    connection->arrival = ++next_arrival;
    untrusted[connection->arrival] = connection;
    return connection;
}

void PageHost::Impl::close_connection(Connection& connection) {
    untrusted.erase(connection.arrival);
    boost::system::error_code ignored;
    connection.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    connection.stream.socket().close(ignored);
    --connections;
}

// One request from its header to its answer; false when the connection is to end.
awaitable<bool> PageHost::Impl::serve_request(const std::shared_ptr<Connection>& connection,
                                              beast::flat_buffer& buffer, bool files) {
    TrimWhenGone trim;  // declared first: it acts once the request's buffers are gone
    RequestParser parser;
    parser.body_limit(boost::none);  // judged once the header is admitted
    beast::tcp_stream& stream = connection->stream;
    if (co_await read_within(connection, options.header_timeout, [&](auto done) {
            return http::async_read_header(stream, buffer, parser, done);
        }))
        co_return false;
    Request& req = parser.get();
    // Judged on the header alone: no body byte is read for a request that is refused.
    Admission admission = admit(req, files);
    if (!admission.admitted()) {
        req.keep_alive(false);
        co_await refuse(stream, req, admission);
        co_return false;
    }
    if (admission.shows_token) untrusted.erase(connection->arrival);  // never given up from now on
    if (admission.takes_body && !co_await read_body(connection, buffer, parser, trim))
        co_return false;
    // Any other body stays unread: the request is answered from its header and its connection
    // closed, so that nobody without the token makes the host wait for or hold a body.
    bool unread_body = !parser.is_done();
    if (unread_body) req.keep_alive(false);
    bool keep =
        files ? co_await serve_file_origin(stream, req) : co_await serve_page_origin(stream, req);
    // Bytes of a body left unread must never be taken for the next request.
    co_return keep && !unread_body;
}

Admission PageHost::Impl::admit(const Header& req, bool files) const {
    std::string host = fmt::format("{}:{}", kLoopback, files ? files_port : port);
    std::string page_origin = origin();
    std::optional<std::string_view> interfaces_token;
    // Only the page side passes a token to compare with; the two sides also expect different ports
    // in Host.
    if (!files) interfaces_token = token;
    return admit_request(facts_of(req), {host, page_origin, interfaces_token});
}

// Reads the body of an admitted call within its size and time; false when it did not come
// whole (one too large is answered first).
awaitable<bool> PageHost::Impl::read_body(const std::shared_ptr<Connection>& connection,
                                          beast::flat_buffer& buffer, RequestParser& parser,
                                          TrimWhenGone& trim) {
    if (parser.is_done()) co_return true;
    boost::system::error_code ec;
    auto announced = parser.content_length();
    // A length announced past the limit is refused before the body is read. A chunked body
    // announces none, so the parser's own limit, set below, catches it when it grows too far.
    if (announced && *announced > options.max_body_bytes) {
        ec = http::error::body_limit;
    } else {
        parser.body_limit(options.max_body_bytes);
        ec = co_await read_within(connection, options.idle_timeout, [&](auto done) {
            return http::async_read(connection->stream, buffer, parser, done);
        });
        // Measured even when the read failed, as a body broken off half way has taken memory too.
        trim.large = parser.get().body().size() > kTrimAfterBody;
    }
    if (ec == http::error::body_limit) co_await refuse_too_large(connection->stream);
    co_return !ec;
}

awaitable<bool> PageHost::Impl::serve_page_origin(beast::tcp_stream& stream, Request& req) {
    std::string target(req.target());
    Target t = split_target(target);
    // The numbers given to substr() are the lengths of the prefixes: "/ipc/save" passes on "save".
    // Commands and shell operations are matched before the method check below because they take
    // POST, which it refuses.
    if (starts_with(t.path, "/ipc/"))
        co_return co_await serve_command(stream, req, t.path.substr(5));
    if (starts_with(t.path, "/shell/"))
        co_return co_await serve_shell(stream, req, t.path.substr(7));
    if (t.path == "/events") {
        co_await serve_events(stream, req, t.query);
        co_return false;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        co_return co_await send_json(stream, req, http::status::method_not_allowed,
                                     json("method not allowed"));
    if (t.path == kBridgePath)
        co_return co_await send_text(stream, req, http::status::ok,
                                     "text/javascript; charset=utf-8",
                                     std::string(bridge_script()));
    co_return co_await serve_page(stream, req, t.path);
}

awaitable<bool> PageHost::Impl::serve_page(beast::tcp_stream& stream, Request& req,
                                           std::string_view path) {
    // options.pages is called on the server thread, so a slow one holds up the other connections,
    // event streams included.
    auto page = options.pages ? options.pages(path) : Result<ServedPage>(error("no page set"));
    if (!page)
        co_return co_await send_text(stream, req, http::status::not_found,
                                     "text/plain; charset=utf-8", page.error());
    std::string body = std::move(page->body);
    // HTML alone gets the bridge. It is given the window's label and the file origin, which the
    // page's source cannot contain beforehand, as the port is chosen at start.
    if (starts_with(page->content_type, "text/html"))
        body = with_bridge(body, window_for(page->entry), files_origin());
    bool keep =
        co_await send_text(stream, req, http::status::ok, page->content_type, std::move(body));
    note_first_page();
    co_return keep;
}

void PageHost::Impl::note_first_page() {
    auto now = options.clock->now();
    std::lock_guard lock(mutex);
    // Later pages leave the first value in place. It counts from the construction of the host, not
    // from start().
    if (!first_page) first_page = now - constructed;
}

std::string PageHost::Impl::window_for(std::string_view entry) const {
    std::lock_guard lock(mutex);
    // Keys begin with a slash, as register_window() writes them, so the entry must too. A page
    // nobody registered counts as "main".
    auto it = window_of_page.find(entry);
    return it == window_of_page.end() ? "main" : it->second;
}

awaitable<bool> PageHost::Impl::serve_command(beast::tcp_stream& stream, Request& req,
                                              std::string_view raw_name) {
    if (req.method() != http::verb::post)
        co_return co_await send_json(stream, req, http::status::method_not_allowed,
                                     json("method not allowed"));
    CommandCall call;
    call.name = lossy_utf8(percent_decode(raw_name));
    call.window = std::string(header(req, kWindowHeader).value_or("main"));
    auto type = header(req, "Content-Type").value_or("");
    // Raw bytes skip JSON: args becomes null and the body is moved into bytes. Any other type, or
    // none, goes to read_command_body(), and a body it refuses is answered with 400 before the
    // main thread hears of the command.
    if (starts_with(type, "application/octet-stream")) {
        call.args = nullptr;
        call.bytes_payload = true;
        call.bytes = std::move(req.body());
    } else {
        auto args = read_command_body(req.body());
        if (!args)
            co_return co_await send_json(stream, req, http::status::bad_request,
                                         json(args.error()));
        call.args = std::move(*args);
    }

    // Only this session owns the reply: its timer belongs to the server, and a responder kept
    // elsewhere may outlive the server.
    auto reply = std::make_shared<CommandReply>(stream.get_executor());
    CommandResponder responder(
        [this, gate = gate, weak = std::weak_ptr(reply)](bool ok, std::string text) {
            // The responder may be used on another thread, so it just posts, and the answer is
            // stored on the server thread. The host is touched inside the posted part alone, which
            // needs that thread running, and the host joins it before being destroyed.
            gate->post([this, weak, ok, text = std::move(text)]() mutable {
                auto reply = weak.lock();
                if (!reply) return;
                // Counted once a session is known to be there, since that session calls
                // answer_written(). Counting an answer nobody will write would make stop() wait
                // out its limit.
                ++unsent_answers;
                reply->answer.emplace(ok, std::move(text));
                reply->done.notify();
            });
        });
    bool posted = options.main_thread->post([slot = handler, call, responder]() mutable {
        CommandHandler h;
        {
            std::lock_guard lock(slot->mutex);
            // Copied under the lock and called without it, so a slow handler does not block
            // set_command_handler(), and a handler may replace itself.
            h = slot->handler;
        }
        std::string name = call.name;
        if (!h || !h(std::move(call), responder))
            responder.reject(fmt::format("Command {} not found", name));
    });
    // A failed post is answered the same way as a command, through the gate, so the loop below has
    // one case to wait for.
    if (!posted) responder.reject("the application is shutting down");
    responder = CommandResponder(nullptr);  // the main thread's copy answers
    // A command has no time limit here: earlier read deadlines do nothing, as waiting is false.
    // The socket is not read meanwhile, so a page that left is noticed when the answer is written
    // at the earliest.
    while (!reply->answer)
        co_await reply->done.wait();
    auto& [ok, text] = *reply->answer;
    bool keep = co_await send_text(stream, req, ok ? http::status::ok : http::status::bad_request,
                                   "application/json; charset=utf-8", std::move(text));
    answer_written();
    co_return keep;
}

awaitable<bool> PageHost::Impl::serve_shell(beast::tcp_stream& stream, Request& req,
                                            std::string_view raw_op) {
    if (req.method() != http::verb::post)
        co_return co_await send_json(stream, req, http::status::method_not_allowed,
                                     json("method not allowed"));
    std::string op = lossy_utf8(percent_decode(raw_op));
    std::string label(header(req, kWindowHeader).value_or("main"));
    // Access is judged before the arguments are parsed, and with no access function set everything
    // is refused.
    if (!options.access || !options.access(label, op))
        co_return co_await send_json(
            stream, req, http::status::forbidden,
            json(
                fmt::format("shell operation {} is not allowed for the window \"{}\"", op, label)));
    auto args = read_command_body(req.body());
    if (!args || !args->is_object())
        co_return co_await send_json(
            stream, req, http::status::bad_request,
            json(fmt::format("arguments of {} must be a JSON object", op)));
    // Runs on the server thread, unlike a command, so options.shell_operations must be quick and
    // must not wait for that thread.
    auto answer = shell_operation(label, op, *args);
    if (!answer)
        co_return co_await send_json(stream, req, http::status::bad_request, json(answer.error()));
    co_return co_await send_json(stream, req, http::status::ok, *answer);
}

Result<json> PageHost::Impl::shell_operation(std::string_view label, std::string_view op,
                                             const json& args) {
    if (op == "event:listen" || op == "event:unlisten") {
        auto sid = args.find("stream");
        auto hid = args.find("handler");
        // A handler number past the signed range would come back to the page as another one.
        auto handler_id =
            hid == args.end() ? std::nullopt : lossless_int64(*hid, FloatNumbers::Refused);
        if (sid == args.end() || !sid->is_number_unsigned() || !handler_id)
            return error(fmt::format("{} needs the stream and handler numbers", op));
        auto it = streams.find(sid->get<std::uint64_t>());
        // A stream belongs to the window label it was opened with: the request's label must match,
        // so the number alone does not give access to another window's listeners.
        if (it == streams.end() || it->second->label != label)
            return error(fmt::format("{}: no event stream {} for the window \"{}\"", op,
                                     sid->get<std::uint64_t>(), label));
        if (op == "event:unlisten") {
            it->second->listeners.erase(*handler_id);
            return json(nullptr);
        }
        auto ev = args.find("event");
        if (ev == args.end() || !ev->is_string()) return error("event:listen needs an event name");
        // A handler number has one event name per stream; listening again with the same number
        // replaces it.
        it->second->listeners[*handler_id] = ev->get<std::string>();
        return json(*handler_id);
    }
    if (options.shell_operations) return options.shell_operations(label, op, args);
    return error(fmt::format("shell operation {} is not available", op));
}

awaitable<void> PageHost::Impl::serve_events(beast::tcp_stream& stream, Request& req,
                                             std::string_view query) {
    if (req.method() != http::verb::get) {
        co_await send_json(stream, req, http::status::method_not_allowed,
                           json("method not allowed"));
        co_return;
    }
    std::string label = query_value(query, "label").value_or("");
    // Opening a stream needs the same permission as event:listen. A missing label is refused here,
    // while commands and shell operations take it as "main".
    if (label.empty() || !options.access || !options.access(label, "event:listen")) {
        req.keep_alive(false);
        co_await send_json(stream, req, http::status::forbidden,
                           json(fmt::format("no events for the window \"{}\"", label)));
        co_return;
    }

    auto es = std::make_shared<EventStream>(++next_stream, label, stream.get_executor());
    es->connection = &stream;
    streams[es->id] = es;
    {
        std::lock_guard lock(mutex);
        // A count, not a flag: when a page reloads, its new stream can open before the old one is
        // seen to end. The count then goes 1, 2, 1 and page_connected() stays true throughout.
        ++connected[label];
    }
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    common_headers(res);
    res.keep_alive(false);
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    boost::system::error_code ec;
    co_await http::async_write_header(stream, sr, asio::redirect_error(use_awaitable, ec));
    // Tells the page the stream number that event:listen asks for; until it has read this, it has
    // not been given a number to register handlers under.
    es->frames.push(dump(json{{"stream", es->id}}));

    // The page never sends anything on this connection: a finished read means it has gone.
    asio::co_spawn(
        stream.get_executor(),
        [es, &stream]() -> awaitable<void> {
            char sink[256];
            boost::system::error_code rec;
            while (!rec)
                co_await stream.socket().async_read_some(asio::buffer(sink),
                                                         asio::redirect_error(use_awaitable, rec));
            es->closed = true;
            es->reader_done = true;
            es->wake.notify();
        },
        asio::detached);

    while (!ec && !es->closed) {
        if (es->frames.empty()) {
            co_await es->wake.wait();
            continue;
        }
        // Takes the whole queue at once: events that came in during the last write leave together
        // in one chunk. The text is held in a local because the write refers to its bytes until it
        // is done.
        std::string chunk = es->frames.take_all();
        co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)),
                                   asio::redirect_error(use_awaitable, ec));
    }
    es->closed = true;
    // Taken out of the table while the connection still exists, so deliver() does not meet a stale
    // connection pointer.
    streams.erase(es->id);
    {
        std::lock_guard lock(mutex);
        if (--connected[label] == 0) connected.erase(label);
    }
    boost::system::error_code ignored;
    stream.socket().close(ignored);
    // Closing the socket ends the reader's pending read. The wait is needed because the session
    // may destroy the stream, which the reader refers to, once this returns.
    while (!es->reader_done)
        co_await es->wake.wait();
}

void PageHost::Impl::deliver(std::optional<std::string> window, std::string event,
                             std::string payload_text) {
    // Quoted and escaped as a JSON string once for the whole round; payload_text is JSON already
    // and goes into the frame as it is.
    std::string event_text = dump(json(event));
    for (auto& [id, es] : streams) {
        if (es->closed || (window && es->label != *window)) continue;
        bool any = false, overflow = false;
        // Each handler of the event gets a frame of its own: with handlers 7 and 9 on "saved", the
        // page receives {"event":"saved","handler":7,"payload":1} and then the same with 9.
        for (const auto& [handler_id, name] : es->listeners) {
            if (name != event) continue;
            overflow = !es->frames.push(fmt::format(R"({{"event":{},"handler":{},"payload":{}}})",
                                                    event_text, handler_id, payload_text));
            if (overflow) break;
            any = true;
        }
        // A page that stops reading is dropped rather than buffered without end; its bridge
        // connects again and registers its listeners anew.
        if (overflow) {
            es->frames.clear();
            es->closed = true;
            boost::system::error_code ignored;
            es->connection->socket().close(ignored);  // ends a write that waits on the page
        }
        // A closed stream needs waking as well, so that serve_events() leaves its loop and cleans
        // up.
        if (any || es->closed) es->wake.notify();
    }
}

awaitable<bool> PageHost::Impl::serve_file_origin(beast::tcp_stream& stream, Request& req) {
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        co_return co_await send_json(stream, req, http::status::method_not_allowed,
                                     json("method not allowed"));
    std::string target(req.target());
    Target t = split_target(target);
    if (!starts_with(t.path, kFilePrefix))
        co_return co_await send_text(stream, req, http::status::not_found,
                                     "text/plain; charset=utf-8", "not found");
    co_return co_await serve_file(stream, req, t.path.substr(kFilePrefix.size()));
}

awaitable<bool> PageHost::Impl::serve_file(beast::tcp_stream& stream, Request& req,
                                           std::string_view encoded) {
    // After decoding, the rest must be an absolute path: "%2Fvideos%2Fa.mp4" asks for
    // "/videos/a.mp4". Decoding comes before the scope check, so that encoded dots are judged as
    // dots.
    std::string path = percent_decode(encoded);
    auto resolved = resolve_in_scopes(path, options.file_scopes);
    if (auto* refusal = std::get_if<FileRefusal>(&resolved)) {
        if (*refusal == FileRefusal::NotFound)
            co_return co_await send_text(stream, req, http::status::not_found,
                                         "text/plain; charset=utf-8", "not found");
        co_return co_await send_text(stream, req, http::status::forbidden,
                                     "text/plain; charset=utf-8",
                                     "refused: outside the allowed folders");
    }
    const auto& file_path = std::get<std::filesystem::path>(resolved);
    std::ifstream file(file_path, std::ios::binary);
    std::error_code size_ec;
    std::uint64_t size = std::filesystem::file_size(file_path, size_ec);
    if (!file || size_ec)
        co_return co_await send_text(stream, req, http::status::not_found,
                                     "text/plain; charset=utf-8", "not found");

    RangeRequest range = parse_range(header(req, "Range").value_or(""), size);
    std::uint64_t first = 0, count = size;
    http::status status = http::status::ok;
    std::string content_range;
    if (std::holds_alternative<Unsatisfiable>(range)) {
        http::response<http::empty_body> res{http::status::range_not_satisfiable, req.version()};
        common_headers(res);
        res.set(http::field::content_range, fmt::format("bytes */{}", size));
        res.keep_alive(req.keep_alive());
        res.content_length(0);
        co_return co_await send(stream, res);
    }
    if (auto* r = std::get_if<ByteRange>(&range)) {
        first = r->first;
        // Both ends count: 100 to 199 is 199 - 100 + 1 = 100 bytes.
        count = r->last - r->first + 1;
        status = http::status::partial_content;
        content_range = fmt::format("bytes {}-{}/{}", r->first, r->last, size);
    }

    http::response<http::buffer_body> res{status, req.version()};
    res.set(http::field::content_type, file_content_type(file_path));
    common_headers(res);
    // Replaces the no-store that common_headers() has just set, so it must come after that call: a
    // browser may keep the file but has to check it again before reuse.
    res.set(http::field::cache_control, "no-cache");
    // Nothing from a scope may run as a document, even when opened directly.
    res.set("Content-Security-Policy", "sandbox");
    res.set(http::field::accept_ranges, "bytes");
    if (!content_range.empty()) res.set(http::field::content_range, content_range);
    res.keep_alive(req.keep_alive());
    res.content_length(count);
    http::response_serializer<http::buffer_body> sr{res};
    boost::system::error_code ec;
    // The header goes out on its own and the body follows in pieces through the same serializer,
    // so HEAD and an empty file can stop after this step.
    co_await http::async_write_header(stream, sr, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return false;
    if (req.method() == http::verb::head || count == 0) co_return res.keep_alive();

    file.seekg(static_cast<std::streamoff>(first));
    std::vector<char> chunk(kFileChunk);
    std::uint64_t left = count;
    while (left > 0) {
        // At most 64 KiB is held whatever the file's size: 150000 bytes go out as 65536, 65536 and
        // 18928.
        auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
        file.read(chunk.data(), want);
        std::streamsize got = file.gcount();
        if (got <= 0) co_return false;  // the file shrank: the answer cannot be completed
        left -= static_cast<std::uint64_t>(got);
        res.body().data = chunk.data();
        res.body().size = static_cast<std::size_t>(got);
        res.body().more = left > 0;
        co_await http::async_write(stream, sr, asio::redirect_error(use_awaitable, ec));
        // need_buffer says that this piece is used up and the next one is wanted, which is the
        // normal end of a round.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) co_return false;
    }
    co_return res.keep_alive();
}

// ---------------------------------------------------------------------------------------

PageHost::PageHost(PageHostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

PageHost::~PageHost() {
    // Must finish before impl_ goes, since the server thread and posted work use it; when nothing
    // is running, stop() returns at once.
    stop();
}

Result<void> PageHost::start() {
    return impl_->start();
}

void PageHost::stop() {
    impl_->stop();
}

std::uint16_t PageHost::port() const {
    return impl_->port;
}
std::uint16_t PageHost::files_port() const {
    return impl_->files_port;
}
const std::string& PageHost::token() const {
    return impl_->token;
}
std::string PageHost::origin() const {
    return impl_->origin();
}
std::string PageHost::files_origin() const {
    return impl_->files_origin();
}

std::string PageHost::page_url(std::string_view page) const {
    // The start page is addressed by the bare root: "index.html" gives "/?token=" followed by the
    // token, and "about.html" gives "/about.html?token=". start() sets the port and the token, so
    // it must come first.
    std::string path = page == "index.html" ? "" : std::string(page);
    return fmt::format("{}/{}?token={}", origin(), path, impl_->token);
}

void PageHost::print_settings_url(std::ostream& out) const {
    out << settings_url() << '\n';
    out.flush();
}

void PageHost::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(impl_->handler->mutex);
    // Commands already queued on the main thread use the new handler too, since they look it up
    // when they run.
    impl_->handler->handler = std::move(handler);
}

void PageHost::register_window(std::string label, std::string page) {
    std::lock_guard lock(impl_->mutex);
    // Registering a page again gives it the new label. A label may have several pages, and
    // unregister_window() removes them together.
    impl_->window_of_page["/" + page] = std::move(label);
}

void PageHost::unregister_window(std::string_view label) {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->window_of_page, [&](const auto& kv) { return kv.second == label; });
}

bool PageHost::page_connected(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connected.find(label) != impl_->connected.end();
}

void PageHost::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
    // The payload is turned into text on the calling thread, so the caller may change it once this
    // returns. Before start() and after stop() the gate drops the event. The bare impl pointer
    // holds because stop() joins the server thread before Impl is destroyed.
    impl_->gate->post([impl = impl_.get(), event = std::string(event), text = dump(payload)] {
        impl->deliver(std::nullopt, event, text);
    });
}

void PageHost::emit_to(std::string_view window, std::string_view event,
                       const nlohmann::ordered_json& payload) {
    // Reaches the open streams of that label which listen for the event; with none, the event is
    // lost, not kept for later.
    impl_->gate->post([impl = impl_.get(), window = std::string(window), event = std::string(event),
                       text = dump(payload)] { impl->deliver(window, event, text); });
}

std::optional<Duration> PageHost::first_page_served_after() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->first_page;
}

}  // namespace tessel_platform::webshell
