// The dispatcher's name matching and argument checks, against bodies that only record calls.
#include "lib/dispatcher.h"

#include <condition_variable>
#include <future>

#include "lib/task_runtime.h"
#include "tests/lib/capturing_responder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessel_lib {
namespace {

using nlohmann::json;
using test::CapturingResponder;
using test::Outcome;
using testing::HasSubstr;
using testing::StartsWith;

// Runs every task inline, so the tests see the answer when invoke_handler returns.
class InlineTasks final : public TaskRunner {
  public:
    // A command that starts further work from its task also finishes it within this call, as
    // neither method defers anything.
    void run_task(std::function<void()> task) override { task(); }
    void run_blocking(std::function<void()> work) override { work(); }
};

// Each body records its name and the arguments it was given, so a test can tell both that a
// command reached its body and what the dispatcher decoded for it. Most answer null. tutorial_dir
// returns an error and list_apps throws, for the tests of the two ways a command can fail.
class RecordingBodies : public CommandBodies {
  public:
    std::vector<std::string> calls;

    CommandAnswer note(std::string call) {
        calls.push_back(std::move(call));
        return answer_null();
    }
    CommandAnswer get_config() override { return note("get_config"); }
    CommandAnswer save_config(const config::Config& c) override {
        // to_string turns the bool into a number, so a paused config is recorded as "paused=1".
        return note("save_config paused=" + std::to_string(c.paused));
    }
    CommandAnswer get_status() override { return note("get_status"); }
    CommandAnswer list_keyboards() override { return note("list_keyboards"); }
    CommandAnswer cheat_current() override { return note("cheat_current"); }
    CommandAnswer tutorial_dir() override {
        calls.push_back("tutorial_dir");
        return tessel_platform::error("找不到资源目录：no bundle");
    }
    CommandAnswer set_recording(bool on) override { return note(flag("set_recording", on)); }
    CommandAnswer set_testing(bool on) override { return note(flag("set_testing", on)); }
    CommandAnswer set_test_guard(bool on) override { return note(flag("set_test_guard", on)); }
    CommandAnswer set_scroll_testing(bool on) override {
        return note(flag("set_scroll_testing", on));
    }
    CommandAnswer set_autostart(bool on) override { return note(flag("set_autostart", on)); }
    CommandAnswer open_permission_guide() override { return note("open_permission_guide"); }
    CommandAnswer permission_guide_autostart() override {
        return note("permission_guide_autostart");
    }
    std::vector<OrderedJson> list_apps() override {
        // Recorded before the throw, so the call shows up even though it fails.
        calls.push_back("list_apps");
        throw std::runtime_error("folder vanished");
    }
    std::vector<RunningApp> running_apps() override {
        calls.push_back("running_apps");
        return {{"com.apple.finder", "访达", 7, ""}};
    }
    std::vector<ShortcutGroup> cheat_shortcuts(std::int32_t pid, bool refresh) override {
        // The refresh flag is recorded as 0 or 1, while the single-switch commands go through
        // flag() and are recorded as true or false.
        calls.push_back("cheat_shortcuts " + std::to_string(pid) + " " + std::to_string(refresh));
        return {};
    }
    std::vector<ShortcutGroup> cheat_system() override {
        calls.push_back("cheat_system");
        return {};
    }
    // Leaves no record, unlike its neighbours. cheat_apps puts this value into its answer beside
    // the list from running_apps.
    std::string last_front() override { return "com.apple.Safari"; }
    CommandAnswer get_dev_window_space() override { return note("get_dev_window_space"); }
    CommandAnswer set_dev_window_space(std::optional<std::string> space) override {
        // The marker tells an argument that was left out from one given as an empty string.
        return note("set_dev_window_space " + space.value_or("<none>"));
    }
    CommandAnswer identify_displays(std::optional<std::string> display,
                                    std::optional<std::string> label) override {
        return note("identify_displays " + display.value_or("<none>") + " " +
                    label.value_or("<none>"));
    }

  private:
    static std::string flag(const char* name, bool on) {
        return std::string(name) + (on ? " true" : " false");
    }
};

class DispatcherTest : public testing::Test {
  protected:
    // Returns the answer, or no answer when the name is not a command.
    std::optional<Outcome> call(std::string_view name, CommandPayload payload = json::object()) {
        // A new responder for each call, so its count of answers covers this call alone.
        auto responder = std::make_shared<CapturingResponder>();
        // A refused name must leave the responder untouched: the caller is then the one to report
        // the unknown command, and a second answer would be one too many.
        if (!dispatcher.invoke_handler(name, payload, responder)) {
            EXPECT_EQ(responder->answers(), 0);
            return std::nullopt;
        }
        Outcome o = responder->wait();
        // Checked here for every command the tests send through this helper, so none of them needs
        // its own check for double answers.
        EXPECT_EQ(responder->answers(), 1);
        return o;
    }

