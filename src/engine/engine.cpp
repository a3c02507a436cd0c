#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "engine/tap_work.h"

namespace tessel_lib::engine {

Engine::Engine(EngineServices services, EngineOptions options)
    : services_(services),
      options_(std::move(options)),
      front_(std::make_shared<const std::string>()),
      timers_(services.clock),
      tap_timers_(services.clock, [this](const TapTimer& timer) {
          run_tap_timer(*this, timer);
          if (options_.after_timer) options_.after_timer();
      }) {
    if (options_.defer_tap_logs) {
        deferred_log_ = std::make_unique<DeferredLog>(services_.clock,
                                                      [this](std::string_view m) { write_log(m); });
    }
}

Engine::~Engine() = default;

void Engine::write_log(std::string_view message) const {
    services_.log.write_log(message);
    if (options_.log_observer) options_.log_observer(message);
}

void Engine::tap_log(std::string_view message) {
    if (deferred_log_) {
        deferred_log_->push(message);
    } else {
        write_log(message);
    }
}

void Engine::start_timer(tessel_platform::Duration delay, std::function<void()> fn) {
    if (!options_.after_timer) {
        timers_.start(delay, std::move(fn));
        return;
    }
    timers_.start(delay, [this, fn = std::move(fn)] {
        fn();
        options_.after_timer();
    });
}

void Engine::start_tap_timer(tessel_platform::Duration delay, TapTimer timer) {
    auto hold_settings = [](TapTimer& t) {
        if (t.source && !t.settings) t.settings = t.source->weak_from_this().lock();
    };
    // A press resolved before the tap took up other settings (its release, or a release that
    // came while an apply was under way) starts its timer after pin() ran: it holds its
    // settings from the start. The tap thread is the only one that starts these timers.
    if (timer.source != held_view_.settings.get()) hold_settings(timer);
    if (tap_timers_.start(delay, std::move(timer))) return;  // moved from only when taken
    hold_settings(timer);  // an ordinary timer is out of pin's reach
    start_timer(delay, [this, timer = std::move(timer)] { run_tap_timer(*this, timer); });
}

void Engine::start_thread(std::function<void()> fn) {
    if (options_.start_thread) {
        options_.start_thread(std::move(fn));
        return;
    }
    try {
        std::thread(std::move(fn)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void Engine::flush_tap_log() {
    if (deferred_log_) deferred_log_->flush();
}

namespace {

// Clears the cheat flag; hides the sheet on this thread when it was visible.
void hide_cheat_sheet_now(Engine& engine) {
    bool was_visible = engine.cheat_state().flag.exchange(false);
    if (!was_visible) return;
    if (const auto* callback = engine.slots().cheat_sheet.get()) (*callback)(false);
}

}  // namespace

void Engine::apply_engine_config(const config::Config& settings) {
    CheatSettings cheat = compile_cheat_settings(settings);
    cheat_enabled_.store(cheat.enabled);
    cheat_hold_.store(cheat.hold);
    cheat_combo_.store(cheat.combo);
    cheat_modifier_.store(cheat.modifier);
    cheat_hold_ms_.store(cheat.hold_ms);
    if (!settings.cheatPop) hide_cheat_sheet_now(*this);
    cheat_.combo_down.store(CheatTriggerState::kNoComboPress);

    if (settings.scenes.scroll) detect_other_scroll_reversers(*this);

    // Applies from different threads are serialised, so that the compiled form in force is
    // always that of the apply that swapped last, never a half of two.
    std::lock_guard apply_lock(apply_mutex_);
    auto compiled = std::make_shared<const CompiledConfig>(compile_config(settings));
    write_log(fmt::format("[改键] 规则已更新：{} 个键有改键，鼠标 {} 个键，全部暂停={}",
                          compiled->key_rules.size(), compiled->mouse_actions.size(),
                          compiled->all_paused ? "true" : "false"));
    {
        std::unique_lock lock(compiled_mutex_);
        compiled_.swap(compiled);
    }
    view_generation_.fetch_add(1, std::memory_order_release);
    supersede(std::move(compiled), nullptr);
    state_.reset();
}

std::shared_ptr<const CompiledConfig> Engine::compiled_config() const {
    std::shared_lock lock(compiled_mutex_);
    return compiled_;
}

CheatSettings Engine::cheat_settings() const {
    return CheatSettings{cheat_enabled_.load(), cheat_hold_.load(), cheat_combo_.load(),
                         cheat_modifier_.load(), cheat_hold_ms_.load()};
}

void Engine::set_test_guard(bool on) {
    std::int64_t now = clock().unix_millis();
    test_guard_ms_.store(on ? static_cast<std::uint64_t>(now < 0 ? 0 : now) : 0);
}

void Engine::set_engine_front_app(std::string_view bundle_id) {
    {
        std::shared_lock lock(front_mutex_);
        if (*front_ == bundle_id) return;
    }
    auto fresh = std::make_shared<const std::string>(bundle_id);
    {
        // Both under the lock: whoever sees the new front and then types a key finds the tap
        // looking anew.
        std::unique_lock lock(front_mutex_);
        front_.swap(fresh);
        view_generation_.fetch_add(1, std::memory_order_release);
    }
    front_changed_.notify_all();
    supersede(nullptr, std::move(fresh));
}

std::shared_ptr<const std::string> Engine::engine_front_app() const {
    std::shared_lock lock(front_mutex_);
    return front_;
}

bool Engine::wait_for_engine_front(std::string_view bundle_id,
                                   std::chrono::milliseconds at_most) const {
    std::shared_lock lock(front_mutex_);
    return front_changed_.wait_for(lock, at_most, [&] { return *front_ == bundle_id; });
}

void Engine::refresh_view() {
    // A swap after this load bumps the generation again, so the next event looks anew.
    std::uint64_t generation = view_generation_.load(std::memory_order_acquire);
    HeldView& held = held_view_;
    HeldView old =
        std::exchange(held, HeldView{generation, compiled_config(), engine_front_app(), false});
    held.bypassed = held.settings &&
                    (held.settings->all_paused || held.settings->paused_apps.contains(*held.front));
    key_memo_.clear();
    if (old.settings && old.settings != held.settings) pin(old.settings);
}

// Presses and timers point into the settings they were resolved from without holding them; when
// the tap lets go of settings, those that still point into them take a hold.
void Engine::pin(const std::shared_ptr<const CompiledConfig>& settings) {
    down_keys_.pin(settings);
    state_.pin(settings);
    tap_timers_.pin(settings);
}

void Engine::supersede(std::shared_ptr<const CompiledConfig> settings,
                       std::shared_ptr<const std::string> front) {
    // A count of one is this list alone: no one can take a new reference from it, so what is
    // freed here is no longer in anyone's hands.
    auto unheld = [](const auto& held) { return held.use_count() == 1; };
    std::lock_guard lock(superseded_mutex_);
    if (settings) superseded_settings_.push_back(std::move(settings));
    if (front) superseded_fronts_.push_back(std::move(front));
    std::erase_if(superseded_settings_, unheld);
    std::erase_if(superseded_fronts_, unheld);
}

std::uint64_t Engine::held_modifier_flags() {
    return state_.held_modifier_flags(modifier_watch_.incoming.load());
}

}  // namespace tessel_lib::engine
