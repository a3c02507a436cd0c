/*
 * Plays the system around an event tap. Events from keys, buttons, posts and injections join one
 * queue; deliver_one takes them off, passes them through the tap's callback if the tap wants them,
 * and records what reaches the applications. While a tap exists, its run loop or deliver_pending
 * empties the queue; without one, the thread that queued an event does. One mutex guards the
 * state, and a condition variable wakes the loop and those who wait for it. Tap callbacks,
 * observers and listeners run with the mutex free, so they may call back in.
 */
#include "platform/sim/sim_event_tap.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tessel_platform::sim {

namespace {

// Keeps the newest `most` entries of a record.
template <typename T>
void record_bounded(std::deque<T>& record, T entry, std::size_t most) {
    // One entry comes in per call, so the size cannot pass `most`, which must be at least 1: with
    // 3, adding 4 to 1, 2, 3 leaves 2, 3, 4.
    if (record.size() == most) record.pop_front();
    record.push_back(std::move(entry));
}

struct SimModifier {
    std::uint16_t code;
    std::uint64_t flag;
    std::uint64_t device_bit;
};

// Both sides of a modifier share `flag`, and the device bit tells left from right. Fn has no sides
// and repeats its flag, which changes nothing when the two are or-ed. Caps Lock is left out
// because it toggles and is not held; press_key treats it apart.
constexpr SimModifier kModifiers[] = {
    {54, event_flag::kCommand, event_flag::kDeviceRightCommand},
    {55, event_flag::kCommand, event_flag::kDeviceLeftCommand},
    {56, event_flag::kShift, event_flag::kDeviceLeftShift},
    {58, event_flag::kOption, event_flag::kDeviceLeftOption},
    {59, event_flag::kControl, event_flag::kDeviceLeftControl},
    {60, event_flag::kShift, event_flag::kDeviceRightShift},
    {61, event_flag::kOption, event_flag::kDeviceRightOption},
    {62, event_flag::kControl, event_flag::kDeviceRightControl},
    {63, event_flag::kFn, event_flag::kFn},
};

const SimModifier* sim_modifier(std::uint16_t code) {
    for (const SimModifier& m : kModifiers) {
        if (m.code == code) return &m;
    }
    return nullptr;
}

constexpr std::uint16_t kCapsLockKey = 57;

// Keys whose events the HID system marks with the Fn flag (function, navigation, arrow keys).
bool carries_fn(std::uint16_t code) {
    constexpr std::uint64_t kBits = 0x7FFEAEBF04018001;
    // Bit n answers for key code 64 + n. The range test must come first: it keeps the shift within
    // 0 to 63, the widths defined for a 64-bit value.
    return code >= 64 && code <= 127 && ((kBits >> (code - 64)) & 1u) != 0;
}

}  // namespace

SimEventTap::SimEventTap(Clock& clock) : clock_(clock) {}

SimEventTap::~SimEventTap() = default;

// ---- EventTap ----

TapHandle SimEventTap::create_tap(TapLocation, TapPlacement, TapOption, std::uint64_t event_mask,
                                  TapCallback callback) {
    TapTrace trace;
    TapHandle handle;
    {
        std::lock_guard lock(mutex_);
        // A followed source takes precedence over the fixed value. It runs with the mutex held, so
        // it must not call into this object.
        if (!(trust_source_ ? trust_source_() : trusted_)) return 0;
        // An attempt refused for lack of trust returns before this and uses up none of the planned
        // failures.
        if (tap_failures_ > 0) {
            --tap_failures_;
            return 0;
        }
        // A created tap is enabled; it sees events once its loop runs (or deliver_pending).
        handle = ++next_handle_;
        // The new tap takes the place of any earlier one. As handles count up, calls that still
        // carry the earlier handle no longer match and do nothing.
        tap_ = Tap{handle, event_mask, std::move(callback), true, Loop::NotStarted, {}};
        trace.kind = TapTrace::Kind::TapCreated;
        trace.enabled = true;
    }
    emit(trace);
    return handle;
}

