/*
 * Drives the HID key mapping against simulated keyboards and a simulated `hidutil`, and checks
 * both the commands it runs and the usages the keyboards then produce. Settings go into
 * apply_key_mapping(), which sends a base mapping to each keyboard and globally, then sends the
 * Windows-keyboard swap to the keyboards that need it. The mapping remembers what it last applied
 * and skips an equal one, so tests that count runs empty the recorded list first or start from a
 * fresh machine. The remaining tests cover failed runs, yielding, and applies from two threads.
 */
#include "engine/hid_mapping.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sim/sim_hidutil.h"

namespace {

using tessel_lib::config::AppEntry;
using tessel_lib::config::Config;
using tessel_lib::engine::HidKeyMapping;
using tessel_lib::engine::mapping_json;
using tessel_platform::HidKeyboard;
using tessel_platform::sim::SimHidDevices;
using tessel_platform::sim::SimHidutil;
using tessel_platform::sim::SimProcesses;
using Args = std::vector<std::string>;

// Both numbers are 0x700000000 plus a usage: 30064771072 + 57 for the source and + 109 for the
// destination. It is written out in full so that one expected text does not depend on the
// formatter under test.
constexpr const char* kCaps =
    R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":30064771129,"HIDKeyboardModifierMappingDst":30064771181}]})";
constexpr const char* kEmpty = R"({"UserKeyMapping":[]})";
constexpr const char* kListMatching = R"({"PrimaryUsagePage":1,"PrimaryUsage":6})";

// The text comes from the library's own formatter, so expectations built on it check which pairs
// are sent and in what order, but not how a pair is spelled.
std::string entry(std::uint64_t src, std::uint64_t dst) {
    return tessel_lib::engine::hidutil_pair_entry({src, dst});
}
// Each side of the keyboard is swapped separately, and a swap needs a pair in both directions: 226
// to 227 and 227 to 226, then the same for 230 and 231. The strings below are built from this one,
// so it has to be defined before them.
const std::string kSwapEntries =
    entry(226, 227) + "," + entry(227, 226) + "," + entry(230, 231) + "," + entry(231, 230);
const std::string kSwap = R"({"UserKeyMapping":[)" + kSwapEntries + "]}";
const std::string kCapsAndSwap =
    R"({"UserKeyMapping":[)" + entry(57, 109) + "," + kSwapEntries + "]}";

Args list_run() {
    return {"list", "--matching", kListMatching};
}
// With --matching the mapping goes to one keyboard; global_run() leaves it out. Arguments are
// compared as exact strings, so even a space in the JSON would matter.
Args device_run(const char* matching, const std::string& mapping) {
    return {"property", "--matching", matching, "--set", mapping};
}
Args global_run(const std::string& mapping) {
    return {"property", "--set", mapping};
}

// The ids are decimal and have to equal those connected in MappingMachine, where the order of
// connection is also the order of the expected runs.
constexpr const char* kBuiltin = R"({"VendorID":1452,"ProductID":835})";
constexpr const char* kAppleExternal = R"({"VendorID":1452,"ProductID":620})";
constexpr const char* kLogitech = R"({"VendorID":1133,"ProductID":49963})";
constexpr const char* kCherry = R"({"VendorID":1130,"ProductID":1})";

// The simulated tool refers to the devices and processes, and the mapping to the processes, so
// those come first. The two callbacks capture this and read yielded and front when they are
// called, so a test can change either one between applies, but the struct must not be copied or
// moved.
struct MappingMachine {
    SimProcesses processes;
    SimHidDevices devices;
    SimHidutil hidutil{devices, processes};
    std::string front = "com.apple.Safari";
    std::atomic<bool> yielded{false};
    HidKeyMapping mapping{processes, [this] { return yielded.load(); }, [this] { return front; }};

