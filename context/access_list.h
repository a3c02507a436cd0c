// Which of the desktop shell's own operations ("<group>:<operation>", such as "event:listen")
// the pages of which windows may call. The program's own commands are not subject to it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel_context {

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // window labels it applies to
    bool local_pages_only = true;          // the program's own pages, never a remote address
    std::vector<std::string> permissions;  // "<group>:default" sets and single "allow" grants
};

class AccessList {
  public:
    explicit AccessList(std::vector<Capability> capabilities);

    const std::vector<Capability>& capabilities() const { return capabilities_; }
    // The granted operations, resolved ("<group>:<operation>").
    const std::set<std::string, std::less<>>& granted() const { return granted_; }
    // Granted to the window `label` when its page is one of the program's own.
    bool allows(std::string_view label, std::string_view operation, bool own_page = true) const;

  private:
    struct Resolved {
        std::set<std::string, std::less<>> windows;
        std::set<std::string, std::less<>> operations;
    };
    std::vector<Capability> capabilities_;
    std::vector<Resolved> resolved_;
    std::set<std::string, std::less<>> granted_;  // union over the capabilities
};

// The shell's operations by group, as its "default" sets resolve them (nine core groups).
const std::vector<std::pair<std::string, std::vector<std::string>>>& core_default_sets();

// The program's access list: one capability for "main" and "cheat".
AccessList app_access_list();

}  // namespace tessel_context
