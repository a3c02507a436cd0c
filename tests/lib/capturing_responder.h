// A responder that keeps the first answer of a call for the test to wait on, and counts every
// answer, so a test sees a call answered twice.
#pragma once

#include <atomic>
#include <future>
#include <string>

#include "lib/dispatcher.h"
#include "tests/support/eventually.h"

namespace tessel_lib::test {

struct Outcome {
    bool answered = false;
    bool ok = false;
    std::string text;  // JSON text or rejection text
};

class CapturingResponder final : public Responder {
  public:
    void resolve(std::string json_text) override { set({true, true, std::move(json_text)}); }
    void reject(std::string text) override { set({true, false, std::move(text)}); }
    Outcome wait() { return future_.get(); }
    bool answered_soon() {
        return future_.wait_for(tessel_test::kPatience) == std::future_status::ready;
    }
    bool answered() {
        return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    int answers() const { return answers_; }

  private:
    void set(Outcome o) {
        if (answers_++ == 0) promise_.set_value(std::move(o));
    }
    std::promise<Outcome> promise_;
    std::future<Outcome> future_ = promise_.get_future();
    std::atomic<int> answers_{0};
};

}  // namespace tessel_lib::test
