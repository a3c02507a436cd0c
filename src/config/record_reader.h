// Reads settings records from a source of JSON, the same way whatever the source is: the text
// of config.json (parse_config) or a JSON value sent by the page (config_from_value).
//
// A source provides, each returning false after recording the first fault:
//   read_object(expected, on_key)  an object; on_key(key) is called for every member right after
//                                  its key, before the colon, and must call colon() and read
//                                  the member's value;
//   read_array(expected, on_element)
//   colon(), read_bool, read_string, read_u64, read_any (any JSON value, kept in a Json),
//   fail_duplicate(key).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/json_text.h"
#include "config/record_schema.h"

namespace tessel_lib::config::detail {

template <class Src>
bool read_value(Src& src, bool& value) {
    return src.read_bool(value);
}

template <class Src>
bool read_value(Src& src, std::string& value) {
    return src.read_string(value);
}

template <class Src>
bool read_value(Src& src, std::uint64_t& value) {
    return src.read_u64(value);
}

// `curApp`: null means none; anything else is kept as it is.
template <class Src>
bool read_value(Src& src, std::optional<Json>& value) {
    Json held;
    if (!src.read_any(held)) return false;
    if (held.is_null()) {
        value.reset();
    } else {
        value = std::move(held);
    }
    return true;
}

template <class Src, Record Rec>
bool read_value(Src& src, Rec& record);

template <class Src, class T>
bool read_value(Src& src, std::vector<T>& list) {
    list.clear();
    return src.read_array(kExpectSequence, [&] { return read_value(src, list.emplace_back()); });
}

// A key given twice inside a map keeps its last value.
template <class Src, class T>
bool read_value(Src& src, std::map<std::string, T>& map) {
    map.clear();
    return src.read_object(kExpectMap, [&](std::string_view key) {
        std::string name(key);
        T entry{};
        if (!src.colon() || !read_value(src, entry)) return false;
        map.insert_or_assign(std::move(name), std::move(entry));
        return true;
    });
}

template <std::size_t I, class Src, class Rec>
bool read_declared(Src& src, Rec& record, std::uint32_t& seen) {
    const auto& f = std::get<I>(Schema<Rec>::fields);
    // A repeated declared key fails before its value is looked at.
    if (seen & (1u << I)) return src.fail_duplicate(f.key);
    seen |= 1u << I;
    auto& target = record.*(f.member);
    // A record inside a record starts from its own empty value, not from the enclosing
    // record's default for it (the default Config has guards on; an empty `guard` has none).
    if constexpr (Record<std::remove_reference_t<decltype(target)>>) target = {};
    return src.colon() && read_value(src, target);
}

template <class Src, class Rec, std::size_t... I>
bool read_member(Src& src, Rec& record, std::string_view key, std::uint32_t& seen,
                 std::index_sequence<I...>) {
    bool ok = false;
    const bool declared = ((key == std::get<I>(Schema<Rec>::fields).key &&
                            (ok = read_declared<I>(src, record, seen), true)) ||
                           ...);
    if (declared) return ok;
    // Undeclared: kept in `extra`, a later value for the same key replacing the earlier one.
    std::string name(key);
    Json held;
    if (!src.colon() || !src.read_any(held)) return false;
    record.extra.insert_or_assign(std::move(name), std::move(held));
    return true;
}

// `record` must hold the value of a record built on its own: missing keys keep it, and it is
// the default the readers must give (the default Config at the top level, the own defaults of
// Habit, Scroll, Lock and Shot, the empty value elsewhere). Lists and maps build their
// elements fresh, and a declared key is read at most once.
template <class Src, Record Rec>
bool read_value(Src& src, Rec& record) {
    static_assert(kFieldCount<Rec> <= 32);
    std::uint32_t seen = 0;
    return src.read_object(Schema<Rec>::name, [&](std::string_view key) {
        return read_member(src, record, key, seen, std::make_index_sequence<kFieldCount<Rec>>{});
    });
}

}  // namespace tessel_lib::config::detail
