// The key-test forwarder: the tap thread hands each key-test record over without waiting, and
// one long-lived thread sends them to the pages as "key-test", in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/records.h"
#include "platform/shell.h"

namespace tessel_lib {

class KeyTestForwarder {
  public:
    explicit KeyTestForwarder(tessel_platform::EventEmitter& emitter);
    // Sends what is still queued, then ends the thread.
    ~KeyTestForwarder();
    KeyTestForwarder(const KeyTestForwarder&) = delete;
    KeyTestForwarder& operator=(const KeyTestForwarder&) = delete;

    // The channel's sending end; callable from any thread, never blocks for long.
    void send(engine::KeyTest record);

  private:
    void run();

    tessel_platform::EventEmitter& emitter_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<engine::KeyTest> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessel_lib
