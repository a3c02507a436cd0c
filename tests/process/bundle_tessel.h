// tessel where Keyloft.app holds it, as a person starts it: the permission guide finds its way
// back to the bundle from there.
#pragma once

#include <string>

namespace tessel_test {

inline const std::string kBundleTessel = std::string(TESSEL_BUNDLE) + "/Contents/MacOS/tessel";

}  // namespace tessel_test
