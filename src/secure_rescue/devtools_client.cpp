#include "secure_rescue/devtools_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/ascii_space.h"
#include "platform/utf8.h"

namespace tessel_lib::secure_rescue {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using tessel_platform::Duration;
using tessel_platform::Instant;

namespace {

struct OpResult {
    beast::error_code ec;
    std::size_t bytes = 0;
};

// Runs one asynchronous operation to its end; the stream's expiry bounds it.
template <typename Initiate>
OpResult run_op(asio::io_context& io, Initiate&& initiate) {
    OpResult result{asio::error::operation_aborted, 0};
    initiate([&](beast::error_code ec, auto... rest) {
        result.ec = ec;
        if constexpr (sizeof...(rest) == 1 && (std::is_same_v<decltype(rest), std::size_t> && ...))
            result.bytes = (rest, ...);
    });
    io.restart();
    io.run();
    return result;
}

// How long the next step may take: its own limit, cut to what is left before `deadline`.
std::optional<Duration> step_time(const tessel_platform::Clock& clock, Duration limit,
                                  std::optional<Instant> deadline) {
    if (!deadline) return limit;
    Duration left = *deadline - clock.now();
    if (left <= Duration::zero()) return std::nullopt;
    return std::min(limit, left);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

using tessel_platform::trim_ascii_space;

std::optional<std::uint64_t> content_length(std::string_view header) {
    std::string lower = ascii_lower(header);
    std::string_view rest = lower;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.starts_with("content-length:")) continue;
        std::string_view value = trim_ascii_space(line.substr(15));
        if (value.starts_with('+')) value.remove_prefix(1);
        std::uint64_t length = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && ptr == value.data() + value.size() && !value.empty())
            return length;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool is_loopback(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().is_loopback();
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
    return v6.is_loopback();
}

}  // namespace

std::optional<DebuggerUrl> parse_debugger_url(std::string_view url) {
    constexpr std::string_view scheme = "ws://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    DebuggerUrl out;
    out.authority = std::string(authority);
    out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));

    std::string_view host, port;
    if (authority.starts_with('[')) {
        auto close = authority.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        port = authority.substr(close + 2);
        beast::error_code ec;
        auto address = asio::ip::make_address_v6(std::string(host), ec);
        if (ec || address.scope_id() != 0) return std::nullopt;
        out.loopback = is_loopback(address);
    } else {
        auto colon = authority.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        beast::error_code ec;
        auto address = asio::ip::make_address_v4(std::string(host), ec);
        if (ec) return std::nullopt;
        out.loopback = address.is_loopback();
    }
    auto number = parse_port(port);
    if (!number) return std::nullopt;
    out.host = std::string(host);
    out.port = *number;
    return out;
}

std::string page_list_request(std::uint16_t port) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                       "/json/list", port);
}

bool response_complete(std::string_view response) {
    auto header_end = response.find("\r\n\r\n");
    if (header_end == std::string_view::npos) return false;
    auto length = content_length(response.substr(0, header_end));
    return length && response.size() - (header_end + 4) >= *length;
}

