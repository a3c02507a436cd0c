// The standard streams of a program that was started with some of them closed.
#pragma once

#include "platform/result.h"

namespace tessel_platform {

// Opens /dev/null on each of standard input, output and error that is closed. Called first
// thing in main, before anything else opens a file: the first file opened would otherwise take
// the lowest free descriptor, and what the program prints (the settings window's address with
// its token, a guide's reports) would be written into it.
Result<void> open_closed_standard_streams();

}  // namespace tessel_platform
