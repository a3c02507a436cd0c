// What a load of the settings does with what it finds at the settings path, decided in one place
// from what the store knows: the version at the path, the version whose settings are in force,
// the one version held back while it may be a moment in another program's writing, and the
// time. No file is touched, nothing is kept and no lock is needed: the store carries the
// decision out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace tessel_lib::config {

// Identifies one version of the settings file; none (nullopt) when its status cannot be read.
struct FileStamp {
    __int128 mtime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// How long a version that cannot be taken as it stands must stay as it is, on the program's own
// clock, before it counts as meant: another program may be in the middle of writing it.
inline constexpr std::chrono::milliseconds kSettleTime{2000};

// What a load knows of the version at the path.
enum class Found {
    missing,     // nothing there, or its status cannot be read: the stamp is none
    unread,      // a regular file whose bytes are not known yet
    good,        // read: a settings object
    unreadable,  // there, but not read: no regular file, or a refused or failed read
    broken,      // read: no settings object
};

struct AtPath {
    Found found = Found::missing;
    std::optional<FileStamp> stamp;
};

// The version whose settings are in force.
struct InForce {
    std::optional<FileStamp> stamp;  // none: nothing was at the path
    // The defaults stand for a version that could not be read; the failure may pass with the
    // stamp unchanged, so it is read again a settle time after `since`.
    bool read_failed = false;
    tessel_platform::Instant since{};  // when they were put in force, or last tried again
};

// A version at the path other than the one in force, held back since it was first seen there.
struct Pending {
    std::optional<FileStamp> stamp;
    tessel_platform::Instant since{};
    bool operator==(const Pending&) const = default;
};

enum class Action {
    answer,      // the settings in force answer the load
    read,        // the file is read, and what was read decided on anew
    hold,        // the settings in force answer while the version settles (see `pending`)
    take,        // the settings read go in force
    defaults,    // the defaults go in force for this version
    try_later,   // the defaults stay in force for a version still unreadable, tried again later
    move_aside,  // the broken version is moved aside; the defaults go in force
};

struct Decision {
    Action action = Action::answer;
    std::optional<Pending> pending;  // the record the store keeps after this load
    bool operator==(const Decision&) const = default;
};

// The first rule of decide(), and what nearly every load meets, once a poll turn: the path holds
// the version in force, which was read. The settings in force answer, and nothing is pending.
inline bool answers_at_once(const AtPath& at, const std::optional<InForce>& in_force) {
    return in_force && !in_force->read_failed && at.stamp == in_force->stamp;
}

// No settings in force (`in_force` none) means the first load, which takes whatever it finds.
// The clock gives the time, and is read only where the time matters: the load of an unchanged
// file, made on every poll turn, costs no more than the status query and a copy of the settings.
Decision decide(const AtPath& at, const std::optional<InForce>& in_force,
                const std::optional<Pending>& pending, const tessel_platform::Clock& clock);

}  // namespace tessel_lib::config