    // Declared before the dispatcher because its initialiser below uses both of them, and members
    // are initialised in the order of declaration.
    RecordingBodies bodies;
    InlineTasks tasks;
    Dispatcher dispatcher{bodies, tasks};
};

TEST_F(DispatcherTest, OnlyTheExactTwentyNamesAreCommands) {
    // The arguments are empty, so commands that need some are rejected. That still counts as a
    // known name, because a rejection is an answer; only the result of invoke_handler matters
    // here.
    for (const auto& info : command_table())
        EXPECT_TRUE(call(info.name)) << info.name;
    EXPECT_EQ(command_table().size(), 20u);
    // Near misses: a trailing blank, other letter case, a name cut short, an empty one and one
    // with letters added. Matching by prefix or without regard to case would let some of them
    // through.
    for (std::string_view name : {"get_config ", "Get_config", "get_conf", "", "GET_STATUS",
                                  "permission_guide_autostartx", "list_app", "get_configs"}) {
        EXPECT_FALSE(call(name)) << name;
    }
    EXPECT_EQ(command_not_found_text("get_conf"), "Command get_conf not found");
}

// One row of the table below. Exactly one of the two texts is filled in: expected_call when the
// body must run, rejection_fragment when it must not.
struct ArgCase {
    std::string command;
    json args;
    std::string expected_call;       // empty when the call must be rejected
    std::string rejection_fragment;  // a part of the rejection text
};

TEST_F(DispatcherTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
    // The pid rows sit on both edges of a 32-bit integer: 2147483647 and -2147483648 pass, and one
    // step further on either side is rejected as an invalid value, not as a wrong type. An
    // optional argument may be missing or null with the same effect, but a value of another type
    // is still rejected. Keys are matched exactly, so "On" does not supply "on", and an array has
    // no keys at all.
    const std::vector<ArgCase> cases = {
        {"set_recording", {{"on", true}}, "set_recording true", ""},
        {"set_recording", json::object(), "",
         "invalid args `on` for command `set_recording`: command set_recording missing required "
         "key on"},
        {"set_testing",
         {{"on", 1}},
         "",
         "invalid args `on` for command `set_testing`: invalid type: integer `1`, expected a "
         "boolean"},
        {"set_test_guard", {{"on", "true"}}, "", "invalid type: string \"true\""},
        {"set_scroll_testing", {{"on", nullptr}}, "", "invalid type: null, expected a boolean"},
        {"set_autostart", {{"On", true}}, "", "missing required key on"},
        {"set_autostart", json::array({true}), "", "missing required key on"},
        {"cheat_shortcuts", {{"pid", -1}, {"refresh", false}}, "cheat_shortcuts -1 0", ""},
        {"cheat_shortcuts",
         {{"pid", 2147483647}, {"refresh", true}},
         "cheat_shortcuts 2147483647 1",
         ""},
        {"cheat_shortcuts",
         {{"pid", -2147483648LL}, {"refresh", true}},
         "cheat_shortcuts -2147483648 1",
         ""},
        {"cheat_shortcuts",
         {{"pid", 2147483648LL}, {"refresh", true}},
         "",
         "invalid args `pid` for command `cheat_shortcuts`: invalid value: integer `2147483648`, "
         "expected i32"},
        {"cheat_shortcuts",
         {{"pid", -2147483649LL}, {"refresh", true}},
         "",
         "invalid value: integer `-2147483649`"},
        {"cheat_shortcuts",
         {{"pid", 12.5}, {"refresh", true}},
         "",
         "invalid type: floating point `12.5`, expected i32"},
        {"cheat_shortcuts", {{"pid", "1"}, {"refresh", true}}, "", "expected i32"},
        // Arguments are read in the table's order: pid first.
        {"cheat_shortcuts", json::object(), "", "missing required key pid"},
        {"cheat_shortcuts", {{"pid", 3}}, "", "missing required key refresh"},
        {"set_dev_window_space", json::object(), "set_dev_window_space <none>", ""},
        {"set_dev_window_space", {{"spaceUuid", nullptr}}, "set_dev_window_space <none>", ""},
        {"set_dev_window_space", {{"spaceUuid", "A-1"}}, "set_dev_window_space A-1", ""},
        {"set_dev_window_space",
         {{"spaceUuid", 5}},
         "",
         "invalid args `spaceUuid` for command `set_dev_window_space`: invalid type: integer `5`, "
         "expected a string"},
        {"identify_displays", json::object(), "identify_displays <none> <none>", ""},
        {"identify_displays", {{"displayId", "2"}, {"label", "左"}}, "identify_displays 2 左", ""},
        {"identify_displays", {{"displayId", true}, {"label", 5}}, "", "invalid args `displayId`"},
        {"identify_displays", {{"label", 5}}, "", "invalid args `label`"},
        {"save_config", json::object(), "", "command save_config missing required key cfg"},
        {"save_config", {{"cfg", {{"paused", true}}}}, "save_config paused=1", ""},
        {"save_config",
         {{"cfg", {{"paused", "yes"}}}},
         "",
         "invalid args `cfg` for command `save_config`: "},
        {"save_config", {{"cfg", json::array()}}, "", "invalid args `cfg` for command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // The bodies are shared by all rows, so calls left from the row before would spoil both
        // checks below.
        bodies.calls.clear();
        auto outcome = call(c.command, c.args);
        // A rejected call is answered too; no outcome at all would mean that the name was not
        // recognised.
        ASSERT_TRUE(outcome);
        if (c.expected_call.empty()) {
            EXPECT_FALSE(outcome->ok);
            EXPECT_THAT(outcome->text, HasSubstr(c.rejection_fragment));
            // Rejection has to come before the body: a command with side effects must not run on
            // arguments that are then refused.
            EXPECT_TRUE(bodies.calls.empty());
        } else {
            EXPECT_TRUE(outcome->ok) << outcome->text;
            // Compares the whole list, so a body that ran twice would fail here.
            EXPECT_EQ(bodies.calls, std::vector<std::string>{c.expected_call});
        }
    }
}

TEST_F(DispatcherTest, BytesPayloadHasNoArgumentsButCommandsWithoutArgumentsStillRun) {
    // The error says that the payload was bytes, so it differs from the one for a JSON object that
    // lacks the key.
    auto outcome = call("set_recording", BytesPayload{"\x01\x02"});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text,
              "invalid args `on` for command `set_recording`: command set_recording expected a "
              "value for key on but the IPC call used a bytes payload");
    EXPECT_TRUE(bodies.calls.empty());

    // The payload is looked at only when an argument is read, so a command without arguments does
    // not mind its kind.
    outcome = call("get_status", BytesPayload{"x"});
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(bodies.calls, std::vector<std::string>{"get_status"});
}

TEST(DispatcherPoolFailures, AnswerEmptyListsAndAreLoggedWithTheirReason) {
    // Replaces three of the bodies with throwing ones. list_apps is inherited and throws already,
    // so each of the four commands in the table meets an exception.
    struct FailingBodies final : RecordingBodies {
        std::vector<RunningApp> running_apps() override {
            throw std::runtime_error("workspace gone");
        }
        std::vector<ShortcutGroup> cheat_shortcuts(std::int32_t, bool) override {
            throw std::runtime_error("menus gone");
        }
        std::vector<ShortcutGroup> cheat_system() override {
            // A length_error is not a runtime_error; the two only share std::exception, so a
            // handler for runtime_error alone would miss this one.
            throw std::length_error("plist too long");
        }
    } bodies;
    InlineTasks tasks;
    std::vector<std::string> logged;
    // The third argument receives the log lines. The other dispatchers here leave it out.
    Dispatcher dispatcher(bodies, tasks, [&](std::string_view line) { logged.emplace_back(line); });
    // cheat_apps is the row to notice: its answer is an object, and only the part that failed
    // becomes empty, while the front application is kept.
    const struct {
        std::string_view command;
        json args;
        std::string answer, line;
    } cases[] = {
        {"list_apps", json::object(), "[]", "[命令] list_apps 出错，回答空列表：folder vanished"},
        {"cheat_shortcuts",
         {{"pid", 7}, {"refresh", false}},
         "[]",
         "[命令] cheat_shortcuts 出错，回答空列表：menus gone"},
        {"cheat_system", json::object(), "[]",
         "[命令] cheat_system 出错，回答空列表：plist too long"},
        {"cheat_apps", json::object(), R"({"front":"com.apple.Safari","apps":[]})",
         "[命令] cheat_apps 出错，回答空列表：workspace gone"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that the comparison below demands exactly one line per failure.
        logged.clear();
        auto responder = std::make_shared<CapturingResponder>();
        ASSERT_TRUE(dispatcher.invoke_handler(c.command, c.args, responder));
        Outcome outcome = responder->wait();
        // The caller sees a success with nothing in it; the reason for the failure goes only to
        // the log.
        EXPECT_TRUE(outcome.ok) << c.command;
        EXPECT_EQ(outcome.text, c.answer) << c.command;
        EXPECT_EQ(logged, std::vector<std::string>{c.line}) << c.command;
    }
}

TEST_F(DispatcherTest, BodyErrorsPassUnchangedAndPoolFailuresAnswerEmptyLists) {
    // An error that a body returns is passed on word for word as a failure, in contrast to an
    // exception thrown by a listing, which the next call turns into a successful empty list.
    auto outcome = call("tutorial_dir");
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->text, "找不到资源目录：no bundle");

    outcome = call("list_apps");
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->text, "[]");