void SimEventTap::enable_tap(TapHandle tap, bool enable) {
    {
        std::lock_guard lock(mutex_);
        if (!tap_ || tap_->handle != tap) return;
        tap_->enabled = enable;
    }
    TapTrace trace;
    trace.kind = TapTrace::Kind::TapEnabled;
    trace.enabled = enable;
    emit(trace);
}

void SimEventTap::run_tap(TapHandle tap) {
    std::unique_lock lock(mutex_);
    // A tap's loop runs once: after it has ended, or while it runs, another call returns at once.
    if (!tap_ || tap_->handle != tap || tap_->loop != Loop::NotStarted) return;
    tap_->loop = Loop::Running;
    tap_->loop_thread = std::this_thread::get_id();
    ++run_loops_;
    changed_.notify_all();
    // Both steps release the mutex while they work, so the tap and its state are looked at again
    // before each round. Waiting follows only when neither found anything; the mutex is held from
    // that check into the wait, so no wake-up is lost.
    while (tap_ && tap_->handle == tap && tap_->loop == Loop::Running) {
        if (run_loop_work(lock) || deliver_one(lock)) continue;
        changed_.wait(lock);
    }
    // The tap may have been released or replaced in the meantime; the state of another tap must
    // stay untouched.
    if (tap_ && tap_->handle == tap) {
        tap_->loop = Loop::Ended;
        tap_->loop_thread = {};
    }
    // Work that the loop did not get to is given up, or its callers would wait forever.
    abandon_loop_work();
    changed_.notify_all();
    // Does something only if the tap is gone. If just the loop ended, the events stay queued until
    // release_tap.
    drain_without_tap(lock);
}

void SimEventTap::release_tap(TapHandle tap) {
    {
        std::lock_guard lock(mutex_);
        if (!tap_ || tap_->handle != tap) return;
        // Makes the loop condition in run_tap false; the notification below wakes the loop so that
        // it notices. A callback running at this moment goes on, as deliver_one holds its own
        // copy.
        tap_.reset();
        abandon_loop_work();
        changed_.notify_all();
    }
    TapTrace trace;
    trace.kind = TapTrace::Kind::TapReleased;
    emit(trace);
    // What came while the tap existed but its loop no longer ran goes on now.
    deliver_without_tap();
}

bool SimEventTap::run_in_tap_loop(TapHandle tap, const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    // A loop that is not running has a default thread id, which equals no running thread's, so
    // this matches only on the loop's own thread.
    if (tap_ && tap_->loop_thread == std::this_thread::get_id()) {
        // The loop would wait for itself: a fault in the caller, and a hang if let through.
        std::fputs("simulated machine: run_in_tap_loop called on the tap's own thread\n", stderr);
        std::abort();
    }
    if (!tap_ || tap_->handle != tap) return false;
    // A loop not yet started is accepted: the work then waits, and this call with it, until
    // run_tap begins or the tap is released.
    if (tap_->loop == Loop::Ending || tap_->loop == Loop::Ended) return false;
    // The item lives on this thread's stack while the queue holds a pointer to it, so this call
    // must not return before `done` is set.
    LoopWork item{&work};
    loop_work_.push_back(&item);
    changed_.notify_all();
    changed_.wait(lock, [&] { return item.done; });
    // False when the item was abandoned: `done` lets the caller go, `ran` says whether the work
    // took place.
    return item.ran;
}

bool SimEventTap::run_loop_work(std::unique_lock<std::mutex>& lock) {
    if (loop_work_.empty()) return false;
    LoopWork* item = loop_work_.front();
    // Taken off before the mutex is released: abandon_loop_work could otherwise mark the item
    // done, and free its caller, while the work is still running.
    loop_work_.pop_front();
    lock.unlock();
    (*item->work)();
    lock.lock();
    item->ran = true;
    item->done = true;  // the waiter may go (and its item with it) from here on
    changed_.notify_all();
    return true;
}

void SimEventTap::abandon_loop_work() {
    for (LoopWork* item : loop_work_)
        item->done = true;
    loop_work_.clear();
    changed_.notify_all();
}