    MappingMachine() {
        devices.connect(SimHidDevices::builtin_keyboard());
        devices.connect({.vendor = 1452,
                         .product = 620,
                         .name = "Magic Keyboard",
                         .transport = "Bluetooth",
                         .builtin = false,
                         .registry_id = 0});
        devices.connect({.vendor = 1133,
                         .product = 49963,
                         .name = "USB Receiver",
                         .transport = "USB",
                         .builtin = false,
                         .registry_id = 0});
        devices.connect({.vendor = 1130,
                         .product = 1,
                         .name = "Cherry Board",
                         .transport = "USB",
                         .builtin = false,
                         .registry_id = 0});
    }
};

Config settings(bool caps, bool win, std::string win_mode = "mac") {
    Config c;
    c.scenes.caps = caps;
    c.scenes.win = win;
    c.winMode = std::move(win_mode);
    return c;
}

// The exact argument lists of every `hidutil` run of one apply, from a fresh program.
TEST(HidKeyMapping, HidutilArgumentsPerScene) {
    // A full send is six runs: one listing, one run for each of the four keyboards, and the global
    // one last. Later tests that expect 6 runs count exactly this sequence.
    const std::vector<Args> reset_to_caps = {list_run(),
                                             device_run(kBuiltin, kCaps),
                                             device_run(kAppleExternal, kCaps),
                                             device_run(kLogitech, kCaps),
                                             device_run(kCherry, kCaps),
                                             global_run(kCaps)};
    const std::vector<Args> reset_to_empty = {list_run(),
                                              device_run(kBuiltin, kEmpty),
                                              device_run(kAppleExternal, kEmpty),
                                              device_run(kLogitech, kEmpty),
                                              device_run(kCherry, kEmpty),
                                              global_run(kEmpty)};
    // The first list is taken by value, so the shared reset lists stay unchanged when a case
    // extends them.
    auto plus = [](std::vector<Args> a, const std::vector<Args>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    Config paused = settings(true, true);
    paused.paused = true;
    // The bundle equals MappingMachine::front, so this pause applies. The next settings pause an
    // application that is not in front, and the mapping has to stay.
    Config front_paused = settings(true, true);
    front_paused.apps.push_back(AppEntry{
        .bundle = "com.apple.Safari", .name = "Safari", .path = {}, .paused = true, .extra = {}});
    Config other_paused = settings(true, false);
    other_paused.apps.push_back(AppEntry{.bundle = "com.tencent.xinWeChat",
                                         .name = "微信",
                                         .path = {},
                                         .paused = true,
                                         .extra = {}});
    Config cherry_off = settings(false, true);
    // A keyboard is named by vendor and product in decimal, joined by a colon.
    cherry_off.winKbsOff = {"1130:1"};

    struct Case {
        const char* name;
        Config settings;
        std::vector<Args> runs;
    };
    // With the swap active there are two listings, one to plan which keyboards get it and one for
    // the base send. The second case thus has 1 + 6 + 2 = 9 runs, and the third has 8 because one
    // keyboard is switched off. The swap runs repeat the Caps Lock pair, since setting a
    // keyboard's mapping replaces the one it had. In Windows mode no swap is planned, so the first
    // listing is absent.
    const Case cases[] = {
        {"caps lock scene", settings(true, false), reset_to_caps},
        {"windows keyboard on non-Apple keyboards, caps pair first", settings(true, true, "mac"),
         plus({list_run()}, plus(reset_to_caps, {device_run(kLogitech, kCapsAndSwap),
                                                 device_run(kCherry, kCapsAndSwap)}))},
        {"windows keyboard without caps, one keyboard in winKbsOff", cherry_off,
         plus({list_run()}, plus(reset_to_empty, {device_run(kLogitech, kSwap)}))},
        {"windows mode keeps keys in place", settings(true, true, "win"), reset_to_caps},
        {"remapping paused", paused, reset_to_empty},
        {"front application paused", front_paused, reset_to_empty},
        {"another application paused", other_paused, reset_to_caps},
        {"empty mapping", settings(false, false), reset_to_empty},
    };
    for (const auto& c : cases) {
        // Each case needs its own machine: a remembered mapping from the case before would
        // suppress runs when both come out equal.
        MappingMachine m;
        m.mapping.apply_key_mapping(c.settings);
        EXPECT_EQ(m.hidutil.runs(), c.runs) << c.name;
    }
}

TEST(HidKeyMapping, ModelFollowsTheScenes) {
    MappingMachine m;
    m.mapping.apply_key_mapping(settings(true, true));
    EXPECT_EQ(m.hidutil.translate(1452, 835, 57), 109u);   // built-in: Caps Lock is F18
    EXPECT_EQ(m.hidutil.translate(1452, 835, 226), 226u);  // and Option stays
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 57), 109u);
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 226), 227u);  // Option and Command swapped
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 231), 230u);

    // Windows mode: the swap is undone on every keyboard that had it.
    m.mapping.apply_key_mapping(settings(true, true, "win"));
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 226), 226u);
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 57), 109u);

    // The list starts with the usage itself, followed by what it is mapped to. An unmapped usage
    // yields just itself.
    EXPECT_EQ(m.mapping.mapped_usages(57), (std::vector<std::uint64_t>{57, 109}));
    EXPECT_EQ(m.mapping.mapped_usages(226), (std::vector<std::uint64_t>{226}));
}

