#include "runner.h"

#include <fmt/format.h>

#include "diff.h"

namespace tessel_keysim {

using tessel_platform::Result;
using tessel_sim_machine::Effect;
using tessel_sim_machine::EffectKind;
namespace engine = tessel_lib::engine;

namespace {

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
    return tessel_sim_machine::parse_duration(line).has_value() || line.starts_with("wait ");
}

// The `show`/`hide` kind that covers an effect; none for those always shown.
std::optional<std::string_view> hide_kind(EffectKind kind) {
    switch (kind) {
        case EffectKind::OwnEvent:
            return "own";
        case EffectKind::Process:
            return "process";
        case EffectKind::Mapping:
            return "mapping";
        case EffectKind::Machine:
            return "machine";
        case EffectKind::Event:
        case EffectKind::Tap:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

ScenarioRunner::ScenarioRunner()
    : clock_(std::make_shared<tessel_platform::VirtualClock>()),
      machine_(std::make_unique<tessel_sim_machine::Machine>(clock_)),
      log_(engine::Log::in_memory(clock_)) {
    hidden_.insert("own");
    hidden_.insert("mapping");
    engine::EngineOptions options;
    options.log_observer = [this](std::string_view message) {
        if (!hidden_.contains("log")) effect("log " + std::string(message));
    };
    options.after_timer = [this] { machine_->base.events.deliver_pending(); };
    options.start_thread = [](std::function<void()> fn) { fn(); };
    auto& base = machine_->base;
    engine_ = std::make_unique<engine::Engine>(
        engine::EngineServices{*clock_, base.events, base.accessibility, base.processes, *log_},
        std::move(options));
    listener_ = std::make_unique<engine::KeyboardListener>(*engine_);
    machine_->keyboards.connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
    key_mapping_ = std::make_unique<engine::HidKeyMapping>(
        base.processes, [this] { return engine_->yielded_to_dev(); }, [this] { return front_; });

    machine_->set_effect_sink([this](Effect e) { on_effect(std::move(e)); });
    engine_->slots().key_test.set([this](engine::KeyTest report) {
        effect(fmt::format("key-test code={} button={} note={} up={}", report.code, report.button,
                           quote_text(report.note), report.up));
    });
    engine_->slots().cheat_sheet.set(
        [this](bool show) { effect(show ? "cheat-sheet show" : "cheat-sheet hide"); });

    listener_->start_tap();
    effects_.clear();

    tessel_sim_machine::InputTarget target{
        *machine_,
        clock_.get(),
        engine_.get(),
        [this](const tessel_lib::config::Config& settings) {
            settings_applied_ = true;
            engine::apply_settings(*engine_, *key_mapping_, settings, nullptr);
            return tessel_platform::Result<void>{};
        },
        [this](const std::string& bundle_id) {
            front_ = bundle_id;
            engine_->set_engine_front_app(bundle_id);
            // An application where remapping is paused lifts the mapping too.
            if (settings_applied_) key_mapping_->apply_key_mapping(driver_->last_settings());
        },
        [this] { settle(); },
        {},
        {}};
    driver_ = std::make_unique<tessel_sim_machine::InputDriver>(std::move(target));
}

ScenarioRunner::~ScenarioRunner() {
    // Nothing may report into a runner that is going away.
    machine_->set_effect_sink(nullptr);
    listener_.reset();
    key_mapping_.reset();
    engine_.reset();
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
        if (machine_->base.events.deliver_pending() == 0) break;
    }
}

void ScenarioRunner::on_effect(Effect e) {
    auto kind = hide_kind(e.kind);
    if (kind && hidden_.contains(std::string(*kind))) return;
    effect(std::move(e.text));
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
