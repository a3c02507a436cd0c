// Waiting in real time for what another thread or process does after the call a test made.
// A whole-process or threaded test checks a log line, an effect or a state only through this:
// one read right after the cause races with the writer, which on a loaded machine loses.
#pragma once

#include <chrono>
#include <thread>

namespace tessel_test {

// Generous on purpose: a sanitizer build on a loaded two-core machine can be very slow, and a
// test that passes only waits as long as it takes.
inline constexpr std::chrono::seconds kPatience{20};

// Polls `done` until it holds or `limit` has passed; the last answer decides.
template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = kPatience) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tessel_test
