/*
 * Copies HOME into an owned string, which later environment changes leave untouched.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace tessel_platform {

Environment Environment::from_process() {
    Environment env;
    // The null test must come before the dereference.
    if (const char* home = std::getenv("HOME"); home && *home) env.home = home;
    return env;
}

}  // namespace tessel_platform
