/*
 * One thread alternates between waiting on the front-application channel and running turn(), which
 * does its steps in a fixed order: outside settings first, then the front application, then a
 * waiting re-apply, then the slower tick. front_changed sets pending_, which shortens the
 * following waits until reapply_when_keys_released clears it. Wherever the loop applies settings
 * or a mapping, it loads them again under the shared apply lock. A function in Links may be empty;
 * the step that needs it is then skipped or works with an empty answer.
 */
#include "lib/poll_loop.h"

#include "lib/events.h"

#include <pthread.h>

#include "engine/hid_mapping.h"

namespace tessel_lib {

using tessel_platform::Duration;

namespace {

// Four characters of three UTF-8 bytes each make 12 bytes, within the 15 that Linux allows for a
// thread name.
constexpr const char* kThreadName = "当前软件";

// Joins the ids in list order, as in "a,b", so the same keyboards listed in another order also
// count as a change.
std::string keyboard_signature(const std::vector<system::Keyboard>& keyboards) {
    std::string signature;
    for (const auto& keyboard : keyboards) {
        if (!signature.empty()) signature += ',';
        signature += keyboard.id;
    }
    return signature;
}

}  // namespace

// links_ is declared first and so is ready when the later initialisers read it. With the deadline
// set to now, the first turn already runs a tick.
PollLoop::PollLoop(Links links, bool observer_installed)
    : links_(std::move(links)),
      observer_installed_(observer_installed),
      reload_mark_(links_.store.reload_counter()),
      tick_deadline_(links_.clock->now()) {}

// The thread uses the members, and destroying a std::thread that is still joinable ends the
// program, so it is joined first.
PollLoop::~PollLoop() {
    stop();
}

Duration PollLoop::wait_time() const {
    return pending_ ? kReapplyPoll : kTurn;
}

void PollLoop::turn() {
    if (links_.check_dev_coexistence) links_.check_dev_coexistence();
    apply_outside_change();
    if (!observer_installed_) {
        auto front = links_.frontmost_bundle_id ? links_.frontmost_bundle_id() : std::nullopt;
        links_.front.set_front_app(front.value_or(""));
    }
    // previous_front_ starts empty, so an empty front application at start-up is not reported as a
    // change.
    if (auto front = links_.front.current_front_app(); front != previous_front_)
        front_changed(front);
    // Comes after front_changed, so a re-apply requested in this turn can go out at once if no key
    // is held.
    if (pending_) reapply_when_keys_released();
    if (links_.clock->now() >= tick_deadline_) {
        run_tick();
        // Counted from the end of the tick, so a slow tick is not followed by a burst of overdue
        // ones.
        tick_deadline_ = links_.clock->now() + kTick;
        ++tick_counter_;
    }
    turns_.fetch_add(1);
}

void PollLoop::apply_outside_change() {
    (void)links_.store.load_config();
    auto counter = links_.store.reload_counter();
    if (counter == reload_mark_) return;
    reload_mark_ = counter;
    {
        auto hold = links_.apply_lock.hold();
        if (links_.apply_settings) links_.apply_settings(links_.store.load_config());
    }
    // Sent after the lock is released: the mutex is not recursive, and a receiver taking it on
    // this thread would block forever.
    send_config_changed(links_.emitter);
    links_.log.write_log("[设置] 另一边改了设置，已重新生效");
}

void PollLoop::front_changed(const std::string& front) {
    // An empty name or the program itself is not recorded or reported, but the input source and
    // the mapping below are still judged for it.
    if (!front.empty() && front != links_.own_bundle_id) {
        links_.front.set_last_front(front);
        send_front_changed(links_.emitter, front);
    }
    auto settings = links_.store.load_config();
    select_input_source(settings, front);
    // Judged under the settings in force now, not those of the last front change: settings
    // applied in between (a save, another writer) made the mapping for the application then in
    // front, so a state remembered from before would miss the change back.
    bool was_lifted = engine::mapping_suspended(settings, previous_front_);
    previous_front_ = front;

    // The front may have moved on since it was read; the decision follows the newest value.
    bool lifted = engine::mapping_suspended(settings, links_.front.current_front_app());
    // Going from an application where the mapping is suspended to one where it is not gives true
    // against false and starts the wait. A wait already running keeps its first time, so further
    // switches cannot push back the latest moment.
    if (front_seen_ && was_lifted != lifted && !pending_) pending_ = links_.clock->now();
    front_seen_ = true;
}

// The first entry for the application wins; with no entry, switch_input_source is called with no
// language.
void PollLoop::select_input_source(const config::Config& settings, const std::string& front) {
    if (!settings.scenes.caps || !settings.capsAuto || settings.paused) return;
    std::optional<std::string> lang;
    for (const auto& app : settings.capsApps) {
        if (app.bundle == front) {
            lang = app.lang;
            break;
        }
    }
    if (!links_.switch_input_source) return;
    // Holds copies and not this, as it may run after this call has returned.
    auto closure = [switch_to = links_.switch_input_source, lang] { switch_to(lang); };
    if (links_.main_thread.is_main_thread())
        closure();
    else
        (void)links_.main_thread.post(closure);
}

bool PollLoop::any_held_key_down() const {
    if (!links_.key_down) return false;
    for (std::uint16_t code : kHeldKeys)
        if (links_.key_down(code)) return true;
    return false;
}

void PollLoop::reapply_when_keys_released() {
    // Needs pending_ to be set, which turn() checks. A key held throughout delays the mapping by
    // about five seconds at most, after which it is sent anyway.
    bool overdue = links_.clock->now() - *pending_ >= kReapplyAtLatest;
    if (!overdue && any_held_key_down()) return;
    {
        auto hold = links_.apply_lock.hold();
        if (links_.apply_key_mapping) links_.apply_key_mapping(links_.store.load_config());
    }
    pending_.reset();
}

void PollLoop::run_tick() {
    // Ticks 0, 2, 4 look for other scroll utilities and ticks 1, 3, 5 check the keyboards, so each
    // check comes round on every second tick.
    if (tick_counter_ % 2 == 1) {
        check_keyboards();
        return;
    }
    if (links_.store.load_config().scenes.scroll && links_.detect_other_scroll_reversers)
        links_.detect_other_scroll_reversers();
}

void PollLoop::check_keyboards() {
    auto keyboards =
        links_.list_keyboards ? links_.list_keyboards() : std::vector<system::Keyboard>{};
    auto signature = keyboard_signature(keyboards);
    // The first check only records the list; after it, every change counts, also one from
    // no keyboard at all, so a keyboard plugged into an empty list gets its mapping too.
    if (keyboards_seen_ && signature != keyboard_signature_) {
        {
            // One hold covers both calls, so no other apply under this lock can come between
            // clearing and mapping.
            auto hold = links_.apply_lock.hold();
            if (links_.clear_applied_mapping) links_.clear_applied_mapping();
            if (links_.apply_key_mapping) links_.apply_key_mapping(links_.store.load_config());
        }
        send_keyboards_changed(links_.emitter);
    }
    keyboards_seen_ = true;
    keyboard_signature_ = signature;
}

tessel_platform::Result<void> PollLoop::start() {
    // A second start while the thread runs changes nothing and reports success.
    if (thread_.joinable()) return {};
    stopping_ = false;
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kThreadName);
            for (;;) {
                links_.clock->wait_for(links_.front.channel(), wait_time());
                // Checked between the wait and the turn, so the wake-up sent by stop() does not
                // run one more turn.
                if (stopping_.load()) break;
                turn();
            }
        });
    } catch (const std::system_error& e) {
        return tessel_platform::error(e.what());
    }
    return {};
}

void PollLoop::stop() {
    if (!thread_.joinable()) return;
    // Set before the notify, so the woken thread sees it. A turn in progress is finished first,
    // and the loop's own thread must not call this, as it would join itself.
    stopping_ = true;
    links_.front.channel().notify();
    thread_.join();
}

}  // namespace tessel_lib
