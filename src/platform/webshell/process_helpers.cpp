// Starting other programs from the shell: the default browser, and the program itself again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/webshell/desktop_shell.h"

// Hands work to other programs through the operating system: a URL reaches the desktop's browser
// by way of a small HTML file, and the running program can replace itself with a fresh copy.
// open_in_default_browser writes that file into the folder it is given, then spawns xdg-open on
// the file's path, so the URL stays out of the command line. The launcher counter is shared by all
// calls, and failures come back as error results.
extern char** environ;

namespace tessel_platform::webshell {

namespace fs = std::filesystem;

Result<fs::path> current_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return error(fmt::format("cannot find the program's executable: {}", ec.message()));
    return exe;
}

Result<void> relaunch_current_process(const std::vector<std::string>& argv) {
    auto exe = current_executable();
    if (!exe) return error(exe.error());
    // These pointers borrow from argv and exe, which must stay alive and unchanged until execv has
    // read them.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>(exe->c_str()));
    // execv finds the end of the list by this null pointer.
    args.push_back(nullptr);
    ::execv(exe->c_str(), args.data());
    // Reached only when execv failed: on success the new image replaces this one and the call
    // never returns.
    return error(fmt::format("cannot start the program again: {}", std::strerror(errno)));
}

Result<fs::path> make_private_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path();
    std::string templ = (base / "tessel-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so templ needs a writable buffer and afterwards
    // holds the real folder name.
    if (!::mkdtemp(templ.data()))  // mkdtemp makes the folder with mode 0700
        return error(fmt::format("cannot make a private folder in {}: {}", base.string(),
                                 std::strerror(errno)));
    return fs::path(templ);
}

namespace {

// Characters of a URL that need escaping inside an HTML attribute and a script string.
std::string html_escaped(std::string_view url) {
    // One pass over the input, so the ampersand of an inserted entity is not escaped again:
    // a?x=1&y=2 becomes a?x=1&amp;y=2.
    std::string out;
    for (char c : url) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\\':
                out += "&#92;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Result<fs::path> write_launcher(const std::string& url, const fs::path& dir) {
    static std::atomic<unsigned> counter{0};
    // The atomic increment gives concurrent calls different names, starting with open-1.html.
    fs::path file = dir / fmt::format("open-{}.html", ++counter);
    // O_EXCL makes an existing name an error instead of reusing that file, and mode 0600 keeps the
    // URL readable by the owner only.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    std::string u = html_escaped(url);
    std::string page = fmt::format(
        "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url={0}\">"
        "<title>Keyloft</title><a href=\"{0}\">Keyloft</a>\n",
        u);
    // A short write counts as a failure too, so a cut-off page is never opened.
    bool ok = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    ::close(fd);
    if (!ok) return error(fmt::format("cannot write {}", file.string()));
    return file;
}

}  // namespace

Result<void> open_in_default_browser(const std::string& url, const fs::path& private_dir) {
    auto launcher = write_launcher(url, private_dir);
    if (!launcher) return error(launcher.error());
    std::string target = launcher->string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser gets no stdin and keeps quiet on our terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Runs after the three opens above, in the order added, and leaves descriptors 0 to 2 in
    // place.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing else of ours goes along
    std::string tool = "xdg-open";
    char* args[] = {tool.data(), target.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) return error(fmt::format("cannot start xdg-open: {}", std::strerror(rc)));
    // Waits for the child so that it does not stay behind as a zombie, without blocking the
    // caller. Its exit status is dropped: success here means that xdg-open started, not that a
    // page opened.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

bool desktop_available() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset.
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace tessel_platform::webshell
