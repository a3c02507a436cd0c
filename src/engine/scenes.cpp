/*
 * Holds the steps a key event goes through for the built-in scenes, each working on one shared
 * KeyStep. A step may change the step's code and flags, and it then writes them to the event too,
 * so later steps and the system see the same key. Steps that can stop the key answer Continue or
 * Swallow. What must last from one event to the next, such as a pending cut, the Command-Q press
 * time or the Caps Lock state, lives in the engine state.
 */
#include "engine/scenes.h"

#include <algorithm>
#include <array>

#include "engine/actions.h"
#include "engine/engine.h"
#include "engine/key_test.h"
#include "engine/labels.h"
#include "engine/modifier_keys.h"
#include "engine/rules.h"
#include "system/focused_element.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;
using namespace std::chrono_literals;

namespace {

// Compared with the front application as whole bundle ids. The size is written out, so it has to
// grow with the list.
constexpr std::array<std::string_view, 16> kHabitExcludedApps{
    "io.alacritty",
    "com.vmware.fusion",
    "com.apple.Terminal",
    "dev.warp.Warp-Stable",
    "net.kovidgoyal.kitty",
    "com.microsoft.VSCode",
    "com.youqu.todesk.mac",
    "com.googlecode.iterm2",
    "com.mitchellh.ghostty",
    "com.github.wez.wezterm",
    "com.microsoft.rdc.macos",
    "com.teamviewer.TeamViewer",
    "com.oray.sunlogin.macclient",
    "com.todesktop.230313mzl4w4u92",
    "com.parallels.desktop.console",
    "org.virtualbox.app.VirtualBoxVM",
};

constexpr std::string_view kFinder = "com.apple.finder";

constexpr std::uint16_t kKeyX = 7, kKeyC = 8, kKeyV = 9, kKeyO = 31, kReturn = 36;
constexpr std::uint16_t kHome = 115, kEnd = 119;
constexpr std::uint16_t kArrowLeft = 123, kArrowRight = 124, kArrowDown = 125, kArrowUp = 126;

bool is_editing_text(Engine& engine) {
    return system::is_editing_text(engine.services().accessibility);
}

// Notes are made only while the key test runs, so that the key path builds no text otherwise.
void note(Engine& engine, std::string_view text) {
    if (engine.testing()) set_test_note(engine, std::string(text));
}

// PC keys: the right Command key with a key of the fill map gives the key Mac keyboards lack.
void fill_pc_key(const CompiledConfig& settings, std::uint16_t& code, std::uint64_t& flags) {
    // Needs the right Command key itself, by its device bit; the mark then spares most keys the
    // map look-up.
    if (!(flags & flag::kDeviceRightCommand) || !settings.key_marks.maybe(code, KeyMarks::kFill))
        return;
    auto it = settings.fill_keys.find(code);
    if (it == settings.fill_keys.end()) return;
    code = it->second;
    if (flags & flag::kDeviceLeftCommand) {
        flags &= ~flag::kDeviceRightCommand;  // Command stays down for the left key
    } else {
        // With the left key up, Command goes altogether, so the filled-in key arrives as if
        // pressed without it.
        flags &= ~(flag::kCommand | flag::kDeviceRightCommand | flag::kDeviceLeftCommand);
    }
}

void control_shortcut(const config::Habit& habit, std::string_view front, std::uint16_t code,
                      std::uint64_t& flags) {
    if (!habit.ctrlCopy) return;
    // Control must be down without Option or Command. Shift is not tested, so a shortcut with
    // Shift is converted as well.
    if ((flags & (flag::kControl | flag::kOption | flag::kCommand)) != flag::kControl) return;
    if (code != 0 && code != 6 && code != kKeyX && code != kKeyC && code != kKeyV) return;
    if (habit_excluded_app(front)) return;
    // The old bits go before Command is added; the other way round the mask could take off what
    // was just set.
    flags &= ~std::uint64_t{0x1c2001};
    flags |= flag::kCommand;
}

// Returns false when the Finder step must be skipped (an excluded application).
bool home_and_end(const config::Habit& habit, std::string_view front, std::uint16_t& code,
                  std::uint64_t& flags) {
    // Any other key returns true as well, so the Finder step still runs for it. With Command
    // already down the key is left alone.
    if ((code != kHome && code != kEnd) || !habit.homeEnd || (flags & flag::kCommand)) return true;
    if (habit_excluded_app(front)) return false;
    // Home becomes Command-Left and End Command-Right, for the ends of a line; with Control they
    // become Command-Up and Command-Down, for the ends of the document.
    bool control = flags & flag::kControl;
    if (code == kHome) {
        code = control ? kArrowUp : kArrowLeft;
    } else {
        code = control ? kArrowDown : kArrowRight;
    }
    flags &= ~std::uint64_t{0x142001};
    flags |= flag::kCommand;
    return true;
}

void finder_habits(Engine& engine, const config::Habit& habit, std::uint16_t& code,
                   std::uint64_t& flags) {
    // Exact equality, so Command with Shift or Option keeps its usual meaning.
    bool command_only = (flags & flag::kModifierMask) == flag::kCommand;
    if (command_only && habit.cutFile && (code == kKeyX || code == kKeyC || code == kKeyV)) {
        // In a text field, as when renaming a file, the shortcuts stay ordinary text editing and
        // the pending cut is left as it was.
        if (is_editing_text(engine)) return;
        if (code == kKeyX) {
            // Finder has no cut for files, so the cut is sent as a copy and remembered until the
            // paste.
            engine.state().set_cut_pending();
            code = kKeyC;
        } else if (code == kKeyC) {
            // A real copy cancels an earlier cut, or the next paste would move the newly copied
            // files.
            engine.state().clear_cut_pending();
        } else if (engine.state().take_cut_pending()) {
            // Command-Option-V is Finder's move, so the files leave their old place. Without a
            // pending cut the paste stays a plain one.
            flags |= flag::kOption;
        }
        return;
    }
    // The accessibility query stands last, so it is made only for a plain Return with the habit
    // on.
    if (habit.enterOpen && code == kReturn && (flags & flag::kModifierMask) == 0 &&
        !is_editing_text(engine)) {
        code = kKeyO;
        flags |= flag::kCommand;
    }
}

}  // namespace

