/*
 * Answers accessibility queries from state set beforehand, all of it under one mutex. Trust and
 * focused-role checks go straight to that state. Attribute reads go through answer(), which counts
 * the message, spends the process's delay on the clock and hands back its tree, from which
 * attribute_of() picks the value. A process can be reached only after set_tree(), though its delay
 * may be set earlier.
 */
#include "platform/sim/sim_accessibility.h"

namespace tessel_platform::sim {

SimAccessibility::SimAccessibility(std::function<std::string()> front, Clock* clock)
    : front_(std::move(front)), clock_(clock) {}

// Denials are used up first, without asking the trust source: after deny_trust_checks(2) two calls
// answer false and the third asks the source or, without one, gives trusted_. The source runs
// under the lock, so it must not call back into this object.
bool SimAccessibility::is_process_trusted() {
    std::lock_guard lock(mutex_);
    ++trust_checks_;
    if (denials_ > 0) {
        --denials_;
        return false;
    }
    return trust_source_ ? trust_source_() : trusted_;
}

void SimAccessibility::follow_trust(std::function<bool()> source) {
    std::lock_guard lock(mutex_);
    trust_source_ = std::move(source);
}

Result<std::string> SimAccessibility::focused_element_role(Duration) {
    // Called before the lock is taken, so front_ may use this object without a deadlock.
    std::string front = front_ ? front_() : std::string();
    std::lock_guard lock(mutex_);
    ++role_queries_;
    // An entry set back to false counts as responsive. The failure comes at once: the time-out
    // argument is ignored and no clock time passes.
    if (auto it = unresponsive_.find(front); it != unresponsive_.end() && it->second) {
        return error("kAXErrorCannotComplete");
    }
    auto it = roles_.find(front);
    if (it == roles_.end() || !it->second) return error("kAXErrorNoValue");
    return *it->second;
}

void SimAccessibility::set_trusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
    trust_source_ = nullptr;
}

void SimAccessibility::deny_trust_checks(int count) {
    std::lock_guard lock(mutex_);
    denials_ = count;
}

std::size_t SimAccessibility::trust_checks() const {
    std::lock_guard lock(mutex_);
    return trust_checks_;
}

void SimAccessibility::set_focused_role(const std::string& bundle_id,
                                        std::optional<std::string> role) {
    std::lock_guard lock(mutex_);
    roles_[bundle_id] = std::move(role);
}

void SimAccessibility::set_unresponsive(const std::string& bundle_id, bool unresponsive) {
    std::lock_guard lock(mutex_);
    unresponsive_[bundle_id] = unresponsive;
}

std::size_t SimAccessibility::role_queries() const {
    std::lock_guard lock(mutex_);
    return role_queries_;
}

// Sends no message: messages_ stays as it is and no delay is spent.
std::optional<AxElement> SimAccessibility::create_application_element(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end() || !it->second.tree) return std::nullopt;
    return AxElement{pid, 0};
}

void SimAccessibility::set_messaging_timeout(AxElement element, Duration timeout) {
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(element.pid); it != processes_.end())
        it->second.timeout = timeout;
}

Result<std::shared_ptr<const AxTree>> SimAccessibility::answer(AxElement element) {
    std::shared_ptr<const AxTree> tree;
    std::optional<Duration> delay;
    Duration timeout{};
    {
        std::lock_guard lock(mutex_);
        ++messages_;
        auto it = processes_.find(element.pid);
        if (it == processes_.end() || !it->second.tree) return error("kAXErrorInvalidUIElement");
        // Sharing ownership keeps this tree alive if set_tree() replaces it during the wait; the
        // caller then still reads the old one.
        tree = it->second.tree;
        delay = it->second.own_delay ? it->second.delay : message_cost_;
        timeout = it->second.timeout;
    }
    // The tree is shared and never changed, so the wait and the read need no lock.
    if (!delay || *delay > timeout) {
        // With the default time-out of 6 s, a delay of 7 s sleeps 6 s and fails, while one of
        // exactly 6 s sleeps 6 s and is answered.
        if (clock_) clock_->sleep_for(timeout);
        return error("kAXErrorCannotComplete");
    }
    if (clock_ && *delay > Duration::zero()) clock_->sleep_for(*delay);
    // attribute_of() and copy_attributes() index the nodes without a check of their own and rely
    // on this one.
    if (element.node >= tree->nodes.size()) return error("kAXErrorInvalidUIElement");
    return tree;
}

namespace {

Result<AxValue> attribute_of(const AxTree& tree, AxElement element, std::string_view attribute) {
    const AxNode& node = tree.nodes[element.node];
    if (attribute == "AXChildren") {
        std::vector<AxElement> children;
        children.reserve(node.children.size());
        for (std::uint32_t child : node.children)
            children.push_back({element.pid, child});
        return AxValue(std::move(children));
    }
    auto it = node.attributes.find(attribute);
    if (it == node.attributes.end()) return error("kAXErrorNoValue");
    AxValue value = it->second;
    // An element inside the tree gets the pid of the process asked, on the copy, since the tree
    // itself is const.
    if (auto* inner = std::get_if<AxElement>(&value)) inner->pid = element.pid;
    return value;
}

}  // namespace

Result<AxValue> SimAccessibility::copy_attribute(AxElement element, std::string_view attribute) {
    auto tree = answer(element);
    if (!tree) return error(tree.error());
    return attribute_of(**tree, element, attribute);
}

Result<std::vector<Result<AxValue>>> SimAccessibility::copy_attributes(
    AxElement element, std::span<const std::string_view> attributes) {
    auto tree = answer(element);
    if (!tree) return error(tree.error());
    // Comes after answer(), so a refused read is counted and waited for like an answered one.
    if ((*tree)->nodes[element.node].single_reads) return error("kAXErrorNotImplemented");
    // One message covers all the attributes. A missing one is an error in its own slot, so the
    // results match the request in order and number.
    std::vector<Result<AxValue>> values;
    values.reserve(attributes.size());
    for (std::string_view attribute : attributes)
        values.push_back(attribute_of(**tree, element, attribute));
    return values;
}

void SimAccessibility::set_tree(std::int32_t pid, std::optional<AxTree> tree) {
    std::lock_guard lock(mutex_);
    processes_[pid].tree = tree ? std::make_shared<const AxTree>(std::move(*tree)) : nullptr;
}

void SimAccessibility::set_answer_delay(std::int32_t pid, std::optional<Duration> delay) {
    std::lock_guard lock(mutex_);
    auto& process = processes_[pid];
    process.delay = delay;
    // Tells a delay of none, which means never answered, from one that was not set, which falls
    // back to message_cost_.
    process.own_delay = true;
}

void SimAccessibility::set_message_cost(std::optional<Duration> cost) {
    std::lock_guard lock(mutex_);
    message_cost_ = cost;
}

std::size_t SimAccessibility::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace tessel_platform::sim
