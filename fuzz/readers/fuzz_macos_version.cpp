// Any answer of `sw_vers -productVersion`: never a crash, and a major version it reads is
// read the same from its own decimal form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/macos_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint32_t major = tessel_lib::parse_macos_major(input);
    if (major != 0 && tessel_lib::parse_macos_major(std::to_string(major) + ".1\n") != major)
        std::abort();
    return 0;
}
