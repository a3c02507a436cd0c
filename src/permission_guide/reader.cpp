// The reader thread of one guide program: its event lines, then the end of its output.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "permission_guide/guide_lines.h"
#include "permission_guide/launcher.h"
#include "platform/utf8.h"

namespace tessel_lib::permission_guide {

using nlohmann::json;

namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

std::string text_member(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Waits for output or for stop(); the bytes read, 0 at the end, -1 on an error or a stop.
ssize_t read_some(int fd, int stop_fd, char* buffer, std::size_t size) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN)) return -1;
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n;
    }
}

}  // namespace

void Launcher::permission_guide_reader(Reader& reader) {
    GuideLines lines;
    char buffer[kReadBuffer];
    for (bool go = true; go && !lines.overlong();) {
        const ssize_t n = read_some(reader.output.get(), stop_signal_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            // A last line without its line feed still counts.
            const auto last = lines.rest();
            if (n == 0 && !last.empty() && tessel_platform::valid_utf8(last))
                handle_line(last, reader.generation);
            break;
        }
        lines.append({buffer, static_cast<std::size_t>(n)});
        while (go) {
            const auto line = lines.next();
            if (!line) break;
            go = tessel_platform::valid_utf8(*line) &&
                 handle_line(*line, reader.generation) == LineVerdict::Go;
        }
    }

    reader.output.reset();
    close_input_of(reader.generation);
    wait_for_guide(reader.pid);
    if (!stopping_.load()) host_.tell_pages(guide_news::kClosed);
    reader.finished = true;
}

void Launcher::wait_for_guide(pid_t pid) {
    // Only this thread reaps the guide, so its process id cannot have been reused while it
    // is watched here. Once stop() began, the program is going away: the guide is ended, not
    // waited for, even when it ignores the end of its input.
    OwnedFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process) {
        pollfd fds[2] = {{process.get(), POLLIN, 0}, {stop_signal_.get(), POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if (!(fds[0].revents & POLLIN)) ::kill(pid, SIGKILL);
    } else if (stopping_.load()) {
        ::kill(pid, SIGKILL);
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Launcher::LineVerdict Launcher::handle_line(std::string_view line, std::uint64_t generation) {
    const json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return LineVerdict::Go;
    auto event = value.find("event");
    if (event == value.end() || !event->is_string()) return LineVerdict::Go;
    const auto& name = event->get_ref<const std::string&>();

    if (name == "log") {
        host_.print(fmt::format("[权限引导] {}\n", text_member(value, "message")));
    } else if (name == "granted") {
        on_granted(text_member(value, "kind"));
    } else if (name == "allGranted") {
        on_all_granted();
    } else if (name == "relaunch") {
        close_input_of(generation);
        host_.restart();
        return LineVerdict::Stop;
    }
    return LineVerdict::Go;
}

void Launcher::on_granted(const std::string& kind) {
    state_.record_granted(kind);
    for (const auto& permission : permission_list()) {
        if (permission.id != kind) continue;
        // The guide saw the grant; when this process still does not, only a restart helps.
        if (!permission.check()) send_to_guide({{"cmd", "relaunch"}, {"kind", kind}});
        return;
    }
}

void Launcher::on_all_granted() {
    if (missing_permissions(permission_list()).empty()) host_.tell_pages(guide_news::kGranted);
}

}  // namespace tessel_lib::permission_guide