std::optional<Event> SimEventTap::create_keyboard_event(std::uint16_t key_code, bool down) {
    std::lock_guard lock(mutex_);
    // The skipped creations succeed first, then the failures follow: with skip 2 and count 1 the
    // third call fails and the fourth succeeds again.
    if (creation_skip_ > 0) {
        --creation_skip_;
    } else if (creation_failures_ > 0) {
        --creation_failures_;
        return std::nullopt;
    }
    return Event::keyboard(down ? EventType::KeyDown : EventType::KeyUp, key_code, 0);
}

std::optional<Event> SimEventTap::create_scroll_wheel_event(std::int32_t vertical,
                                                            std::int32_t horizontal) {
    // Pixel units: the point deltas carry the pixels, the fixed-point deltas the same in 16.16.
    Event event(EventType::ScrollWheel);
    event.set_field(event_field::kScrollPointDeltaAxis1, vertical);
    event.set_field(event_field::kScrollPointDeltaAxis2, horizontal);
    // Widened before the multiplication: 40000 pixels give 2621440000, more than 32 signed bits
    // hold.
    event.set_field(event_field::kScrollFixedPtDeltaAxis1, std::int64_t{vertical} * 65536);
    event.set_field(event_field::kScrollFixedPtDeltaAxis2, std::int64_t{horizontal} * 65536);
    return event;
}

void SimEventTap::post_event(const Event& event) {
    TapTrace trace;
    trace.kind = TapTrace::Kind::Posted;
    trace.before = event;
    {
        std::unique_lock lock(mutex_);
        // Recorded and queued under one lock, so posts stand in the record in the order they are
        // delivered. The trace goes out after the unlock, so a loop on another thread may report
        // the delivery before the post.
        record_bounded(posted_, PostedEvent{event, clock_.now()}, kKeptRecords);
        enqueue(event, lock);
    }
    emit(trace);
    deliver_without_tap();
}

bool SimEventTap::key_state(std::uint16_t key_code) const {
    std::lock_guard lock(mutex_);
    // Looks up the translated code, the one applications see; held_keys gives the physical ones.
    return held_.contains(key_code);
}

bool SimEventTap::left_button_down() const {
    std::lock_guard lock(mutex_);
    return left_button_;
}

double SimEventTap::seconds_since_left_mouse_down() const {
    std::lock_guard lock(mutex_);
    // Before the first press the answer is a very long time, so it reads as no recent click.
    if (!last_left_press_) return 1e6;
    return std::chrono::duration<double>(clock_.now() - *last_left_press_).count();
}

Result<bool> SimEventTap::caps_lock_state() {
    std::lock_guard lock(mutex_);
    if (!caps_service_) return error("IOHIDSystem not found");
    return caps_lock_;
}

Result<void> SimEventTap::set_caps_lock_state(bool on) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        if (!caps_service_) return error("IOHIDSystem not found");
        // Setting the state it already has succeeds without a trace.
        changed = caps_lock_ != on;
        caps_lock_ = on;
    }
    if (changed) {
        TapTrace trace;
        trace.kind = TapTrace::Kind::CapsLockChanged;
        trace.enabled = on;
        emit(trace);
    }
    return {};
}

// ---- The user's hands ----

std::uint16_t SimEventTap::translate(std::uint16_t code) const {
    // The translator runs with the mutex held, so it must not call into this object.
    return translate_ ? translate_(code) : code;
}

Event SimEventTap::key_event(EventType type, std::uint16_t code, bool autorepeat) const {
    std::uint64_t flags = 0;
    // The flags come from the keys held at this moment, so callers update held_ first: a Shift
    // press carries the Shift flag, its release does not. With 56 and 60 both down, releasing 60
    // drops its device bit, but the shared flag stays because of 56.
    for (std::uint16_t held : held_) {
        if (const SimModifier* m = sim_modifier(held)) flags |= m->flag | m->device_bit;
    }
    if (caps_lock_) flags |= event_flag::kCapsLock;
    if (type != EventType::FlagsChanged && carries_fn(code)) flags |= event_flag::kFn;
    return Event::keyboard(type, code, flags, autorepeat);
}

