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

// What one of the host's two listeners expects of the requests it takes.
struct Listener {
    std::string_view host;         // "127.0.0.1:<port>" it listens on
    std::string_view page_origin;  // the only Origin taken, on either listener
    // The per-start token that opens the program's interfaces (/ipc/, /shell/, /events). The
    // file origin has none of them, and so no token.
    std::optional<std::string_view> token;
};

// What the host does with a request, decided once from its header alone.
struct Admission {
    Refusal refusal = Refusal::None;
    // It showed the token: in its header or, for the event stream, as the query value `token`
    // when the header is absent. Its connection is then the pages' own.
    bool shows_token = false;
    // A body may be read: only the program's calls (POST to /ipc/ or /shell/) that showed the
    // token take one. Any other request is answered as if it had none.
    bool takes_body = false;

    bool admitted() const { return refusal == Refusal::None; }
    // The status a refusal is answered with: 400 for a malformed request, 403 otherwise.
    unsigned status() const;
};

Admission admit_request(const RequestFacts& facts, const Listener& listener);

// Compares without stopping at the first difference, so timing tells nothing about the token.
Refusal check_token(std::optional<std::string_view> given, std::string_view token);

std::string_view refusal_text(Refusal refusal);

// 32 random bytes from the kernel, as 64 hex digits.
Result<std::string> random_token();

}  // namespace tessel_platform::webshell
