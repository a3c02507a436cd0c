/*
 * Turns a command name and its payload into a call on CommandBodies and an answer to the page.
 * invoke_handler looks the name up in command_table, whose RunKind picks the route: answered
 * before it returns, handed to a task, or handed to the pool. Arguments are read on the calling
 * thread before a job starts, so a bad one rejects without running a body. Listings take their own
 * path: callers queue under listing_mutex_, and run_listings answers them in batches.
 */
#include "lib/dispatcher.h"

#include <exception>
#include <mutex>

#include <fmt/format.h>

namespace tessel_lib {

namespace {

// Lets only the first answer through, so a body can never answer a call twice.
class OnceResponder {
  public:
    explicit OnceResponder(std::shared_ptr<Responder> inner) : inner_(std::move(inner)) {}

    void answer(const CommandAnswer& result) {
        // exchange sets the flag and returns its old value in one step, so of two threads
        // answering together only one gets false and goes on.
        if (answered_.exchange(true)) return;
        if (result.ok())
            inner_->resolve(result.value());
        else
            inner_->reject(result.error());
    }

  private:
    std::shared_ptr<Responder> inner_;
    std::atomic<bool> answered_{false};
};

// Binds the payload's arguments to a body; the first argument that cannot be read answers.
template <typename T>
tessel_platform::Error failure(const tessel_platform::Result<T>& r) {
    return tessel_platform::error(r.error());
}

}  // namespace

const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> table{
        {"get_config", RunKind::AtOnce},
        {"save_config", RunKind::AtOnce},
        {"get_status", RunKind::AtOnce},
        {"list_keyboards", RunKind::AtOnce},
        {"cheat_current", RunKind::AtOnce},
        {"tutorial_dir", RunKind::AtOnce},
        {"set_recording", RunKind::AtOnce},
        {"set_testing", RunKind::AtOnce},
        {"set_test_guard", RunKind::AtOnce},
        {"set_scroll_testing", RunKind::AtOnce},
        {"set_autostart", RunKind::AtOnce},
        {"open_permission_guide", RunKind::AtOnce},
        {"permission_guide_autostart", RunKind::AtOnce},
        {"list_apps", RunKind::BlockingPool},
        {"cheat_apps", RunKind::BlockingPool},
        {"cheat_shortcuts", RunKind::BlockingPool},
        {"cheat_system", RunKind::BlockingPool},
        {"get_dev_window_space", RunKind::Task},
        {"set_dev_window_space", RunKind::Task},
        {"identify_displays", RunKind::Task},
    };
    return table;
}

// A new name outside 9 to 26 bytes, the lengths of list_apps and permission_guide_autostart, needs
// the bounds below widened as well, or the table is never searched for it.
const CommandInfo* find_command(std::string_view name) {
    // The shortest name has 9 bytes and the longest 26; anything else is no command.
    if (name.size() < 9 || name.size() > 26) return nullptr;
    for (const auto& info : command_table())
        if (info.name.size() == name.size() && info.name == name) return &info;
    return nullptr;
}

Dispatcher::Dispatcher(CommandBodies& bodies, TaskRunner& tasks, LogLine log)
    : bodies_(bodies), tasks_(tasks), log_(std::move(log)) {}

bool Dispatcher::invoke_handler(std::string_view name, const CommandPayload& payload,
                                std::shared_ptr<Responder> responder) {
    // False means only that the name is unknown, and the responder is then left unused; a rejected
    // argument still counts as handled and returns true.
    const CommandInfo* info = find_command(name);
    if (!info) return false;
    switch (info->run) {
        case RunKind::AtOnce:
            OnceResponder(std::move(responder)).answer(run_at_once(info->name, payload));
            break;
        case RunKind::Task:
            start_task(info->name, payload, std::move(responder));
            break;
        case RunKind::BlockingPool:
            // The name from the static table goes on, not the caller's view, since the pool job
            // keeps it after this call returns.
            start_pool_task(info->name, payload, std::move(responder));
            break;
    }
    return true;
}

CommandAnswer Dispatcher::run_at_once(std::string_view name, const CommandPayload& payload) {
    // Shared by the switches that take one boolean: the body, given as a member pointer, runs only
    // once "on" has been read.
    auto with_on = [&](CommandAnswer (CommandBodies::*body)(bool)) -> CommandAnswer {
        auto on = read_bool_arg(name, payload, "on");
        if (!on) return failure(on);
        return (bodies_.*body)(*on);
    };
    if (name == "get_config") return bodies_.get_config();
    if (name == "save_config") {
        auto settings = read_config_arg(name, payload, "cfg");
        if (!settings) return failure(settings);
        return bodies_.save_config(*settings);
    }
    if (name == "get_status") return bodies_.get_status();
    if (name == "list_keyboards") return bodies_.list_keyboards();
    if (name == "cheat_current") return bodies_.cheat_current();
    if (name == "tutorial_dir") return bodies_.tutorial_dir();
    if (name == "set_recording") return with_on(&CommandBodies::set_recording);
    if (name == "set_testing") return with_on(&CommandBodies::set_testing);
    if (name == "set_test_guard") return with_on(&CommandBodies::set_test_guard);
    if (name == "set_scroll_testing") return with_on(&CommandBodies::set_scroll_testing);
    if (name == "set_autostart") return with_on(&CommandBodies::set_autostart);
    if (name == "open_permission_guide") return bodies_.open_permission_guide();
    // The last at-once name has no test of its own, so a new AtOnce row needs a branch above or it
    // would run this body.
    return bodies_.permission_guide_autostart();
}