std::uint64_t SimEventTap::current_flags() const {
    std::lock_guard lock(mutex_);
    // Key code 0 lies outside the range of carries_fn, so just the held modifiers and Caps Lock
    // show.
    return key_event(EventType::KeyDown, 0, false).flags();
}

std::vector<std::uint16_t> SimEventTap::held_keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> keys;
    for (const auto& [physical, delivered] : held_as_)
        keys.push_back(physical);
    return keys;
}

std::vector<std::int64_t> SimEventTap::held_buttons() const {
    std::lock_guard lock(mutex_);
    return {buttons_.begin(), buttons_.end()};
}

void SimEventTap::press_key(std::uint16_t physical) {
    std::optional<TapTrace> caps;
    {
        std::unique_lock lock(mutex_);
        // A key that is down cannot go down again; only the system's auto-repeat follows.
        if (held_as_.contains(physical)) return;
        std::uint16_t code = translate(physical);
        // The translation is fixed at the press. Repeat and release use this stored code, so a
        // translator changed while the key is down cannot leave the old code held.
        held_as_[physical] = code;
        held_.insert(code);
        EventType type = EventType::KeyDown;
        if (code == kCapsLockKey) {
            // The Caps Lock key toggles the state as it goes down; its release sends nothing.
            caps_lock_ = !caps_lock_;
            caps = TapTrace{TapTrace::Kind::CapsLockChanged, {}, {}, false, caps_lock_};
            type = EventType::FlagsChanged;
        } else if (sim_modifier(code)) {
            type = EventType::FlagsChanged;
        }
        enqueue(key_event(type, code, false), lock);
    }
    if (caps) emit(*caps);
    deliver_without_tap();
}

void SimEventTap::repeat_key(std::uint16_t physical) {
    {
        std::unique_lock lock(mutex_);
        auto it = held_as_.find(physical);
        if (it == held_as_.end()) return;
        std::uint16_t code = it->second;
        // Modifiers and Caps Lock do not auto-repeat.
        if (code == kCapsLockKey || sim_modifier(code)) return;
        enqueue(key_event(EventType::KeyDown, code, true), lock);
    }
    deliver_without_tap();
}

void SimEventTap::release_key(std::uint16_t physical) {
    {
        std::unique_lock lock(mutex_);
        auto it = held_as_.find(physical);
        if (it == held_as_.end()) return;
        std::uint16_t code = it->second;
        // Removed before the event is built, so a modifier's release no longer carries its own
        // flag.
        held_as_.erase(it);
        held_.erase(code);
        if (code == kCapsLockKey) return;
        EventType type = sim_modifier(code) ? EventType::FlagsChanged : EventType::KeyUp;
        enqueue(key_event(type, code, false), lock);
    }
    deliver_without_tap();
}

void SimEventTap::press_button(std::int64_t button) {
    {
        std::unique_lock lock(mutex_);
        // As with keys, a button goes down once and comes up once.
        if (!buttons_.insert(button).second) return;
        // Borrows just the flags of a key event: the button event carries the modifiers held now.
        Event event(EventType::OtherMouseDown, key_event(EventType::KeyDown, 0, false).flags());
        event.set_field(event_field::kMouseButtonNumber, button);
        enqueue(event, lock);
    }
    deliver_without_tap();
}

void SimEventTap::release_button(std::int64_t button) {
    {
        std::unique_lock lock(mutex_);
        // A button that is not down sends nothing when released.
        if (buttons_.erase(button) == 0) return;
        Event event(EventType::OtherMouseUp, key_event(EventType::KeyDown, 0, false).flags());
        event.set_field(event_field::kMouseButtonNumber, button);
        enqueue(event, lock);
    }
    deliver_without_tap();
}

void SimEventTap::set_left_button(bool down) {
    std::lock_guard lock(mutex_);
    // Changes what the two left-button queries answer and queues no event. A release keeps the
    // time of the last press.
    left_button_ = down;
    if (down) last_left_press_ = clock_.now();
}

