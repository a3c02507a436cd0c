#include "secure_rescue/password_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "platform/ascii_space.h"
#include "platform/utf8.h"
#include "system/keyboards_query.h"

namespace tessel_lib::secure_rescue {

namespace {

constexpr std::string_view kPortFlag = "--remote-debugging-port=";

// Browsers whose process name is not what people call them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kDisplayNames{{
    {"Google Chrome", "Chrome"},
    {"Microsoft Edge", "Edge"},
}};

using tessel_platform::trim_ascii_space;

std::optional<std::int32_t> parse_pid(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t pid = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return pid;
}

std::optional<std::uint16_t> debugging_port(std::string_view command_line) {
    auto at = command_line.find(kPortFlag);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = command_line.substr(at + kPortFlag.size());
    auto digits = rest.substr(0, std::min(rest.size(), rest.find_first_not_of("0123456789")));
    unsigned port = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace

std::vector<DebugEndpoint> debug_endpoints(std::string_view ps_output,
                                           std::optional<std::int32_t> front_pid) {
    std::vector<DebugEndpoint> endpoints;
    while (!ps_output.empty()) {
        auto end = ps_output.find('\n');
        std::string_view line = ps_output.substr(0, end);
        ps_output = end == std::string_view::npos ? std::string_view{} : ps_output.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_ascii_space(line);
        auto blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        auto pid = parse_pid(line.substr(0, blank));
        if (!pid) continue;
        std::string_view command_line = line.substr(blank + 1);
        if (command_line.find(" --type=") != std::string_view::npos) continue;
        auto port = debugging_port(command_line);
        if (!port) continue;
        if (front_pid && *pid == *front_pid) continue;
        if (std::any_of(endpoints.begin(), endpoints.end(),
                        [&](const DebugEndpoint& e) { return e.port == *port; }))
            continue;
        endpoints.push_back({*pid, *port});
    }
    return endpoints;
}

std::string browser_display_name(const system::ProcessLabel& label) {
    std::string_view where = label.path.empty() ? label.name : label.path;
    std::optional<std::string_view> folder;
    constexpr std::string_view support = "/Application Support/";
    if (auto at = where.find(support); at != std::string_view::npos) {
        std::string_view rest = where.substr(at + support.size());
        folder = rest.substr(0, rest.find('/'));
    }
    std::string name = label.name;
    if ((name == "Chromium" || name == "Google Chrome for Testing") && folder && !folder->empty())
        name = std::string(*folder);
    for (const auto& [process_name, display_name] : kDisplayNames)
        if (name == process_name) return std::string(display_name);
    return name;
}

DevtoolsRescue::DevtoolsRescue(tessel_platform::ProcessRunner& runner,
                               system::ApplicationOfPid applications, DevtoolsClient client,
                               tessel_platform::Duration probe_budget)
    : runner_(runner),
      applications_(std::move(applications)),
      client_(std::move(client)),
      probe_budget_(probe_budget) {}

std::optional<PasswordPage> DevtoolsRescue::find_password_page(
    std::optional<std::int32_t> front_pid) {
    auto deadline = client_.clock().now() + probe_budget_;
    auto ps = runner_.run(
        {.path = "/bin/ps", .args = {"-axo", "pid=,args="}, .input = {}, .time_limit = {}});
    if (!ps) return std::nullopt;
    for (const auto& endpoint : debug_endpoints(tessel_platform::lossy_utf8(ps->out), front_pid)) {
        if (client_.clock().now() >= deadline) break;
        if (auto page = probe_endpoint(endpoint, deadline)) return page;
    }
    return std::nullopt;
}

std::optional<PasswordPage> DevtoolsRescue::probe_endpoint(const DebugEndpoint& endpoint,
                                                           tessel_platform::Instant deadline) {
    auto pages = client_.page_list(endpoint.port, deadline);
    if (!pages) return std::nullopt;
    for (const auto& page : *pages) {
        if (!page.is_object()) continue;
        auto type = page.find("type");
        auto url = page.find("webSocketDebuggerUrl");
        if (type == page.end() || *type != "page") continue;
        if (url == page.end() || !url->is_string()) continue;
        if (client_.clock().now() >= deadline) return std::nullopt;
        // The page's address comes from whatever answered on the port: only the endpoint
        // itself is talked to.
        auto title = client_.evaluate(url->get<std::string>(), PASSWORD_PROBE_SCRIPT, endpoint.port,
                                      deadline);
        if (title && !title->empty()) {
            auto label = system::process_name_of_pid(endpoint.pid, applications_, runner_);
            return PasswordPage{browser_display_name(label), *title, url->get<std::string>()};
        }
    }
    return std::nullopt;
}

std::optional<std::string> DevtoolsRescue::blur(const PasswordPage& page) {
    auto url = parse_debugger_url(page.ws_url);
    if (!url) return std::nullopt;
    return client_.evaluate(page.ws_url, PASSWORD_BLUR_SCRIPT, url->port, std::nullopt);
}

}  // namespace tessel_lib::secure_rescue
