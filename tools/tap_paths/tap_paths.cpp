/*
 * Builds fixed event sequences and the engine setups they are played on. make_paths pairs each
 * sequence with a rig kind, a front application and the virtual time to run; its entries lean on
 * the rules and paused applications set up in key_settings and device_settings, so an edit there
 * can change what a path exercises. TapRig turns a rig kind into a configured engine whose event
 * services are CountingEvents. The paths are built once, on first use, and then shared by
 * reference.
 */
#include "tap_paths/tap_paths.h"

#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

#include "engine/keys.h"
#include "platform/accessibility.h"

namespace tessel_tools {

using tessel_platform::Event;
using tessel_platform::EventType;
namespace config = tessel_lib::config;
namespace field = tessel_platform::event_field;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFront = "com.example.productivity.editor";
constexpr const char* kPausedFront = "com.vmware.fusion.helper.window";
constexpr const char* kDevicesFront = "com.microsoft.VSCode.helper.renderer";

// Gives fixed answers, so the engine finds its permission granted and the focus on a plain window,
// whatever timeout is passed and whatever the host machine's real state is.
class Trusted final : public tessel_platform::Accessibility {
  public:
    bool is_process_trusted() override { return true; }
    tessel_platform::Result<std::string> focused_element_role(tessel_platform::Duration) override {
        return std::string("AXWindow");
    }
};

// About 200 rules: single presses with and without modifiers, rules scoped to applications,
// holds, double presses and applications to open; several paused applications; the Caps Lock,
// habit, PC-key and guard scenes on.
config::Config key_settings() {
    // The rules come to 190: 34 keys times 4 modifier rows, 40 scoped ones, 4 single ones and 10
    // that open applications.
    config::Config settings;
    settings.scenes.caps = true;
    settings.scenes.habit = true;
    settings.scenes.fill = true;
    settings.scenes.guard = true;
    settings.capsHold = true;
    // An empty second slot means a single modifier. The loop below starts at row 1, so bare keys
    // get rules only from the separate calls further down.
    const char* mods[][2] = {{"", ""}, {"cmd", ""}, {"ctrl", "alt"}, {"cmd", "shift"}, {"alt", ""}};
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        // The PassThrough and ControlShortcut paths send KeyP and KeyC and rely on no rule naming
        // them.
        if (c != 'P' && c != 'C') letters.push_back(std::string("Key") + c);  // P and C stay free
    }
    for (int d = 0; d <= 9; ++d)
        letters.push_back("Digit" + std::to_string(d));
    std::uint64_t id = 1;
    // Ids follow the order of the calls, from 1. An empty application list leaves the rule's scope
    // at its default; otherwise the rule is limited to the applications listed.
    auto add = [&](std::string from, std::string to, std::string how,
                   std::vector<std::string> apps) {
        config::Rule rule;
        rule.id = id++;
        rule.from = std::move(from);
        rule.kind = "key";
        rule.to = std::move(to);
        rule.how = std::move(how);
        rule.on = true;
        if (!apps.empty()) {
            rule.scope = "some";
            rule.apps = std::move(apps);
        }
        settings.mine.push_back(std::move(rule));
    };
    for (std::size_t i = 0; i < letters.size(); ++i) {
        for (std::size_t m = 1; m < 5; ++m) {
            // Row 2 with KeyA gives "ctrl+alt+KeyA", sent to letters[2], which is KeyD because
            // KeyC was left out. The modulo wraps the end of the list: Digit9 at index 33 with row
            // 1 goes to KeyA.
            std::string combo =
                std::string(mods[m][0]) + "+" + (*mods[m][1] ? std::string(mods[m][1]) + "+" : "");
            add(combo + letters[i], letters[(i + m) % letters.size()], "", {});
        }
    }
    // There are 34 keys, so the last six rounds repeat the first six combinations under new ids.
    for (std::size_t i = 0; i < 40; ++i) {
        add("ctrl+shift+" + letters[i % letters.size()], "KeyM", "",
            {"com.apple.Safari", "com.google.Chrome", "com.tinyspeck.slackmacgap"});
    }
    // KeyA has two rules, one for everywhere and one for an application that is not kFront.
    // PlainRewrite sends this key.
    add("KeyA", "KeyB", "", {});
    add("KeyA", "KeyN", "", {"com.apple.Safari"});
    add("KeyH", "KeyJ", "hold", {});
    add("KeyD", "KeyX", "double", {});
    // Covers F1 to F10 only; the F18 that the CapsLock path sends has no rule here.
    for (int f = 1; f <= 10; ++f) {
        config::Rule rule;
        rule.from = "F" + std::to_string(f);
        rule.kind = "app";
        rule.appPath = "/Applications/Tool" + std::to_string(f) + ".app";
        rule.on = true;
        settings.mine.push_back(rule);
    }
    // kPausedFront has to stay in this list: PausedApp sends KeyA, which has a rule for
    // everywhere, so the pause is what sets that path apart from PlainRewrite.
    for (const char* bundle :
         {kPausedFront, "com.parallels.desktop.console", "com.microsoft.rdc.macos",
          "org.virtualbox.app.VirtualBoxVM", "com.teamviewer.TeamViewer"}) {
        config::AppEntry app;
        app.bundle = bundle;
        app.paused = true;
        settings.apps.push_back(app);
    }
    return settings;
}

