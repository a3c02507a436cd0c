// Preferences of other domains (the system's global domain, other applications), read the way
// Core Foundation reads them. Values are dynamic JSON values: numbers keep their kind (integer
// or floating point), booleans stay booleans, dictionaries are objects, arrays are arrays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel_platform {

// Which user and host a preference belongs to. The global domain is kAnyApplication.
inline constexpr const char* kAnyApplication = "kCFPreferencesAnyApplication";

enum class PrefUser { Current, Any };
enum class PrefHost { Any, Current };

class Preferences {
  public:
    virtual ~Preferences() = default;
    // The keys of one domain for that user and host, or none when the domain cannot be read.
    virtual std::optional<std::vector<std::string>> copy_key_list(const std::string& application,
                                                                  PrefUser user,
                                                                  PrefHost host) const = 0;
    // One value, or none when the key is not set.
    virtual std::optional<nlohmann::json> copy_value(const std::string& key,
                                                     const std::string& application, PrefUser user,
                                                     PrefHost host) const = 0;
};

}  // namespace tessel_platform
