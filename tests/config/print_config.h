// Lets test failures show a Config as its compact text.
#pragma once

#include <ostream>

#include "config/config.h"

namespace tessel_lib::config {

inline void PrintTo(const Config& settings, std::ostream* os) {
    *os << config_to_json(settings);
    if (settings.curApp) *os << " curApp=" << settings.curApp->dump();
}

}  // namespace tessel_lib::config
