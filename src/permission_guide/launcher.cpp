/*
 * Decides whether the user needs the permission guide, starts the guide process and keeps the pipe
 * that carries later commands to it. A launch first tries to reach a running guide and starts a
 * new process only when that fails. A new guide gets its setup line before its pipe enters the
 * input slot, so no command can arrive ahead of the setup. A generation number ties each guide's
 * pipe to its reader thread. Where both mutexes are held, readers_mutex_ is taken before
 * input_mutex_.
 */
#include "permission_guide/launcher.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace tessel_lib::permission_guide {

namespace fs = std::filesystem;
using nlohmann::json;
using tessel_platform::error;

// Climbs one parent at a time: "/Applications/A.app/Contents/MacOS/a" takes three steps to reach
// "/Applications/A.app".
fs::path application_path(const fs::path& executable) {
    for (fs::path p = executable; !p.empty(); p = p.parent_path()) {
        if (p.extension() == ".app") return p;
        // The root is its own parent, so an absolute path without a bundle would loop forever; a
        // relative path ends at the empty path instead.
        if (p == p.parent_path()) break;
    }
    return executable;
}

namespace {

// Ends a guide that is no use any more and takes its exit status, so no zombie is left.
void end_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Launcher::Launcher(LauncherHost host, tessel_platform::Result<fs::path> settings_dir)
    : host_(std::move(host)),
      state_(std::move(settings_dir)),
      stop_signal_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Launcher::~Launcher() {
    stop();
}

std::vector<Permission> Launcher::permission_list() const {
    return permission_guide::permission_list(host_.checks);
}

bool Launcher::guide_running() {
    std::lock_guard lock(input_mutex_);
    return static_cast<bool>(input_.fd);
}

bool Launcher::send_to_guide(const json& command) {
    const std::string line = protocol_line(command);
    std::lock_guard lock(input_mutex_);
    // A guide's slot is emptied before its process is reaped, so while the slot is filled its pid
    // cannot have passed to another process.
    if (!input_.fd) return false;
    if (!write_line(input_.fd.get(), line)) {
        // The guide has gone, or stopped reading and let its pipe fill. Closing its input
        // ends a guide that reads it; one that does not read is ended here, or every new
        // guide started in its place would leave it running beside it.
        input_.fd.reset();
        ::kill(input_.pid, SIGKILL);
        return false;
    }
    return true;
}

std::optional<fs::path> Launcher::find_guide_program(
    const tessel_platform::Result<fs::path>& executable) const {
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    fs::path program = executable->parent_path() / kGuideProgram;
    std::error_code ec;
    // With the error code, a missing or unreachable file gives false here instead of an exception.
    if (!fs::is_regular_file(program, ec)) return std::nullopt;
    return program;
}

LaunchResult Launcher::launch_permission_guide() {
    const auto missing = missing_permissions(permission_list());
    if (missing.empty()) return std::string(outcome::kGranted);
    if (send_to_guide({{"cmd", "focus"}})) return std::string(outcome::kOpened);

    const auto executable = host_.executable();
    const auto program = find_guide_program(executable);
    if (!executable) return std::string(outcome::kUnavailable);
    if (!program) return std::string(outcome::kUnavailable);
    return start_and_set_up(*program, application_path(*executable), missing);
}

LaunchResult Launcher::start_and_set_up(const fs::path& program, const fs::path& app_path,
                                        const std::vector<Permission>& missing) {
    auto child = start_guide(program);
    if (!child) {
        host_.print(fmt::format("[权限引导] 启动帮手失败：{}\n", child.error()));
        return std::string(outcome::kUnavailable);
    }
    const std::string setup =
        protocol_line(setup_object(app_path.string(), host_.main_window_frame(), missing));
    if (auto written = write_line(child->input.get(), setup); !written) {
        child->input.reset();
        child->output.reset();
        child->held_input.reset();
        end_and_reap(child->pid);
        return error(fmt::format("{}：{}", kStartFailed, written.error()));
    }
    child->held_input.reset();

    std::uint64_t generation;
    {
        // The slot is filled before the reader starts. A reader that ended earlier would find
        // nothing of its own to close, and the pipe of a finished guide would be stored after it.
        std::lock_guard lock(input_mutex_);
        generation = next_generation_++;
        // An earlier pipe still here belongs to a guide that no longer answers.
        input_.fd = std::move(child->input);
        input_.generation = generation;
        input_.pid = child->pid;
    }
    if (!start_reader(std::move(*child), generation)) return error(std::string(kStartFailed));
    return std::string(outcome::kOpened);
}

bool Launcher::start_reader(GuideChild child, std::uint64_t generation) {
    std::lock_guard lock(readers_mutex_);
    join_finished_readers();
    // The thread keeps a reference to this element. A std::list leaves it in place while other
    // readers are added or erased.
    auto& reader = readers_.emplace_back();
    reader.pid = child.pid;
    reader.output = std::move(child.output);
    reader.generation = generation;
    try {
        reader.thread = std::thread([this, &reader] { permission_guide_reader(reader); });
    } catch (const std::system_error&) {
        // Nobody could follow this guide: it is ended rather than left without a reader.
        close_input_of(generation);
        end_and_reap(reader.pid);
        readers_.pop_back();
        return false;
    }
    return true;
}

// A reader sets its finished flag as its last act, so these joins wait only for a thread that is
// returning, not for a guide still open.
void Launcher::join_finished_readers() {
    for (auto it = readers_.begin(); it != readers_.end();) {
        if (it->finished.load()) {
            it->thread.join();
            it = readers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Offers the guide when a missing permission was never seen before, or was granted at the last
// check and has since been withdrawn. With both seen and neither in granted, the result is
// "skipped"; if granted still holds "accessibility" and its check now fails, the guide opens.
LaunchResult Launcher::maybe_launch_permission_guide() {
    const auto list = permission_list();
    const auto missing = missing_permissions(list);
    auto is_missing = [&](std::string_view id) {
        for (const auto& m : missing)
            if (m.id == id) return true;
        return false;
    };

    bool skip = true;
    state_.update([&](GuideState& state) {
        if (!missing.empty()) {
            skip = !state.seen.empty();
            for (const auto& m : missing) {
                const std::string id(m.id);
                if (!state.seen.count(id) || state.granted.count(id)) skip = false;
            }
        }
        // Rebuilt only after the comparison above, which needs the previous grants. A withdrawn
        // permission drops out here, so it prompts one offer and is skipped next time.
        state.granted.clear();
        for (const auto& permission : list) {
            state.seen.insert(std::string(permission.id));
            if (!is_missing(permission.id)) state.granted.insert(std::string(permission.id));
        }
    });

    if (!missing.empty() && !skip) return launch_permission_guide();
    return std::string(missing.empty() ? outcome::kGranted : outcome::kSkipped);
}

void Launcher::close_input_of(std::uint64_t generation) {
    std::lock_guard lock(input_mutex_);
    // A reader that finishes late must not close its successor's pipe: when guide 1 ends after
    // guide 2 took the slot, 1 differs from 2 and nothing happens.
    if (input_.generation == generation) input_.fd.reset();
}

void Launcher::stop() {
    // The flag is raised before the signal, so a reader woken by it already sees the stop and does
    // not tell the pages. A repeated call, such as the destructor's after an explicit stop,
    // returns here.
    if (stopping_.exchange(true)) return;
    if (stop_signal_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_signal_.get(), &one, sizeof one);
    }
    // The readers' own code takes input_mutex_ to empty the slot, so that mutex is locked only
    // after the joins; holding it earlier would deadlock.
    std::lock_guard lock(readers_mutex_);
    for (auto& reader : readers_)
        if (reader.thread.joinable()) reader.thread.join();
    readers_.clear();
    std::lock_guard input_lock(input_mutex_);
    input_.fd.reset();
}

}  // namespace tessel_lib::permission_guide
