// The browser's remote-debugging endpoint on the local host: the HTTP list of its pages and
// one WebSocket evaluation per call. Only loopback is ever contacted, every step has a
// time-out, and answers are capped in size, since whatever listens on a port that some
// process names on its command line is not trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"

namespace tessel_lib::secure_rescue {

// Moves nothing; returns the page's title (or host) while a password field has the focus.
inline constexpr std::string_view PASSWORD_PROBE_SCRIPT =
    "(()=>{const a=document.activeElement;return a&&a.tagName==='INPUT'&&a.type==='password'?"
    "(document.title||location.host||'网页'):''})()";
// Moves the focus out of a focused password field; returns the page's title (or host) then.
inline constexpr std::string_view PASSWORD_BLUR_SCRIPT =
    "(()=>{const a=document.activeElement;if(a&&a.tagName==='INPUT'&&a.type==='password'){"
    "a.blur();return document.title||location.host||'网页'}return ''})()";

struct DevtoolsLimits {
    tessel_platform::Duration connect = std::chrono::milliseconds(400);
    tessel_platform::Duration http_read = std::chrono::milliseconds(200);
    tessel_platform::Duration http_total = std::chrono::seconds(2);
    tessel_platform::Duration ws_io = std::chrono::milliseconds(800);
    tessel_platform::Duration reply = std::chrono::milliseconds(1500);
    std::size_t read_chunk = 16 * 1024;
    // A page list beyond this is cut off and dropped; a real browser's list of a few hundred
    // tabs stays far below it.
    std::size_t max_list_bytes = 4 * 1024 * 1024;
    // The reply to one evaluation; the scripts return a title.
    std::size_t max_message_bytes = 1024 * 1024;
};

// A page's debugger address: "ws://" and an IP socket address, then the path.
struct DebuggerUrl {
    std::string host;  // the address as written, IPv6 without brackets
    std::uint16_t port = 0;
    std::string authority;  // host and port as written in the URL
    std::string target;     // the path, "/" when the URL has none
    bool loopback = false;
};

std::optional<DebuggerUrl> parse_debugger_url(std::string_view url);

// The exact request for the page list.
std::string page_list_request(std::uint16_t port);
// Whether `response` holds the header end, a Content-Length and at least that many body bytes.
bool response_complete(std::string_view response);
// The page list (a JSON array) in the body of a whole HTTP answer; none for anything else.
std::optional<nlohmann::json> read_page_list(std::string_view response);
// The compact Runtime.evaluate message (id 1) for `script`.
std::string evaluate_message(std::string_view script);
// The text value of the reply with id 1; none for any other message or value.
std::optional<std::string> evaluate_reply_value(const nlohmann::json& reply);

class DevtoolsClient {
  public:
    explicit DevtoolsClient(std::shared_ptr<tessel_platform::Clock> clock,
                            DevtoolsLimits limits = {});

    // The endpoint's list of pages (a JSON array) from 127.0.0.1:`port`; none on any failure.
    // Nothing runs past `deadline`.
    std::optional<nlohmann::json> page_list(std::uint16_t port,
                                            std::optional<tessel_platform::Instant> deadline) const;

    // Runs `script` in the page behind `ws_url` and returns its text result (cdp_evaluate).
    // Only a loopback address is contacted, and only on `required_port` when that is given.
    std::optional<std::string> evaluate(std::string_view ws_url, std::string_view script,
                                        std::optional<std::uint16_t> required_port,
                                        std::optional<tessel_platform::Instant> deadline) const;

    const DevtoolsLimits& limits() const { return limits_; }
    tessel_platform::Clock& clock() const { return *clock_; }

  private:
    std::shared_ptr<tessel_platform::Clock> clock_;
    DevtoolsLimits limits_;
};

}  // namespace tessel_lib::secure_rescue