bool habit_excluded_app(std::string_view bundle_id) {
    return std::find(kHabitExcludedApps.begin(), kHabitExcludedApps.end(), bundle_id) !=
           kHabitExcludedApps.end();
}

void take_off_consumed_modifiers(KeyStep& key) {
    // Passing is_down lets the state tell a press, which marks the held modifiers used, from a
    // release.
    std::uint64_t consumed = key.engine.state().consumed_modifier_flags(key.flags, key.is_down);
    if (consumed == 0) return;
    key.flags &= ~consumed;
    key.event.set_flags(key.flags);
}

SceneResult switched_off_keys(KeyStep& key) {
    // The mark is a cheap first test; the set of switched-off keys decides.
    if (!key.settings.key_marks.maybe(key.code, KeyMarks::kOff) ||
        !key.settings.off_keys.contains(key.code)) {
        return SceneResult::Continue;
    }
    // Only the presence of a rule matters here, so a key may be off in general and still work
    // where a rule for this application and these modifiers applies.
    if (resolve_key_rules(key.settings, key.front, key.code, key.flags)) {
        return SceneResult::Continue;
    }
    note(key.engine, "已关掉（防止误触）");
    return SceneResult::Swallow;
}

// Works on copies of code and flags and writes them back once at the end. The steps build on each
// other: a filled-in Home or End can still be turned into an arrow, and a Control-X made into
// Command-X can still become a Finder cut.
void convert_key(KeyStep& key) {
    std::uint16_t code = key.code;
    std::uint64_t flags = key.flags;
    fill_pc_key(key.settings, code, flags);
    if (const std::optional<config::Habit>& habit = key.settings.habit_prefs) {
        control_shortcut(*habit, key.front, code, flags);
        if (home_and_end(*habit, key.front, code, flags) && key.front == kFinder) {
            finder_habits(key.engine, *habit, code, flags);
        }
    }
    // An unchanged key leaves the event untouched and makes no note.
    if (code == key.code && flags == key.flags) return;
    if (code != key.code) {
        // The Fn flag has to fit the new key. Home to an arrow keeps it, as both are in the set;
        // Return to O leaves it alone, as neither is.
        if (in_fn_set(code)) {
            flags |= flag::kFn;
        } else if (in_fn_set(key.code)) {
            flags &= ~flag::kFn;
        }
    }
    if (key.engine.testing()) set_test_note(key.engine, combo_label(code, flags));
    key.event.set_key_code(code);
    key.event.set_flags(flags);
    key.code = code;
    key.flags = flags;
}

