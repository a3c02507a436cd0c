#include "runner.h"

#include <fmt/format.h>

#include "diff.h"
#include "event_text.h"

namespace tessel_keysim {

using tessel_platform::Result;
using tessel_platform::sim::TapTrace;
namespace engine = tessel_lib::engine;

namespace {

std::string tool_text(const tessel_platform::sim::ToolCall& call) {
    std::string text = (call.waited ? "run " : "start ") + call.path;
    for (const std::string& arg : call.args) {
        bool plain = !arg.empty() && arg.find_first_of(" \t\"'") == std::string::npos;
        // JSON arguments keep their double quotes inside single ones, as a shell would take them.
        bool json_like = arg.find('"') != std::string::npos && arg.find('\'') == std::string::npos;
        if (plain) {
            text += " " + arg;
        } else if (json_like) {
            text += " '" + arg + "'";
        } else {
            text += " \"" + arg + "\"";
        }
    }
    return text;
}


std::string quote_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool is_time_line(std::string_view line) {
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    return parse_duration(line).has_value() || line.starts_with("wait ");
}

}  // namespace

ScenarioRunner::ScenarioRunner()
    : clock_(std::make_shared<tessel_platform::VirtualClock>()),
      machine_(std::make_unique<tessel_platform::sim::SimMachine>(*clock_)),
      preferences_(std::make_unique<tessel_platform::sim::SimPreferences>(machine_->processes)),
      running_(std::make_unique<tessel_platform::sim::SimRunningProcesses>(machine_->processes)),
      hid_devices_(std::make_unique<tessel_platform::sim::SimHidDevices>()),
      hidutil_(
          std::make_unique<tessel_platform::sim::SimHidutil>(*hid_devices_, machine_->processes)),
      log_(engine::Log::in_memory(clock_)) {
    hidden_.insert("own");
    hidden_.insert("mapping");
    engine::EngineOptions options;
    options.log_observer = [this](std::string_view message) {
        if (!hidden_.contains("log")) effect("log " + std::string(message));
    };
    options.after_timer = [this] { machine_->events.deliver_pending(); };
    options.start_thread = [](std::function<void()> fn) { fn(); };
    engine_ = std::make_unique<engine::Engine>(
        engine::EngineServices{*clock_, machine_->events, machine_->accessibility,
                               machine_->processes, *log_},
        std::move(options));
    listener_ = std::make_unique<engine::KeyboardListener>(*engine_);
    hid_devices_->connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
    key_mapping_ = std::make_unique<engine::HidKeyMapping>(
        machine_->processes, [this] { return engine_->yielded_to_dev(); },
        [this] { return front_; });

    machine_->events.set_observer([this](const TapTrace& trace) { on_trace(trace); });
    machine_->events.set_key_translator([this](std::uint16_t code) { return hid_mapping(code); });
    machine_->processes.set_observer([this](const tessel_platform::sim::ToolCall& call) {
        // The HID key mapping's runs have a kind of their own, so that scripts about other
        // things do not each repeat them.
        bool mapping = call.path == tessel_platform::sim::kHidutilPath;
        if (!hidden_.contains(mapping ? "mapping" : "process")) effect(tool_text(call));
    });
    machine_->workspace.set_observer([this](const tessel_platform::WorkspaceEffect& e) {
        if (!hidden_.contains("machine")) effect(workspace_text(e));
    });
    machine_->input_sources.set_observer([this](const std::string& id) {
        if (!hidden_.contains("machine")) effect("input-source " + id);
    });
    engine_->slots().key_test.set([this](engine::KeyTest report) {
        effect(fmt::format("key-test code={} button={} note={} up={}", report.code, report.button,
                           quote_text(report.note), report.up));
    });
    engine_->slots().cheat_sheet.set(
        [this](bool show) { effect(show ? "cheat-sheet show" : "cheat-sheet hide"); });

    listener_->start_tap();
    effects_.clear();

    InputTarget target{*machine_,
                       clock_.get(),
                       engine_.get(),
                       [this](const tessel_lib::config::Config& settings) {
                           settings_applied_ = true;
                           engine::apply_settings(*engine_, *key_mapping_, settings, nullptr);
                       },
                       [this](const std::string& bundle_id) {
                           front_ = bundle_id;
                           engine_->set_engine_front_app(bundle_id);
                           // An application where remapping is paused lifts the mapping too.
                           if (settings_applied_)
                               key_mapping_->apply_key_mapping(driver_->last_settings());
                       },
                       [this] { settle(); },
                       preferences_.get(),
                       running_.get(),
                       hid_devices_.get()};
    driver_ = std::make_unique<InputDriver>(std::move(target));
}

ScenarioRunner::~ScenarioRunner() {
    // Nothing may report into a runner that is going away.
    machine_->events.set_observer(nullptr);
    machine_->processes.set_observer(nullptr);
    machine_->workspace.set_observer(nullptr);
    machine_->input_sources.set_observer(nullptr);
    listener_.reset();
    key_mapping_.reset();
    engine_.reset();
}

namespace {

// Virtual key codes and keyboard-page usages of the keys the HID key mapping can touch.
constexpr struct {
    std::uint16_t code;
    std::uint64_t usage;
} kMappedKeys[] = {{57, engine::hid_usage::kCapsLock},    {79, engine::hid_usage::kF18},
                   {58, engine::hid_usage::kLeftOption},  {55, engine::hid_usage::kLeftCommand},
                   {61, engine::hid_usage::kRightOption}, {54, engine::hid_usage::kRightCommand}};

}  // namespace

// Keys go through the HID system's key mapping as the hidutil model holds it, for the keyboard
// connected last (the one being typed on).
std::uint16_t ScenarioRunner::hid_mapping(std::uint16_t code) const {
    std::vector<tessel_platform::HidKeyboard> keyboards = hid_devices_->keyboards();
    if (keyboards.empty()) return code;
    const tessel_platform::HidKeyboard& typing = keyboards.back();
    for (const auto& key : kMappedKeys) {
        if (key.code != code) continue;
        std::uint64_t usage = hidutil_->translate(typing.vendor, typing.product, key.usage);
        for (const auto& out : kMappedKeys) {
            if (out.usage == usage) return out.code;
        }
    }
    return code;
}

void ScenarioRunner::effect(std::string text) {
    if (in_time_step_) {
        auto ns = clock_->now().time_since_epoch().count();
        std::string at = ns % 1'000'000 == 0 ? fmt::format("@{}ms ", ns / 1'000'000)
                                             : fmt::format("@{}ms ", ns / 1e6);
        text = at + text;
    }
    effects_.push_back(std::move(text));
}

void ScenarioRunner::settle() {
    for (;;) {
        clock_->run_due();
        if (machine_->events.deliver_pending() == 0) break;
    }
}

void ScenarioRunner::on_trace(const TapTrace& trace) {
    switch (trace.kind) {
        case TapTrace::Kind::Delivered: {
            std::string before = event_text(trace.before);
            bool unchanged = trace.after && *trace.after == trace.before;
            std::string outcome;
            if (!trace.via_tap) {
                outcome = "direct " + before;
            } else if (!trace.after) {
                outcome = "swallow " + before;
            } else if (unchanged) {
                outcome = "pass " + before;
            } else {
                outcome = "rewrite " + before + " -> " + event_text(*trace.after);
            }
            if (trace.before.is_own()) {
                if (unchanged && hidden_.contains("own")) return;
                outcome = "own " + outcome;
            }
            effect(outcome);
            return;
        }
        case TapTrace::Kind::Posted:
            effect("post " + event_text(trace.before));
            return;
        case TapTrace::Kind::TapCreated:
            effect("tap created");
            return;
        case TapTrace::Kind::TapEnabled:
            effect(trace.enabled ? "tap enabled" : "tap disabled");
            return;
        case TapTrace::Kind::TapDisabledBySystem:
            effect("tap disabled-by-system");
            return;
        case TapTrace::Kind::TapReleased:
            effect("tap released");
            return;
        case TapTrace::Kind::CapsLockChanged:
            if (!hidden_.contains("machine"))
                effect(trace.enabled ? "caps-lock on" : "caps-lock off");
            return;
    }
}

Result<void> ScenarioRunner::apply_input_line(std::string_view line) {
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (text.starts_with("show ") || text.starts_with("hide ")) {
        std::string kind(text.substr(5));
        if (kind != "log" && kind != "own" && kind != "process" && kind != "machine" &&
            kind != "mapping") {
            return tessel_platform::error("show/hide log|own|process|machine|mapping");
        }
        if (text.starts_with("show ")) {
            hidden_.erase(kind);
        } else {
            hidden_.insert(kind);
        }
        return {};
    }
    in_time_step_ = is_time_line(text);
    Result<void> result = driver_->apply_input_line(text);
    in_time_step_ = false;
    return result;
}

std::vector<std::string> ScenarioRunner::take_effects() {
    return std::exchange(effects_, {});
}

// ---- Scripts ----

namespace {

struct Item {
    enum class Kind { Comment, Input, Expect } kind;
    std::string text;                 // the input (lines joined) or the expected effect
    std::vector<std::string> source;  // the lines as written
    std::size_t line = 0;             // number of the first line
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Braces still open in a text, not counting those inside JSON strings.
int open_braces(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return depth;
}

std::vector<Item> parse_items(std::string_view script) {
    std::vector<std::string> lines;
    for (;;) {
        std::size_t end = script.find('\n');
        lines.emplace_back(script.substr(0, end));
        if (end == std::string_view::npos) break;
        script.remove_prefix(end + 1);
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::vector<Item> items;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = trimmed(lines[i]);
        if (t.empty() || t.front() == '#') {
            items.push_back({Item::Kind::Comment, std::string(t), {lines[i]}, i + 1});
        } else if (t.front() == '>') {
            items.push_back(
                {Item::Kind::Expect, std::string(trimmed(t.substr(1))), {lines[i]}, i + 1});
        } else {
            Item item{Item::Kind::Input, std::string(t), {lines[i]}, i + 1};
            int depth = t.starts_with("settings ") ? open_braces(t) : 0;
            while (depth > 0 && i + 1 < lines.size()) {
                ++i;
                item.source.push_back(lines[i]);
                item.text += "\n" + lines[i];
                depth += open_braces(lines[i]);
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

}  // namespace

ScriptResult run_script(std::string_view text, const std::filesystem::path& base_dir) {
    ScriptResult result;
    std::vector<Item> items = parse_items(text);
    std::vector<std::string> expected, actual;
    for (const Item& item : items) {
        if (item.kind == Item::Kind::Expect) result.checked = true;
    }

    ScenarioRunner runner;
    runner.set_base_dir(base_dir.string());
    for (const Item& item : items) {
        switch (item.kind) {
            case Item::Kind::Comment:
                for (const std::string& line : item.source)
                    result.transcript += line + "\n";
                break;
            case Item::Kind::Expect:
                expected.push_back("> " + item.text);
                break;
            case Item::Kind::Input: {
                for (const std::string& line : item.source) {
                    result.transcript += line + "\n";
                    expected.emplace_back(trimmed(line));
                    actual.emplace_back(trimmed(line));
                }
                Result<void> applied = runner.apply_input_line(item.text);
                if (!applied) {
                    result.passed = false;
                    result.error = fmt::format("line {}: {}", item.line, applied.error());
                    return result;
                }
                for (const std::string& effect : runner.take_effects()) {
                    actual.push_back("> " + effect);
                    result.transcript += "> " + effect + "\n";
                }
                break;
            }
        }
    }
    if (result.checked && expected != actual) {
        result.passed = false;
        result.diff = side_by_side_diff(expected, actual);
    }
    return result;
}

}  // namespace tessel_keysim
