/*
 * Turns the JSON description of a machine into simulator state. seed_menus() sets answer times,
 * loads each application's menu file into the accessibility model and copies the symbolic hot keys
 * into the preferences; seed_desktop() only builds and returns monitors and a cursor position.
 * Files that cannot be read or parsed do not stop the seeding: their messages are collected and
 * returned, and the remaining entries are still applied. File names in the description are
 * resolved against `dir`.
 */
#include "platform/sim/sim_menu_seed.h"

#include <algorithm>

#include "platform/file_text.h"
#include "platform/sim/seed_value.h"

namespace tessel_platform::sim {

namespace {

using nlohmann::json;

Result<json> read_json(const std::filesystem::path& file) {
    auto text = read_file_text(file);
    if (!text) return error(file.string() + ": cannot be read");
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return error(file.string() + ": not JSON");
    return value;
}

// "answerMs" of a machine or an application: how long a message takes, in milliseconds (a
// fraction allowed); a negative number: never answered. Outer none: not given.
std::optional<std::optional<Duration>> answer_time(const json& object) {
    auto answer = object.find("answerMs");
    if (answer == object.end() || !answer->is_number()) return std::nullopt;
    double ms = answer->get<double>();
    // The inner none stands for "never answered": -1 gives a set outer value with nothing inside,
    // while 2.5 gives two and a half milliseconds.
    if (!(ms >= 0)) return std::optional<Duration>();
    constexpr double kLongest = 3'600'000;  // an hour is never answered within any time-out
    // The cap is applied before the cast, because a huge number such as 1e300 would not fit the
    // target duration.
    return std::optional<Duration>(std::chrono::duration_cast<Duration>(
        std::chrono::duration<double, std::milli>(std::min(ms, kLongest))));
}

// A menu file that fails is reported, but the answer time is still set. Without "pid" the
// application is seeded as process 0.
void seed_app(const json& app, const std::filesystem::path& dir, SimAccessibility& ax,
              std::vector<std::string>& problems) {
    auto pid = seed_value(app, "pid", std::int32_t(0));
    if (auto menus = app.find("menus"); menus != app.end() && menus->is_string()) {
        if (auto loaded = load_menu_file(ax, pid, dir / menus->get<std::string>()); !loaded)
            problems.push_back(loaded.error());
    }
    // The test looks at the outer optional only, so "never answered" is passed on as an empty
    // delay.
    if (auto delay = answer_time(app)) ax.set_answer_delay(pid, *delay);
}

}  // namespace

// The tree is set only after the file has been read and converted, so on an error the process
// keeps the tree it had.
Result<void> load_menu_file(SimAccessibility& ax, std::int32_t pid,
                            const std::filesystem::path& file) {
    auto menus = read_json(file);
    if (!menus) return error(menus.error());
    auto tree = menu_bar_tree(*menus);
    if (!tree) return error(file.string() + ": " + tree.error());
    ax.set_tree(pid, std::move(*tree));
    return {};
}

std::vector<std::string> seed_menus(const json& machine, const std::filesystem::path& dir,
                                    SimAccessibility& ax, SimPreferences& preferences) {
    std::vector<std::string> problems;
    // The machine's own "answerMs" sets the general message cost; the one inside an application
    // sets a delay for that process alone.
    if (auto cost = answer_time(machine)) ax.set_message_cost(*cost);
    if (auto apps = machine.find("apps"); apps != machine.end() && apps->is_array())
        for (const json& app : *apps)
            if (app.is_object()) seed_app(app, dir, ax, problems);
    if (auto file = machine.find("symbolicHotKeys"); file != machine.end() && file->is_string()) {
        auto domain = read_json(dir / file->get<std::string>());
        // Only an unreadable file or bad JSON is a problem. A file without the key leaves the
        // preferences as they were.
        if (!domain)
            problems.push_back(domain.error());
        else if (auto keys = domain->find("AppleSymbolicHotKeys"); keys != domain->end())
            preferences.set(kSymbolicHotKeysDomain, "AppleSymbolicHotKeys", *keys);
    }
    return problems;
}

DesktopSeed seed_desktop(const json& machine) {
    DesktopSeed seed;
    if (auto monitors = machine.find("monitors");
        monitors != machine.end() && monitors->is_array()) {
        int n = 0;
        for (const json& m : *monitors) {
            if (!m.is_object()) continue;
            webshell::Monitor monitor;
            // The counter goes up for named monitors too, because the default is built either way:
            // an unnamed one after two named ones is "Display 3". Entries that are not objects are
            // skipped and not counted.
            monitor.name = seed_value(m, "name", "Display " + std::to_string(++n));
            monitor.position = {seed_value(m, "x", 0), seed_value(m, "y", 0)};
            monitor.size = {seed_value(m, "width", 0u), seed_value(m, "height", 0u)};
            // The work area is the whole monitor, with no room taken off for a menu bar or Dock.
            monitor.work_position = monitor.position;
            monitor.work_size = monitor.size;
            monitor.scale_factor = seed_value(m, "scale", 1.0);
            seed.monitors.push_back(monitor);
        }
    }
    // Without a cursor object the seed's cursor keeps its default; a missing coordinate counts as
    // 0.
    if (auto cursor = machine.find("cursor"); cursor != machine.end() && cursor->is_object())
        seed.cursor =
            webshell::PhysicalPosition{seed_value(*cursor, "x", 0), seed_value(*cursor, "y", 0)};
    return seed;
}

}  // namespace tessel_platform::sim
