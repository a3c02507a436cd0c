/*
 * Runs one episode from the moment another process holds secure input until it lets go: search for
 * a focused password page, publish the state, blur the page from 5 s on, notify after 30 s. A blur
 * spans two turns: the first makes the try and asks for a short pause, the next judges it before
 * doing anything else. The episode fields belong to the thread that runs turn(), while state_ is
 * shared under state_mutex_, which is released before a message is sent.
 */
#include "secure_rescue/watcher.h"

#include <pthread.h>

#include <fmt/format.h>

namespace tessel_lib::secure_rescue {

using tessel_platform::Duration;

namespace {

constexpr const char* kThreadName = "安全输入";
constexpr const char* kNotificationTitle = "改键暂停中";

// The app is named only in "front" mode, where the holder is also the front application; "fixing",
// "unknown" and an empty state get the general text.
std::string notification_body(const std::optional<SecureInputInfo>& state) {
    if (state && state->mode == "front")
        return fmt::format("「{}」的密码框还开着，改键和输入法快捷键都不起作用。输完密码就恢复",
                           state->app);
    return "有软件停在密码框上已经 30 秒，改键和输入法快捷键都不起作用。"
           "把刚输过密码的窗口点一下密码框外面就能恢复";
}

}  // namespace

SecureInputWatcher::SecureInputWatcher(Links links) : links_(std::move(links)) {}

// A std::thread destroyed while joinable ends the process, and the loop uses members of this
// object, so it is joined first.
SecureInputWatcher::~SecureInputWatcher() {
    stop();
}

bool SecureInputWatcher::held_by_other(const system::SecureInputHolder& holder) const {
    return holder.on && holder.pid != links_.own_pid;
}

Duration SecureInputWatcher::since(tessel_platform::Instant t) const {
    return links_.clock->now() - t;
}

Duration SecureInputWatcher::turn() {
    if (blur_moved_) finish_blur();

    auto holder = system::secure_input_pid(links_.registry);
    if (!held_by_other(holder)) {
        if (active_) end_episode();
        return kCheckPause;
    }
    if (!active_) start_episode(holder);

    auto front_pid = links_.front_pid ? links_.front_pid() : std::nullopt;
    probe_if_due(front_pid);

    // A found page outranks the front application, so the state stays "fixing" while found_ is
    // set.
    if (found_) {
        report({"fixing", found_->browser, found_->title});
    } else if (front_pid && *front_pid == holder.pid) {
        auto label = system::process_name_of_pid(holder.pid, links_.applications, links_.runner);
        report({"front", label.name, ""});
    } else {
        report({"unknown", "", ""});
    }

    // blur_tries_ moves on in finish_blur, after the re-check. If the page is found again after
    // each failed try, the five tries take about 5 × 600 ms = 3 s plus the calls themselves; later
    // turns go on to the notification.
    if (found_ && since(episode_start_) >= kBlurFrom && blur_tries_ < kMaxBlurTries) {
        auto result = links_.rescue.blur(*found_);
        // A failed try stores false, not an empty optional, so the next turn still re-checks and
        // counts it.
        blur_moved_ = result && !result->empty();
        return kBlurRecheck;
    }
    notify_if_due();
    return kCheckPause;
}

void SecureInputWatcher::end_episode() {
    links_.log.write_log("[安全输入] 已关闭，改键恢复");
    {
        std::lock_guard lock(state_mutex_);
        state_.reset();
    }
    emit_secure_input(std::nullopt);
    active_ = false;
}

void SecureInputWatcher::start_episode(const system::SecureInputHolder& holder) {
    active_ = true;
    episode_start_ = links_.clock->now();
    found_.reset();
    last_probe_.reset();
    blur_tries_ = 0;
    notified_ = false;
    auto label = system::process_name_of_pid(holder.pid, links_.applications, links_.runner);
    links_.log.write_log(fmt::format(
        "[安全输入] 打开了（系统报的是「{}」进程 {}，不一定准）：普通按键收不到，改键暂停",
        label.name, holder.pid));
}

void SecureInputWatcher::probe_if_due(std::optional<std::int32_t> front_pid) {
    if (found_) return;
    if (last_probe_ && since(*last_probe_) < kProbeInterval) return;
    // Set before the search, so the 3 s run from its start and a search that finds nothing is not
    // repeated on the next turn.
    last_probe_ = links_.clock->now();
    found_ = links_.rescue.find_password_page(front_pid);
    if (found_)
        links_.log.write_log(fmt::format("[安全输入] 找到了：「{}」后台窗口里的「{}」停在密码框上",
                                         found_->browser, found_->title));
}

void SecureInputWatcher::report(SecureInputInfo info) {
    {
        std::lock_guard lock(state_mutex_);
        // An unchanged state is not sent again. end_episode empties state_, so the first report of
        // the next episode gets through.
        if (state_ == info) return;
        state_ = info;
    }
    emit_secure_input(info);
}

void SecureInputWatcher::finish_blur() {
    bool moved = *blur_moved_;
    blur_moved_.reset();
    bool still_on = held_by_other(system::secure_input_pid(links_.registry));
    links_.log.write_log(fmt::format("[安全输入] 自动恢复：{}，安全输入{}",
                                     moved ? "已把光标移出密码框" : "没移成",
                                     still_on ? "还开着" : "已解除"));
    // Forgetting both the page and the probe time lets this same turn search again without waiting
    // out the 3 s.
    if (still_on) {
        found_.reset();
        last_probe_.reset();
    } else if (moved && found_) {
        // Secure input that ended for another reason is no rescue of ours.
        links_.send_secure_fixed(fmt::format("已恢复改键：把「{}」「{}」页的光标移出了密码框",
                                             found_->browser, found_->title));
    }
    ++blur_tries_;
}

void SecureInputWatcher::notify_if_due() {
    if (notified_ || since(episode_start_) < kNotifyAfter) return;
    // Set before the yield check: an episode that reaches 30 s while yielded has used up its one
    // notification.
    notified_ = true;
    if (links_.yielded_to_dev.load()) return;
    auto shown = links_.notifications.show(kNotificationTitle, notification_body(snapshot()));
    links_.log.write_log(
        fmt::format("[安全输入] 挡住超过 30 秒，发系统通知：{}",
                    shown ? std::string("已发") : fmt::format("没发出去（{}）", shown.error())));
}

void SecureInputWatcher::emit_secure_input(const std::optional<SecureInputInfo>& info) {
    links_.send_secure_input(info);
}

std::optional<SecureInputInfo> SecureInputWatcher::snapshot() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

tessel_platform::Result<void> SecureInputWatcher::start() {
    if (thread_.joinable()) return {};
    stopping_ = false;
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kThreadName);
            while (!stopping_.load()) {
                Duration pause = turn();
                // Skips the pause when stop() was called during the turn.
                if (stopping_.load()) break;
                links_.clock->wait_for(stop_wake_, pause);
            }
        });
    } catch (const std::system_error& e) {
        return tessel_platform::error(e.what());
    }
    return {};
}

void SecureInputWatcher::stop() {
    if (!thread_.joinable()) return;
    // The flag goes first so that the woken thread sees it and leaves the loop. The join waits for
    // a running turn to finish, so stop() must not be called from the watcher thread.
    stopping_ = true;
    stop_wake_.notify();
    thread_.join();
}

}  // namespace tessel_lib::secure_rescue
