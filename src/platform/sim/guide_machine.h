// The simulated macOS of the permission guide program: the application object, the
// workspace, the window server with its screens and window list, the permission state and
// drag sessions, all in memory, with a journal of every effect the program has on it.
//
// Whole-process tests drive it from outside through a folder named by the environment
// variable TESSEL_SIM_DIR (see from_environment()). The folder is read again before every
// query, so a test may change it while the program runs. Everything in it is optional:
//
//   permissions/accessibility    the file exists: the process is trusted for Accessibility
//   permissions/inputMonitoring  the file exists: Input Monitoring (listen events) is granted;
//                                otherwise the HID access check answers "denied"
//   permissions/screen           the file exists: screen recording is granted
//   permissions/fullDisk         the file exists: the system privacy database
//                                "/Library/Application Support/com.apple.TCC/TCC.db" opens
//   workspace.json   {"running": [{"pid": 501, "bundleId": "com.apple.systempreferences"}],
//                     "frontmost": 501}          ("frontmost": null for none)
//   windows.json     the window list of the other programs, front to back, in the form of
//                    GuideWindowServer::window_list: [{"kCGWindowOwnerPID": 501,
//                    "kCGWindowLayer": 0, "kCGWindowBounds": {"X": 100, "Y": 80,
//                    "Width": 900, "Height": 640}}]  (top-left origin); null: no list at all
//   screens.json     [{"frame": {"x":0,"y":0,"width":1440,"height":900},
//                      "visibleFrame": {"x":0,"y":0,"width":1440,"height":875}}]
//   journal.jsonl    written by the machine: one JSON object per effect, appended as it
//                    happens ({"op":"activate"}, {"op":"orderFront","role":"guide"}, ...)
//
// With a run loop attached (attach_screen) the folder is also the machine's screen and mouse,
// so that a person can see the windows and use them (tessel's `guide` input lines):
//
//   screen/guide.png, screen/strip.png   each shown window with content, drawn again when it
//                    changes; the first drawing of the guide is announced in effects.log
//   mouse.jsonl      read as it grows, one action per line: {"click":"允许","nth":1} (the
//                    n-th button with that title; an integer, 1 when left out),
//                    {"clickAt":[x,y]} (points in the guide's content, top-left origin),
//                    {"drag":true} (the strip's row dragged into System Settings' list),
//                    {"close":true} (the guide window's close button); what the mouse did,
//                    or why it could not, goes to effects.log: of the lines of another shape
//                    (or longer than 64 KiB) the first few read without pause, and a count of
//                    the rest. A file put in its place is read from its start
//
// Opening a System Settings pane ("x-apple.systempreferences:...") then brings System Settings
// up with a window, and dropping the application into its list grants that pane's permission
// (permissions/<kind>), as a person would there.
// A file that changes replaces that part of the state; activating the program makes it the
// frontmost application until workspace.json changes again. The home folder is "/Users/sim";
// the process identifier is the real one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guide_platform.h"
#include "platform/guide_run_loop.h"
#include "platform/sim/appended_lines.h"

