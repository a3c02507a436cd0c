// The menu shortcuts of running applications, read through Accessibility and kept per process
// for 300 s (SHORTCUT_CACHE). Reads can take seconds, so they happen on the caller's thread
// with no lock held; a second caller asking for a process that is being read waits for that
// read instead of starting another walk of the same menus.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "shortcuts/records.h"

namespace tessel_lib::shortcuts {

class AppShortcuts {
  public:
    static constexpr auto kCacheLifetime = std::chrono::seconds(300);

    AppShortcuts(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock);

    // app_shortcuts
    ShortcutGroups app_shortcuts(std::int32_t pid);
    // clear_cache: also lets the next caller start a fresh read instead of joining one that
    // began before.
    void clear_cache();

  private:
    struct Entry {
        tessel_platform::Instant read_at;
        ShortcutGroups groups;
    };
    struct Read {
        std::shared_future<ShortcutGroups> result;
        std::uint64_t generation;
    };

    void store(std::int32_t pid, const ShortcutGroups& groups, std::uint64_t generation);

    tessel_platform::Accessibility& ax_;
    tessel_platform::Clock& clock_;
    std::mutex mutex_;
    std::map<std::int32_t, Entry> cache_;
    std::map<std::int32_t, Read> reading_;
    std::uint64_t generation_ = 0;  // moves on with every clear_cache
};

}  // namespace tessel_lib::shortcuts
