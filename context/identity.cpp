/*
 * Holds the fixed product identity and formats its version as text.
 */
#include "context/identity.h"

#include <fmt/format.h>

namespace tessel_context {

std::string SemanticVersion::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    // Pre-release comes before build: 1.2.3 with "rc1" and "7" gives "1.2.3-rc1+7"; an empty part
    // leaves no separator.
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

AppIdentity app_identity() {
    return AppIdentity{
        kProductName, SemanticVersion{0, 9, 0, "", ""},
        {"brindle"},  "Keyloft：给电脑小白用的中文 Mac 改键软件",
        "tessel",
    };
}

IdentitySettings identity_settings() {
    return IdentitySettings{kProductName, kIdentifier};
}

}  // namespace tessel_context
