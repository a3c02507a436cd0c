/*
 * Remembers, per key slot, the rules a press resolved to and the text of its match line. resolve
 * fills a slot on a miss and match_line adds the text later, so a line can be reused only after
 * resolve has run for that key.
 */
#include "engine/key_memo.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/events.h"

namespace tessel_lib::engine {

namespace {

void format_match_line(TextBuffer& line, std::uint16_t code, const ResolvedKey& resolved) {
    fmt::format_to(std::back_inserter(line), "[改键] 匹配到键 {:#x}：", code);
    append_press_actions(line, resolved);
}

// Compares the action pointers alone; the caller's copy may have had source set since, which does
// not count as a difference.
bool same_actions(const ResolvedKey& a, const ResolvedKey& b) {
    return a.once == b.once && a.hold == b.hold && a.double_ == b.double_;
}

}  // namespace

const std::optional<ResolvedKey>& KeyMemo::resolve(const CompiledConfig& settings,
                                                   std::string_view front, std::uint16_t code,
                                                   std::uint64_t flags) {
    std::uint64_t modifiers = flags & tessel_platform::event_flag::kModifierMask;
    // Codes 32 apart, such as 12 and 44, share a slot and evict each other, hence the code check.
    Entry& entry = entry_of(code);
    if (entry.valid && entry.code == code && entry.modifiers == modifiers) return entry.resolved;
    entry.valid = true;
    entry.code = code;
    entry.modifiers = modifiers;
    entry.resolved = resolve_key_rules(settings, front, code, flags);
    // Drops the text of the previous rules, which match_line could otherwise return for the new
    // ones.
    entry.line_size = 0;
    return entry.resolved;
}

std::string_view KeyMemo::match_line(std::uint16_t code, const ResolvedKey& resolved) {
    Entry& entry = entry_of(code);
    bool mine = entry.valid && entry.code == code && entry.resolved &&
                same_actions(*entry.resolved, resolved);
    if (mine && entry.line_size != 0) return {entry.line.data(), entry.line_size};
    long_line_.clear();
    format_match_line(long_line_, code, resolved);
    if (mine && long_line_.size() <= kLineBytes) {
        std::memcpy(entry.line.data(), long_line_.data(), long_line_.size());
        entry.line_size = long_line_.size();
    }
    return {long_line_.data(), long_line_.size()};
}

void KeyMemo::clear() {
    for (Entry& entry : entries_)
        entry.valid = false;
}

}  // namespace tessel_lib::engine
