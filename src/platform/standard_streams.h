// The standard streams of a program that was started with some of them closed.
#pragma once

#include "platform/result.h"

namespace tessel_platform {

// Opens /dev/null on each of standard input, output and error that is closed. Called first
// thing in main, before anything else opens a file: the first file opened would otherwise take
// the lowest free descriptor, and what the program prints (the settings window's address with
// its token, a guide's reports) would be written into it. When one cannot be opened, the
// program should end: the error has then been written where a person may still see it, on
// standard error or, when that is the stream left closed, on standard output. `null_device`
// is another file only for a test to name one that cannot be opened.
Result<void> open_closed_standard_streams(const char* null_device = "/dev/null");

}  // namespace tessel_platform
