/*
 * Stores the console-user property as JSON and hands out copies under a mutex; hold and release
 * each replace the whole property with a single session.
 */
#include "platform/sim/sim_secure_input.h"

namespace tessel_platform::sim {

namespace {

nlohmann::json console_session() {
    return {{"kCGSSessionUserIDKey", 501},
            {"kCGSSessionUserNameKey", "user"},
            {"kCGSSessionOnConsoleKey", true}};
}

}  // namespace

void SimSecureInput::hold(std::int32_t pid) {
    auto session = console_session();
    // The holder's pid is an extra key on the session, so release only has to store a session
    // without it.
    session["kCGSSessionSecureInputPID"] = pid;
    set_console_users(nlohmann::json::array({session}));
}

void SimSecureInput::release() {
    set_console_users(nlohmann::json::array({console_session()}));
}

void SimSecureInput::set_console_users(std::optional<nlohmann::json> users) {
    std::lock_guard lock(mutex_);
    users_ = std::move(users);
}

std::size_t SimSecureInput::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::optional<nlohmann::json> SimSecureInput::console_users() const {
    std::lock_guard lock(mutex_);
    // Counts each read, even when the property is missing.
    ++queries_;
    return users_;
}

}  // namespace tessel_platform::sim
