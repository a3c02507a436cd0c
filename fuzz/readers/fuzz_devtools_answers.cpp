// What a browser's debugging endpoint may answer (or whatever else listens on its port): the
// HTTP page list, the page addresses in it, the evaluation reply, and the process list that
// names the ports. None may crash, and an address taken for loopback must be one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "secure_rescue/devtools_client.h"
#include "secure_rescue/password_page.h"

namespace sr = tessel_lib::secure_rescue;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void read_address(std::string_view text) {
    auto url = sr::parse_debugger_url(text);
    if (!url) return;
    check(!url->target.empty() && url->target.front() == '/');
    check(text.find(url->authority) != std::string_view::npos);
    if (url->loopback)
        check(url->host.starts_with("127.") || url->host.find(':') != url->host.npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)sr::response_complete(input);
    if (auto list = sr::read_page_list(input)) {
        check(list->is_array());
        for (const auto& page : *list) {
            if (!page.is_object()) continue;
            auto url = page.find("webSocketDebuggerUrl");
            if (url != page.end() && url->is_string()) read_address(url->get<std::string>());
        }
    }
    read_address(input);
    auto reply = nlohmann::json::parse(input, nullptr, false);
    if (!reply.is_discarded()) (void)sr::evaluate_reply_value(reply);
    (void)sr::debug_endpoints(input, std::nullopt);
    return 0;
}
