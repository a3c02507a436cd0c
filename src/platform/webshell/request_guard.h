// Who may talk to the page host. A request passes when its Host is the loopback address and
// port it was sent to, it is no cross-origin preflight, its Origin (when present) is the
// page origin, and, for the program's interfaces, it carries the per-start token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessel_platform::webshell {

enum class Refusal {
    None,
    RepeatedHeader,
    WrongHost,
    Preflight,
    ForeignOrigin,
    MissingToken,
    WrongToken
};

// What the checks read of a request's header; nothing of its body.
struct RequestFacts {
    std::string_view method;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    std::string_view target;                // as sent, query included
    std::optional<std::string_view> token;  // the X-Tessel-Token header
    bool repeated = false;                  // Host, Origin or the token header given more than once
};

// `expected_host` is "127.0.0.1:<port>" of the listener; `page_origin` the page origin.
Refusal check_request(const RequestFacts& facts, std::string_view expected_host,
                      std::string_view page_origin);

// The whole admission of a page-origin request, from its header alone: the checks above and,
// for the program's interfaces (/ipc/, /shell/, /events), the token; the event stream may
// carry it as the query value `token` instead.
Refusal admit_page_request(const RequestFacts& facts, std::string_view expected_host,
                           std::string_view page_origin, std::string_view token);

// Whether the request shows the per-start token: in its header or, for the event stream, as
// the query value `token` when the header is absent.
Refusal check_shown_token(const RequestFacts& facts, std::string_view token);

// Whether a body may follow the header: only the program's calls (POST to /ipc/ or /shell/,
// which are admitted with the token alone) take one.
bool takes_body(const RequestFacts& facts);

// Whether a refusal is a malformed request (400) rather than a forbidden one (403).
bool is_malformed(Refusal refusal);

// Compares without stopping at the first difference, so timing tells nothing about the token.
Refusal check_token(std::optional<std::string_view> given, std::string_view token);

std::string_view refusal_text(Refusal refusal);

// 32 random bytes from the kernel, as 64 hex digits.
Result<std::string> random_token();

}  // namespace tessel_platform::webshell
