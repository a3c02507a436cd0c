// Who may talk to the page host. A request passes when its Host is the loopback address and
// port it was sent to, it is no cross-origin preflight, its Origin (when present) is the
// page origin, and, for the program's interfaces, it carries the per-start token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessel_platform::webshell {

enum class Refusal { None, WrongHost, Preflight, ForeignOrigin, MissingToken, WrongToken };

struct RequestFacts {
    std::string_view method;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
};

// `expected_host` is "127.0.0.1:<port>" of the listener; `page_origin` the page origin.
Refusal check_request(const RequestFacts& facts, std::string_view expected_host,
                      std::string_view page_origin);

// Compares without stopping at the first difference, so timing tells nothing about the token.
Refusal check_token(std::optional<std::string_view> given, std::string_view token);

std::string_view refusal_text(Refusal refusal);

// 32 random bytes from the kernel, as 64 hex digits.
Result<std::string> random_token();

}  // namespace tessel_platform::webshell
