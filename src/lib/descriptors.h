// Descriptor hygiene for the whole program: no descriptor may outlive an exec into a child
// (a lock file kept alive by a tool would keep the lock; a listening socket would keep the
// port).
#pragma once

namespace tessel_lib {

// Marks every open descriptor above standard error close-on-exec; returns how many it had to
// change. For descriptors opened by code that cannot ask for it itself.
int mark_descriptors_close_on_exec();

}  // namespace tessel_lib