std::optional<nlohmann::json> read_page_list(std::string_view response) {
    auto header_end = response.find("\r\n\r\n");
    if (header_end == std::string_view::npos) return std::nullopt;
    std::string body = tessel_platform::lossy_utf8(response.substr(header_end + 4));
    auto list = nlohmann::json::parse(body, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    return list;
}

std::string evaluate_message(std::string_view script) {
    nlohmann::ordered_json message = {
        {"id", 1},
        {"method", "Runtime.evaluate"},
        {"params", {{"expression", std::string(script)}, {"returnByValue", true}}}};
    return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> evaluate_reply_value(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto id = reply.find("id");
    if (id == reply.end() || !id->is_number_integer() || *id != 1) return std::nullopt;
    const nlohmann::json* node = &reply;
    for (const char* key : {"result", "result", "value"}) {
        if (!node->is_object()) return std::nullopt;
        auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    if (!node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

DevtoolsClient::DevtoolsClient(std::shared_ptr<tessel_platform::Clock> clock, DevtoolsLimits limits)
    : clock_(std::move(clock)), limits_(limits) {}

std::optional<nlohmann::json> DevtoolsClient::page_list(std::uint16_t port,
                                                        std::optional<Instant> deadline) const {
    asio::io_context io;
    beast::tcp_stream stream(io);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);

    auto limit = step_time(*clock_, limits_.connect, deadline);
    if (!limit) return std::nullopt;
    stream.expires_after(*limit);
    if (run_op(io, [&](auto handler) { stream.async_connect(endpoint, handler); }).ec)
        return std::nullopt;

    std::string request = page_list_request(port);
    limit = step_time(*clock_, limits_.http_read, deadline);
    if (!limit) return std::nullopt;
    stream.expires_after(*limit);
    if (run_op(io, [&](auto handler) {
            asio::async_write(stream, asio::buffer(request), handler);
        }).ec)
        return std::nullopt;

    std::string response;
    std::vector<char> chunk(limits_.read_chunk);
    Instant first_read = clock_->now();
    for (;;) {
        if (clock_->now() - first_read > limits_.http_total) break;
        limit = step_time(*clock_, limits_.http_read, deadline);
        if (!limit) break;
        stream.expires_after(*limit);
        auto read =
            run_op(io, [&](auto handler) { stream.async_read_some(asio::buffer(chunk), handler); });
        if (read.ec || read.bytes == 0) break;
        response.append(chunk.data(), read.bytes);
        // An answer that never ends is cut off rather than held in memory.
        if (response.size() > limits_.max_list_bytes) return std::nullopt;
        if (response_complete(response)) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();

    return read_page_list(response);
}

std::optional<std::string> DevtoolsClient::evaluate(std::string_view ws_url,
                                                    std::string_view script,
                                                    std::optional<std::uint16_t> required_port,
                                                    std::optional<Instant> deadline) const {
    auto url = parse_debugger_url(ws_url);
    if (!url || !url->loopback) return std::nullopt;
    if (required_port && url->port != *required_port) return std::nullopt;

    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws(io);
    auto& lowest = beast::get_lowest_layer(ws);
    tcp::endpoint endpoint(asio::ip::make_address(url->host), url->port);

    auto limit = step_time(*clock_, limits_.connect, deadline);
    if (!limit) return std::nullopt;
    lowest.expires_after(*limit);
    if (run_op(io, [&](auto handler) { lowest.async_connect(endpoint, handler); }).ec)
        return std::nullopt;

    ws.read_message_max(limits_.max_message_bytes);
    limit = step_time(*clock_, limits_.ws_io, deadline);
    if (!limit) return std::nullopt;
    lowest.expires_after(*limit);
    if (run_op(io, [&](auto handler) {
            ws.async_handshake(url->authority, url->target, handler);
        }).ec)
        return std::nullopt;

    std::string message = evaluate_message(script);
    ws.text(true);
    limit = step_time(*clock_, limits_.ws_io, deadline);
    if (!limit) return std::nullopt;
    lowest.expires_after(*limit);
    if (run_op(io, [&](auto handler) { ws.async_write(asio::buffer(message), handler); }).ec)
        return std::nullopt;

    Instant sent = clock_->now();
    Instant reply_deadline = sent + limits_.reply;
    if (deadline) reply_deadline = std::min(reply_deadline, *deadline);
    std::optional<std::string> result;
    for (;;) {
        if (clock_->now() - sent > limits_.reply) break;
        limit = step_time(*clock_, limits_.ws_io, reply_deadline);
        if (!limit) break;
        lowest.expires_after(*limit);
        beast::flat_buffer buffer;
        if (run_op(io, [&](auto handler) { ws.async_read(buffer, handler); }).ec) break;
        if (!ws.got_text()) continue;
        auto reply = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        if (reply.is_discarded()) break;
        auto id = reply.is_object() ? reply.find("id") : reply.end();
        if (!reply.is_object() || id == reply.end() || !id->is_number_integer() || *id != 1)
            continue;
        result = evaluate_reply_value(reply);
        break;
    }

    if (ws.is_open()) {
        if (auto close_limit = step_time(*clock_, limits_.ws_io, deadline)) {
            lowest.expires_after(*close_limit);
            run_op(io,
                   [&](auto handler) { ws.async_close(websocket::close_code::normal, handler); });
        }
    }
    beast::error_code ignored;
    lowest.socket().close(ignored);
    return result;
}

}  // namespace tessel_lib::secure_rescue
