/*
 * Checks how a kind string selects a permission probe and how the probes read a simulated machine.
 * Machines start without permissions, and a test sets just the grant, answer or readable file it
 * needs, so a true result can be traced to one cause.
 */
#include <gtest/gtest.h>

#include "platform/sim/guide_machine.h"
#include "probes.h"

using namespace tessel_guide;
using tessel_platform::sim::GuideMachine;
namespace hid_access = tessel_platform::hid_access;

namespace {

// Granting a single permission shows which probe answered. "InputMonitoring" is true with
// accessibility and false with inputMonitoring, so the capital letter alone sends it to the
// fallback.
TEST(IsTrusted, ChoosesTheProbeByTheExactKind) {
    struct Case {
        const char* kind;
        const char* grant;  // the one permission granted
        bool expected;
    } cases[] = {
        {"accessibility", "accessibility", true},
        {"Accessibility", "accessibility", true},
        {"xyz", "accessibility", true},
        {"", "accessibility", true},
        {"InputMonitoring", "accessibility", true},  // falls to Accessibility
        {"InputMonitoring", "inputMonitoring", false},
        {"inputMonitoring", "inputMonitoring", true},
        {"inputMonitoring", "accessibility", false},
        {"screen", "screen", true},
        {"screen", "accessibility", false},
        {"fullDisk", "fullDisk", true},
        {"fullDisk", "accessibility", false},
    };
    for (auto& c : cases) {
        GuideMachine m;
        m.set_permission(c.grant, true);
        EXPECT_EQ(isTrusted(m, c.kind), c.expected) << c.kind << " with " << c.grant;
    }
}

// Unknown counts as not trusted, like denied. Using one machine for all three answers also shows
// that the first, granted, is not remembered.
TEST(IsTrusted, InputMonitoringNeedsTheGrantedAnswer) {
    GuideMachine m;
    for (int answer : {hid_access::granted, hid_access::denied, hid_access::unknown}) {
        m.set_hid_answer(answer);
        EXPECT_EQ(isTrusted(m, "inputMonitoring"), answer == hid_access::granted) << answer;
    }
}

TEST(HasFullDiskAccess, TriesTheSystemDatabaseThenTheUsersOwn) {
    GuideMachine none;
    EXPECT_FALSE(hasFullDiskAccess(none));

    GuideMachine system;
    system.set_permission("fullDisk", true);
    EXPECT_TRUE(hasFullDiskAccess(system));

    GuideMachine user;
    // The file must lie under this home folder to be found. The fullDisk permission is not set
    // here, so the user's own database alone gives the answer.
    user.set_home("/Users/ann");
    user.add_readable_file("/Users/ann/Library/Application Support/com.apple.TCC/TCC.db");
    EXPECT_TRUE(hasFullDiskAccess(user));
}

}  // namespace
