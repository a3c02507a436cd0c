/*
 * Plays the desktop for a guide program: windows, screens, running applications, permissions and
 * file drags are plain state in one object, and most calls that change something also leave a
 * journal entry. The state comes from the driving setters or, in folder mode, from files that a
 * person or test edits while the program runs. There is no watcher: queries that depend on the
 * folder call sync() first, so an edit shows at the next question asked. The window calls work on
 * records found by id, and window_list() merges those records with the windows of other programs.
 */
#include "platform/sim/guide_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/file_text.h"
#include "platform/json_number.h"
#include "platform/sim/seed_value.h"

namespace tessel_platform::sim {

namespace {

const char* role_of(const SimWindow& w) {
    return w.window_class.role.c_str();
}

nlohmann::json rect_json(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// All four members must be there and be numbers; otherwise there is no rectangle, rather than one
// with zeros filled in.
std::optional<Rect> rect_from(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    for (const char* k : {"x", "y", "width", "height"}) {
        if (!j.contains(k) || !j[k].is_number()) return std::nullopt;
    }
    return Rect{j["x"].get<double>(), j["y"].get<double>(), j["width"].get<double>(),
                j["height"].get<double>()};
}

// A process number as the workspace gives it; one an int cannot hold names no process.
std::optional<int> process_number(const nlohmann::json& value) {
    return lossless_integer<int>(value, FloatNumbers::Refused);
}

// y grows upward here, so the 25 units missing from the visible frame are a strip along the top of
// the screen.
Screen default_screen() {
    return {{0, 0, 1440, 900}, {0, 0, 1440, 875}};
}

}  // namespace

GuideMachine::GuideMachine() : screens_{default_screen()} {}

std::unique_ptr<GuideMachine> GuideMachine::from_directory(const std::string& dir) {
    auto machine = std::make_unique<GuideMachine>();
    machine->dir_ = dir;
    machine->pid_ = static_cast<int>(::getpid());
    // Reads the folder once before anyone asks. dir_ has to be set by then, since without it
    // sync() does nothing.
    machine->sync();
    return machine;
}

std::unique_ptr<GuideMachine> GuideMachine::from_environment() {
    const char* dir = std::getenv("TESSEL_SIM_DIR");
    // A variable set to nothing counts as unset: the machine then has no folder and keeps its
    // journal in memory only.
    if (dir && *dir) return from_directory(dir);
    auto machine = std::make_unique<GuideMachine>();
    machine->pid_ = static_cast<int>(::getpid());
    return machine;
}

GuidePlatform GuideMachine::platform() {
    return {*this, *this, *this, *this, *this};
}

// --- folder mode -----------------------------------------------------------------------

void GuideMachine::sync() const {
    if (!dir_) return;
    std::filesystem::path root(*dir_);
    for (const char* kind : {"accessibility", "inputMonitoring", "screen", "fullDisk"}) {
        std::error_code ec;
        // A permission is granted by the mere presence of a file with its name, whatever it holds.
        // An error while looking counts as not granted. All four kinds are written at each sync,
        // so in folder mode a value from set_permission() for one of them lasts only until the
        // next query.
        permissions_[kind] = std::filesystem::exists(root / "permissions" / kind, ec);
    }
    sync_files();
}

void GuideMachine::sync_files() const {
    std::filesystem::path root(*dir_);
    // Gives a file's JSON only when its text differs from the last look. The text is remembered
    // before parsing, so a broken or half-written file is skipped once, the earlier state stays,
    // and the next edit is tried again. A missing file is remembered by a marker of its own: a
    // file seen as gone and then written back with the same text counts as changed.
    auto changed = [&](const char* name) -> std::optional<nlohmann::json> {
        auto text = tessel_platform::read_file_text(root / name);
        std::string key = text.value_or("\x01missing");
        auto& seen = seen_files_[name];
        if (seen == key) return std::nullopt;
        seen = key;
        if (!text) return std::nullopt;
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    };
    if (auto ws = changed("workspace.json")) {
        // The file replaces the whole list, including applications added through
        // add_running_app().
        running_.clear();
        if (ws->contains("running") && (*ws)["running"].is_array()) {
            for (const auto& a : (*ws)["running"]) {
                auto pid =
                    a.is_object() ? process_number(a.value("pid", nlohmann::json())) : std::nullopt;
                // An entry without a usable pid is dropped; one without a bundle id is kept with
                // an empty one.
                if (pid) running_.push_back({*pid, seed_value(a, "bundleId", std::string())});
            }
        }
        // Without the key the frontmost application stays as it was; a value that is no process
        // number leaves none in front.
        if (ws->contains("frontmost")) frontmost_ = process_number((*ws)["frontmost"]);
    }
    // Any JSON is taken, not just an array, because window_list() passes a value that is no list
    // on as it is.
    if (auto wl = changed("windows.json")) other_windows_ = *wl;
    if (auto sc = changed("screens.json"); sc && sc->is_array()) {
        std::vector<Screen> screens;
        for (const auto& s : *sc) {
            auto frame = rect_from(s.value("frame", nlohmann::json()));
            auto visible = rect_from(s.value("visibleFrame", nlohmann::json()));
            // A screen without a usable frame is left out; one without a visible frame is visible
            // in full. If none is usable the list ends up empty, and main_screen() then gives
            // none.
            if (frame) screens.push_back({*frame, visible.value_or(*frame)});
        }
        screens_ = screens;
    }
}

void GuideMachine::record(nlohmann::json entry) {
    journal_.push_back(entry);
    if (!dir_) return;
    // The replace handler puts a substitute character where text is not valid UTF-8; with the
    // default one dump() would throw.
    append_line("journal.jsonl",
                entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// One write per line, on a descriptor opened for it alone: a person following the file sees
// whole lines, and no descriptor stays open for a program the guide starts.
void GuideMachine::append_line(const char* name, const std::string& line) const {
    std::string path = (std::filesystem::path(*dir_) / name).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The journal file is best effort: the entry is already in journal_, and the caller is not
    // told of a failure.
    if (fd < 0) return;
    (void)write_all(fd, line + "\n");
    ::close(fd);
}

// --- application and workspace ---------------------------------------------------------

int GuideMachine::process_id() const {
    return pid_;
}

void GuideMachine::set_activation_policy(ActivationPolicy policy) {
    policy_ = policy;
    // Indexed by the enum's value, so the order must follow ActivationPolicy.
    static const char* names[] = {"regular", "accessory", "prohibited"};
    record({{"op", "activationPolicy"}, {"policy", names[static_cast<int>(policy)]}});
}

void GuideMachine::activate(bool ignoring_other_apps) {
    // Takes in pending edits first. Otherwise a changed workspace.json would be applied at the
    // next query and put its older frontmost application over this one.
    sync();
    ++activation_count_;
    frontmost_ = pid_;
    record({{"op", "activate"}, {"ignoringOtherApps", ignoring_other_apps}});
}

std::vector<RunningApp> GuideMachine::running_applications(const std::string& bundle_id) const {
    sync();
    std::vector<RunningApp> out;
    for (const auto& a : running_) {
        if (a.bundle_id == bundle_id) out.push_back(a);
    }
    return out;
}

std::optional<RunningApp> GuideMachine::frontmost_application() const {
    sync();
    if (!frontmost_) return std::nullopt;
    // The program itself need not be in running_. Any other pid must be, or there is no frontmost
    // application.
    if (*frontmost_ == pid_) return RunningApp{pid_, bundle_id_};
    for (const auto& a : running_) {
        if (a.pid == *frontmost_) return a;
    }
    return std::nullopt;
}

bool GuideMachine::open_url(const std::string& url) {
    opened_urls_.push_back(url);
    record({{"op", "openURL"}, {"url", url}});
    // Every URL is noted and reported as opened; a settings URL leads to a pane only in folder
    // mode.
    if (dir_ && url.starts_with("x-apple.systempreferences:")) open_settings_pane(url);
    return true;
}

// --- windows ---------------------------------------------------------------------------

SimWindow& GuideMachine::at(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        // A window the program never made: a fault in the caller, not a state to go on from.
        std::fprintf(stderr, "simulated machine: no window %llu\n",
                     static_cast<unsigned long long>(id));
        std::abort();
    }
    return it->second;
}

const SimWindow& GuideMachine::at(WindowId id) const {
    // Shares the lookup and the abort with the other overload, which itself changes no member.
    return const_cast<GuideMachine*>(this)->at(id);
}

WindowId GuideMachine::create_window(const WindowClass& window_class, Rect content_rect) {
    WindowId id = ++next_window_;
    SimWindow w;
    w.window_class = window_class;
    // No title bar is added: frame and content rectangle are the same here, which is why
    // set_content_size() writes straight into the frame.
    w.frame = content_rect;
    windows_.emplace(id, std::move(w));
    record({{"op", "createWindow"},
            {"role", window_class.role},
            {"styleMask", window_class.style_mask},
            {"frame", rect_json(content_rect)}});
    return id;
}

void GuideMachine::configure(WindowId id, const WindowStyle& style) {
    SimWindow& w = at(id);
    w.style = style;
    w.configured = true;
}

void GuideMachine::set_content_picture(WindowId id, Size pixels) {
    at(id).picture = pixels;
}

void GuideMachine::set_content(WindowId id, WindowContent content) {
    at(id).content = std::move(content);
}

void GuideMachine::set_will_close_handler(WindowId id, std::function<void()> handler) {
    at(id).will_close = std::move(handler);
}

Rect GuideMachine::frame(WindowId id) const {
    return at(id).frame;
}

void GuideMachine::set_frame(WindowId id, Rect frame, bool animate) {
    SimWindow& w = at(id);
    // The frame is final at once; `animate` only goes into the journal.
    w.frame = frame;
    ++w.set_frame_count;
    record({{"op", "setFrame"},
            {"role", role_of(w)},
            {"frame", rect_json(frame)},
            {"animate", animate}});
}

void GuideMachine::set_content_size(WindowId id, Size size) {
    SimWindow& w = at(id);
    w.frame.width = size.width;
    w.frame.height = size.height;
}

void GuideMachine::center(WindowId id) {
    SimWindow& w = at(id);
    auto screen = main_screen();
    // Without a screen the window stays where it is and nothing is recorded.
    if (!screen) return;
    const Rect& v = screen->visible_frame;
    // The screen is the one main_screen() picks, not necessarily the one this window is on. A 440
    // by 275 window on the default screen gets x = (1440 - 440) / 2 = 500 and y = (875 - 275) * 2
    // / 3 = 400, which leaves 200 above it.
    w.frame.x = v.x + (v.width - w.frame.width) / 2;
    // Like the window system: a little above the middle, a third of the free height on top.
    w.frame.y = v.y + (v.height - w.frame.height) * 2 / 3;
    record({{"op", "center"}, {"role", role_of(w)}, {"frame", rect_json(w.frame)}});
}

void GuideMachine::animate(WindowId id, const WindowAnimation& animation) {
    SimWindow& w = at(id);
    // No time passes: the end values hold as soon as the call returns, and the duration is only
    // kept and recorded. A part the animation does not name keeps its value and is absent from the
    // entry.
    if (animation.frame) w.frame = *animation.frame;
    if (animation.alpha) w.alpha = *animation.alpha;
    w.animations.push_back(animation);
    nlohmann::json entry{
        {"op", "animate"}, {"role", role_of(w)}, {"ms", animation.duration.count()}};
    if (animation.frame) entry["frame"] = rect_json(*animation.frame);
    if (animation.alpha) entry["alpha"] = *animation.alpha;
    record(entry);
}

void GuideMachine::order_front(WindowId id) {
    SimWindow& w = at(id);
    w.visible = true;
    // Stamps only grow, so the window ordered front last has the highest one; window_list() sorts
    // by it.
    w.front_stamp = ++next_stamp_;
    ++w.order_front_count;
    record({{"op", "orderFront"}, {"role", role_of(w)}});
}

void GuideMachine::make_key_and_order_front(WindowId id) {
    SimWindow& w = at(id);
    w.visible = true;
    w.front_stamp = ++next_stamp_;
    ++w.order_front_count;
    // A window that cannot become key still comes to the front, but the key window stays the one
    // it was, and the entry then says false.
    if (w.window_class.can_become_key) key_ = id;
    record({{"op", "makeKeyAndOrderFront"}, {"role", role_of(w)}, {"key", key_ == id}});
}

void GuideMachine::order_out(WindowId id) {
    SimWindow& w = at(id);
    w.visible = false;
    ++w.order_out_count;
    // The key status is not handed to another window, so main_screen() falls back to the first
    // screen.
    if (key_ == id) key_.reset();
    record({{"op", "orderOut"}, {"role", role_of(w)}});
}

bool GuideMachine::is_visible(WindowId id) const {
    return at(id).visible;
}

bool GuideMachine::is_key(WindowId id) const {
    return key_ == id;
}

void GuideMachine::set_alpha(WindowId id, double alpha) {
    at(id).alpha = alpha;
}

double GuideMachine::alpha(WindowId id) const {
    return at(id).alpha;
}

std::vector<Screen> GuideMachine::screens() const {
    sync();
    return screens_;
}

std::optional<Screen> GuideMachine::main_screen() const {
    sync();
    if (screens_.empty()) return std::nullopt;
    if (key_) {
        // The first screen in list order that the key window touches wins, even if most of the
        // window lies on another. With no key window, or one off every screen, it is the first
        // screen.
        const Rect& f = at(*key_).frame;
        for (const auto& s : screens_) {
            if (s.frame.intersects(f)) return s;
        }
    }
    return screens_.front();
}

std::optional<nlohmann::json> GuideMachine::window_list(unsigned options) const {
    sync();
    ++window_list_reads_;
    // Null means that the system gives no list at all, which differs from an empty array: that one
    // still yields the program's own windows.
    if (other_windows_.is_null()) return std::nullopt;
    double primary_height = screens_.empty() ? 0 : screens_.front().frame.height;
    std::vector<std::pair<std::uint64_t, nlohmann::json>> own;
    for (const auto& [id, w] : windows_) {
        if ((options & window_list_option::on_screen_only) && !w.visible) continue;
        // The list measures y downward from the top of the first screen, while frames measure it
        // upward. On a screen 900 high, a window at y 400 with height 275 has its top edge at 675,
        // so Y is 900 - 675 = 225.
        nlohmann::json bounds{{"X", w.frame.x},
                              {"Y", primary_height - w.frame.max_y()},
                              {"Width", w.frame.width},
                              {"Height", w.frame.height}};
        int layer = w.style.level == WindowLevel::floating ? 3 : 0;
        own.emplace_back(w.front_stamp, nlohmann::json{{kWindowOwnerPID, pid_},
                                                       {kWindowLayer, layer},
                                                       {kWindowBounds, bounds}});
    }
    // Highest stamp first gives front to back order. The program's own windows all come before the
    // others, whose order is kept as given.
    std::sort(own.begin(), own.end(), [](auto& a, auto& b) { return a.first > b.first; });
    nlohmann::json list = nlohmann::json::array();
    for (auto& [stamp, entry] : own)
        list.push_back(entry);
    if (other_windows_.is_array()) {
        for (const auto& e : other_windows_)
            list.push_back(e);
    } else {
        return other_windows_;  // whatever the test gave: not a list
    }
    return list;
}

// --- permissions -------------------------------------------------------------------------

bool GuideMachine::permission(const std::string& kind) const {
    sync();
    auto it = permissions_.find(kind);
    // A kind that was never set counts as not granted.
    return it != permissions_.end() && it->second;
}

bool GuideMachine::accessibility_trusted() const {
    return permission("accessibility");
}

bool GuideMachine::screen_capture_preflight() const {
    return permission("screen");
}

int GuideMachine::hid_check_access(int request_type) const {
    if (request_type != hid_request::listen_event) return hid_access::denied;
    // An answer set by set_hid_answer() goes before the permission, and sync() does not touch it.
    if (hid_answer_) return *hid_answer_;
    return permission("inputMonitoring") ? hid_access::granted : hid_access::denied;
}

std::string GuideMachine::home_directory() const {
    return home_;
}

bool GuideMachine::can_open_read_only(const std::string& path) const {
    // This one path follows the full disk permission, so a grant shows at the next try; other
    // paths must have been added with add_readable_file().
    if (path == kTccPath && permission("fullDisk")) return true;
    return readable_.count(path) != 0;
}

void GuideMachine::begin_file_drag(const FileDragItem& item,
                                   std::function<unsigned(bool outside_app)> operations) {
    // Both answers are asked for at once, inside the application and then outside, and no drop is
    // played out. Without a callback both are 0, no operation.
    DragSession s{item, operations ? operations(false) : 0u, operations ? operations(true) : 0u};
    drags_.push_back(s);
    record({{"op", "drag"},
            {"url", item.file_url},
            {"frame", rect_json(item.frame)},
            {"inside", s.operations_inside},
            {"outside", s.operations_outside}});
}

// --- driving -------------------------------------------------------------------------------

void GuideMachine::set_self(int pid, std::string bundle_id) {
    pid_ = pid;
    bundle_id_ = std::move(bundle_id);
}

void GuideMachine::set_permission(const std::string& kind, bool granted) {
    permissions_[kind] = granted;
}

void GuideMachine::set_hid_answer(std::optional<int> answer) {
    hid_answer_ = answer;
}

void GuideMachine::set_home(std::string home) {
    home_ = std::move(home);
}

void GuideMachine::add_readable_file(std::string path) {
    readable_.insert(std::move(path));
}

void GuideMachine::add_running_app(RunningApp app) {
    running_.push_back(std::move(app));
}

void GuideMachine::remove_running_app(int pid) {
    std::erase_if(running_, [&](const RunningApp& a) { return a.pid == pid; });
}

void GuideMachine::set_frontmost(std::optional<int> pid) {
    frontmost_ = pid;
}

void GuideMachine::set_other_windows(nlohmann::json list) {
    other_windows_ = std::move(list);
}

void GuideMachine::set_screens(std::vector<Screen> screens) {
    screens_ = std::move(screens);
}

void GuideMachine::user_close(WindowId id) {
    SimWindow& w = at(id);
    record({{"op", "userClose"}, {"role", role_of(w)}});
    // The handler runs while the window is still visible, and may order it out or close it itself.
    // The window is therefore looked up again by id afterwards, and is ordered out only if still
    // there and visible, so that this is not counted twice.
    if (w.will_close) w.will_close();
    if (windows_.count(id) && at(id).visible) order_out(id);
}

const SimWindow& GuideMachine::window(WindowId id) const {
    return at(id);
}

std::vector<WindowId> GuideMachine::windows_with_role(const std::string& role) const {
    std::vector<WindowId> out;
    for (const auto& [id, w] : windows_) {
        if (w.window_class.role == role) out.push_back(id);
    }
    return out;
}

}  // namespace tessel_platform::sim