    // The whole text is compared, so the order of the keys is fixed as well, and the empty icon
    // has to be present.
    outcome = call("cheat_apps");
    EXPECT_EQ(
        outcome->text,
        R"({"front":"com.apple.Safari","apps":[{"bundle":"com.apple.finder","name":"访达","pid":7,"icon":""}]})");

    outcome = call("get_status");
    EXPECT_EQ(outcome->text, "null");
}

// The listing lane holds its work until the test runs it, so the test decides when a listing
// begins; everything else runs inline.
class HeldListings final : public TaskRunner {
  public:
    void run_task(std::function<void()> task) override { task(); }
    void run_blocking(std::function<void()> work) override { work(); }
    // Only stores the work. No listing has begun until run_queued is called, which is the state
    // that lets several calls share one.
    void run_listing(std::function<void()> work) override { queued.push_back(std::move(work)); }
    void run_queued() {
        // The queue is checked again after each piece of work, because running one listing can
        // queue the next. Both then run within one call.
        while (!queued.empty()) {
            // The work is moved out and its slot erased before it runs. It may append to this same
            // vector, which could move the elements while one of them was executing.
            auto work = std::move(queued.front());
            queued.erase(queued.begin());
            work();
        }
    }
    std::vector<std::function<void()>> queued;
};

