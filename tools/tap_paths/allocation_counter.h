// Heap allocations made by the calling thread, counted by a replaced global operator new. Linking
// this library replaces the allocator of the whole executable.
#pragma once

#include <cstdint>

namespace tessel_tools {

std::uint64_t thread_allocations();

}  // namespace tessel_tools
