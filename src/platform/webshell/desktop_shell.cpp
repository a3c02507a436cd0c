/*
 * Wires the event loop, the windows, the tray and the page host into one object and runs its life
 * from start to exit. Window events reach the host through an observer: a created window is
 * registered, a destroyed one unregistered, and a shown one may have its page opened in a browser
 * or its address reported. Requests from pages go the other way, through a lambda that calls the
 * windows by label. The handler given to run() is kept, so that a later reopen can be delivered
 * through the loop.
 */
#include "platform/webshell/desktop_shell.h"

#include <fmt/format.h>

namespace tessel_platform::webshell {

namespace fs = std::filesystem;

namespace {

// The result holds a pointer to the main thread and a reference to the windows, so both must
// outlive the host. DesktopShell declares its host after them, and it is therefore destroyed
// first.
PageHostOptions host_options(const DesktopShellOptions& o, MainThread& main_thread,
                             Windows& windows, const std::vector<fs::path>& scopes) {
    PageHostOptions h;
    h.pages = o.config.pages;
    h.access = o.config.access;
    h.file_scopes = scopes;
    h.main_thread = &main_thread;
    h.clock = o.clock;
    h.shell_operations = [&windows](std::string_view label, std::string_view op,
                                    const nlohmann::json&) -> Result<nlohmann::json> {
        // Operations without a value leave their outcome in r and answer null below; the two
        // queries return their value directly.
        Result<void> r;
        if (op == "window:start_dragging") {
            r = windows.start_dragging(label);
        } else if (op == "window:toggle_maximize") {
            r = windows.toggle_maximize(label);
        } else if (op == "window:scale_factor") {
            auto s = windows.scale_factor(label);
            if (!s) return error(s.error());
            return nlohmann::json(*s);
        } else if (op == "window:is_visible") {
            auto v = windows.is_visible(label);
            if (!v) return error(v.error());
            return nlohmann::json(*v);
        } else {
            return error(fmt::format("shell operation {} is not available", op));
        }
        if (!r) return error(r.error());
        return nlohmann::json(nullptr);
    };
    return h;
}

std::vector<fs::path> scope_folders(const DesktopShellOptions& o) {
    std::vector<fs::path> out;
    fs::path cache;
    // Without HOME or an identifier the cache path stays empty, and expand_scope then refuses the
    // $APPCACHE patterns.
    if (o.environment.home && !o.config.identifier.empty())
        cache = fs::path(*o.environment.home) / "Library" / "Caches" / o.config.identifier;
    for (const auto& pattern : o.config.file_scopes) {
        // A scope whose folder cannot be named (no HOME) simply allows nothing.
        auto folder = expand_scope(pattern, cache, o.resource_dir);
        if (folder) out.push_back(*folder);
    }
    return out;
}

}  // namespace

DesktopShell::DesktopShell(DesktopShellOptions options)
    : options_(std::move(options)), windows_(loop_, options_.monitors), tray_(loop_) {
    // Has to precede host_options, which copies the clock into the host's options.
    if (!options_.clock) options_.clock = real_clock();
    host_ = std::make_unique<PageHost>(
        host_options(options_, loop_, windows_, scope_folders(options_)));
    Windows::Observer observer;
    observer.created = [this](const WindowConfig& c) { host_->register_window(c.label, c.page); };
    observer.shown = [this](const std::string& label) { opened(label); };
    observer.destroyed = [this](const std::string& label) { host_->unregister_window(label); };
    windows_.set_observer(std::move(observer));
}

DesktopShell::~DesktopShell() {
    host_->stop();
}

// The host starts first, because opened() does nothing while the port is 0. The first window that
// fails ends the start with its error.
Result<void> DesktopShell::start() {
    auto r = host_->start();
    if (!r) return r;
    for (const auto& w : options_.config.windows) {
        if (!w.create_at_start) continue;
        auto made = create_window(w);
        if (!made) return made;
    }
    return {};
}

std::optional<WindowConfig> DesktopShell::configured_window(std::string_view label) const {
    for (const auto& w : options_.config.windows)
        if (w.label == label) return w;
    return std::nullopt;
}

Result<void> DesktopShell::create_window(const WindowConfig& config) {
    return windows_.create(config);
}

void DesktopShell::opened(const std::string& label) {
    // A connected page already shows this window, so showing it again must not open a second
    // browser tab.
    if (host_->port() == 0 || host_->page_connected(label)) return;
    auto st = windows_.state(label);
    if (!st) return;
    std::string url = host_->page_url(st->config.page);
    if (!options_.open_in_browser) {
        if (options_.page_shown) options_.page_shown(label, url);
        return;
    }
    if (options_.open_url) {
        options_.open_url(url);
        return;
    }
    auto dir = launcher_dir();
    // A failed launch is ignored here; the window counts as shown either way.
    if (dir) (void)open_in_default_browser(url, *dir);
}

Result<fs::path> DesktopShell::launcher_dir() {
    std::lock_guard lock(launcher_mutex_);
    // Made on first use and then reused. A failure is not remembered, so the next call tries
    // again.
    if (launcher_dir_.empty()) {
        auto made = make_private_dir();
        if (!made) return made;
        launcher_dir_ = *made;
    }
    return launcher_dir_;
}

Result<fs::path> DesktopShell::app_cache_dir() const {
    if (!options_.environment.home) return error("HOME is not set");
    return fs::path(*options_.environment.home) / "Library" / "Caches" / options_.config.identifier;
}

int DesktopShell::run(std::function<void(RunEvent)> handler) {
    run_handler_ = std::move(handler);
    // Ready comes first, so the setup step runs before any command a page sent meanwhile.
    int code = loop_.run([this] {
        if (run_handler_) run_handler_(RunEvent::Ready);
    });
    // The Exit handler runs while the host is still up; the host stops after it.
    if (run_handler_) run_handler_(RunEvent::Exit);
    host_->stop();
    return code;
}

void DesktopShell::restart() {
    // Set before the loop is told to end, so a caller that checks after run() returns sees it.
    restart_requested_ = true;
    loop_.exit(0);
}

void DesktopShell::reopen() {
    loop_.post([this] {
        if (run_handler_) run_handler_(RunEvent::Reopen);
    });
}

Result<fs::path> expand_scope(std::string_view pattern, const fs::path& app_cache,
                              const fs::path& resource) {
    constexpr std::string_view any_depth = "/**";
    if (pattern.size() < any_depth.size() ||
        pattern.substr(pattern.size() - any_depth.size()) != any_depth)
        return error(fmt::format("scope {} does not end in /**", pattern));
    std::string_view stem = pattern.substr(0, pattern.size() - any_depth.size());
    fs::path base;
    std::string_view rest;
    for (auto [name, folder] :
         {std::pair<std::string_view, const fs::path*>{"$APPCACHE", &app_cache},
          {"$RESOURCE", &resource}}) {
        if (stem.substr(0, name.size()) == name &&
            (stem.size() == name.size() || stem[name.size()] == '/')) {
            base = *folder;
            rest = stem.substr(name.size());
        }
    }
    // Covers an unknown name and also a known one whose folder was passed in empty.
    if (base.empty()) return error(fmt::format("scope {} names no known folder", pattern));
    // Two dots could lead out of the base folder. The test is on plain text, so a name like "a..b"
    // is refused too.
    if (rest.find("..") != std::string_view::npos || rest.find('*') != std::string_view::npos)
        return error(fmt::format("scope {} is not a plain folder", pattern));
    // Joining a path that starts with a slash would replace the base instead of extending it.
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return (base / fs::path(rest)).lexically_normal();
}

// Goes by folder names alone: Foo.app/Contents/MacOS/foo gives Foo.app/Contents/Resources, whether
// or not that folder exists.
Result<fs::path> resolve_resource_dir(const fs::path& executable, const fs::path& fallback) {
    fs::path dir = executable.parent_path();
    if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents")
        return dir.parent_path() / "Resources";
    if (fallback.empty())
        return error(fmt::format("{} is not inside an application bundle", executable.string()));
    return fallback;
}

}  // namespace tessel_platform::webshell
