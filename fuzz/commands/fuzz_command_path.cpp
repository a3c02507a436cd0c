// One page call through the command path: the first line is the command name ("!" in front
// sends the body as raw bytes), the rest is the body. Nothing may crash, every known command
// is answered exactly once, and every answer is one JSON value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/dispatcher.h"
#include "platform/webshell/command.h"

namespace lib = tessel_lib;

namespace {

// Unlike assert, this stays active when NDEBUG is defined, so a broken rule ends the run in every
// build.
void check(bool ok) {
    if (!ok) std::abort();
}

// Bodies with fixed answers: what is fuzzed is the way to them.
class Bodies final : public lib::CommandBodies {
  public:
    lib::CommandAnswer get_config() override {
        return lib::config::config_to_json(lib::config::Config{});
    }
    // The settings arrive already decoded from the call's body. Writing them out must give text
    // that parse_config accepts; only acceptance is checked here, not equality.
    lib::CommandAnswer save_config(const lib::config::Config& settings) override {
        check(lib::config::parse_config(lib::config::config_to_json(settings)).ok());
        return lib::answer_null();
    }
    lib::CommandAnswer get_status() override { return std::string(R"({"version":"1"})"); }
    lib::CommandAnswer list_keyboards() override { return std::string("[]"); }
    lib::CommandAnswer cheat_current() override { return lib::answer_null(); }
    lib::CommandAnswer tutorial_dir() override { return std::string(R"("/t")"); }
    lib::CommandAnswer set_recording(bool) override { return lib::answer_null(); }
    lib::CommandAnswer set_testing(bool) override { return lib::answer_null(); }
    lib::CommandAnswer set_test_guard(bool) override { return lib::answer_null(); }
    lib::CommandAnswer set_scroll_testing(bool) override { return lib::answer_null(); }
    lib::CommandAnswer set_autostart(bool) override { return lib::answer_null(); }
    lib::CommandAnswer open_permission_guide() override { return lib::answer_null(); }
    lib::CommandAnswer permission_guide_autostart() override { return lib::answer_null(); }
    std::vector<lib::OrderedJson> list_apps() override { return {}; }
    // The name ends in the byte 0xFF, which is never valid UTF-8. An answer built from it must
    // still pass the JSON parse in Counting::resolve.
    std::vector<lib::RunningApp> running_apps() override { return {{"b", "n\xff", 1, ""}}; }
    std::vector<lib::ShortcutGroup> cheat_shortcuts(std::int32_t, bool) override { return {}; }
    std::vector<lib::ShortcutGroup> cheat_system() override { return {}; }
    std::string last_front() override { return "b"; }
    lib::CommandAnswer get_dev_window_space() override { return lib::answer_null(); }
    lib::CommandAnswer set_dev_window_space(std::optional<std::string>) override {
        return lib::answer_null();
    }
    lib::CommandAnswer identify_displays(std::optional<std::string>,
                                         std::optional<std::string>) override {
        return lib::answer_null();
    }
};

// Both kinds of work run on the spot in the calling thread, so their answers are in before
// invoke_handler returns. The count is read right after that call and would miss an answer that
// came later.
class InlineTasks final : public lib::TaskRunner {
  public:
    void run_task(std::function<void()> task) override { task(); }
    void run_blocking(std::function<void()> work) override { work(); }
};

// Resolving and rejecting raise the same counter, so a command that does both counts 2 and fails
// the check for exactly one answer.
class Counting final : public lib::Responder {
  public:
    void resolve(std::string json_text) override {
        ++answers;
        // With exceptions turned off, the parser marks bad text as discarded instead of throwing.
        check(!nlohmann::json::parse(json_text, nullptr, false).is_discarded());
    }
    void reject(std::string text) override {
        ++answers;
        check(!text.empty());
    }
    int answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.find('\n');
    std::string_view name = input.substr(0, cut);
    // Without a line feed the whole input is the name. The body must then be set empty by hand,
    // since npos + 1 wraps to 0 and substr would return the whole input again. "!x\nab" gives the
    // name "x" and the raw body "ab".
    std::string_view body = cut == std::string_view::npos ? "" : input.substr(cut + 1);
    bool bytes = name.starts_with('!');
    if (bytes) name.remove_prefix(1);

    lib::CommandPayload payload;
    if (bytes) {
        payload = lib::BytesPayload{std::string(body)};
    } else {
        auto args = tessel_platform::webshell::read_command_body(body);
        // A body that cannot be read as arguments ends the run before any command is called, so no
        // answer is due.
        if (!args) return 0;
        payload = std::move(*args);
    }
    // Neither object has fields, so sharing them between runs carries nothing from one input to
    // the next. The responder is made anew, which starts its count at 0.
    static Bodies bodies;
    static InlineTasks tasks;
    lib::Dispatcher dispatcher(bodies, tasks);
    auto responder = std::make_shared<Counting>();
    bool known = dispatcher.invoke_handler(name, payload, responder);
    check(known == (lib::find_command(name) != nullptr));
    // An unknown name must be reported by the return value alone, with the responder left
    // untouched.
    check(responder->answers == (known ? 1 : 0));
    return 0;
}