void SimEventTap::inject(const Event& event) {
    {
        std::unique_lock lock(mutex_);
        // Unlike post_event, leaves no entry among the posts; the sets of held keys and buttons
        // stay as they are too.
        enqueue(event, lock);
    }
    deliver_without_tap();
}

void SimEventTap::set_key_translator(std::function<std::uint16_t(std::uint16_t)> translate) {
    std::lock_guard lock(mutex_);
    translate_ = std::move(translate);
}

// ---- The system ----

void SimEventTap::disable_tap(EventType reason) {
    {
        std::unique_lock lock(mutex_);
        if (!tap_) return;
        // Takes effect ahead of the notice queued below: events already waiting pass the callback
        // by, and then the notice still reaches it.
        tap_->enabled = false;
        enqueue(Event(reason), lock);
    }
    TapTrace trace;
    trace.kind = TapTrace::Kind::TapDisabledBySystem;
    emit(trace);
}

void SimEventTap::end_run_loop() {
    std::lock_guard lock(mutex_);
    // Asks the loop to stop; an event in delivery is finished first, and run_tap itself then marks
    // the loop Ended.
    if (tap_ && tap_->loop == Loop::Running) tap_->loop = Loop::Ending;
    changed_.notify_all();
}

void SimEventTap::set_trusted_for_taps(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
    // A fixed value ends the following of a source, which would otherwise go on overriding it.
    trust_source_ = nullptr;
}

void SimEventTap::follow_trust_for_taps(std::function<bool()> source) {
    std::lock_guard lock(mutex_);
    trust_source_ = std::move(source);
}

void SimEventTap::fail_tap_creation(int count) {
    std::lock_guard lock(mutex_);
    tap_failures_ = count;
}

void SimEventTap::fail_event_creation(int skip, int count) {
    std::lock_guard lock(mutex_);
    creation_skip_ = skip;
    creation_failures_ = count;
}

void SimEventTap::set_caps_service_available(bool available) {
    std::lock_guard lock(mutex_);
    caps_service_ = available;
}

// ---- Delivery ----

void SimEventTap::enqueue(const Event& event, std::unique_lock<std::mutex>&) {
    queue_.push_back(event);
    changed_.notify_all();
}

bool SimEventTap::deliver_one(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    Event event = queue_.front();
    queue_.pop_front();
    // Stays set until the listeners are done, although the mutex is free in between. It tells
    // drain_without_tap and wait_until_idle that an event already off the queue is still under
    // way.
    delivering_ = true;
    bool notice = is_tap_disabled(event.type());
    // A notice that the tap was disabled goes to the callback whatever the mask and although the
    // tap is off; other events need an enabled tap and their bit in the mask.
    bool via_tap =
        tap_ && (notice || (tap_->enabled && (tap_->mask & event_mask_bit(event.type()))));
    // A copy, so that releasing the tap during the callback does not destroy the function being
    // run.
    TapCallback callback = via_tap ? tap_->callback : nullptr;
    lock.unlock();

    // The callback gets the event itself and may change it in place, so the trace needs this
    // earlier copy.
    Event before = event;
    // The callback may return the event, another one, or null to swallow it; without a callback
    // the event passes unchanged.
    Event* result = callback ? callback(event) : &event;
    std::optional<Event> after;
    if (result) after = *result;

    std::vector<std::function<void(const Event&)>> listeners;
    lock.lock();
    // Notices stop here: they enter no record and reach no listener, since the list of listeners
    // stays empty.
    if (!notice && after) {
        record_bounded(delivered_, *after, kKeptRecords);
        // The applications' view is built from what reaches them, not from the real keys: if the
        // tap swallows a key-up, the key remains in app_keys_ although the user has let go.
        if (after->type() == EventType::KeyDown) app_keys_.insert(after->key_code());
        if (after->type() == EventType::KeyUp) app_keys_.erase(after->key_code());
        if (after->type() == EventType::OtherMouseDown)
            app_buttons_.insert(after->field(event_field::kMouseButtonNumber));
        if (after->type() == EventType::OtherMouseUp)
            app_buttons_.erase(after->field(event_field::kMouseButtonNumber));
        if (is_key_event(after->type())) app_flags_ = after->flags() & event_flag::kSnapshotMask;
        listeners = listeners_;
    }
    lock.unlock();
    if (!notice) emit(TapTrace{TapTrace::Kind::Delivered, before, after, via_tap, false});
    if (after) {
        for (const auto& listener : listeners)
            listener(*after);
    }
    // Callers rely on holding the mutex again on return, but must look at the state afresh, as
    // anything may have changed meanwhile.
    lock.lock();
    delivering_ = false;
    changed_.notify_all();
    return true;
}

