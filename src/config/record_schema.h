// The declared keys of every settings record, in declared order, with the member each one
// fills. The two readers and the writer all walk these tables, so they cannot drift apart.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "config/config.h"

namespace tessel_lib::config::detail {

// One table entry: a key as spelled in JSON and a pointer to the member it fills. T differs from
// key to key, so the tables are tuples and the readers pick entries by compile-time index. The
// view does not own its text, so a key must outlive the table, as the string literals below do.
template <class Rec, class T>
struct Field {
    std::string_view key;
    T Rec::*member;
};

// Deduces Rec and T from the member pointer, so a table line states neither. A pointer to an
// unrelated record's member gives a Field of that record, which `record.*(f.member)` in
// read_declared then refuses to compile.
template <class Rec, class T>
constexpr Field<Rec, T> field(std::string_view key, T Rec::*member) {
    return {key, member};
}

// Schema<Rec>::name is what a type error says it expected; Schema<Rec>::fields the keys.
template <class Rec>
struct Schema;

// True for a type with a Schema specialization: the primary template is only declared, so asking
// it for `fields` fails and the answer is false. It selects the object overload of read_value and
// makes read_declared empty a nested record first. A new specialization must come before Record is
// first asked about its type.
template <class T>
concept Record = requires {
    Schema<T>::fields;
};

// An entry's place in `fields` is also its bit in the reader's `seen`: `win` is bit 0 and `shot`
// bit 10, so a second `shot` in one object finds 1u << 10 set and fails.
template <>
struct Schema<Scenes> {
    static constexpr std::string_view name = "struct Scenes";
    static constexpr auto fields = std::make_tuple(
        field("win", &Scenes::win), field("caps", &Scenes::caps), field("mouse", &Scenes::mouse),
        field("fkeys", &Scenes::fkeys), field("launch", &Scenes::launch),
        field("guard", &Scenes::guard), field("habit", &Scenes::habit),
        field("fill", &Scenes::fill), field("scroll", &Scenes::scroll),
        field("lock", &Scenes::lock), field("shot", &Scenes::shot));
};

template <>
struct Schema<Guard> {
    static constexpr std::string_view name = "struct Guard";
    static constexpr auto fields = std::make_tuple(
        field("cmdQ", &Guard::cmdQ), field("f11", &Guard::f11), field("insert", &Guard::insert));
};

// An object holding only `cutFile` leaves the other three members as they were when reading began,
// which for a nested Habit means its own defaults.
template <>
struct Schema<Habit> {
    static constexpr std::string_view name = "struct Habit";
    static constexpr auto fields =
        std::make_tuple(field("ctrlCopy", &Habit::ctrlCopy), field("homeEnd", &Habit::homeEnd),
                        field("cutFile", &Habit::cutFile), field("enterOpen", &Habit::enterOpen));
};

template <>
struct Schema<Scroll> {
    static constexpr std::string_view name = "struct Scroll";
    static constexpr auto fields =
        std::make_tuple(field("mouse", &Scroll::mouse), field("pad", &Scroll::pad),
                        field("smooth", &Scroll::smooth));
};

template <>
struct Schema<Lock> {
    static constexpr std::string_view name = "struct Lock";
    static constexpr auto fields =
        std::make_tuple(field("code", &Lock::code), field("act", &Lock::act));
};

template <>
struct Schema<Shot> {
    static constexpr std::string_view name = "struct Shot";
    static constexpr auto fields =
        std::make_tuple(field("code", &Shot::code), field("act", &Shot::act));
};

template <>
struct Schema<Rule> {
    static constexpr std::string_view name = "struct Rule";
    static constexpr auto fields = std::make_tuple(
        field("id", &Rule::id), field("from", &Rule::from), field("how", &Rule::how),
        field("keep", &Rule::keep), field("kind", &Rule::kind), field("to", &Rule::to),
        field("toMods", &Rule::toMods), field("toLabel", &Rule::toLabel), field("app", &Rule::app),
        field("appPath", &Rule::appPath), field("scope", &Rule::scope), field("apps", &Rule::apps),
        field("on", &Rule::on));
};

template <>
struct Schema<AppEntry> {
    static constexpr std::string_view name = "struct AppEntry";
    static constexpr auto fields =
        std::make_tuple(field("bundle", &AppEntry::bundle), field("name", &AppEntry::name),
                        field("path", &AppEntry::path), field("paused", &AppEntry::paused));
};

// Differs from AppEntry in the last key only: `paused` is not declared here, so a `paused` in such
// an object goes to `extra`.
template <>
struct Schema<CapsApp> {
    static constexpr std::string_view name = "struct CapsApp";
    static constexpr auto fields =
        std::make_tuple(field("bundle", &CapsApp::bundle), field("name", &CapsApp::name),
                        field("path", &CapsApp::path), field("lang", &CapsApp::lang));
};

template <>
struct Schema<MouseKey> {
    static constexpr std::string_view name = "struct MouseKey";
    static constexpr auto fields =
        std::make_tuple(field("to", &MouseKey::to), field("toMods", &MouseKey::toMods),
                        field("toLabel", &MouseKey::toLabel));
};

template <>
struct Schema<LaunchRule> {
    static constexpr std::string_view name = "struct LaunchRule";
    static constexpr auto fields =
        std::make_tuple(field("code", &LaunchRule::code), field("app", &LaunchRule::app),
                        field("path", &LaunchRule::path));
};

// `curApp` is the last declared key: read like the others, never written (see kWrittenFields).
template <>
struct Schema<Config> {
    static constexpr std::string_view name = "struct Config";
    // A new key goes before `curApp`: kWrittenFields drops whichever entry is last, so a key
    // placed after it would go unwritten and `curApp` would be written.
    static constexpr auto fields = std::make_tuple(
        field("scenes", &Config::scenes), field("winKbsOff", &Config::winKbsOff),
        field("winMode", &Config::winMode), field("capsHold", &Config::capsHold),
        field("launch", &Config::launch), field("guard", &Config::guard),
        field("mouse", &Config::mouse), field("mouseKey", &Config::mouseKey),
        field("mine", &Config::mine), field("apps", &Config::apps), field("kb", &Config::kb),
        field("kbManual", &Config::kbManual), field("layoutDetail", &Config::layoutDetail),
        field("paused", &Config::paused), field("seq", &Config::seq),
        field("autostartAsked", &Config::autostartAsked), field("habit", &Config::habit),
        field("fill", &Config::fill), field("scroll", &Config::scroll),
        field("lock", &Config::lock), field("shot", &Config::shot),
        field("capsAuto", &Config::capsAuto), field("capsApps", &Config::capsApps),
        field("cheatPop", &Config::cheatPop), field("cheatTrig", &Config::cheatTrig),
        field("cheatHoldMs", &Config::cheatHoldMs), field("curApp", &Config::curApp));
};

// Taken from the table itself, so the index sequence in read_value follows it without a second
// edit. That reader accepts at most 32, the bits in `seen`.
template <class Rec>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(Schema<Rec>::fields)>;

// How many of a record's declared keys are written: all of them, except `curApp` of Config.
template <class Rec>
inline constexpr std::size_t kWrittenFields =
    std::is_same_v<Rec, Config> ? kFieldCount<Rec> - 1 : kFieldCount<Rec>;

// Adding or dropping a key stops the build until these numbers are changed too. They count table
// entries, not struct members: a member without a field() entry still compiles, and its key is
// read into `extra`.
static_assert(kFieldCount<Config> == 27 && kWrittenFields<Config> == 26);
static_assert(kFieldCount<Rule> == 13);

}  // namespace tessel_lib::config::detail
