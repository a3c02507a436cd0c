// The main program's side of the permission guide: starts tpwr-permission-guide beside its
// own executable, writes the setup line and later commands to it, follows its event lines on
// a reader thread of its own, records grants in permission_guide.json, asks for the relaunch
// step when a grant has not reached this process yet, restarts the program on "relaunch",
// and tells the pages.
//
// At most one guide is reachable at a time, through the input slot. The launcher owns every
// reader thread: stop() (and the destructor) ends the guides it started and joins them, so
// no reader outlives the state it touches.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "permission_guide/guide_child.h"
#include "permission_guide/guide_state.h"
#include "permission_guide/permissions.h"
#include "permission_guide/setup_line.h"
#include "platform/result.h"

namespace tessel_lib::permission_guide {

inline constexpr std::string_view kGuideProgram = "tpwr-permission-guide";

namespace outcome {
inline constexpr std::string_view kGranted = "granted";
inline constexpr std::string_view kOpened = "opened";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kSkipped = "skipped";
}  // namespace outcome

// Payloads of the event "permission-guide".
namespace guide_news {
inline constexpr std::string_view kGranted = "granted";
inline constexpr std::string_view kClosed = "closed";
}  // namespace guide_news

inline constexpr std::string_view kStartFailed = "启动权限引导失败";

// What the launcher needs of the running program.
struct LauncherHost {
    PermissionChecks checks;
    // The main window's outer frame, or none when the window or its geometry is missing.
    std::function<std::optional<PhysicalFrame>()> main_window_frame;
    // The program's own executable.
    std::function<tessel_platform::Result<std::filesystem::path>()> executable;
    // Sends "permission-guide" with the payload to every window.
    std::function<void(std::string_view payload)> tell_pages;
    // Asks the desktop shell to restart the program (exit handling, then a fresh start).
    std::function<void()> restart;
    // A whole line for standard error (never the log file).
    std::function<void(std::string_view line)> print;
};

// An outcome text, or the error text that rejects the command.
using LaunchResult = tessel_platform::Result<std::string>;

class Launcher {
  public:
    Launcher(LauncherHost host, tessel_platform::Result<std::filesystem::path> settings_dir);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    std::vector<Permission> permission_list() const;
    GuideStateFile& state() { return state_; }

    // open_permission_guide.
    LaunchResult launch_permission_guide();
    // permission_guide_autostart: the start-up offer, which remembers what it offered.
    LaunchResult maybe_launch_permission_guide();
    // True when the command line reached the running guide.
    bool send_to_guide(const nlohmann::json& command);
    // Whether a guide this launcher started is running and reachable.
    bool guide_running();

    // Ends every guide this launcher started (without telling the pages) and joins readers.
    void stop();

  private:
    struct Reader {
        pid_t pid = -1;
        OwnedFd output;
        std::uint64_t generation = 0;
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    struct InputSlot {
        OwnedFd fd;
        std::uint64_t generation = 0;  // which guide the pipe belongs to
        pid_t pid = -1;                // and its process, not reaped while it is here
    };

    std::optional<std::filesystem::path> find_guide_program(
        const tessel_platform::Result<std::filesystem::path>& executable) const;
    LaunchResult start_and_set_up(const std::filesystem::path& program,
                                  const std::filesystem::path& app_path,
                                  const std::vector<Permission>& missing);
    bool start_reader(GuideChild child, std::uint64_t generation);
    void join_finished_readers();

    // The reader thread's body and its steps.
    void permission_guide_reader(Reader& reader);
    // Takes the guide's exit status; ends the guide first once stop() began.
    void wait_for_guide(pid_t pid);
    enum class LineVerdict { Go, Stop };
    LineVerdict handle_line(std::string_view line, std::uint64_t generation);
    void on_granted(const std::string& kind);
    void on_all_granted();
    // Empties the input slot when it still holds this guide's pipe.
    void close_input_of(std::uint64_t generation);

    LauncherHost host_;
    GuideStateFile state_;

    std::mutex input_mutex_;  // GUIDE_INPUT; held only to write a line or change the slot
    InputSlot input_;
    std::uint64_t next_generation_ = 1;  // under input_mutex_

    std::mutex readers_mutex_;
    std::list<Reader> readers_;
    OwnedFd stop_signal_;  // an eventfd; readable once stop() began
    std::atomic<bool> stopping_{false};
};

// The nearest ".app" folder that holds `executable`, or the executable itself.
std::filesystem::path application_path(const std::filesystem::path& executable);

}  // namespace tessel_lib::permission_guide
