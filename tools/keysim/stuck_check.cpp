#include "stuck_check.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/events.h"
#include "runner.h"
#include "sim_machine/event_text.h"
#include "sim_machine/input_driver.h"

namespace tessel_keysim {

namespace {

constexpr std::string_view kStreamVerbs[] = {
    "down",           "up",    "tap",   "repeat",   "button",       "click",     "left",
    "scroll",         "front", "focus", "settings", "apply",        "recording", "testing",
    "scroll-testing", "guard", "yield", "wait",     "tap-disabled",
};

constexpr auto kLongestStep = std::chrono::seconds(10);
constexpr int kMostRepeats = 50;

std::string_view first_word(std::string_view line, std::string_view& rest) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    std::size_t end = line.find_first_of(" \t\n");
    rest = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    return line.substr(0, end);
}

bool bounded_time(std::string_view text) {
    auto d = tessel_sim_machine::parse_duration(text);
    return d && *d <= kLongestStep;
}

}  // namespace

bool is_stream_line(std::string_view line) {
    std::string_view rest;
    std::string_view verb = first_word(line, rest);
    if (verb.empty() || verb.front() == '#') return true;
    if (rest.empty() && tessel_sim_machine::parse_duration(verb)) return bounded_time(verb);
    if (verb == "wait") return bounded_time(rest);
    if (verb == "guard" && rest.starts_with("at ")) {
        std::string_view offset = rest.substr(3);
        if (!offset.empty() && (offset.front() == '-' || offset.front() == '+'))
            offset.remove_prefix(1);
        return bounded_time(offset);
    }
    if (verb == "repeat") {
        std::string_view count;
        first_word(rest, count);
        if (!count.empty()) {
            int n = 0;
            auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
            if (ec != std::errc() || n > kMostRepeats) return false;
        }
    }
    return std::find(std::begin(kStreamVerbs), std::end(kStreamVerbs), verb) !=
           std::end(kStreamVerbs);
}

StuckOutcome play_and_let_go(const std::vector<std::string>& lines) {
    StuckOutcome outcome;
    ScenarioRunner runner;
    for (const std::string& line : lines) {
        if (is_stream_line(line) && runner.apply_input_line(line)) ++outcome.applied;
    }
    auto& events = runner.machine().base.events;
    std::vector<std::uint16_t> keys = events.held_keys();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        outcome.ending.push_back("up " + tessel_sim_machine::key_text(*it));
    for (std::int64_t button : events.held_buttons())
        outcome.ending.push_back(fmt::format("button up {}", button));
    outcome.ending.push_back("left up");
    outcome.ending.push_back("5s");
    for (const std::string& line : outcome.ending)
        (void)runner.apply_input_line(line);

    for (std::uint16_t key : events.keys_held_by_apps())
        outcome.held.push_back(tessel_sim_machine::key_text(key));
    for (std::int64_t button : events.buttons_held_by_apps())
        outcome.held.push_back(fmt::format("button {}", button));
    std::uint64_t modifiers = events.app_flags() & tessel_platform::event_flag::kModifierMask;
    if (modifiers != 0) outcome.held.push_back(tessel_sim_machine::flags_text(modifiers));
    return outcome;
}

std::vector<std::string> shrink_stream(
    std::vector<std::string> lines,
    const std::function<bool(const std::vector<std::string>&)>& fails) {
    for (std::size_t chunk = std::max<std::size_t>(lines.size() / 2, 1); chunk >= 1; chunk /= 2) {
        bool dropped = true;
        while (dropped) {
            dropped = false;
            for (std::size_t at = 0; at < lines.size();) {
                std::vector<std::string> shorter = lines;
                auto from = shorter.begin() + static_cast<std::ptrdiff_t>(at);
                shorter.erase(
                    from, from + static_cast<std::ptrdiff_t>(std::min(chunk, lines.size() - at)));
                if (fails(shorter)) {
                    lines = std::move(shorter);
                    dropped = true;
                } else {
                    at += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    return lines;
}

std::string reproducer_script(const std::vector<std::string>& lines, const StuckOutcome& outcome) {
    std::string script;
    for (const std::string& line : lines)
        script += line + "\n";
    script += "# let go of everything\n";
    for (const std::string& line : outcome.ending)
        script += line + "\n";
    std::string held;
    for (const std::string& what : outcome.held)
        held += (held.empty() ? "" : ", ") + what;
    return script + "# still held by the applications: " + held + "\n";
}

}  // namespace tessel_keysim