TEST(HidKeyMapping, SameMappingIsSentOnceUntilCleared) {
    MappingMachine m;
    m.mapping.apply_key_mapping(settings(true, false));
    // Emptying the record makes the next check see only the second apply. runs() would otherwise
    // still hold the six runs of the first.
    m.hidutil.take_runs();
    m.mapping.apply_key_mapping(settings(true, false));
    EXPECT_TRUE(m.hidutil.runs().empty());

    // With the Windows-keyboard scene the keyboards are listed to plan, and nothing more.
    m.mapping.apply_key_mapping(settings(true, true));
    m.hidutil.take_runs();
    m.mapping.apply_key_mapping(settings(true, true));
    EXPECT_EQ(m.hidutil.take_runs(), std::vector<Args>{list_run()});

    // The shell's reset on exit.
    m.mapping.clear_applied_mapping();
    m.mapping.apply_hidutil_mapping({}, {});
    EXPECT_EQ(m.hidutil.take_runs().size(), 6u);
    EXPECT_TRUE(m.hidutil.global_mapping().empty());
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 226), 226u);
    m.mapping.clear_applied_mapping();
    m.mapping.apply_hidutil_mapping({}, {});
    EXPECT_EQ(m.hidutil.take_runs().size(), 6u) << "a cleared cache sends even an equal mapping";
}

// A single failed run is enough to leave nothing recorded. The retry then sends all six runs again
// rather than only the one that failed, because nothing tells which keyboards already have the
// mapping.
TEST(HidKeyMapping, FailedRunIsNotRecordedAsApplied) {
    MappingMachine m;
    m.hidutil.fail_next(1);
    m.mapping.apply_key_mapping(settings(true, false));
    EXPECT_EQ(m.mapping.applied_mapping(), std::nullopt);
    m.hidutil.take_runs();

    m.mapping.apply_key_mapping(settings(true, false));
    EXPECT_EQ(m.hidutil.take_runs().size(), 6u) << "the next apply tries again";
    EXPECT_TRUE(m.mapping.applied_mapping().has_value());
    EXPECT_EQ(m.hidutil.translate(1452, 835, 57), 109u);

    // A tool that cannot be started counts as failed as well; no keyboards are listed then.
    m.hidutil.set_available(false);
    // These settings differ from the applied ones, so the cache does not stop the attempt. Its
    // failure also drops the earlier record, and the same settings are therefore sent once the
    // tool is back.
    m.mapping.apply_key_mapping(settings(false, false));
    EXPECT_EQ(m.mapping.applied_mapping(), std::nullopt);
    m.hidutil.set_available(true);
    m.mapping.apply_key_mapping(settings(false, false));
    EXPECT_TRUE(m.hidutil.global_mapping().empty());
}

// Yielding is checked in apply_key_mapping() alone; apply_hidutil_mapping() sends regardless,
// which the reset relies on.
TEST(HidKeyMapping, NothingWhileYieldedToDevelopmentBuild) {
    MappingMachine m;
    m.yielded = true;
    m.mapping.apply_key_mapping(settings(true, true));
    EXPECT_TRUE(m.hidutil.runs().empty());
    // The shell's own reset still goes through.
    m.mapping.apply_hidutil_mapping({}, {});
    EXPECT_FALSE(m.hidutil.runs().empty());
}

// Both workers ask for the swap but differ in the Caps Lock pair, so that pair shows whose mapping
// a keyboard has. The go flag lets both loops start at about the same time. Clearing the cache on
// every seventh pass, from i = 0 to 35, forces equal mappings to be sent again and adds a third
// operation to the race.
TEST(HidKeyMapping, ConcurrentAppliesLeaveOneWholeMapping) {
    MappingMachine m;
    std::atomic<bool> go{false};
    auto worker = [&](Config c) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
            m.mapping.apply_key_mapping(c);
            if (i % 7 == 0) m.mapping.clear_applied_mapping();
        }
    };
    std::thread a(worker, settings(true, true));
    std::thread b(worker, settings(false, true));
    go = true;
    a.join();
    b.join();

    // Whatever applied last is what every keyboard has, and what the cache names.
    bool caps = m.hidutil.translate(1452, 835, 57) == 109;
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 57) == 109, caps);
    EXPECT_EQ(m.hidutil.translate(1130, 1, 57) == 109, caps);
    EXPECT_EQ(m.hidutil.translate(1133, 49963, 226), 227u);
    if (auto key = m.mapping.applied_mapping()) {
        // The remembered key begins with the base pairs as text, so the Caps Lock pair at its
        // start has to match what the keyboards do.
        EXPECT_EQ(key->starts_with("[(57, 109)]"), caps) << *key;
    }
}

// These literals pin the JSON itself, which the expectations made with entry() cannot do.
TEST(MappingJson, Texts) {
    EXPECT_EQ(mapping_json({}), kEmpty);
    EXPECT_EQ(mapping_json({{57, 109}}), kCaps);
}

}  // namespace
