// The real tessel as a child process for whole-process tests: a temporary HOME and simulated
// machine folder, its standard input and output on pipes, the page host reached over HTTP
// with the token from the URL line, and the event stream of one window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/eventually.h"
#include "tests/support/file_lock.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace tessel_test {

using namespace std::chrono_literals;

// How long an ask waits for the next line of its answer. A line may queue behind thousands sent
// before it, which under the sanitizers, with twice as many tests as cores, takes well over
// kPatience; an ask that gets its answer waits only as long as that takes.
inline constexpr std::chrono::seconds kAskPatience{120};

// The input line of a rule that presses KeyB with Command and Control for KeyA: its press adds
// modifiers nobody holds by hand, which an end must let go of too.
inline constexpr const char* kAToCtrlCmdB =
    R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","toMods":["cmd","ctrl"],"on":true}]})";

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::string content_type;
};

// Which program to start, and on which HOME.
struct Launch {
    std::string exe;                            // empty: the tessel of this build
    std::optional<std::filesystem::path> home;  // shared with another process; kept afterwards
    bool non_blocking_input = false;            // standard input handed over with O_NONBLOCK
    // A process group of its own, as a shell gives a job: Ctrl+Z's stop then holds (the
    // system drops it in a group whose parent is outside the session's other groups).
    bool own_process_group = false;
};

class TesselProcess {
  public:
    // `machine` becomes machine.json of the simulated machine's folder (none: not written).
    // `prepare_home` runs on the fresh HOME before the program starts.
    explicit TesselProcess(std::vector<std::string> args = {},
                           std::optional<nlohmann::json> machine = std::nullopt,
                           std::function<void(const std::filesystem::path& home)> prepare_home = {},
                           Launch launch = {});
    ~TesselProcess();
    TesselProcess(const TesselProcess&) = delete;
    TesselProcess& operator=(const TesselProcess&) = delete;

    // Waits for the settings-window URL line; false when it did not come in time.
    bool wait_started(std::chrono::milliseconds limit = kPatience);
    std::chrono::steady_clock::time_point spawned_at() const { return spawned_at_; }
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    // A command: 200 with the answer, or 400 with the rejection as a JSON string.
    HttpAnswer command(const std::string& name, const std::string& json_body);
    HttpAnswer get(const std::string& target, bool with_token = false);
    HttpAnswer post(const std::string& target, const std::string& body,
                    const std::string& window = "main", bool with_token = true);

    // A line to the program's standard input.
    void send_line(const std::string& line);
    // The next stdout line that satisfies `match`, waiting at most `limit`.
    std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds limit = kPatience);
    // Sends a line and collects its answer lines ("> ..." or "? ...") once it was applied.
    // An answer that does not end within `patience` of the last line fails the test.
    std::vector<std::string> ask(const std::string& line,
                                 std::chrono::milliseconds patience = kAskPatience);
    // From now on nobody reads the program's standard output: the pipe fills and stays full,
    // as behind a pager stopped on a page. Reading goes on only when the process is destroyed.
    void stop_reading_output();
    // Whether standard output's pipe, unread, is as good as full: a writer of more than a few
    // lines waits.
    bool output_full() const;

    // What is left unread in the program's standard input (taken from it): once it ended,
    // what the next reader of that input would get.
    std::string unread_input();

    // The exit status, once the process ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = kPatience);
    pid_t pid() const { return pid_; }
    // Resident set size in kilobytes (VmRSS).
    long rss_kb() const;
    // The program's open descriptors above standard error that survive an exec.
    std::vector<std::string> inheritable_descriptors() const;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& sim_dir() const { return sim_dir_; }
    std::filesystem::path config_file() const;
    std::filesystem::path app_dir() const;
    // What is there now. The program writes both from its own threads, after the answer or
    // event that a test waits for: to check that something happened, use shows_*.
    std::vector<std::string> effects() const;
    std::vector<std::string> log_lines() const;
    // Whether an effect or a log line containing `part` appears within `limit`.
    bool shows_effect(const std::string& part, std::chrono::milliseconds limit = kPatience) const;
    bool shows_log(const std::string& part, std::chrono::milliseconds limit = kPatience) const;
    std::string stderr_text() const;

    // A permission granted "in System Settings" of the simulated machine (its folder, which
    // the guide program shares): written aside and moved in, so no program sees half of it.
    void grant(const std::string& kind) const;
    // Whether the machine's journal of the guide program's window operations holds `count`
    // entries containing `fragment` within `limit`.
    bool journal_shows(const std::string& fragment, int count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  private:
    void read_stdout();
    bool stdout_closed() const;

    TempDir root_dir_{"tessel-process"};
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::filesystem::path sim_dir_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdin_read_fd_ = -1;  // the program's end of its input, kept to see what it left
    int stdout_fd_ = -1;
    std::chrono::steady_clock::time_point spawned_at_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::optional<int> exit_status_;
    int asked_ = 0;
    // The marker of the last ask that ran out of patience: answer lines up to it are that ask's.
    std::string overdue_marker_;

    mutable std::mutex mutex_;
    std::condition_variable lines_cv_;
    std::deque<std::string> lines_;
    bool stdout_closed_ = false;
    bool reading_stopped_ = false;
    std::thread reader_;
};

// The state letter of a process in /proc ('Z' for one that ended and waits to be reaped, 'T'
// for a stopped one), or none when there is no such process.
std::optional<char> process_state(pid_t pid);

// The event stream of one window, with listeners for some events.
class EventStream {
  public:
    EventStream(TesselProcess& process, const std::string& label,
                const std::vector<std::string>& events);
    ~EventStream();

    struct Event {
        std::string name;
        nlohmann::json payload;
        std::string payload_text;  // as it came over the wire, byte for byte
    };
    // The next event, waiting at most `limit`.
    std::optional<Event> next(std::chrono::milliseconds limit);
    bool connected() const { return stream_id_ >= 0; }

  private:
    void run();

    TesselProcess& process_;
    std::string label_;
    int fd_ = -1;
    int stream_id_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    std::thread reader_;
};

// The payload of the next event on `events` as text, or "(none)" when none comes in 30 s.
std::string next_news(EventStream& events);

}  // namespace tessel_test