TEST(DispatcherListings, CallsBeforeAListingBeganShareItAndCallsDuringItShareTheNext) {
    struct NumberedListings final : RecordingBodies {
        int listings = 0;
        std::function<void()> during;  // runs inside the next listing
        std::vector<OrderedJson> list_apps() override {
            ++listings;
            // exchange empties the hook before calling it, so it runs in one listing only.
            // Otherwise the second listing would ask again and queue a third, and the queue would
            // never run dry.
            if (auto hook = std::exchange(during, nullptr)) hook();
            // The number is read after the hook has run. It is still that of this listing, because
            // calls made by the hook are only queued and do not start a listing inside this one.
            return {OrderedJson{{"listing", listings}}};
        }
    } bodies;
    HeldListings tasks;
    Dispatcher dispatcher(bodies, tasks);
    auto ask = [&] {
        auto responder = std::make_shared<CapturingResponder>();
        EXPECT_TRUE(dispatcher.invoke_handler("list_apps", json::object(), responder));
        return responder;
    };

    auto a = ask();
    auto b = ask();
    // The second call joined the listing that was queued but had not begun.
    EXPECT_EQ(tasks.queued.size(), 1u) << "one listing for both";
    std::shared_ptr<CapturingResponder> c, d;
    // These two calls arrive while listing 1 is running. It may already have read its data, so
    // they must not get its result; they share listing 2.
    bodies.during = [&] {
        c = ask();
        d = ask();
    };
    // Runs listing 1, whose hook queues listing 2, and then listing 2 in the same loop. After this
    // all four calls should have their answers.
    tasks.run_queued();

    // Fails if the hook never ran, before the null pointers are used below.
    ASSERT_TRUE(c && d);
    for (auto& early : {a, b}) {
        // Asked before wait, so that a call nobody answered fails the test instead of blocking it.
        ASSERT_TRUE(early->answered());
        EXPECT_EQ(early->wait().text, R"([{"listing":1}])");
        EXPECT_EQ(early->answers(), 1);
    }
    for (auto& late : {c, d}) {
        ASSERT_TRUE(late->answered());
        EXPECT_EQ(late->wait().text, R"([{"listing":2}])");
        EXPECT_EQ(late->answers(), 1);
    }
    // Four calls, two listings.
    EXPECT_EQ(bodies.listings, 2);

    // With nobody waiting, the lane is idle again: the next call starts a listing of its own.
    auto e = ask();
    // Had the dispatcher still believed a listing was under way, nothing would be queued here and
    // the call would never be answered.
    EXPECT_EQ(tasks.queued.size(), 1u);
    tasks.run_queued();
    EXPECT_EQ(e->wait().text, R"([{"listing":3}])");
}

