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

}  // namespace

Refusal check_request(const RequestFacts& facts, std::string_view expected_host,
                      std::string_view page_origin) {
    // Two answers to one question could be read differently by different layers.
    if (facts.repeated) return Refusal::RepeatedHeader;
    if (!facts.host || *facts.host != expected_host) return Refusal::WrongHost;
    if (facts.method == "OPTIONS") return Refusal::Preflight;
    if (facts.origin && *facts.origin != page_origin) return Refusal::ForeignOrigin;
    return Refusal::None;
}

Refusal admit_page_request(const RequestFacts& facts, std::string_view expected_host,
                           std::string_view page_origin, std::string_view token) {
    Refusal why = check_request(facts, expected_host, page_origin);
    if (why != Refusal::None) return why;
    std::string_view path = split_target(facts.target).path;
    if (path != "/events" && !is_call(path)) return Refusal::None;
    return check_shown_token(facts, token);
}

Refusal check_shown_token(const RequestFacts& facts, std::string_view token) {
    Target t = split_target(facts.target);
    std::optional<std::string> from_query;
    if (t.path == "/events" && !facts.token) from_query = query_value(t.query, "token");
    return check_token(from_query ? std::optional<std::string_view>(*from_query) : facts.token,
                       token);
}

bool takes_body(const RequestFacts& facts) {
    return facts.method == "POST" && is_call(split_target(facts.target).path);
}

bool is_malformed(Refusal refusal) {
    return refusal == Refusal::RepeatedHeader;
}

Refusal check_token(std::optional<std::string_view> given, std::string_view token) {
    if (!given || given->empty()) return Refusal::MissingToken;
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
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error("no randomness for the page host's token");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace tessel_platform::webshell