void SimEventTap::deliver_without_tap() {
    std::unique_lock lock(mutex_);
    drain_without_tap(lock);
}

void SimEventTap::drain_without_tap(std::unique_lock<std::mutex>& lock) {
    // With a tap present its loop has the say, so nothing happens here. The test of delivering_
    // keeps order when a listener posts an event: the nested call returns, and the outer loop
    // delivers the new event after the present one.
    while (!tap_ && !delivering_ && deliver_one(lock)) {
    }
}

std::size_t SimEventTap::deliver_pending() {
    std::unique_lock lock(mutex_);
    std::size_t count = 0;
    // Works with a tap whose loop was never started, on the calling thread. Swallowed events and
    // notices count too, as do events queued during the deliveries.
    while (deliver_one(lock))
        ++count;
    return count;
}

void SimEventTap::wait_until_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        // Also returns when a tap exists whose loop has not started or has ended: nobody would
        // empty the queue then, so events may still be in it. Called from a tap callback or
        // listener under a running loop, it would wait for its own delivery to end.
        return (queue_.empty() && !delivering_) ||
               (tap_ && (tap_->loop == Loop::NotStarted || tap_->loop == Loop::Ended));
    });
}

// ---- What happened ----

void SimEventTap::emit(const TapTrace& trace) {
    std::function<void(const TapTrace&)> observer;
    {
        // Takes the mutex, so callers emit after leaving their locked block. The observer runs
        // from a copy with the mutex free and may query this object.
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(trace);
}

void SimEventTap::set_observer(std::function<void(const TapTrace&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimEventTap::add_delivery_listener(std::function<void(const Event&)> listener) {
    std::lock_guard lock(mutex_);
    // A listener added while an event is being handed to the listeners hears from the next one on.
    listeners_.push_back(std::move(listener));
}

std::vector<Event> SimEventTap::delivered() const {
    std::lock_guard lock(mutex_);
    return {delivered_.begin(), delivered_.end()};
}

std::vector<Event> SimEventTap::take_delivered() {
    std::lock_guard lock(mutex_);
    std::vector<Event> taken(delivered_.begin(), delivered_.end());
    // Clears the record alone; the keys, buttons and flags the applications see carry on.
    delivered_.clear();
    return taken;
}

std::vector<Event> SimEventTap::posted() const {
    std::lock_guard lock(mutex_);
    std::vector<Event> events;
    events.reserve(posted_.size());
    for (const PostedEvent& post : posted_)
        events.push_back(post.event);
    return events;
}

std::vector<PostedEvent> SimEventTap::posts() const {
    std::lock_guard lock(mutex_);
    return {posted_.begin(), posted_.end()};
}

std::set<std::uint16_t> SimEventTap::keys_held_by_apps() const {
    std::lock_guard lock(mutex_);
    return app_keys_;
}

std::set<std::int64_t> SimEventTap::buttons_held_by_apps() const {
    std::lock_guard lock(mutex_);
    return app_buttons_;
}

std::uint64_t SimEventTap::app_flags() const {
    std::lock_guard lock(mutex_);
    return app_flags_;
}

bool SimEventTap::tap_enabled() const {
    std::lock_guard lock(mutex_);
    return tap_ && tap_->enabled;
}

TapHandle SimEventTap::live_tap() const {
    std::lock_guard lock(mutex_);
    return tap_ ? tap_->handle : 0;
}

std::size_t SimEventTap::run_loops_started() const {
    std::lock_guard lock(mutex_);
    // Counts the loops started so far, ended ones included.
    return run_loops_;
}

}  // namespace tessel_platform::sim
