// Per-key state kept without allocating on the everyday path: codes below 256 (every key of a
// keyboard) live in a fixed array, other codes in a map.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tessel_lib::engine {

template <typename T>
class KeySlots {
  public:
    T* find(std::uint16_t code) {
        if (code < kDirect) return direct_[code] ? &*direct_[code] : nullptr;
        auto it = others_.find(code);
        return it == others_.end() ? nullptr : &it->second;
    }
    const T* find(std::uint16_t code) const { return const_cast<KeySlots*>(this)->find(code); }
    void put(std::uint16_t code, T value) {
        if (code < kDirect) {
            direct_[code] = std::move(value);
        } else {
            others_.insert_or_assign(code, std::move(value));
        }
    }
    std::optional<T> take(std::uint16_t code) {
        if (code < kDirect) return std::exchange(direct_[code], std::nullopt);
        auto node = others_.extract(code);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }
    template <typename Fn>
    void for_each(Fn&& fn) {
        for (std::optional<T>& entry : direct_) {
            if (entry) fn(*entry);
        }
        for (auto& [code, value] : others_)
            fn(value);
    }
    // Forgets the entries for which `fn` (key code, entry) is true, in key-code order for codes
    // below 256.
    template <typename Fn>
    void erase_if(Fn&& fn) {
        for (std::size_t code = 0; code < kDirect; ++code) {
            std::optional<T>& entry = direct_[code];
            if (entry && fn(static_cast<std::uint16_t>(code), *entry)) entry.reset();
        }
        for (auto it = others_.begin(); it != others_.end();)
            it = fn(it->first, it->second) ? others_.erase(it) : std::next(it);
    }
    bool empty() const {
        for (const auto& entry : direct_) {
            if (entry) return false;
        }
        return others_.empty();
    }

  private:
    static constexpr std::size_t kDirect = 256;
    std::array<std::optional<T>, kDirect> direct_;
    std::unordered_map<std::uint16_t, T> others_;
};

}  // namespace tessel_lib::engine
