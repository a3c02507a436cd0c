// Accessibility on the simulated machine: whether the program is trusted, what the focused
// element of each application is (a text field, a list, nothing, or an application that does
// not answer in time), and each process's menu bar, which may answer slowly or never.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/sim/sim_ax_tree.h"

namespace tessel_platform::sim {

class SimAccessibility final : public Accessibility {
  public:
    // `front` names the front application's bundle identifier (the workspace knows it).
    // `clock` (optional) is where slow applications spend their time.
    explicit SimAccessibility(std::function<std::string()> front, Clock* clock = nullptr);

    bool is_process_trusted() override;
    Result<std::string> focused_element_role(Duration messaging_timeout) override;

    // Also stops following a trust source.
    void set_trusted(bool trusted);
    // From now on the trust is whatever `source` answers at each check (a machine folder).
    void follow_trust(std::function<bool()> source);
    // The next `count` trust checks answer no, then the trust set with set_trusted applies.
    void deny_trust_checks(int count);
    std::size_t trust_checks() const;

    // The role of the focused element while `bundle_id` is in front; none: nothing focused.
    void set_focused_role(const std::string& bundle_id, std::optional<std::string> role);
    // The application does not answer within any messaging time-out.
    void set_unresponsive(const std::string& bundle_id, bool unresponsive);
    std::size_t role_queries() const;

    std::optional<AxElement> create_application_element(std::int32_t pid) override;
    void set_messaging_timeout(AxElement element, Duration timeout) override;
    Result<AxValue> copy_attribute(AxElement element, std::string_view attribute) override;
    // Refused by the elements whose node says single_reads.
    Result<std::vector<Result<AxValue>>> copy_attributes(
        AxElement element, std::span<const std::string_view> attributes) override;

    // The user-interface tree of process `pid` (none: the process cannot be reached).
    void set_tree(std::int32_t pid, std::optional<AxTree> tree);
    // Every message to `pid` takes `delay` before it is answered; none: it is never answered.
    // Overrides the machine's message cost for that process.
    void set_answer_delay(std::int32_t pid, std::optional<Duration> delay);
    // What each message costs on this machine, for the processes without an answer delay of
    // their own; none: they never answer. Zero at first.
    void set_message_cost(std::optional<Duration> cost);
    // Messages sent to other applications so far (single and multiple attribute reads alike,
    // answered or not).
    std::size_t messages() const;

  private:
    struct Process {
        std::shared_ptr<const AxTree> tree;
        bool own_delay = false;  // else the machine's message cost
        std::optional<Duration> delay;
        Duration timeout = std::chrono::seconds(6);  // the system's default
    };

    // One message to the element's application: counted, waited for as long as the
    // application takes (or until the messaging time-out), then answered from its tree.
    Result<std::shared_ptr<const AxTree>> answer(AxElement element);

    std::function<std::string()> front_;
    Clock* clock_;
    mutable std::mutex mutex_;
    bool trusted_ = true;
    std::function<bool()> trust_source_;
    int denials_ = 0;
    std::size_t trust_checks_ = 0;
    std::map<std::string, std::optional<std::string>> roles_;
    std::map<std::string, bool> unresponsive_;
    std::size_t role_queries_ = 0;
    std::map<std::int32_t, Process> processes_;
    std::optional<Duration> message_cost_ = Duration::zero();
    std::size_t messages_ = 0;
};

}  // namespace tessel_platform::sim
