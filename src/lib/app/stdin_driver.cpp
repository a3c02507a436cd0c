#include "stdin_driver.h"

#include <charconv>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "lib/app_commands.h"
#include "lib/main_window.h"
#include "platform/ascii_space.h"
#include "platform/sim/line_reader.h"
#include "platform/stream_writer.h"
#include "sim_machine/console_lines.h"

namespace tessel_app {

namespace webshell = tessel_platform::webshell;
using tessel_platform::error;
using Lines = std::vector<std::string>;
using LinesResult = tessel_platform::Result<Lines>;

namespace {

Lines split_lines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// What a person did reaches the main thread as posted work; waiting for the queue to drain
// lets the next line see its outcome.
void settle_main_thread(tessel_lib::App& app) {
    app.shell().main_thread().post_and_wait([] {});
}

// A whole word as a number; none for anything else (a person may mistype).
template <typename T>
std::optional<T> number_of(std::string_view word) {
    T n{};
    auto [end, failed] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (failed != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return n;
}

// A key line after a `front` line is judged by the application it brought forward: the line
// is done once the engine has it, from the activation notice or, without an observer, from the
// poll loop's next turn (woken once: it reads the workspace on that turn). A loop that never
// comes lets the line go after a while.
void bring_forward(TesselMachine& machine, tessel_lib::App& app, const std::string& bundle_id) {
    constexpr auto kAtMost = std::chrono::seconds(5);
    // The workspace tells its observers on the main thread; once that loop has ended, nothing
    // is brought forward and there is nothing to wait for.
    if (!app.shell().main_thread().post_and_wait(
            [&machine, &bundle_id] { machine.machine.app_observer.activate(bundle_id); }))
        return;
    app.front().channel().notify();
    app.engine().wait_for_engine_front(bundle_id, kAtMost);
}

LinesResult done(tessel_platform::Result<void> r) {
    if (!r) return error(r.error());
    return Lines{};
}

const char* kHelp =
    "keysim input lines (docs/keysim.md), and: tray [pause|open|quit] | window "
    "close|show|minimize|unminimize|resize <w> <h>|fullscreen on|off | windows | reopen | "
    "dev-build on|off | keyboard plug <vendor> <product> [name] | keyboard unplug <vendor> "
    "<product> | secure-input <pid>|off | menus <pid> <file> | answer <pid> <ms>|never | cursor "
    "<x> <y> | status | echo <text> | trusted on|off | input-monitoring on|off | guide click "
    "<title> [n] | guide click <x> <y> | guide drag | guide close | help";

}  // namespace

StdinDriver::StdinDriver(TesselMachine& machine, tessel_lib::App& app)
    : machine_(machine),
      app_(app),
      keys_(tessel_sim_machine::InputTarget{
          .machine = machine.machine,
          .engine = &app.engine(),
          // Typed outside the settings window: an open window reads them again, as it does
          // when another writer changed them.
          .apply_settings =
              [&app](const tessel_lib::config::Config& settings) {
                  return app.change_settings(
                      [&settings](tessel_lib::config::Config& stored) { stored = settings; });
              },
          .front_changed =
              [&machine, &app](const std::string& bundle_id) {
                  bring_forward(machine, app, bundle_id);
              },
          // The tap thread has judged every key of the line before the next line is read.
          .settle = [&machine] { machine.machine.base.events.wait_until_idle(); },
          .guide_open = [&app] { return app.guide_launcher().guide_running(); },
          .sleep =
              [this](tessel_platform::Duration d) {
                  if (!stopping_.load()) machine_.machine.clock->wait_for(stopped_, d);
              },
      }),
      lines_(STDIN_FILENO, kLongestLine) {}

StdinDriver::~StdinDriver() {
    stop();
    if (dev_lock_fd_ >= 0) ::close(dev_lock_fd_);
}

void StdinDriver::start() {
    for (const std::string& fallback : lines_.fallbacks())
        tessel_platform::standard_error().write("standard input: " + fallback + "\n");
    thread_ = std::thread([this] { read_lines(); });
}

void StdinDriver::stop() {
    stopping_.store(true);
    lines_.stop();
    stopped_.notify();
    if (thread_.joinable()) thread_.join();
}

// A line that comes after the program began to end is left unread, also when it was written
// together with the line that ended it.
bool StdinDriver::ending() const {
    return stopping_.load() || app_.shell().main_thread().exiting();
}

void StdinDriver::read_lines() {
    // Lines pasted or piped in at start-up meet the tap the program starts with, as later ones do.
    app_.keyboard_listener().wait_for_first_try();
    tessel_sim_machine::answer_lines(
        lines_, kLongestLine,
        {.ending = [this] { return ending(); },
         .apply = [this](std::string_view line) { return apply(line); },
         .out = {}});
}

LinesResult StdinDriver::apply(std::string_view line) {
    auto words = tessel_platform::ascii_words(line);
    if (words.empty()) return Lines{};
    const std::string_view verb = words[0];
    auto& shell = app_.shell();
    if (verb == "help") return Lines{kHelp};
    if (verb == "echo") return Lines{std::string(line.substr(line.find("echo") + 4))};
    if (verb == "tray") {
        if (words.size() == 1) return split_lines(shell.tray().describe());
        auto chosen = shell.tray().choose(words[1]);
        settle_main_thread(app_);
        return done(chosen);
    }
    if (verb == "windows") return split_lines(shell.windows().describe());
    if (verb == "window") {
        auto answer = window_line(line.substr(line.find("window") + 6));
        settle_main_thread(app_);
        return answer;
    }
    if (verb == "reopen") {
        shell.reopen();
        settle_main_thread(app_);
        return Lines{};
    }
    if (verb == "status") {
        std::string text;
        shell.main_thread().post_and_wait(
            [&] { text = tessel_lib::compact_text(tessel_lib::AppCommands(app_).status()); });
        return Lines{text};
    }
    if (verb == "dev-build" && words.size() == 2) return dev_build(words[1] == "on");
    if (verb == "menus" || verb == "answer" || verb == "cursor") return cheat_line(words);
    return done(keys_.apply_input_line(line));
}

LinesResult StdinDriver::cheat_line(const std::vector<std::string_view>& words) {
    auto number = [&](std::size_t i) -> std::optional<std::int32_t> {
        if (i >= words.size()) return std::nullopt;
        return number_of<std::int32_t>(words[i]);
    };
    auto& ax = machine_.machine.base.accessibility;
    auto first = number(1);
    if (words.size() != 3 || !first) return error(fmt::format("{}: what?", words[0]));
    if (words[0] == "menus")
        return done(tessel_platform::sim::load_menu_file(ax, *first, words[2]));
    auto second = number(2);
    if (words[0] == "cursor" && second) {
        app_.shell().windows().set_cursor(
            tessel_platform::webshell::PhysicalPosition{*first, *second});
        return Lines{};
    }
    if (words[0] == "answer" && (second || words[2] == "never")) {
        std::optional<tessel_platform::Duration> delay;
        if (second) delay = std::chrono::milliseconds(*second);
        ax.set_answer_delay(*first, delay);
        return Lines{};
    }
    return error(fmt::format("{}: what?", words[0]));
}

LinesResult StdinDriver::window_line(std::string_view rest) {
    auto words = tessel_platform::ascii_words(rest);
    if (words.empty()) return error("window: what?");
    auto& windows = app_.shell().windows();
    constexpr auto kMain = tessel_lib::kMainWindowLabel;
    const std::string_view act = words[0];
    if (act == "close") return done(windows.user_close(kMain));
    if (act == "show") return done(windows.show(kMain));
    if (act == "minimize") return done(windows.minimize(kMain));
    if (act == "unminimize") return done(windows.unminimize(kMain));
    if (act == "resize" && words.size() == 3) {
        auto width = number_of<double>(words[1]);
        auto height = number_of<double>(words[2]);
        if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height))
            return error("window resize: two numbers");
        return done(windows.user_resize(kMain, {*width, *height}));
    }
    if (act == "fullscreen" && words.size() == 2)
        return done(windows.set_fullscreen(kMain, words[1] == "on"));
    return error(fmt::format("window: cannot {}", act));
}

// A development build announces itself by holding its lock, as another process would.
LinesResult StdinDriver::dev_build(bool on) {
    if (!on) {
        if (dev_lock_fd_ >= 0) ::close(dev_lock_fd_);
        dev_lock_fd_ = -1;
        return Lines{};
    }
    if (dev_lock_fd_ >= 0) return Lines{};
    auto dir = tessel_lib::app_support_dir_of(app_.options().env, tessel_lib::kDevBundleId);
    if (!dir) return error("dev-build: no HOME");
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    int fd = ::open((*dir / tessel_lib::kDevLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        return error("dev-build: the lock is taken");
    }
    dev_lock_fd_ = fd;
    return Lines{};
}

}  // namespace tessel_app