// The scroll and mouse scenes on (button 3 goes back), 20 paused applications.
config::Config device_settings(bool smooth) {
    config::Config settings;
    settings.scenes.scroll = true;
    settings.scenes.mouse = true;
    settings.scroll.smooth = smooth;
    // None of these names equals kDevicesFront, so the device paths run with a front application
    // that is not paused.
    for (int i = 0; i < 20; ++i) {
        config::AppEntry app;
        app.bundle = "com.example.paused-application-" + std::to_string(i);
        app.paused = true;
        settings.apps.push_back(app);
    }
    return settings;
}

// The looked-up key code is dereferenced unchecked, so the name must be one the engine knows.
Event key(EventType type, const char* name, std::uint64_t flags = 0) {
    return Event::keyboard(type, *tessel_lib::engine::virtual_key_of_name(name), flags);
}

std::vector<Event> key_cycle(const char* name, std::uint64_t flags = 0) {
    return {key(EventType::KeyDown, name, flags), key(EventType::KeyUp, name, flags)};
}

// Fills the three delta fields in agreement, as line count, 16.16 fixed point and points: -1 line
// becomes -1, -65536 and -10.
Event wheel_event(std::int64_t lines, bool continuous = false) {
    Event e(EventType::ScrollWheel);
    e.set_field(field::kScrollDeltaAxis1, lines);
    e.set_field(field::kScrollFixedPtDeltaAxis1, lines * 65536);
    e.set_field(field::kScrollPointDeltaAxis1, lines * 10);
    if (continuous) e.set_field(field::kScrollIsContinuous, 1);
    return e;
}

std::vector<Event> button_cycle(std::int64_t number) {
    Event down(EventType::OtherMouseDown);
    down.set_field(field::kMouseButtonNumber, number);
    Event up(EventType::OtherMouseUp);
    up.set_field(field::kMouseButtonNumber, number);
    return {down, up};
}

// In each entry the last two values are the time after each event and after the cycle. Empty
// braces leave the time unset, which is not the same as the 0ms of MouseButtonAction.
std::vector<TapPath> make_paths() {
    constexpr std::uint64_t kCapsLockFlags = 0x800000;
    constexpr std::uint64_t kRightCommand = 0x100010 | 0x800000;
    constexpr std::uint64_t kControl = 0x40001;
    using R = RigKind;
    std::vector<TapPath> paths{
        {"PassThrough", R::Keys, kFront, key_cycle("KeyP"), {}, {}},
        {"PlainRewrite", R::Keys, kFront, key_cycle("KeyA"), {}, {}},
        {"HoldRule", R::Keys, kFront, key_cycle("KeyH"), {}, 600ms},
        {"DoubleRule", R::Keys, kFront, key_cycle("KeyD"), {}, 400ms},
        {"PausedApp", R::Keys, kPausedFront, key_cycle("KeyA"), {}, {}},
        {"CapsLock", R::Keys, kFront, key_cycle("F18", kCapsLockFlags), {}, 600ms},
        {"PcKey", R::Keys, kFront, key_cycle("ArrowLeft", kRightCommand), {}, {}},
        {"ControlShortcut", R::Keys, kFront, key_cycle("KeyC", kControl), {}, 10ms},
        // Natural scrolling on, the wheel set to classic: every wheel event is reversed.
        {"ScrollReversed", R::Devices, kDevicesFront, {wheel_event(-1)}, {}, {}},
        // The worker posts a step every 8 ms; ticks come a few ms apart.
        {"ScrollSmoothed", R::SmoothDevices, kDevicesFront, {wheel_event(1)}, 4ms, {}},
        {"ScrollTrackpadPasses", R::SmoothDevices, kDevicesFront, {wheel_event(-1, true)}, {}, {}},
        {"MouseButtonPasses", R::Devices, kDevicesFront, button_cycle(2), {}, {}},
        // Button 3 runs Command+BracketLeft on its press, off the tap.
        {"MouseButtonAction", R::Devices, kDevicesFront, button_cycle(3), 0ms, {}},
    };
    return paths;
}

}  // namespace