namespace tessel_platform::sim {

struct SimWindow {
    WindowClass window_class;
    WindowStyle style;
    Rect frame;
    bool visible = false;
    double alpha = 1.0;
    std::optional<Size> picture;
    std::function<void()> will_close;
    std::optional<WindowContent> content;
    std::uint64_t front_stamp = 0;  // larger is nearer the front
    int order_front_count = 0;
    int order_out_count = 0;
    int set_frame_count = 0;
    bool configured = false;
    std::vector<WindowAnimation> animations;
};

struct DragSession {
    FileDragItem item;
    unsigned operations_inside = 0;   // offered for a target in this program
    unsigned operations_outside = 0;  // offered for a target elsewhere
};

class GuideMachine final : public GuideApplication,
                           public GuideWorkspace,
                           public GuideWindowServer,
                           public GuidePermissions,
                           public GuideDrag {
  public:
    static constexpr const char* kTccPath = "/Library/Application Support/com.apple.TCC/TCC.db";

    // One 1440 x 900 screen with a 25-point menu bar, process 4242, nothing granted, no
    // other program running.
    GuideMachine();
    // The machine of the folder described above.
    static std::unique_ptr<GuideMachine> from_directory(const std::string& dir);
    // The folder named by TESSEL_SIM_DIR, or the plain machine when it is unset.
    static std::unique_ptr<GuideMachine> from_environment();

    GuidePlatform platform();

    // GuideApplication
    int process_id() const override;
    void set_activation_policy(ActivationPolicy policy) override;
    void activate(bool ignoring_other_apps) override;

    // GuideWorkspace
    std::vector<RunningApp> running_applications(const std::string& bundle_id) const override;
    std::optional<RunningApp> frontmost_application() const override;
    bool open_url(const std::string& url) override;

    // GuideWindowServer
    WindowId create_window(const WindowClass& window_class, Rect content_rect) override;
    void configure(WindowId id, const WindowStyle& style) override;
    void set_content_picture(WindowId id, Size pixels) override;
    void set_content(WindowId id, WindowContent content) override;
    void set_will_close_handler(WindowId id, std::function<void()> handler) override;
    Rect frame(WindowId id) const override;
    void set_frame(WindowId id, Rect frame, bool animate) override;
    void set_content_size(WindowId id, Size size) override;
    void center(WindowId id) override;
    // Jumps to the end state at once; the caller runs the completion after the duration.
    void animate(WindowId id, const WindowAnimation& animation) override;
    void order_front(WindowId id) override;
    void make_key_and_order_front(WindowId id) override;
    void order_out(WindowId id) override;
    bool is_visible(WindowId id) const override;
    bool is_key(WindowId id) const override;
    void set_alpha(WindowId id, double alpha) override;
    double alpha(WindowId id) const override;
    std::vector<Screen> screens() const override;
    std::optional<Screen> main_screen() const override;
    // The other programs' windows, behind this program's own visible windows.
    std::optional<nlohmann::json> window_list(unsigned options) const override;

    // GuidePermissions
    bool accessibility_trusted() const override;
    bool screen_capture_preflight() const override;
    int hid_check_access(int request_type) const override;
    std::string home_directory() const override;
    bool can_open_read_only(const std::string& path) const override;

    // GuideDrag
    void begin_file_drag(const FileDragItem& item,
                         std::function<unsigned(bool outside_app)> operations) override;

    // Driving the machine.
    void set_self(int pid, std::string bundle_id);
    // Kinds: "accessibility", "inputMonitoring", "screen", "fullDisk".
    void set_permission(const std::string& kind, bool granted);
    // Overrides the HID access answer (e.g. hid_access::unknown); none: follows the permission.
    void set_hid_answer(std::optional<int> answer);
    void set_home(std::string home);
    void add_readable_file(std::string path);
    void add_running_app(RunningApp app);
    void remove_running_app(int pid);
    void set_frontmost(std::optional<int> pid);
    // A JSON array of window-list entries, or null for a window list that cannot be had.
    void set_other_windows(nlohmann::json list);
    void set_screens(std::vector<Screen> screens);
    // The user presses the close button: the will-close handler runs, then the window goes.
    void user_close(WindowId id);
    // The pointer over a window's content (top-left origin, points).
    void mouse(WindowId id, MouseAction action, Point point);
    // Folder mode: the screen and the mouse of the folder, looked at every `period` on the loop.
    void attach_screen(GuideRunLoop& loop, Duration period);
    // Takes the new mouse lines and draws the windows that changed.
    void refresh_screen();

    // Observing it.
    const SimWindow& window(WindowId id) const;
    std::vector<WindowId> windows_with_role(const std::string& role) const;
    std::optional<WindowId> key_window() const { return key_; }
    const std::vector<std::string>& opened_urls() const { return opened_urls_; }
    const std::vector<DragSession>& drags() const { return drags_; }
    int activation_count() const { return activation_count_; }
    std::optional<ActivationPolicy> activation_policy() const { return policy_; }
    std::size_t window_list_reads() const { return window_list_reads_; }
    const std::vector<nlohmann::json>& journal() const { return journal_; }

  private:
    void record(nlohmann::json entry);
    // A line for the person in the folder's effects.log.
    void tell(const std::string& line) const;
    // Folder mode: `line` and a line feed at the end of the folder's file `name`.
    void append_line(const char* name, const std::string& line) const;
    void mouse_line(std::string_view text);
    // A mouse line of the wrong shape, `what` saying which; told or counted.
    void wrong_mouse_line(std::string_view what);
    // Reading caught up with the mouse file: the count of the lines not told, if any.
    void end_wrong_mouse_lines();
    void mouse_action(const nlohmann::json& line);
    void click_control(const std::string& title, int nth);
    void drag_into_settings();
    void draw_window(WindowId id);
    void open_settings_pane(const std::string& url);
    std::optional<WindowId> shown_with_role(const std::string& role) const;
    SimWindow& at(WindowId id);
    const SimWindow& at(WindowId id) const;
    // Folder mode: takes in what changed on disk since the last look.
    void sync() const;
    void sync_files() const;
    bool permission(const std::string& kind) const;

    std::optional<std::string> dir_;
    mutable std::map<std::string, std::string> seen_files_;

    int pid_ = 4242;
    std::string bundle_id_;
    std::optional<ActivationPolicy> policy_;
    int activation_count_ = 0;
    mutable std::vector<RunningApp> running_;
    mutable std::optional<int> frontmost_;
    mutable std::vector<Screen> screens_;
    mutable nlohmann::json other_windows_ = nlohmann::json::array();
    mutable std::map<std::string, bool> permissions_;
    std::optional<int> hid_answer_;
    std::string home_ = "/Users/sim";
    std::set<std::string> readable_;

    std::map<WindowId, SimWindow> windows_;
    WindowId next_window_ = 0;
    std::uint64_t next_stamp_ = 0;
    std::optional<WindowId> key_;
    std::vector<std::string> opened_urls_;
    std::vector<DragSession> drags_;
    mutable std::size_t window_list_reads_ = 0;
    std::vector<nlohmann::json> journal_;
    // The screen and mouse of folder mode.
    std::optional<AppendedLines> mouse_lines_;
    // Mouse lines of the wrong shape in what is being read without pause.
    static constexpr int kWrongLinesTold = 5;
    struct WrongLines {
        int told = 0;
        std::uintmax_t untold = 0;
    } wrong_lines_;
    std::map<std::string, std::string> drawn_;  // role: the look last drawn
    std::optional<std::string> settings_pane_;  // the kind whose list System Settings shows
};

}  // namespace tessel_platform::sim
