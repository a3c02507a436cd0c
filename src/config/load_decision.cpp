#include "config/load_decision.h"

namespace tessel_lib::config {

namespace {

using tessel_platform::Instant;

// The time of one decision, read once and only when asked for.
class Now {
  public:
    explicit Now(const tessel_platform::Clock& clock) : clock_(clock) {}
    Instant operator()() {
        if (!now_) now_ = clock_.now();
        return *now_;
    }
    bool is_due(Instant since) { return (*this)() - since >= kSettleTime; }

  private:
    const tessel_platform::Clock& clock_;
    std::optional<Instant> now_;
};

// What the first load does: with no settings to keep meanwhile, it takes whatever it finds.
Action first_action(Found found) {
    switch (found) {
        case Found::unread:
            return Action::read;
        case Found::good:
            return Action::take;
        case Found::broken:
            return Action::move_aside;
        case Found::missing:
        case Found::unreadable:
            break;
    }
    return Action::defaults;
}

}  // namespace

Decision decide(const AtPath& at, const std::optional<InForce>& in_force,
                const std::optional<Pending>& pending, const tessel_platform::Clock& clock) {
    if (!in_force) return {.action = first_action(at.found), .pending = std::nullopt};
    if (answers_at_once(at, in_force)) return {Action::answer, std::nullopt};
    Now now(clock);
    const bool retry_due = in_force->read_failed && now.is_due(in_force->since);
    // The path holds the version in force: any absence or other version seen meanwhile has
    // passed, and is forgotten, so that the next one waits its own settle time.
    if (at.stamp == in_force->stamp && !retry_due) return {Action::answer, std::nullopt};

    const bool held = pending && pending->stamp == at.stamp;
    const bool settled = held && now.is_due(pending->since);
    switch (at.found) {
        case Found::unread:
            // A held version is read again only when it changes or has settled.
            if (held && !settled) return {Action::answer, pending};
            return {Action::read, pending};
        case Found::good:
            return {Action::take, std::nullopt};
        case Found::missing:
        case Found::unreadable:
        case Found::broken:
            break;
    }
    // The defaults are in force already for this version, whose read had failed.
    if (at.stamp == in_force->stamp)
        return {at.found == Found::broken ? Action::move_aside : Action::try_later, std::nullopt};
    if (!settled) return {Action::hold, held ? pending : Pending{at.stamp, now()}};
    return {at.found == Found::broken ? Action::move_aside : Action::defaults, std::nullopt};
}

}  // namespace tessel_lib::config
