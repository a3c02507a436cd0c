// Headless Chromium for tests of the browser rescue: a fresh profile and a page whose password
// field has the focus.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Spawns the browser on a generated page, finds its debugging port and clears both away
// afterwards. The constructor does not wait until the browser is ready: a caller checks started(),
// then wait_for_port() polls the profile folder for the port. The destructor stops the process
// group before it deletes the folder the browser writes to.
extern char** environ;

namespace tessel_test {

inline constexpr const char* kChromium = "/usr/bin/chromium";
inline constexpr const char* kChromiumPageTitle = "登录测试";

// Headless Chromium in a process group of its own, with a fresh profile and a page whose
// password field takes the focus as it loads.
class HeadlessChromium {
  public:
    HeadlessChromium() {
        using namespace std::chrono_literals;
        // The process id keeps parallel test processes apart. Two objects alive in one process
        // would share the folder, so a process holds one at a time.
        dir_ = std::filesystem::temp_directory_path() /
               ("rescue-chromium-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "profile");
        std::ofstream(dir_ / "page.html")
            << "<!doctype html><meta charset=\"utf-8\"><title>" << kChromiumPageTitle
            << "</title><input type=\"text\" id=\"user\"><input type=\"password\" id=\"pw\">"
               "<script>document.getElementById('pw').focus()</script>";

        std::vector<std::string> args = {kChromium,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--remote-debugging-port=0",
                                         "--user-data-dir=" + (dir_ / "profile").string(),
                                         "file://" + (dir_ / "page.html").string()};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the closing null ends the list.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own process id its group id, so a signal to -pid_ also reaches
        // the helpers in that group.
        posix_spawnattr_setpgroup(&attributes, 0);
        // A failed posix_spawn may leave pid_ undefined; zero marks "not started" and keeps the
        // destructor from signalling a wrong group.
        if (posix_spawn(&pid_, kChromium, &actions, &attributes, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~HeadlessChromium() {
        using namespace std::chrono_literals;
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            // waitpid gives 0 while the browser still runs, so this waits about 100 × 50 ms = 5 s
            // at most before the SIGKILL.
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        // With an error_code, a failed removal does not throw out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }

    bool started() const { return pid_ > 0; }

    // The port the browser chose, once it wrote it into its profile.
    std::uint16_t wait_for_port() const {
        using namespace std::chrono_literals;
        // About 300 × 100 ms = 30 s in all. A file that is missing or still empty leaves port at 0
        // and is opened afresh in the next round.
        for (int i = 0; i < 300; ++i) {
            std::ifstream file(dir_ / "profile" / "DevToolsActivePort");
            unsigned port = 0;
            if (file >> port && port > 0) return static_cast<std::uint16_t>(port);
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
};

}  // namespace tessel_test
