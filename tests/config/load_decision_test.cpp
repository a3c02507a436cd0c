// The load decision as one table: what a load does with what it finds at the settings path,
// given what is in force, the one version held back, and the time.
#include <gtest/gtest.h>

#include "config/load_decision.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_lib::config {
namespace {

using namespace std::chrono_literals;
using tessel_platform::Instant;

constexpr FileStamp kA{.mtime_ns = 1, .inode = 1, .size = 10};  // the version in force
constexpr FileStamp kB{.mtime_ns = 2, .inode = 2, .size = 20};  // another version
constexpr FileStamp kC{.mtime_ns = 3, .inode = 2, .size = 21};  // kB changed
constexpr std::optional<FileStamp> kNone = std::nullopt;

// Every row is decided at the same instant: the clock stands still.
const tessel_platform::VirtualClock& clock() {
    static const tessel_platform::VirtualClock at_rest;
    return at_rest;
}

// The instant `ago` before now.
Instant ago(std::chrono::milliseconds before) {
    return clock().now() - before;
}

std::optional<InForce> read_of(std::optional<FileStamp> stamp) {
    return InForce{stamp, false, ago(1h)};
}

std::optional<InForce> failed_read_of(FileStamp stamp, std::chrono::milliseconds before) {
    return InForce{stamp, true, ago(before)};
}

std::optional<Pending> held(std::optional<FileStamp> stamp, std::chrono::milliseconds before) {
    return Pending{stamp, ago(before)};
}

const char* name_of(Action action) {
    switch (action) {
        case Action::answer:
            return "answer";
        case Action::read:
            return "read";
        case Action::hold:
            return "hold";
        case Action::take:
            return "take";
        case Action::defaults:
            return "defaults";
        case Action::try_later:
            return "try_later";
        case Action::move_aside:
            return "move_aside";
    }
    return "?";
}

TEST(LoadDecision, WhatALoadDoesWithWhatItFinds) {
    const std::chrono::milliseconds settle = kSettleTime;
    const struct {
        const char* name;
        AtPath at;
        std::optional<InForce> in_force;
        std::optional<Pending> pending;
        Decision expected;
    } cases[] = {
        // The first load takes what it finds: there are no settings to keep meanwhile.
        {"first load, nothing there", {Found::missing, kNone}, {}, {}, {Action::defaults, {}}},
        {"first load, a file", {Found::unread, kB}, {}, {}, {Action::read, {}}},
        {"first load, good", {Found::good, kB}, {}, {}, {Action::take, {}}},
        {"first load, unreadable", {Found::unreadable, kB}, {}, {}, {Action::defaults, {}}},
        {"first load, broken", {Found::broken, kB}, {}, {}, {Action::move_aside, {}}},

        // The file in force is at the path: nothing is read, and whatever was seen in between
        // is forgotten (a short absence must not count toward the next one).
        {"unchanged", {Found::unread, kA}, read_of(kA), {}, {Action::answer, {}}},
        {"back after a short absence",
         {Found::unread, kA},
         read_of(kA),
         held(kNone, 700ms),
         {Action::answer, {}}},
        {"back after a version was held",
         {Found::unread, kA},
         read_of(kA),
         held(kB, 1s),
         {Action::answer, {}}},
        {"the defaults for no file, still none",
         {Found::missing, kNone},
         read_of(kNone),
         {},
         {Action::answer, {}}},

        // Gone: the settings in force stay for the settle time.
        {"gone", {Found::missing, kNone}, read_of(kA), {}, {Action::hold, held(kNone, 0ms)}},
        {"gone a moment",
         {Found::missing, kNone},
         read_of(kA),
         held(kNone, settle - 1ms),
         {Action::hold, held(kNone, settle - 1ms)}},
        {"gone for good",
         {Found::missing, kNone},
         read_of(kA),
         held(kNone, settle),
         {Action::defaults, {}}},
        {"gone after another version was held",
         {Found::missing, kNone},
         read_of(kA),
         held(kB, settle),
         {Action::hold, held(kNone, 0ms)}},

        // Another version: read once, then held back while it settles.
        {"another version", {Found::unread, kB}, read_of(kA), {}, {Action::read, {}}},
        {"another version, good", {Found::good, kB}, read_of(kA), {}, {Action::take, {}}},
        {"held back, as it was",
         {Found::unread, kB},
         read_of(kA),
         held(kB, settle - 1ms),
         {Action::answer, held(kB, settle - 1ms)}},
        {"held back, settled: read again",
         {Found::unread, kB},
         read_of(kA),
         held(kB, settle),
         {Action::read, held(kB, settle)}},
        {"held back, changed: read again",
         {Found::unread, kC},
         read_of(kA),
         held(kB, 1s),
         {Action::read, held(kB, 1s)}},
        {"held back, good at last",
         {Found::good, kB},
         read_of(kA),
         held(kB, settle),
         {Action::take, {}}},
        {"broken, first seen", {Found::broken, kB}, read_of(kA), {}, {Action::hold, held(kB, 0ms)}},
        {"broken, changed",
         {Found::broken, kC},
         read_of(kA),
         held(kB, settle),
         {Action::hold, held(kC, 0ms)}},
        {"broken, settled",
         {Found::broken, kB},
         read_of(kA),
         held(kB, settle),
         {Action::move_aside, {}}},
        {"unreadable, first seen",
         {Found::unreadable, kB},
         read_of(kA),
         {},
         {Action::hold, held(kB, 0ms)}},
        {"unreadable, settled",
         {Found::unreadable, kB},
         read_of(kA),
         held(kB, settle),
         {Action::defaults, {}}},
        {"broken, with the defaults for no file in force",
         {Found::broken, kB},
         read_of(kNone),
         {},
         {Action::hold, held(kB, 0ms)}},

        // A good file written in place over a broken one (a move aside found the path holding
        // another version and forgot what it held back): read, and taken, never moved aside.
        {"written in place, same stamp", {Found::unread, kB}, read_of(kA), {}, {Action::read, {}}},
        {"written in place, read good", {Found::good, kB}, read_of(kA), {}, {Action::take, {}}},

        // The defaults in force for a version that could not be read: tried every settle time.
        {"failed read, a moment ago",
         {Found::unread, kB},
         failed_read_of(kB, settle - 1ms),
         {},
         {Action::answer, {}}},
        {"failed read, due again",
         {Found::unread, kB},
         failed_read_of(kB, settle),
         {},
         {Action::read, {}}},
        {"failed read, still unreadable",
         {Found::unreadable, kB},
         failed_read_of(kB, settle),
         {},
         {Action::try_later, {}}},
        {"failed read, now good",
         {Found::good, kB},
         failed_read_of(kB, settle),
         {},
         {Action::take, {}}},
        {"failed read, now broken",
         {Found::broken, kB},
         failed_read_of(kB, settle),
         {},
         {Action::move_aside, {}}},
        {"failed read, then another version",
         {Found::unread, kC},
         failed_read_of(kB, 1s),
         {},
         {Action::read, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision decision = decide(c.at, c.in_force, c.pending, clock());
        EXPECT_STREQ(name_of(decision.action), name_of(c.expected.action));
        EXPECT_EQ(decision.pending.has_value(), c.expected.pending.has_value());
        EXPECT_TRUE(decision.pending == c.expected.pending);
    }
}

}  // namespace
}  // namespace tessel_lib::config
