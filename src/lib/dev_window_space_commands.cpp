/*
 * Answers the desktop-pinning commands and gathers the window calls that placing the main window
 * needs. Work bound to the main thread is posted there with a Sender, and the asking thread waits
 * on the OneShot both share. The window query gives up after kWindowQueryLimit and goes on with
 * empty data, while identify_displays waits until the channel closes. The three commands check
 * is_dev first, so a release build posts nothing. The restore hands over its links directly, with
 * no channel.
 */
#include "lib/dev_window_space_commands.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "dev_identify_screens/identify_screens.h"
#include "dev_window_space/options.h"
#include "dev_window_space/restore.h"
#include "dev_window_space/stored.h"
#include "lib/app.h"
#include "platform/stream_writer.h"

namespace tessel_lib {

namespace dws = dev_window_space;
using tessel_platform::error;

namespace {

// What query_window_space hands back from the main thread.
struct WindowQuery {
    std::optional<std::int64_t> window_number;
    std::vector<dws::ScreenEntry> screens;
};

// A reply that can be given once, from any thread, and waited for with a limit. The waiter
// may have given up already; a late reply is then dropped with the channel.
template <typename T>
struct OneShot {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;
    tessel_platform::Wakeup ready;

    // The first send or close settles the channel, and a value sent after that is dropped. The
    // Sender's close() after a normal send finds closed already set and leaves the value alone.
    void send(T v) {
        {
            std::lock_guard lock(mutex);
            if (!closed) value = std::move(v);
            closed = true;
        }
        // Notified after the mutex is let go, so the woken waiter does not run straight into it.
        ready.notify();
    }
    // Closing without a value is how a closure that never ran says so.
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify();
    }
    // Meant for one call: moving from the optional leaves it engaged, so a second take() would
    // return a moved-from value rather than none.
    std::optional<T> take() {
        std::lock_guard lock(mutex);
        return std::move(value);
    }
    bool is_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// The sending end, held by the closure: when the closure is dropped without running, the
// channel closes empty.
template <typename T>
struct Sender {
    explicit Sender(std::shared_ptr<OneShot<T>> channel) : channel(std::move(channel)) {}
    ~Sender() { channel->close(); }
    // Not copyable, so copies of the closure share one Sender and the channel closes only when its
    // last owner lets go.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    std::shared_ptr<OneShot<T>> channel;
};

WindowQuery query_window_space(App& app, bool window_exists) {
    WindowQuery query;
    auto& displays = app.services().displays;
    if (window_exists) {
        auto number = displays.window_number(kMainWindowLabel);
        if (number && *number > 0) query.window_number = number;
    }
    // Screens are read only on the main thread; elsewhere the list stays empty. A screen with no
    // number, or with number 0, is left out.
    if (app.shell().main_thread().is_main_thread()) {
        for (const auto& screen : displays.screens())
            if (screen.number && *screen.number != 0)
                query.screens.push_back({*screen.number, screen.localized_name});
    }
    return query;
}

WindowQuery ask_main_thread(App& app) {
    bool window_exists = app.shell().windows().exists(kMainWindowLabel);
    // The channel lives on the heap because the closure may run after the wait has ended; its late
    // send then still has somewhere to write.
    auto reply = std::make_shared<OneShot<WindowQuery>>();
    auto sender = std::make_shared<Sender<WindowQuery>>(reply);
    bool posted = app.shell().main_thread().post([&app, sender, window_exists] {
        sender->channel->send(query_window_space(app, window_exists));
    });
    // A refused post answers empty at once instead of waiting out the two seconds.
    if (!posted) return {};
    app.services().clock->wait_for(reply->ready, kWindowQueryLimit);
    return reply->take().value_or(WindowQuery{});
}

void write_stderr_line(std::string_view line) {
    tessel_platform::standard_error().write(std::string(line) + "\n");
}

}  // namespace

CommandAnswer get_dev_window_space(App& app) {
    const auto& env = app.options().env;
    if (!app.options().is_dev) return dws::state_text(dws::release_state(env));
    WindowQuery query = ask_main_thread(app);
    auto& displays = app.services().displays;
    std::vector<std::int64_t> window_spaces;
    // Without a usable number the window's spaces stay empty, and the state is still built from
    // the stored choice and the displays.
    if (auto window = dws::usable_window_number(query.window_number))
        window_spaces = dws::spaces_for_window(displays, *window);
    return dws::state_text(
        dws::dev_state(dws::load_stored_space(env), dws::macos::screens(displays),
                       displays.managed_display_spaces(), query.screens, window_spaces));
}

CommandAnswer set_dev_window_space(App& app, const std::optional<std::string>& space_uuid) {
    if (!app.options().is_dev) return error(std::string(kReleaseCannotPin));
    auto saved = dws::save_stored_space(app.options().env, space_uuid);
    if (!saved) return error(fmt::format("保存固定桌面失败：{}", saved.error()));
    return answer_null();
}

CommandAnswer identify_displays(App& app, const std::optional<std::string>& display_id,
                                const std::optional<std::string>& label) {
    if (!app.options().is_dev) return error(std::string(kReleaseCannotIdentify));
    using Outcome = tessel_platform::Result<void>;
    auto reply = std::make_shared<OneShot<Outcome>>();
    auto sender = std::make_shared<Sender<Outcome>>(reply);
    (void)app.shell().main_thread().post([&app, sender, display_id, label] {
        sender->channel->send(
            dev_identify_screens::identify_screens(app.services().displays, display_id, label));
    });
    sender.reset();  // a closure that was not posted is gone, and the channel closed with it
    // The limit only paces the checks here: when a wait ends and the channel is still open, the
    // loop waits again, until a send or the end of the last Sender closes it.
    while (!reply->is_closed())
        app.services().clock->wait_for(reply->ready, kWindowQueryLimit);
    // Two layers: no outcome means the channel closed without an answer, while an outcome holding
    // an error means identify_screens ran and failed.
    auto outcome = reply->take();
    if (!outcome) return error(std::string(kIdentifyNoAnswer));
    if (!*outcome) return error(outcome->error());
    return answer_null();
}

void restore_main_window_space(App& app) {
    auto& windows = app.shell().windows();
    auto& displays = app.services().displays;
    const std::string label(kMainWindowLabel);
    // The links are given by position, so their order must follow that of RestoreLinks.
    dws::RestoreLinks links{
        [&app] { return app.shell().main_thread().is_main_thread(); },
        [&windows] {
            windows.set_activation_policy(tessel_platform::webshell::ActivationPolicy::Regular);
        },
        [&app] { return dws::load_stored_space(app.options().env); },
        [&displays](const std::string& uuid) { return dws::find_space_target(displays, uuid); },
        [&windows, label]() -> std::optional<double> {
            auto scale = windows.scale_factor(label);
            return scale ? std::optional(*scale) : std::nullopt;
        },
        [&windows, label]() -> std::optional<dws::Size> {
            // Size and position go over as read, only converted to double, with the scale factor
            // in a link of its own; set_position takes logical coordinates.
            auto size = windows.outer_size(label);
            if (!size) return std::nullopt;
            return dws::Size{double(size->width), double(size->height)};
        },
        [&windows, label]() -> std::optional<dws::Point> {
            auto position = windows.outer_position(label);
            if (!position) return std::nullopt;
            return dws::Point{double(position->x), double(position->y)};
        },
        [&windows, label](dws::Point logical) {
            (void)windows.set_position(
                label, tessel_platform::webshell::LogicalPosition{logical.x, logical.y});
        },
        [&windows, label] { (void)windows.show(label); },
        [&displays] { return displays.window_number(kMainWindowLabel); },
        [&displays](std::int32_t window, std::int64_t space) {
            dws::move_window_to_space(displays, window, space);
        },
        [&displays](std::int32_t window) { return dws::spaces_for_window(displays, window); },
        write_stderr_line,
    };
    dws::restore_window_space(links);
}

}  // namespace tessel_lib
