// The connected keyboards as the engine and the shell use them (the `list_keyboards` command,
// the main poll loop's keyboard check). The query itself lives with the system queries.
#pragma once

#include "system/keyboards_query.h"

namespace tessel_lib::engine {

using system::Keyboard;
using system::keyboards_value;
using system::list_keyboards;
using system::write_keyboard;
using system::write_keyboards;

}  // namespace tessel_lib::engine
