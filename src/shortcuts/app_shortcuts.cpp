/*
 * Answers from the cache, joins a read in progress, or walks the menus itself and publishes the
 * result to both the cache and the waiting callers. The mutex guards the maps and the generation,
 * and is free during the walk.
 */
#include "shortcuts/app_shortcuts.h"

#include "shortcuts/menu_walk.h"

namespace tessel_lib::shortcuts {

AppShortcuts::AppShortcuts(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock)
    : ax_(ax), clock_(clock) {}

ShortcutGroups AppShortcuts::app_shortcuts(std::int32_t pid) {
    std::promise<ShortcutGroups> promise;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        if (auto hit = cache_.find(pid);
            hit != cache_.end() && clock_.now() - hit->second.read_at < kCacheLifetime)
            return hit->second.groups;
        if (auto running = reading_.find(pid); running != reading_.end()) {
            auto shared = running->second.result;
            // The reading thread needs the mutex in store() before it fulfils the promise, so
            // waiting with the lock held would deadlock.
            lock.unlock();
            return shared.get();
        }
        generation = generation_;
        reading_[pid] = {promise.get_future().share(), generation};
    }
    ShortcutGroups groups = read_menu_bar(ax_, clock_, pid);
    store(pid, groups, generation);
    promise.set_value(groups);
    return groups;
}

void AppShortcuts::store(std::int32_t pid, const ShortcutGroups& groups, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto now = clock_.now();
    std::erase_if(cache_, [&](const auto& e) { return now - e.second.read_at >= kCacheLifetime; });
    cache_.insert_or_assign(pid, Entry{now, groups});
    // A read begun at generation 0 must not remove the entry of a newer read registered after
    // clear_cache moved to 1.
    if (auto it = reading_.find(pid); it != reading_.end() && it->second.generation == generation)
        reading_.erase(it);
}

void AppShortcuts::clear_cache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
    // Callers already waiting hold their own copy of the future and still get their result.
    reading_.clear();
    ++generation_;
}

}  // namespace tessel_lib::shortcuts