// The local static is built on the first call, even when threads race for it, and lives until the
// program ends, so references to it can be kept.
const std::vector<TapPath>& tap_paths() {
    static const std::vector<TapPath> paths = make_paths();
    return paths;
}

// The match is exact, and an unknown name throws with that name as the message.
const TapPath& tap_path(std::string_view name) {
    for (const TapPath& path : tap_paths()) {
        if (path.name == name) return path;
    }
    throw std::invalid_argument(std::string(name));
}

// Drops the callback and hands out the same handle that TapRig's constructor sets as the live tap.
tessel_platform::TapHandle CountingEvents::create_tap(tessel_platform::TapLocation,
                                                      tessel_platform::TapPlacement,
                                                      tessel_platform::TapOption, std::uint64_t,
                                                      tessel_platform::TapCallback) {
    return 1;
}

// Always yields an event, with no modifier flags set.
std::optional<Event> CountingEvents::create_keyboard_event(std::uint16_t code, bool down) {
    return Event::keyboard(down ? EventType::KeyDown : EventType::KeyUp, code, 0);
}

// The deltas asked for are ignored; the event carries only its type.
std::optional<Event> CountingEvents::create_scroll_wheel_event(std::int32_t, std::int32_t) {
    return Event(EventType::ScrollWheel);
}

// The stored value is what caps_lock_state reads back, so the engine sees its own change. It
// always reports success.
tessel_platform::Result<void> CountingEvents::set_caps_lock_state(bool on) {
    caps = on;
    return {};
}

TapRig::TapRig(RigKind kind, const std::string& front,
               std::shared_ptr<tessel_platform::Clock> clock)
    : clock_(std::move(clock)), accessibility_(std::make_unique<Trusted>()) {
    // Process id and counter together keep homes apart: two rigs in one process end in 0 and 1,
    // and parallel processes differ in the id.
    static std::atomic<int> rigs{0};
    home_ = std::filesystem::temp_directory_path() /
            fmt::format("tap-rig-{}-{}", ::getpid(), rigs.fetch_add(1));
    // The directory is made before the log that is given this home.
    std::filesystem::create_directories(home_ / "Library/Logs");
    log_ = std::make_unique<tessel_lib::engine::Log>(tessel_platform::Environment{home_.string()},
                                                     clock_, [](std::string_view) {});
    // The engine is not handed preferences_ itself, only processes_, on which preferences_ was
    // built. The value is set before the engine exists.
    if (kind != RigKind::Keys) {
        preferences_.set(tessel_platform::kAnyApplication, "com.apple.swipescrolldirection", true);
    }
    tessel_lib::engine::EngineOptions options;
    options.defer_tap_logs = true;  // as in the program
    engine_ = std::make_unique<tessel_lib::engine::Engine>(
        tessel_lib::engine::EngineServices{*clock_, events_, *accessibility_, processes_, *log_},
        std::move(options));
    // The configuration goes in before the front application is named, so the rig is ready for
    // events once the constructor returns.
    engine_->set_live_tap(1);
    engine_->apply_engine_config(
        kind == RigKind::Keys ? key_settings() : device_settings(kind == RigKind::SmoothDevices));
    engine_->set_engine_front_app(front);
}

TapRig::~TapRig() {
    // The engine goes first, while the log and services it was given still exist and before its
    // home directory is removed. Left to member destruction, it would outlive the directory.
    engine_.reset();
    std::error_code ignored;
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(home_, ignored);
}

}  // namespace tessel_tools
