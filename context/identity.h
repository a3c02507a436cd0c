// Who the program is: product name, bundle identifier and the package identity record.
#pragma once

#include <string>
#include <vector>

namespace tessel_context {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string pre_release;  // empty: none
    std::string build;        // empty: none
    std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

struct AppIdentity {
    std::string name;
    SemanticVersion version;
    std::vector<std::string> authors;
    std::string description;
    std::string short_name;
    bool operator==(const AppIdentity&) const = default;
};

// Identity settings of the configuration proper.
struct IdentitySettings {
    std::string product_name;
    std::string identifier;  // bundle identifier; also names the settings and cache folders
    bool operator==(const IdentitySettings&) const = default;
};

inline constexpr const char* kIdentifier = "com.brindle.tessel";
inline constexpr const char* kProductName = "Keyloft";

AppIdentity app_identity();
IdentitySettings identity_settings();

}  // namespace tessel_context
