// The desktop shell stand-in as one object: the event loop (main thread), the windows, the
// tray and the page host, wired together. The program creates one; a test creates a fresh one.
//
//   DesktopShell shell(options);            // options.config from the application context
//   shell.set_command_handler(dispatch);
//   shell.start();                          // binds the page host
//   shell.print_settings_url(std::cout);    // when the program decides to
//   int code = shell.run(on_run_event);     // Ready, then closures, then Exit
//   if (shell.restart_requested()) relaunch_current_process(argv);
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/result.h"
#include "platform/webshell/event_loop.h"
#include "platform/webshell/page_host.h"
#include "platform/webshell/tray.h"
#include "platform/webshell/windows.h"

namespace tessel_platform::webshell {

// What the shell takes from the application's built-in context.
struct ShellConfig {
    std::string identifier;                // bundle identifier; names the cache folder
    std::vector<WindowConfig> windows;     // declared windows
    PageResolver pages;                    // the page set with its lookup rules
    std::vector<std::string> file_scopes;  // patterns such as "$APPCACHE/icons/**"
    AccessCheck access;                    // shell operations by window label
};

enum class RunEvent { Ready, Reopen, Exit };

struct DesktopShellOptions {
    ShellConfig config;
    Environment environment;             // HOME, for $APPCACHE
    std::filesystem::path resource_dir;  // $RESOURCE; see resolve_resource_dir()
    std::shared_ptr<Clock> clock;        // real clock if unset
    std::vector<Monitor> monitors = default_monitors();
    // Opening a window's page in the default browser when the window is shown and no page
    // of it is connected. Off in tests; `open_url` defaults to open_in_default_browser().
    bool open_in_browser = false;
    std::function<void(const std::string& url)> open_url;
    // Told the window's label and the address of its page when a window is shown that is not
    // opened in a browser and has no page connected, so that a person can open it by hand.
    std::function<void(const std::string& label, const std::string& url)> page_shown;
};

class DesktopShell {
  public:
    explicit DesktopShell(DesktopShellOptions options);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Starts the page host; windows declared with create_at_start are built now.
    Result<void> start();

    EventLoop& main_thread() { return loop_; }
    Windows& windows() { return windows_; }
    Tray& tray() { return tray_; }
    PageHost& host() { return *host_; }
    EventEmitter& emitter() { return *host_; }

    const ShellConfig& config() const { return options_.config; }
    // The declared window with exactly this label.
    std::optional<WindowConfig> configured_window(std::string_view label) const;
    // Builds a window (declared or made in code) and makes its page reachable.
    Result<void> create_window(const WindowConfig& config);

    void set_command_handler(CommandHandler handler) {
        host_->set_command_handler(std::move(handler));
    }
    std::string settings_url() const { return host_->settings_url(); }
    void print_settings_url(std::ostream& out) const { host_->print_settings_url(out); }

    // The folders behind "$APPCACHE" and "$RESOURCE"; the cache folder needs HOME.
    Result<std::filesystem::path> app_cache_dir() const;
    const std::filesystem::path& resource_dir() const { return options_.resource_dir; }

    // Runs the event loop on the calling thread: `handler(Ready)` first (before any command
    // that arrived since start()), then posted work,
    // `handler(Exit)` after exit() or restart(); answers the exit code. The page host is
    // stopped before this returns.
    int run(std::function<void(RunEvent)> handler);
    void exit(int code) { loop_.exit(code); }
    // Ends the loop like exit(0) and remembers that the program wants to start again.
    void restart();
    bool restart_requested() const { return restart_requested_; }
    // The person opens the running application again (Dock, Finder): Reopen on the main thread.
    void reopen();

  private:
    void opened(const std::string& label);
    Result<std::filesystem::path> launcher_dir();

    DesktopShellOptions options_;
    EventLoop loop_;
    Windows windows_;
    Tray tray_;
    std::unique_ptr<PageHost> host_;
    std::function<void(RunEvent)> run_handler_;
    std::atomic<bool> restart_requested_{false};
    std::mutex launcher_mutex_;
    std::filesystem::path launcher_dir_;  // private folder of the browser launch files
};

// Expands "$APPCACHE/<dir>/**" and "$RESOURCE/<dir>/**" into folders; other patterns fail.
Result<std::filesystem::path> expand_scope(std::string_view pattern,
                                           const std::filesystem::path& app_cache,
                                           const std::filesystem::path& resource);

// The application's resource folder from its executable: <bundle>/Contents/Resources when
// the executable sits in <bundle>/Contents/MacOS, otherwise `fallback` (a development tree).
Result<std::filesystem::path> resolve_resource_dir(const std::filesystem::path& executable,
                                                   const std::filesystem::path& fallback);

// The running program's executable (from /proc/self/exe).
Result<std::filesystem::path> current_executable();

// Replaces the process with a fresh start of the same executable and arguments; answers
// only when that failed.
Result<void> relaunch_current_process(const std::vector<std::string>& argv);

// Opens a URL in the default browser with xdg-open (argument vector, reaped in the
// background). The URL carries the token, and argument vectors can be read by every local
// user, so xdg-open gets a redirect file written into `private_dir` (mode 0600) instead.
Result<void> open_in_default_browser(const std::string& url,
                                     const std::filesystem::path& private_dir);

// A fresh folder only this user can enter (mode 0700), under XDG_RUNTIME_DIR or /tmp.
Result<std::filesystem::path> make_private_dir();

// Whether a graphical desktop is there to open a browser on.
bool desktop_available();

}  // namespace tessel_platform::webshell
