// The settings record and the store that keeps it in config.json.
//
// Records are plain values with their defaults built in; every record keeps the keys it does
// not declare in `extra` and writes them back after its own keys. The store (ConfigStore) is
// the only way the rest of the program reads or writes settings: loads are served from a cache
// keyed by the file's stamp, saves replace the file atomically.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/load_decision.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/result.h"

namespace tessel_lib::config {

// A JSON value as the readers hold it: objects keep their keys in ascending byte order, numbers
// keep their kind (unsigned, negative integer, floating point).
using Json = nlohmann::json;

// Keys a record does not declare, with their values, in ascending byte order of the key.
using Extra = std::map<std::string, Json>;

struct Scenes {
    bool win = false;
    bool caps = false;
    bool mouse = false;
    bool fkeys = false;
    bool launch = false;
    bool guard = false;
    bool habit = false;
    bool fill = false;
    bool scroll = false;
    bool lock = false;
    bool shot = false;
    Extra extra{};
    bool operator==(const Scenes&) const = default;
};

// Built on its own every guard is off; the default Config turns cmdQ and insert on.
struct Guard {
    bool cmdQ = false;
    bool f11 = false;
    bool insert = false;
    Extra extra{};
    bool operator==(const Guard&) const = default;
};

struct Habit {
    bool ctrlCopy = true;
    bool homeEnd = true;
    bool cutFile = true;
    bool enterOpen = false;
    Extra extra{};
    bool operator==(const Habit&) const = default;
};

struct Scroll {
    std::string mouse = "classic";
    std::string pad = "natural";
    bool smooth = true;
    Extra extra{};
    bool operator==(const Scroll&) const = default;
};

struct Lock {
    std::string code = "F12";
    std::string act = "lock";
    Extra extra{};
    bool operator==(const Lock&) const = default;
};

struct Shot {
    std::string code = "F11";
    std::string act = "clip";
    Extra extra{};
    bool operator==(const Shot&) const = default;
};

struct Rule {
    std::uint64_t id = 0;
    std::string from{};
    std::string how{};
    bool keep = false;
    std::string kind{};
    std::string to{};
    std::vector<std::string> toMods{};
    std::string toLabel{};
    std::string app{};
    std::string appPath{};
    std::string scope{};
    std::vector<std::string> apps{};
    bool on = false;
    Extra extra{};  // the pages keep `fn` here
    bool operator==(const Rule&) const = default;
};

struct AppEntry {
    std::string bundle{};
    std::string name{};
    std::string path{};
    bool paused = false;
    Extra extra{};
    bool operator==(const AppEntry&) const = default;
};

struct CapsApp {
    std::string bundle{};
    std::string name{};
    std::string path{};
    std::string lang{};
    Extra extra{};
    bool operator==(const CapsApp&) const = default;
};

struct MouseKey {
    std::string to{};
    std::vector<std::string> toMods{};
    std::string toLabel{};
    Extra extra{};
    bool operator==(const MouseKey&) const = default;
};

struct LaunchRule {
    std::string code{};
    std::string app{};
    std::string path{};
    Extra extra{};
    bool operator==(const LaunchRule&) const = default;
};

struct Config {
    // Declared so that Config is not an aggregate: GCC 12 reports false "may be used
    // uninitialized" warnings for aggregate temporaries of this size.
    Config() = default;

    Scenes scenes{};
    std::vector<std::string> winKbsOff{};
    std::string winMode = "mac";
    bool capsHold = true;
    std::vector<LaunchRule> launch{};
    Guard guard{.cmdQ = true, .f11 = false, .insert = true, .extra = {}};
    std::map<std::string, std::string> mouse{{"2", "keep"}, {"3", "back"}, {"4", "forward"}};
    std::map<std::string, MouseKey> mouseKey{};
    std::vector<Rule> mine{};
    std::vector<AppEntry> apps{};
    std::string kb{};
    bool kbManual = false;
    std::string layoutDetail = "美式";
    bool paused = false;
    std::uint64_t seq = 1;
    bool autostartAsked = false;
    Habit habit{};
    std::map<std::string, bool> fill{{"end", true},     {"fwdDel", false},  {"home", true},
                                     {"insert", false}, {"pageDown", true}, {"pageUp", true}};
    Scroll scroll{};
    Lock lock{};
    Shot shot{};
    bool capsAuto = false;
    std::vector<CapsApp> capsApps{};
    bool cheatPop = false;
    std::string cheatTrig = "double:cmd";
    std::uint64_t cheatHoldMs = 1500;
    // Read from the file and from the page's object and kept in memory, never written.
    std::optional<Json> curApp{};
    Extra extra{};  // the pages keep `kbCal` here
    bool operator==(const Config&) const = default;
};

// ---- Reading and writing (pure functions) ----

// Reads the complete text of config.json. Strict about JSON types, repeated declared keys,
// nesting (at most 127 open levels) and trailing bytes; missing keys take their defaults and
// undeclared keys go to `extra`. The error text ends with " at line L column C".
tessel_platform::Result<Config> parse_config(std::string_view text);

// Reads the settings object that the page sent (the value of `cfg`). Same rules as the file
// reader, the same nesting limit included; members are visited in the value's own (ascending)
// key order and the error text carries no position. A signed-integer zero in the value is
// taken for the text `-0`, a floating-point number (a JSON parse stores every other
// non-negative integer as unsigned).
tessel_platform::Result<Config> config_from_value(const Json& value);

// Compact text (the answer of get_config) and pretty text (the content of config.json). Both
// write every declared key in declared order, then `extra` in byte order; never `curApp`.
std::string config_to_json(const Config& settings);
std::string config_to_pretty_json(const Config& settings);

// ---- The file store ----

inline constexpr std::string_view kNoHomeError = "找不到用户目录";

// $HOME/Library/Application Support/com.brindle.tessel, or kNoHomeError. No file access.
tessel_platform::Result<std::filesystem::path> config_dir(const tessel_platform::Environment& env);
// The settings folder joined with config.json, or kNoHomeError. No file access.
tessel_platform::Result<std::filesystem::path> config_path(const tessel_platform::Environment& env);

struct SettingsVersion;  // config/settings_file.h
struct MovedAside;       // config/settings_file.h

// The two moments at which a test may change the folder while a broken file is moved aside:
// after the file was judged, and after the path was found to hold it still.
enum class MoveStep { judged, checked };
using MoveSeam = std::function<void(MoveStep)>;

// The program creates one store; each test creates its own. Thread-safe; no lock is held while
// the file is opened or read.
class ConfigStore {
  public:
    // Receives the notices about a settings file that cannot be used (a whole line, with its
    // line feed).
    using ErrorSink = std::function<void(std::string_view line)>;

