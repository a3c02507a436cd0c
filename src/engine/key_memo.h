// The rules each key resolved to at its last press and the match line written for them, so that
// the next press of the key with the same modifiers takes both as they are: resolving the rules
// and formatting the line cost a press more than everything else it does.
//
// Valid for one compiled settings and one front application: the engine clears it whenever the
// tap takes up others (Engine::tap_view), so the actions it points to stay alive and unchanged
// for as long as it holds them. Event-tap thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/rules.h"

namespace tessel_lib::engine {

class KeyMemo {
  public:
    // resolve_key_rules for the key, without `source` set (see keep_settings).
    const std::optional<ResolvedKey>& resolve(const CompiledConfig& settings,
                                              std::string_view front, std::uint16_t code,
                                              std::uint64_t flags);
    // "[改键] 匹配到键 …" for the key's press with `resolved`; valid until the next call.
    std::string_view match_line(std::uint16_t code, const ResolvedKey& resolved);
    void clear();

  private:
    // Lines are rarely longer; a longer one is formatted for every press.
    static constexpr std::size_t kLineBytes = 480;
    struct Entry {
        bool valid = false;
        std::uint16_t code = 0;
        std::uint64_t modifiers = 0;
        std::optional<ResolvedKey> resolved;
        std::size_t line_size = 0;  // 0 until the line is formatted
        std::array<char, kLineBytes> line;
    };
    Entry& entry_of(std::uint16_t code) { return entries_[code % entries_.size()]; }

    std::array<Entry, 32> entries_;
    TextBuffer long_line_;
};

}  // namespace tessel_lib::engine