void Dispatcher::start_task(std::string_view name, const CommandPayload& payload,
                            std::shared_ptr<Responder> responder) {
    auto once = std::make_shared<OnceResponder>(std::move(responder));
    if (name == "get_dev_window_space") {
        tasks_.run_task([this, once] { once->answer(bodies_.get_dev_window_space()); });
        return;
    }
    if (name == "set_dev_window_space") {
        // A missing or null spaceUuid is no error and goes on as none. The closure keeps its own
        // copy, as the payload is only borrowed for this call.
        auto space = read_optional_text_arg(name, payload, "spaceUuid");
        if (!space) return once->answer(failure(space));
        tasks_.run_task(
            [this, once, space = *space] { once->answer(bodies_.set_dev_window_space(space)); });
        return;
    }
    // identify_displays is what remains. displayId is read first, so when both arguments are bad
    // the page hears about displayId alone.
    auto display = read_optional_text_arg(name, payload, "displayId");
    if (!display) return once->answer(failure(display));
    auto label = read_optional_text_arg(name, payload, "label");
    if (!label) return once->answer(failure(label));
    tasks_.run_task([this, once, display = *display, label = *label] {
        once->answer(bodies_.identify_displays(display, label));
    });
}

void Dispatcher::start_pool_task(std::string_view name, const CommandPayload& payload,
                                 std::shared_ptr<Responder> responder) {
    auto once = std::make_shared<OnceResponder>(std::move(responder));
    if (name == "list_apps")
        return start_listing([once](const CommandAnswer& answer) { once->answer(answer); });
    std::function<OrderedJson()> work;
    std::optional<std::int32_t> app;  // the application the work waits on
    if (name == "cheat_apps") {
        work = [this] {
            std::vector<RunningApp> apps;
            // Caught here and not left to pool_answer, so the reply keeps its RunningApps form,
            // with last_front and no applications, instead of a bare empty array.
            try {
                apps = bodies_.running_apps();
            } catch (const std::exception& thrown) {
                log_failure("cheat_apps", thrown);
                apps.clear();
            }
            return to_json(RunningApps{bodies_.last_front(), std::move(apps)});
        };
    } else if (name == "cheat_shortcuts") {
        auto pid = read_i32_arg(name, payload, "pid");
        if (!pid) return once->answer(failure(pid));
        auto refresh = read_bool_arg(name, payload, "refresh");
        if (!refresh) return once->answer(failure(refresh));
        app = *pid;
        work = [this, pid = *pid, refresh = *refresh] {
            return to_json(bodies_.cheat_shortcuts(pid, refresh));
        };
    } else {
        work = [this] { return to_json(bodies_.cheat_system()); };
    }
    auto job = [this, once, name, work = std::move(work)] {
        once->answer(pool_answer(name, work));
    };
    // Only cheat_shortcuts sets app, so its read goes out with that pid. The test is for presence,
    // not value: a pid of 0 still takes this branch.
    if (app)
        tasks_.run_app_read(*app, std::move(job));
    else
        tasks_.run_blocking(std::move(job));
}

// A pool body's list, or an empty list when the body failed: the page gets no error text, so
// the log is the one place the failure shows.
CommandAnswer Dispatcher::pool_answer(std::string_view name,
                                      const std::function<OrderedJson()>& work) {
    OrderedJson result;
    try {
        result = work();
    } catch (const std::exception& thrown) {
        log_failure(name, thrown);
        // A body that throws halfway gives an empty array, not the part it had built.
        result = OrderedJson::array();
    }
    return compact_text(result);
}

void Dispatcher::log_failure(std::string_view name, const std::exception& thrown) {
    if (log_) log_(fmt::format("[命令] {} 出错，回答空列表：{}", name, thrown.what()));
}

// One listing at a time, for every call that came before it began, so that the page loaded
// again and again costs one listing, not a queue of them each as slow as the first. A call
// that comes while one runs waits for the next: the running one may have read its folders
// before what the caller asks about was installed.
void Dispatcher::start_listing(Answer answer) {
    {
        // Queueing and the flag share one lock, so a single caller starts the run. If A starts it
        // and B and C come during A's listing, B and C share the next: three calls, two listings.
        std::lock_guard lock(listing_mutex_);
        listing_waiting_.push_back(std::move(answer));
        if (listing_running_) return;
        listing_running_ = true;
    }
    tasks_.run_listing([this] { run_listings(); });
}

void Dispatcher::run_listings() {
    for (;;) {
        std::vector<Answer> callers;
        {
            // The empty check and the clearing of the flag happen under one lock. With a gap
            // between them, a caller could queue while the flag was still set and then wait with
            // no run left to answer it.
            std::lock_guard lock(listing_mutex_);
            if (listing_waiting_.empty()) {
                listing_running_ = false;
                return;
            }
            // Takes the whole batch and frees the lock before the slow listing, so new calls can
            // queue for the next round.
            callers.swap(listing_waiting_);
        }
        const CommandAnswer listed = list_installed();
        for (const Answer& caller : callers)
            caller(listed);
    }
}

CommandAnswer Dispatcher::list_installed() {
    // Through pool_answer a std::exception from list_apps becomes an empty list, so run_listings
    // goes on to answer its callers and clear the flag.
    return pool_answer("list_apps", [this] {
        OrderedJson list = OrderedJson::array();
        for (auto& app : bodies_.list_apps())
            list.push_back(std::move(app));
        return list;
    });
}

}  // namespace tessel_lib
