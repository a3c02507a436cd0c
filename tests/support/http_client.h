// The tests' one blocking HTTP client (Beast), with a receive time-out so that a broken or
// starved server fails a test instead of hanging it.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace tessel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Talks HTTP/1.1 to a server on the loopback address in two ways: send() makes one request on its
// own connection and returns the whole answer, while EventStreamClient keeps a connection open and
// hands out frames as they come. Both build on connect() and make(), so they share the default
// Host header and the first time-out of 5 s. Failed reads come back as values, a status of -1 or
// an empty optional, whereas a failed connect or write throws.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    bool has(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    // Does not throw on a malformed body: the result is then a discarded value, for which
    // is_discarded() is true.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct Request {
    std::string method = "GET";
    std::string target = "/";
    std::map<std::string, std::string> headers;  // "Host" is set from the port unless given
    std::string body;
};

inline void set_timeout(tcp::socket& s, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline tcp::socket connect(asio::io_context& io, std::uint16_t port) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_timeout(s, 5);
    return s;
}

inline http::request<http::string_body> make(const Request& r, std::uint16_t port) {
    http::request<http::string_body> req{http::string_to_verb(r.method), r.target, 11};
    // The lookup is case-sensitive, so a caller's own host must be spelled "Host" to suppress the
    // default.
    if (!r.headers.count("Host")) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [k, v] : r.headers)
        req.set(k, v);
    req.body() = r.body;
    // Derives Content-Length from the body, so it has to follow the assignment of the body.
    req.prepare_payload();
    return req;
}

inline Reply send(std::uint16_t port, const Request& r) {
    asio::io_context io;
    tcp::socket s = connect(io, port);
    http::write(s, make(r, port));
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // Beast's default limit for a response body is far smaller and would turn a large answer into
    // a read error.
    parser.body_limit(256 * 1024 * 1024);
    // An answer to HEAD may announce a Content-Length with no body behind it; without the skip the
    // parser would wait for those bytes.
    if (r.method == "HEAD") parser.skip(true);
    beast::error_code ec;
    http::read(s, buf, parser, ec);
    Reply out;
    if (ec && ec != http::error::end_of_stream) {
        out.status = -1;
        out.body = ec.message();
        return out;
    }
    auto& res = parser.get();
    out.status = res.result_int();
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A header that occurs twice keeps its last value only.
        out.headers[name] = std::string(f.value());
    }
    out.body = res.body();
    return out;
}

// An open event stream; frames() reads until `count` frames arrived or the time-out hit.
class EventStreamClient {
  public:
    EventStreamClient(std::uint16_t port, const std::string& target,
                      std::map<std::string, std::string> headers = {})
        : socket_(connect(io_, port)) {
        Request r;
        r.target = target;
        r.headers = std::move(headers);
        http::write(socket_, make(r, port));
        parser_.body_limit(boost::none);  // a stream lasts as long as the page
        parser_.on_chunk_body(on_body_);
        beast::error_code ec;
        // Reads the header alone, since the body of a stream may never end. Body bytes that arrive
        // with it stay in buf_ for next().
        http::read_header(socket_, buf_, parser_, ec);
        status_ = ec ? -1 : parser_.get().result_int();
    }

    int status() const { return status_; }
    std::string content_type() const {
        return std::string(parser_.get()[http::field::content_type]);
    }

    // The next data frame as JSON, or nullopt after the time-out.
    std::optional<nlohmann::json> next(int timeout_seconds = 5) {
        set_timeout(socket_, timeout_seconds);
        // Looks for a complete frame before it reads, because one read may bring several frames or
        // half of one. With ": hi\n\ndata: 1\n\n" pending, the first round drops ": hi" as it has
        // no data prefix, and the second returns 1.
        for (;;) {
            auto end = pending_.find("\n\n");
            if (end != std::string::npos) {
                std::string frame = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                const std::string prefix = "data: ";
                if (frame.rfind(prefix, 0) != 0) continue;
                return nlohmann::json::parse(frame.substr(prefix.size()), nullptr, false);
            }
            beast::error_code ec;
            http::read_some(socket_, buf_, parser_, ec);
            // The end of the stream and a failed read give nullopt too, so it does not prove that
            // time ran out.
            if (ec) return std::nullopt;
        }
    }

    void close() {
        // Errors are dropped, so closing after the server has already gone does not throw.
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

  private:
    // Declared before socket_, which is built from it and must be destroyed first.
    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buf_;
    std::string pending_;
    // The parser keeps a reference to this, so it lives beside it.
    std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> on_body_ =
        [this](std::uint64_t, beast::string_view body, beast::error_code&) {
            pending_.append(body.data(), body.size());
            // Tells the parser that the whole piece was consumed, so it does not offer the bytes
            // again.
            return body.size();
        };
    // The chunk callback takes the body bytes in place of a body reader, so empty_body is enough
    // for a chunked stream.
    http::response_parser<http::empty_body> parser_;
    int status_ = 0;
};

}  // namespace tessel_test
