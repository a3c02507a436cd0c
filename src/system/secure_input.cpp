/*
 * Finds the process that holds secure keyboard input and gives a pid a name fit to show.
 * secure_input_pid reads the console sessions and yields a pid; process_name_of_pid turns a pid
 * into a label, asking the lookup that applications_of builds over the workspace first and running
 * `ps` only when that gives no usable name. Nothing is remembered between calls, so two calls for
 * one pid may give different labels.
 */
#include "system/secure_input.h"

#include <fmt/format.h>

#include "platform/ascii_space.h"
#include "platform/json_number.h"
#include "platform/utf8.h"
#include "system/keyboards_query.h"

namespace tessel_lib::system {

namespace {

using tessel_platform::trim_ascii_space;

bool ends_with_app(std::string_view path) {
    return path.ends_with(".app");
}

// The last path component without ".app", when the path names an application bundle.
std::optional<std::string> bundle_stem(std::string_view path) {
    if (!ends_with_app(path)) return std::nullopt;
    // Four is the length of ".app", which the check above has found. "/Applications/Foo.app" gives
    // "Foo"; "/x/.app" leaves no stem and so gives none.
    path.remove_suffix(4);
    auto slash = path.rfind('/');
    auto stem = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (stem.empty()) return std::nullopt;
    return std::string(stem);
}

std::string command_name(std::int32_t pid, tessel_platform::ProcessRunner& runner) {
    auto output = runner.run({.path = "/bin/ps",
                              .args = {"-o", "comm=", "-p", std::to_string(pid)},
                              .input = {},
                              .time_limit = {}});
    // The exit status is not looked at: for a pid that is gone `ps` prints nothing, the name comes
    // out empty, and the caller falls back to the numbered name.
    if (!output) return {};
    std::string text = tessel_platform::lossy_utf8(output->out);
    std::string_view comm = trim_ascii_space(text);
    auto slash = comm.rfind('/');
    if (slash != std::string_view::npos) comm = comm.substr(slash + 1);
    return std::string(comm);
}

}  // namespace

ApplicationOfPid applications_of(tessel_platform::Workspace& workspace) {
    // The returned function keeps a reference, so the workspace must outlive it. The list is read
    // again on every call.
    return [&workspace](std::int32_t pid) -> std::optional<RunningApplicationInfo> {
        for (const auto& app : workspace.running_applications()) {
            if (app.pid != pid) continue;
            RunningApplicationInfo info;
            if (!app.path.empty()) info.bundle_path = app.path;
            if (!app.name.empty()) info.localized_name = app.name;
            return info;
        }
        return std::nullopt;
    };
}

SecureInputHolder secure_input_pid(const tessel_platform::SecureInputRegistry& registry) {
    auto users = registry.console_users();
    if (!users || !users->is_array()) return {};
    for (const auto& session : *users) {
        if (!session.is_object()) continue;
        auto it = session.find("kCGSSessionSecureInputPID");
        if (it == session.end()) continue;
        // A value that does not fit 32 bits is no pid.
        auto pid = tessel_platform::lossless_integer<std::int32_t>(
            *it, tessel_platform::FloatNumbers::Refused);
        // An unusable pid in one session does not end the search; the next session is tried.
        if (pid && *pid > 0) return {true, *pid};
    }
    return {};
}

ProcessLabel process_name_of_pid(std::int32_t pid, const ApplicationOfPid& applications,
                                 tessel_platform::ProcessRunner& runner) {
    // An empty std::function would throw when called, so it is tested first and counts as "not an
    // application".
    if (auto app = applications ? applications(pid) : std::nullopt) {
        std::string path = app->bundle_path.value_or("");
        if (auto stem = bundle_stem(path)) return {*stem, path, pid};
        if (app->localized_name && !app->localized_name->empty())
            return {*app->localized_name, ends_with_app(path) ? path : "", pid};
    }
    std::string name = command_name(pid, runner);
    if (name.empty()) name = fmt::format("进程 {}", pid);
    return {name, "", pid};
}

}  // namespace tessel_lib::system