TEST(DispatcherOnRealRuntime, TaskCommandsAnswerFromAnotherThread) {
    // The runtime's own threads answer; the call is answered exactly once.
    RecordingBodies bodies;
    // Starts a new thread for each piece of work, whichever method it comes through, so the answer
    // cannot come from the test's own thread.
    struct ThreadTasks final : TaskRunner {
        std::vector<std::thread> threads;
        void run_task(std::function<void()> t) override { threads.emplace_back(std::move(t)); }
        void run_blocking(std::function<void()> w) override { threads.emplace_back(std::move(w)); }
        ~ThreadTasks() override {
            // Each thread must be joined before the vector goes, since destroying a joinable
            // std::thread terminates the program. The bodies are declared earlier and so outlive
            // the threads.
            for (auto& t : threads)
                t.join();
        }
    } tasks;
    Dispatcher dispatcher(bodies, tasks);
    auto responder = std::make_shared<CapturingResponder>();
    ASSERT_TRUE(dispatcher.invoke_handler("cheat_system", json::object(), responder));
    // The answer arrives on another thread, so unlike with the inline runner it need not be there
    // yet when invoke_handler returns.
    Outcome o = responder->wait();
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "[]");
}

TEST(DispatcherOnRealRuntime, SlowMenuReadsHoldUpOnlyThemselves) {
    // Reads of an application that does not answer, more of them than the blocking pool has
    // threads: the commands that wait on no application, and a read of another application,
    // are answered all the same.
    struct SlowBodies final : RecordingBodies {
        // Guards released. It is also held while a read answers, but the wait for pid 13 gives it
        // up, so other reads and release() can get in.
        std::mutex mutex;
        std::condition_variable released_cv;
        bool released = false;
        std::vector<OrderedJson> list_apps() override { return {}; }
        std::vector<RunningApp> running_apps() override { return {}; }
        std::vector<ShortcutGroup> cheat_system() override { return {}; }
        std::vector<ShortcutGroup> cheat_shortcuts(std::int32_t pid, bool) override {
            std::unique_lock lock(mutex);
            // Pid 13 plays the application that does not answer. The condition is checked before
            // waiting as well, so a read that only starts after release() goes straight through,
            // and a spurious wake-up does not let one go early.
            if (pid == 13) released_cv.wait(lock, [&] { return released; });
            // The group is named after the pid, so each answer shows which read it came from.
            return {{std::to_string(pid), {}}};
        }
        void release() {
            std::lock_guard lock(mutex);
            released = true;
            // Several reads may be waiting at once, and all of them have to be woken.
            released_cv.notify_all();
        }
    } bodies;
    TaskRuntime tasks;
    Dispatcher dispatcher(bodies, tasks);
    // Returns at once with the responder and does not wait, so the slow reads can be started one
    // after another and left open.
    auto call = [&](std::string_view name, json payload) {
        auto responder = std::make_shared<CapturingResponder>();
        EXPECT_TRUE(dispatcher.invoke_handler(name, payload, responder));
        return responder;
    };
    std::vector<std::shared_ptr<CapturingResponder>> slow;
    // Three reads of the same application; only the last one, with i == 2, asks for a refresh, so
    // both kinds of read are among the ones that hang.
    for (int i = 0; i < 3; ++i)
        slow.push_back(call("cheat_shortcuts", {{"pid", 13}, {"refresh", i == 2}}));
    // None of these three reads the menus of a given application, so the hanging reads must not
    // delay them. They are asked while all three are still open.
    for (std::string_view name : {"cheat_system", "cheat_apps", "list_apps"})
        EXPECT_TRUE(call(name, json::object())->answered_soon()) << name;
    // The same command as the slow reads but for another pid: one silent application must not
    // block the command as a whole.
    auto other = call("cheat_shortcuts", {{"pid", 14}, {"refresh", false}});
    // An expectation and not an assertion, like the checks above it: returning early would skip
    // release() and leave the reads of pid 13 waiting.
    EXPECT_TRUE(other->answered_soon());

    // Has to come before the loop below, whose wait calls depend on it.
    bodies.release();
    EXPECT_EQ(other->wait().text, R"([{"name":"14","items":[]}])");
    // The held-up reads are late but not lost: each of the three calls gets the proper answer once
    // the application responds.
    for (auto& responder : slow)
        EXPECT_EQ(responder->wait().text, R"([{"name":"13","items":[]}])");
}

}  // namespace
}  // namespace tessel_lib