// Swallows Command-Q and posts it anew once it has been held for a second. The hold is measured on
// autorepeat events, so it is a repeat that triggers the post.
SceneResult command_q_guard(KeyStep& key) {
    Engine& engine = key.engine;
    bool guarded = key.settings.cmd_q_guard && (key.flags & flag::kRewriteMask) == flag::kCommand;
    // Command may come up before Q, or the guard may be switched off meanwhile. The stored press
    // time still claims the release of a press that was swallowed.
    if (!guarded && !key.is_down) {
        guarded = engine.state().with(
            [](EngineState& state) { return state.cmd_q_press_time.has_value(); });
    }
    if (!guarded) return SceneResult::Continue;
    note(engine, "⌘Q 要按住 1 秒才退出（防止误触）");
    if (!key.is_down) {
        engine.state().with([](EngineState& state) { state.cmd_q_press_time.reset(); });
        return SceneResult::Swallow;
    }
    tessel_platform::Instant now = engine.clock().now();
    bool repeat = key.event.is_autorepeat();
    bool post = engine.state().with([&](EngineState& state) {
        // Posts once per hold: with a press at 0, a repeat at 0.9 s does nothing, one at 1.05 s
        // posts and later ones are dropped.
        if (repeat && state.cmd_q_press_time) {
            if (state.cmd_q_fired || now - *state.cmd_q_press_time < 1s) return false;
            state.cmd_q_fired = true;
            return true;
        }
        // A fresh press starts the count, and so does a repeat without a stored press, as when
        // Command is added while Q is already down.
        state.cmd_q_press_time = now;
        state.cmd_q_fired = false;
        return false;
    });
    // Posted after the state call has returned, with the decision carried out in post.
    if (post) post_key_combo(engine, 12, key.flags & flag::kRewriteMask);
    return SceneResult::Swallow;
}

// The press marks the key as pending, and the release switches the input source only if that mark
// is still there. Press, repeat and release are all swallowed.
SceneResult caps_lock_key(KeyStep& key) {
    Engine& engine = key.engine;
    bool tap_and_hold = key.settings.caps_mode == CapsMode::TapAndHold;
    note(engine, tap_and_hold ? "轻按切换中英文，按住开关大写" : "切换中英文");
    if (key.is_down) {
        // A repeat must not take a new press id or start another hold timer.
        if (key.event.is_autorepeat()) return SceneResult::Swallow;
        std::uint64_t id = engine.next_press_id();
        engine.state().with([&](EngineState& state) {
            state.caps_press_id = id;
            state.caps_state = CapsState::Pending;
        });
        // Without tap-and-hold no hold timer is started, so a long press is not cut short by one.
        if (tap_and_hold) {
            engine.start_tap_timer(500ms, TapTimer{.work = TapWork::CapsHold,
                                                   .code = 79,
                                                   .press_id = id,
                                                   .flags = 0,
                                                   .press_time = {},
                                                   .action = nullptr,
                                                   .source = nullptr,
                                                   .settings = nullptr});
        }
        return SceneResult::Swallow;
    }
    // Reads and resets the state in one call, so a second release finds nothing pending and does
    // not switch again.
    bool was_pending = engine.state().with([](EngineState& state) {
        bool pending = state.caps_state == CapsState::Pending;
        state.caps_state = CapsState::None;
        return pending;
    });
    if (was_pending)
        engine.start_tap_timer(5ms, TapTimer{.work = TapWork::InputSourceSwitch,
                                             .code = 0,
                                             .press_id = 0,
                                             .flags = 0,
                                             .press_time = {},
                                             .action = nullptr,
                                             .source = nullptr,
                                             .settings = nullptr});
    return SceneResult::Swallow;
}

}  // namespace tessel_lib::engine
