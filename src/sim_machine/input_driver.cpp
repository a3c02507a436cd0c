/*
 * Carries out text lines as acts on a simulated machine: keys, buttons, scrolling, the passing of
 * time, settings and changes to the system around the program. apply_input_line splits a line into
 * a verb and the rest, handles the short verbs itself and hands the longer ones to a method each.
 * The words are views into the line, so nothing may keep them once the call is over. Two things
 * last from line to line: the settings parsed last and the other process's tap. Acts that send
 * input end in settle, which lets the target catch up before the next line.
 */
#include "sim_machine/input_driver.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "platform/ascii_space.h"
#include "platform/file_text.h"
#include "platform/sim/sim_workspace.h"
#include "sim_machine/event_text.h"
#include "sim_machine/guide_mouse.h"

namespace tessel_sim_machine {

using tessel_platform::Duration;
using tessel_platform::error;
using tessel_platform::Result;

namespace {

using tessel_platform::ascii_words;
using tessel_platform::trim_ascii_space;

std::optional<double> number(std::string_view text) {
    double value = 0;
    // from_chars accepts a minus sign but no plus, so "+3" has its sign removed first. The check
    // below also refuses leftovers such as "3x".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Numbers typed by a person or made up by a fuzzer: one outside what the machine can take
// (a button past 31, 1e300 repeats, a pid past 32 bits) is refused like a mistyped one,
// rather than converted into something undefined or waited on for ever.
std::optional<double> number_in(std::string_view text, double low, double high) {
    std::optional<double> value = number(text);
    // from_chars can read "nan", and every comparison with it is false. Written as "not within the
    // range", the test refuses it; "below low or above high" would let it through.
    if (!value || !(*value >= low && *value <= high)) return std::nullopt;
    return value;
}

// The machine keeps every identifier it is given, so none longer than a real one is taken.
std::optional<Result<void>> too_long_bundle_id(std::string_view verb, std::string_view id) {
    constexpr std::size_t kLongest = tessel_platform::sim::SimWorkspace::kMaxBundleIdBytes;
    // None means that the identifier may be used. Otherwise the optional holds the error, which
    // the caller returns as it is.
    if (id.size() <= kLongest) return std::nullopt;
    return error(
        fmt::format("{}: a bundle id longer than {} bytes is not applied", verb, kLongest));
}

std::optional<std::int64_t> whole_number_in(std::string_view text, std::int64_t low,
                                            std::int64_t high) {
    std::int64_t value = 0;
    // Unlike `number`, this takes no plus sign and no fraction: "2.5" stops at the point and is
    // refused because text is left over.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// One day, 86400 seconds; parse_duration converts it to the unit of the text it reads.
constexpr double kLongestWaitSeconds = 24 * 3600;
constexpr double kMostScrollLines = 10'000;

// The keys of a combo such as cmd+shift+KeyZ, in the order they go down.
std::optional<std::vector<std::uint16_t>> combo_keys(std::string_view combo) {
    // The plain words stand for the left-hand keys, and those beginning with r for the right-hand
    // ones. They are looked up before the key names.
    static constexpr struct {
        std::string_view word;
        std::uint16_t code;
    } kWords[] = {{"shift", 56},  {"ctrl", 59},  {"alt", 58},  {"cmd", 55}, {"fn", 63},
                  {"rshift", 60}, {"rctrl", 62}, {"ralt", 61}, {"rcmd", 54}};
    std::vector<std::uint16_t> keys;
    for (;;) {
        std::size_t plus = combo.find('+');
        // When no plus is left, `plus` is npos and substr takes the whole remainder as the last
        // key. "cmd+shift+KeyZ" gives 55, 56 and then the code of KeyZ. A list that is returned
        // holds at least one key, which `keys` relies on when it calls back().
        std::string_view part = combo.substr(0, plus);
        std::optional<std::uint16_t> code;
        for (const auto& w : kWords) {
            if (w.word == part) code = w.code;
        }
        if (!code) code = key_of_text(part);
        if (!code) return std::nullopt;
        keys.push_back(*code);
        if (plus == std::string_view::npos) return keys;
        combo.remove_prefix(plus + 1);
    }
}

std::optional<bool> on_off(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// A vendor or product number, decimal or 0x-prefixed hexadecimal.
std::optional<std::uint64_t> device_number(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x")) {
        // from_chars does not read a prefix itself, even in base 16. "0x05ac" becomes "05ac",
        // which is 1452; a bare "0x" leaves an empty text and is refused.
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Duration> parse_duration(std::string_view text) {
    double scale = 0;
    // "ms" must be tested before "s", since "600ms" ends with both. The scale is the number of
    // nanoseconds in one unit.
    if (text.ends_with("ms")) {
        scale = 1e6;
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        scale = 1e9;
        text.remove_suffix(1);
    } else {
        return std::nullopt;
    }
    // The limit is expressed in the unit of the text: 86400 for seconds, 86400000 for
    // milliseconds. Checking before the conversion keeps the product well within 64 bits. "0.5s"
    // becomes 500000000 nanoseconds, and a negative time is refused.
    std::optional<double> value = number_in(text, 0, kLongestWaitSeconds * 1e9 / scale);
    if (!value) return std::nullopt;
    return Duration(static_cast<std::int64_t>(std::llround(*value * scale)));
}

void InputDriver::settle() {
    // The hook is optional; without one, settling does nothing.
    if (target_.settle) target_.settle();
}

Result<void> InputDriver::advance(Duration d) {
    // The first way available is used: a virtual clock is moved by hand, then the target's own
    // sleep is tried, and only without either does the machine's clock sleep. Settling follows in
    // each case.
    if (target_.virtual_clock) {
        target_.virtual_clock->advance(d);
    } else if (target_.sleep) {
        target_.sleep(d);
    } else {
        target_.machine.clock->sleep_for(d);
    }
    settle();
    return {};
}

// As on a Mac, the HID reader sees the key itself, whatever taps do with its events after.
void InputDriver::press_key(std::uint16_t code) {
    if (auto usage = usage_of_code(code)) target_.machine.hid_reader.press(*usage);
    // While another process's tap is installed, the event is not sent on to ours, although the HID
    // reader above has already been told of the key.
    if (!other_tap_) target_.machine.base.events.press_key(code);
    settle();
}

void InputDriver::release_key(std::uint16_t code) {
    // Not every key code need have a HID usage; a key without one is released only as an event.
    if (auto usage = usage_of_code(code)) target_.machine.hid_reader.release(*usage);
    if (!other_tap_) target_.machine.base.events.release_key(code);
    settle();
}

Result<void> InputDriver::keys(std::string_view verb, std::string_view rest) {
    auto& events = target_.machine.base.events;
    std::vector<std::string_view> args = ascii_words(rest);
    if (args.empty()) return error(fmt::format("{} needs a key", verb));
    std::optional<std::vector<std::uint16_t>> keys = combo_keys(args[0]);
    if (!keys) return error(fmt::format("unknown key in {}", args[0]));
    // Repeating presses nothing: it sends auto-repeats of the last key in the combo and does not
    // tell the HID reader. The target settles after each one, so repeats are handled one by one.
    if (verb == "repeat") {
        std::int64_t count = 1;
        if (args.size() > 1) {
            std::optional<std::int64_t> n = whole_number_in(args[1], 1, 1000);
            if (!n) return error("repeat count must be a whole number from 1 to 1000");
            count = *n;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            if (!other_tap_) events.repeat_key(keys->back());
            settle();
        }
        return {};
    }
    // A tap runs both this block and the next. "tap cmd+KeyC" puts down cmd and then C, and the
    // reversed loop lets go of C first, so the modifier is held for the whole keystroke.
    if (verb == "down" || verb == "tap") {
        for (std::uint16_t code : *keys)
            press_key(code);
    }
    if (verb == "up" || verb == "tap") {
        for (auto it = keys->rbegin(); it != keys->rend(); ++it)
            release_key(*it);
    }
    return {};
}

Result<void> InputDriver::settings(std::string_view json) {
    if (!target_.apply_settings) return error("settings cannot be changed here");
    auto parsed = tessel_lib::config::parse_config(json);
    if (!parsed) return error("settings: " + parsed.error());
    // Settings that do not parse return above and leave the earlier ones in place. Parsed ones are
    // kept even if applying them fails, and the "apply" line sends them again.
    settings_ = std::move(parsed.value());
    auto applied = target_.apply_settings(settings_);
    settle();
    return applied;
}

// settings-file <path>: only a regular file of a settings file's size, so that a device or a
// pipe named by mistake is refused at once instead of read without end.
Result<void> InputDriver::settings_file(std::string_view name) {
    if (name.empty()) return error("settings-file needs a path");
    // A relative name is taken from base_dir_; with an absolute one, the path operator drops
    // base_dir_.
    const std::filesystem::path path = std::filesystem::path(base_dir_) / name;
    std::optional<std::string> text = tessel_platform::read_file_text(path);
    if (!text)
        return error(
            fmt::format("settings-file {}: {}", name, tessel_platform::why_not_read(path)));
    return settings(*text);
}

// pref <domain|-g> <key> <JSON value>, or pref <domain|-g> <key> delete
Result<void> InputDriver::preference(std::string_view rest) {
    std::vector<std::string_view> args = ascii_words(rest);
    if (args.size() < 3) return error("pref <domain|-g> <key> <JSON value|delete>");
    std::string domain(args[0] == "-g" ? tessel_platform::kAnyApplication : args[0]);
    std::string key(args[1]);
    // The value is cut from `rest` rather than taken from the words, so spaces inside the JSON
    // survive. This works because the words point into `rest`. In `-g K {"a": 1}` the key starts
    // at 3 and is 1 long, so the value begins after position 4.
    std::string_view value = trim_ascii_space(
        rest.substr(static_cast<std::size_t>(args[1].data() - rest.data()) + args[1].size()));
    // Only the bare word removes the key; the JSON string "delete", with its quotes, is stored as
    // a value.
    if (value == "delete") {
        target_.machine.preferences.erase(domain, key);
        return {};
    }
    nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
    if (parsed.is_discarded()) return error(fmt::format("pref: not a JSON value: {}", value));
    target_.machine.preferences.set(domain, key, std::move(parsed));
    return {};
}

// process start <name>, process stop <name> (the name may hold spaces)
Result<void> InputDriver::process(std::string_view rest) {
    std::vector<std::string_view> args = ascii_words(rest);
    if (args.size() < 2 || (args[0] != "start" && args[0] != "stop")) {
        return error("process start|stop <name>");
    }
    // `rest` arrives trimmed, so its first word starts at 0 and cutting off that word's length
    // leaves the whole name.
    std::string name(trim_ascii_space(rest.substr(args[0].size())));
    if (args[0] == "start") {
        target_.machine.running.start(name);
    } else if (target_.machine.running.stop_named(name) == 0) {
        return error(fmt::format("process stop: no process named {}", name));
    }
    settle();
    return {};
}

// keyboard plug <vendor> <product> [name], keyboard unplug <vendor> <product>
Result<void> InputDriver::keyboard(std::string_view rest) {
    std::vector<std::string_view> args = ascii_words(rest);
    bool plug = !args.empty() && args[0] == "plug";
    // "plug" takes any further words as the name, while "unplug" must have exactly two numbers
    // after it. The tests run in an order that never reads args[0] of an empty list.
    if (args.size() < 3 || (!plug && (args[0] != "unplug" || args.size() != 3))) {
        return error(
            "keyboard plug <vendor> <product> [name], or keyboard unplug <vendor> <product>");
    }
    std::optional<std::uint64_t> vendor = device_number(args[1]);
    std::optional<std::uint64_t> product = device_number(args[2]);
    if (!vendor || !product) return error("keyboard: vendor and product are numbers");
    if (!plug) {
        if (!target_.machine.keyboards.disconnect(*vendor, *product)) {
            return error(fmt::format("keyboard unplug: no keyboard {}:{}", *vendor, *product));
        }
        settle();
        return {};
    }
    std::string name = "USB Keyboard";
    if (args.size() > 3) {
        // The name runs from the fourth word to the end of the line, spaces included.
        name = std::string(
            trim_ascii_space(rest.substr(static_cast<std::size_t>(args[3].data() - rest.data()))));
    }
    target_.machine.keyboards.connect(tessel_platform::HidKeyboard{
        .vendor = *vendor, .product = *product, .name = name, .transport = "USB"});
    settle();
    return {};
}

// other-tap on <name>: a process of that name installs an event tap that takes every key before
// ours; other-tap off: it removes the tap and quits.
Result<void> InputDriver::other_tap(std::string_view rest) {
    std::vector<std::string_view> args = ascii_words(rest);
    bool on = !args.empty() && args[0] == "on";
    // With "on" a name must follow; otherwise the one word "off" is required. The size is tested
    // before args[0] is read, so an empty line is refused here.
    if (on ? args.size() < 2 : args.size() != 1 || args[0] != "off") {
        return error("other-tap on <name>, or other-tap off");
    }
    Machine& machine = target_.machine;
    // Any earlier tap goes first, so a second "on" replaces it instead of adding another. "off"
    // without a tap changes nothing and is no error.
    if (other_tap_) {
        machine.taps.remove(other_tap_->tap_id);
        machine.running.stop(other_tap_->pid);
        other_tap_.reset();
    }
    if (on) {
        // The process is started before the tap because the tap is installed under its pid. Both
        // numbers are kept, so that removal can undo both steps.
        std::int64_t pid =
            machine.running.start(std::string(trim_ascii_space(rest.substr(args[0].size()))));
        other_tap_ =
            OtherTap{machine.taps.install_keyboard_tap(static_cast<std::int32_t>(pid)), pid};
    }
    settle();
    return {};
}

// guide click <title> [n], guide click <x> <y>, guide drag, guide close
Result<void> InputDriver::guide(std::string_view rest) {
    std::vector<std::string_view> args = ascii_words(rest);
    std::optional<nlohmann::json> action;
    if (args.size() == 1 && (args[0] == "drag" || args[0] == "close"))
        action = nlohmann::json{{std::string(args[0]), true}};
    if (args.size() >= 2 && args[0] == "click") {
        std::string_view what = trim_ascii_space(rest.substr(args[0].size()));
        std::string_view last = args.back();
        // `head` is the title without its last word, for use when that word turns out to be a
        // number.
        std::string_view head = trim_ascii_space(what.substr(0, what.size() - last.size()));
        // A point needs exactly two words after "click", both numbers: "click 10 20" is a point.
        // In "click 允许 2" the first is not a number, so 2 picks the second button of that title.
        std::optional<double> x = args.size() == 3 ? number(args[1]) : std::nullopt;
        std::optional<double> y = number(last);
        std::optional<std::int64_t> nth =
            args.size() > 2 ? whole_number_in(last, 1, 99) : std::nullopt;
        if (x && y) {
            action = nlohmann::json{{"clickAt", {*x, *y}}};
        } else if (nth) {
            action = nlohmann::json{{"click", std::string(head)}, {"nth", *nth}};
        } else {
            // Otherwise the whole text is the title, a number included: "click 5" looks for a
            // button titled 5, as there is no title before the number. A last word outside 1 to 99
            // also stays part of the title.
            action = nlohmann::json{{"click", std::string(what)}, {"nth", 1}};
        }
    }
    if (!action)
        return error("guide click <title> [n] | guide click <x> <y> | guide drag | guide close");
    // A target without this hook is not asked, and the action is written regardless.
    if (target_.guide_open && !target_.guide_open())
        return error("guide: no permission guide is open");
    return send_guide_mouse(target_.machine.folder(), *action);
}

Result<void> InputDriver::mode(std::string_view verb, std::string_view rest) {
    tessel_lib::engine::Engine* engine = target_.engine;
    if (!engine) return error(fmt::format("{} needs the engine", verb));
    std::vector<std::string_view> args = ascii_words(rest);
    if (verb == "guard" && args.size() == 2 && args[0] == "at") {
        std::string_view offset = args[1];
        // parse_duration refuses negative times, so the sign is taken off here and put back below.
        bool negative = offset.starts_with('-');
        if (negative || offset.starts_with('+')) offset.remove_prefix(1);
        std::optional<Duration> d = parse_duration(offset);
        if (!d) return error("guard at needs a time such as -2499ms");
        std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d).count();
        // The guard is set to a moment on the engine's own clock. With the clock at 10000,
        // "-2499ms" gives 7501 and "+500ms" gives 10500. Fractions of a millisecond have been cut
        // off by the cast.
        engine->set_test_guard_ms(
            static_cast<std::uint64_t>(engine->clock().unix_millis() + (negative ? -ms : ms)));
        return {};
    }
    // The remaining forms share one shape, a single on or off. The verb is one of five that the
    // caller has checked, so one of the tests below matches.
    std::optional<bool> on = args.size() == 1 ? on_off(args[0]) : std::nullopt;
    if (!on) return error(fmt::format("{} needs on or off", verb));
    if (verb == "recording") engine->set_recording(*on);
    if (verb == "testing") engine->set_testing(*on);
    if (verb == "scroll-testing") engine->set_scroll_testing(*on);
    if (verb == "guard") engine->set_test_guard(*on);
    if (verb == "yield") engine->set_yielded_to_dev(*on);
    return {};
}

Result<void> InputDriver::apply_input_line(std::string_view line) {
    line = trim_ascii_space(line);
    // Blank lines and comments succeed without doing anything, so scripts may contain both.
    if (line.empty() || line.front() == '#') return {};
    std::size_t space = line.find_first_of(" \t\n");
    std::string_view verb = line.substr(0, space);
    std::string_view rest =
        space == std::string_view::npos ? "" : trim_ascii_space(line.substr(space));
    std::vector<std::string_view> args = ascii_words(rest);
    auto& machine = target_.machine.base;

    // A line that is nothing but a time is a wait: "600ms" does the same as "wait 600ms". With
    // more words after it, the line falls through to the unknown-line error.
    if (auto d = parse_duration(verb); d && rest.empty()) return advance(*d);
    if (verb == "wait") {
        auto d = args.size() == 1 ? parse_duration(args[0]) : std::nullopt;
        if (!d) return error("wait needs a time such as 600ms");
        return advance(*d);
    }
    if (verb == "down" || verb == "up" || verb == "tap" || verb == "repeat")
        return keys(verb, rest);
    if (verb == "button" || verb == "click") {
        bool click = verb == "click";
        // A click has one word and a button line two, so args.back() is the number in both. The
        // `click ||` tests below keep args[0], then the number, from being taken for a direction.
        if (args.size() != (click ? 1u : 2u)) return error("button down|up N, or click N");
        std::optional<std::int64_t> button = whole_number_in(args.back(), 0, 31);
        if (!button) return error("a button number from 0 to 31 is needed");
        // A click passes through both blocks and settles in between, so the press is dealt with
        // before the release arrives.
        if (click || args[0] == "down") {
            machine.events.press_button(*button);
            settle();
        }
        if (click || args[0] == "up") {
            machine.events.release_button(*button);
            settle();
        }
        return {};
    }
    if (verb == "left") {
        std::optional<bool> down = args.size() == 1 && (args[0] == "down" || args[0] == "up")
                                       ? std::optional<bool>(args[0] == "down")
                                       : std::nullopt;
        if (!down) return error("left down|up");
        machine.events.set_left_button(*down);
        return {};
    }
    if (verb == "scroll") {
        if (args.empty()) return error("scroll <vertical> [horizontal] [continuous]");
        auto lines = [](std::string_view text) {
            return number_in(text, -kMostScrollLines, kMostScrollLines);
        };
        std::optional<double> dy = lines(args[0]);
        // The second word is the horizontal distance unless it is "continuous": "scroll -3
        // continuous" scrolls -3 vertically and 0 horizontally.
        std::optional<double> dx =
            args.size() > 1 && args[1] != "continuous" ? lines(args[1]) : 0.0;
        if (!dy || !dx) return error("scroll needs numbers of lines up to 10000 either way");
        bool continuous = !args.empty() && args.back() == "continuous";
        namespace field = tessel_platform::event_field;
        tessel_platform::Event event(tessel_platform::EventType::ScrollWheel,
                                     machine.events.current_flags());
        // One distance is written in three units, and they must agree. For -1.5 lines the
        // whole-line field is cut to -1, the fixed-point field is -1.5 * 65536 = -98304, and the
        // point field, at 10 points a line, is -15. A small scroll can therefore be 0 in the first
        // field and not in the others.
        event.set_field(field::kScrollDeltaAxis1, static_cast<std::int64_t>(*dy));
        event.set_field(field::kScrollDeltaAxis2, static_cast<std::int64_t>(*dx));
        event.set_field(field::kScrollFixedPtDeltaAxis1, std::llround(*dy * 65536));
        event.set_field(field::kScrollFixedPtDeltaAxis2, std::llround(*dx * 65536));
        event.set_field(field::kScrollPointDeltaAxis1, std::llround(*dy * 10));
        event.set_field(field::kScrollPointDeltaAxis2, std::llround(*dx * 10));
        event.set_field(field::kScrollIsContinuous, continuous ? 1 : 0);
        machine.events.inject(event);
        settle();
        return {};
    }
    if (verb == "front") {
        if (auto refused = too_long_bundle_id(verb, rest)) return *refused;
        std::string bundle(rest);
        // The workspace is updated before the hook runs, so a hook that asks it finds the new
        // application in front.
        machine.workspace.set_front(bundle);
        if (target_.front_changed) target_.front_changed(bundle);
        return {};
    }
    if (verb == "focus") {
        if (args.size() != 2) return error("focus <bundle id> <role|none|unresponsive>");
        if (auto refused = too_long_bundle_id(verb, args[0])) return *refused;
        std::string bundle(args[0]);
        // Set on every focus line, so naming a role or "none" later also ends an earlier
        // "unresponsive" for that bundle.
        machine.accessibility.set_unresponsive(bundle, args[1] == "unresponsive");
        if (args[1] == "none" || args[1] == "unresponsive") {
            machine.accessibility.set_focused_role(bundle, std::nullopt);
        } else {
            machine.accessibility.set_focused_role(bundle, std::string(args[1]));
        }
        return {};
    }
    if (verb == "settings") return settings(rest);
    if (verb == "settings-file") return settings_file(rest);
    if (verb == "apply") {
        if (!target_.apply_settings) return error("settings cannot be changed here");
        // Sends the settings held since the last line that parsed, without reading anything new.
        auto applied = target_.apply_settings(settings_);
        settle();
        return applied;
    }
    if (verb == "recording" || verb == "testing" || verb == "scroll-testing" || verb == "guard" ||
        verb == "yield") {
        return mode(verb, rest);
    }
    if (verb == "tap-disabled") {
        if (args.size() != 1 || (args[0] != "timeout" && args[0] != "user-input")) {
            return error("tap-disabled timeout|user-input");
        }
        machine.events.disable_tap(args[0] == "timeout"
                                       ? tessel_platform::EventType::TapDisabledByTimeout
                                       : tessel_platform::EventType::TapDisabledByUserInput);
        settle();
        return {};
    }
    if (verb == "caps-service") {
        std::optional<bool> on = args.size() == 1 ? on_off(args[0]) : std::nullopt;
        if (!on) return error("caps-service on|off");
        machine.events.set_caps_service_available(*on);
        return {};
    }
    if (verb == "fail-events") {
        // The limit is that of int, because both numbers are cast to it below.
        constexpr std::int64_t kMost = std::numeric_limits<int>::max();
        auto skip = args.size() == 2 ? whole_number_in(args[0], 0, kMost) : std::nullopt;
        auto count = args.size() == 2 ? whole_number_in(args[1], 0, kMost) : std::nullopt;
        if (!skip || !count) return error("fail-events <skip> <count>");
        machine.events.fail_event_creation(static_cast<int>(*skip), static_cast<int>(*count));
        return {};
    }
    if (verb == "input-source") {
        // The whole rest of the line is the identifier, and a refusal is passed on with its
        // reason.
        auto selected = machine.input_sources.select_input_source(rest);
        if (!selected) return error(fmt::format("input-source {}: {}", rest, selected.error()));
        return {};
    }
    if (verb == "pref") return preference(rest);
    if (verb == "process") return process(rest);
    if (verb == "keyboard") return keyboard(rest);
    if (verb == "other-tap") return other_tap(rest);
    if (verb == "secure-input") {
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        auto pid = args.size() == 1 ? whole_number_in(args[0], 1, kMost) : std::nullopt;
        // "off" is not a number, so `pid` is empty for it. Numbers below 1 or past 32 bits reach
        // the error, as does a line with more than one word.
        if (args.size() == 1 && args[0] == "off") {
            target_.machine.secure_input.release();
        } else if (pid) {
            target_.machine.secure_input.hold(static_cast<std::int32_t>(*pid));
        } else {
            return error("secure-input <pid>|off");
        }
        return {};
    }
    if (verb == "guide") return guide(rest);
    if (verb == "trusted" || verb == "input-monitoring") {
        std::optional<bool> on = args.size() == 1 ? on_off(args[0]) : std::nullopt;
        if (!on) return error(fmt::format("{} on|off", verb));
        // The result of the change is returned as it is, so a failure to set the permission
        // reaches the caller.
        return target_.machine.permissions.set(
            verb == "trusted" ? kAccessibility : kInputMonitoring, *on);
    }
    // Reached only when no verb above matched; the whole line is quoted, so the mistake can be
    // found.
    return error(fmt::format("unknown input line: {}", line));
}

}  // namespace tessel_sim_machine
