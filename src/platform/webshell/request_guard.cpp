/*
 * Decides from the facts of a request header whether the request is admitted, whether it showed
 * the token and whether its body is to be read. admit_request runs the host and origin checks
 * first and stops at a refusal, or when the listener has no token. Otherwise it compares the
 * token, but only calls and the event stream are refused over it. The remaining functions make the
 * token and turn a refusal into a status and text.
 */
#include "platform/webshell/request_guard.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/webshell/url.h"

namespace tessel_platform::webshell {

namespace {

// The program's calls: its commands and the shell operations.
bool is_call(std::string_view path) {
    return path.starts_with("/ipc/") || path.starts_with("/shell/");
}

// The first failing check names the refusal. A missing Host is refused, while a missing Origin
// passes.
Refusal check_header(const RequestFacts& facts, const Listener& listener) {
    // Two answers to one question could be read differently by different layers.
    if (facts.repeated) return Refusal::RepeatedHeader;
    if (!facts.host || *facts.host != listener.host) return Refusal::WrongHost;
    // Refused even when the Origin is the page's own.
    if (facts.method == "OPTIONS") return Refusal::Preflight;
    if (facts.origin && *facts.origin != listener.page_origin) return Refusal::ForeignOrigin;
    return Refusal::None;
}

// A browser cannot put a header on an event stream it opens, so that one may carry the token
// in its query; the header decides when both are there.
Refusal check_shown_token(const RequestFacts& facts, const Target& target, std::string_view token) {
    // Owns the decoded value while check_token looks at it through a view. It stays empty when a
    // token header exists, so a wrong header is not rescued by a good query.
    std::optional<std::string> from_query;
    if (target.path == "/events" && !facts.token) from_query = query_value(target.query, "token");
    return check_token(from_query ? std::optional<std::string_view>(*from_query) : facts.token,
                       token);
}

}  // namespace

Admission admit_request(const RequestFacts& facts, const Listener& listener) {
    Admission admission{check_header(facts, listener)};
    if (!admission.admitted() || !listener.token) return admission;
    Target target = split_target(facts.target);
    bool call = is_call(target.path);
    Refusal token = check_shown_token(facts, target, *listener.token);
    // Recorded for page requests too: GET /index.html without a token stays admitted, with
    // shows_token false.
    admission.shows_token = token == Refusal::None;
    // Documents and scripts hold nothing secret: only the interfaces need the token.
    if (call || target.path == "/events") admission.refusal = token;
    admission.takes_body = admission.shows_token && call && facts.method == "POST";
    return admission;
}

// Meant for refusals only, since None would give 403 as well.
unsigned Admission::status() const {
    return refusal == Refusal::RepeatedHeader ? 400 : 403;
}

Refusal check_token(std::optional<std::string_view> given, std::string_view token) {
    if (!given || given->empty()) return Refusal::MissingToken;
    // A length mismatch is kept in diff instead of returning early, and the loop always covers the
    // whole expected token, so the time taken does not tell where the first difference is. Given
    // "abcd" for "abc", each compared byte matches, but diff started at 1 and the token is wrong.
    unsigned diff = given->size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        unsigned char a = i < given->size() ? static_cast<unsigned char>((*given)[i]) : 0;
        diff |= a ^ static_cast<unsigned char>(token[i]);
    }
    return diff == 0 ? Refusal::None : Refusal::WrongToken;
}

std::string_view refusal_text(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "";
        case Refusal::RepeatedHeader:
            return "refused: Host, Origin or X-Tessel-Token given more than once";
        case Refusal::WrongHost:
            return "refused: unknown host";
        case Refusal::Preflight:
            return "refused: cross-origin requests are not allowed";
        case Refusal::ForeignOrigin:
            return "refused: foreign origin";
        case Refusal::MissingToken:
            return "refused: missing token";
        case Refusal::WrongToken:
            return "refused: wrong token";
    }
    return "refused";
}

Result<std::string> random_token() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what it already has.
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error("no randomness for the page host's token");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first: byte 0xAF gives "af", and 32 bytes make 64 characters.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace tessel_platform::webshell
