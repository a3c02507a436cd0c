// The one entry for the pages' command calls: recognises the twenty command names, reads each
// command's arguments, runs its body at once (on the main thread) or as a task, and answers
// the call exactly once with a JSON text or a rejection text.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "lib/command_args.h"
#include "lib/records.h"
#include "platform/result.h"

namespace tessel_lib {

// A command's answer: the JSON text of its result, or its rejection text as the error.
using CommandAnswer = tessel_platform::Result<std::string>;

inline CommandAnswer answer_null() {
    return std::string("null");
}

// Answers one call. The dispatcher makes sure only the first answer goes out.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string text) = 0;
};

// The bodies of the commands. Each runs where the dispatcher calls it: the "at once" ones on
// the main thread inside the call, the pool ones on the task runtime's blocking pool.
class CommandBodies {
  public:
    virtual ~CommandBodies() = default;

    virtual CommandAnswer get_config() = 0;
    virtual CommandAnswer save_config(const config::Config& settings) = 0;
    virtual CommandAnswer get_status() = 0;
    virtual CommandAnswer list_keyboards() = 0;
    virtual CommandAnswer cheat_current() = 0;
    virtual CommandAnswer tutorial_dir() = 0;
    virtual CommandAnswer set_recording(bool on) = 0;
    virtual CommandAnswer set_testing(bool on) = 0;
    virtual CommandAnswer set_test_guard(bool on) = 0;
    virtual CommandAnswer set_scroll_testing(bool on) = 0;
    virtual CommandAnswer set_autostart(bool on) = 0;
    virtual CommandAnswer open_permission_guide() = 0;
    virtual CommandAnswer permission_guide_autostart() = 0;

    // Blocking pool (cheat_shortcuts: the reads of its application). They never reject: a
    // failure gives an empty list.
    virtual std::vector<OrderedJson> list_apps() = 0;
    virtual std::vector<RunningApp> running_apps() = 0;
    virtual std::vector<ShortcutGroup> cheat_shortcuts(std::int32_t pid, bool refresh) = 0;
    virtual std::vector<ShortcutGroup> cheat_system() = 0;
    // The front application as last reported to the pages (read after running_apps).
    virtual std::string last_front() = 0;

    // Tasks.
    virtual CommandAnswer get_dev_window_space() = 0;
    virtual CommandAnswer set_dev_window_space(std::optional<std::string> space_uuid) = 0;
    virtual CommandAnswer identify_displays(std::optional<std::string> display_id,
                                            std::optional<std::string> label) = 0;
};

// Runs closures off the main thread: the asynchronous runtime and its pool for blocking work.
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    virtual void run_task(std::function<void()> task) = 0;
    virtual void run_blocking(std::function<void()> work) = 0;
    // Blocking work that waits on the application `pid` (reading its menus): it must hold up
    // neither the blocking work that waits on no application nor the reads of other ones.
    virtual void run_app_read(std::int32_t /*pid*/, std::function<void()> work) {
        run_blocking(std::move(work));
    }
    // Blocking work that may take many seconds (listing the installed applications): it must
    // hold up none of the other blocking work.
    virtual void run_listing(std::function<void()> work) { run_blocking(std::move(work)); }
};

enum class RunKind { AtOnce, Task, BlockingPool };

// The command table's names with how each runs, in the table's order.
struct CommandInfo {
    std::string_view name;
    RunKind run;
};
const std::vector<CommandInfo>& command_table();

// The table entry whose name is exactly `name` (byte for byte), if any.
const CommandInfo* find_command(std::string_view name);

class Dispatcher {
  public:
    // Receives a line for the program's log.
    using LogLine = std::function<void(std::string_view line)>;

    // `log`: where a pool body's failure is written (nowhere when empty).
    Dispatcher(CommandBodies& bodies, TaskRunner& tasks, LogLine log = {});

    // invoke_handler: false when `name` is none of the twenty commands (the caller then
    // rejects with command_not_found_text); true when the call was answered or will be by
    // its task.
    bool invoke_handler(std::string_view name, const CommandPayload& payload,
                        std::shared_ptr<Responder> responder);

  private:
    CommandAnswer run_at_once(std::string_view name, const CommandPayload& payload);
    void start_task(std::string_view name, const CommandPayload& payload,
                    std::shared_ptr<Responder> responder);
    void start_pool_task(std::string_view name, const CommandPayload& payload,
                         std::shared_ptr<Responder> responder);
    using Answer = std::function<void(const CommandAnswer&)>;
    void start_listing(Answer answer);
    void run_listings();
    CommandAnswer list_installed();
    CommandAnswer pool_answer(std::string_view name, const std::function<OrderedJson()>& work);
    void log_failure(std::string_view name, const std::exception& thrown);

    CommandBodies& bodies_;
    TaskRunner& tasks_;
    LogLine log_;
    std::mutex listing_mutex_;
    // The calls of list_apps that no listing has begun for yet.
    std::vector<Answer> listing_waiting_;
    // Whether the listing lane has work: a listing runs or is about to.
    bool listing_running_ = false;
};

}  // namespace tessel_lib