    // An empty `error_sink` writes the notices to the process's standard error. `clock` times how
    // long a version of the file has stayed as it is. `move_seam` is for tests only.
    explicit ConfigStore(
        tessel_platform::Environment env, ErrorSink error_sink = {},
        std::shared_ptr<tessel_platform::Clock> clock = tessel_platform::real_clock(),
        MoveSeam move_seam = {});

    tessel_platform::Result<std::filesystem::path> config_path() const;
    tessel_platform::Result<std::filesystem::path> config_dir() const;

    // The settings, always: the cached copy while the file's stamp is unchanged, otherwise the
    // file read again. The first load takes what it finds: the file's settings, or the defaults
    // when it is missing, unreadable (a refused or failed read; a folder, a pipe or a device,
    // which is never opened, with a notice) or no settings object (the file moved aside to
    // config.json.broken, and a notice; if it cannot be moved, it stays, and the notice says
    // why). No more than kMaxSmallFileBytes is read: a larger file is no settings object. What
    // a load does is decided by decide() (config/load_decision.h).
    //
    // Once settings are in force, a version of the file that is missing, unreadable or no
    // settings object may be a moment in another program's writing: the settings in force stay,
    // and only once its stamp has stayed for kSettleTime does it give the defaults (and is moved
    // aside); meanwhile it is read again only when its stamp changes. A file that could not be
    // read is tried again every kSettleTime, since the failure may pass with the same stamp.
    Config load_config();

    static constexpr std::chrono::milliseconds kSettleTime = config::kSettleTime;

    // Replaces config.json atomically with the pretty text of `settings` and refreshes the
    // cache. Errors: kNoHomeError, or "保存设置失败：{reason}". Saves are serialised.
    tessel_platform::Result<void> save_config_file(const Config& settings);

    // Moves once whenever a load puts the settings of another version of the file in force
    // after the first fill of the cache (the defaults included); never on the program's own
    // saves. A caller that sees it move knows another writer changed the file.
    std::uint64_t reload_counter() const { return reload_counter_.load(); }

    // Writes a notice about the settings (a whole line, with its line feed) to the sink given,
    // or to standard error: the store's own, and those of a save that the program's own hand
    // asked for and that failed.
    void report(std::string_view line) const;

  private:
    // What a load does next, once a decision is carried out under the lock.
    struct Step {
        // in_force: answer with the settings in force, copied once, under the lock.
        enum class Next { answer, in_force, wait, read, move_aside };
        Step() = default;
        explicit Step(Config answer, std::string line = {})
            : settings(std::move(answer)), notice(std::move(line)) {}
        explicit Step(Next then, std::uint64_t fills_now = 0) : next(then), fills(fills_now) {}
        Next next = Next::answer;
        std::optional<Config> settings;  // answer: the load's answer
        std::string notice;              // answer: a line for standard error
        std::uint64_t fills = 0;         // read: the fills when the reader's turn was taken
    };

    Decision decide_on(const AtPath& at);
    Step carry_out(const Decision& decision, const AtPath& at, SettingsVersion* version);
    Step moved_aside(const SettingsVersion& version, MovedAside moved);
    Config put_in_force(Config settings, InForce in_force);
    void end_turn();

    tessel_platform::Environment env_;
    // Built once: HOME cannot change for the store's life, and loads run every poll turn.
    std::optional<std::filesystem::path> path_;
    ErrorSink error_sink_;
    std::shared_ptr<tessel_platform::Clock> clock_;
    MoveSeam move_seam_;
    std::mutex cache_mutex_;
    std::condition_variable read_done_;
    // The settings in force, and what they stand for; none until the first load.
    Config settings_;
    std::optional<InForce> in_force_;
    std::optional<Pending> pending_;
    bool reading_ = false;     // one loader reads (and moves aside) at a time
    std::uint64_t fills_ = 0;  // settings put in force: another one makes a reading stale
    std::atomic<std::uint64_t> reload_counter_{0};
    std::mutex save_mutex_;
};

}  // namespace tessel_lib::config
