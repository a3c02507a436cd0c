/*
 * Counts heap allocations per thread by routing the global new operators through one helper. It
 * raises a thread-local counter and takes memory from malloc or aligned_alloc, both of which the
 * delete operators can give back with free. The total is never reset, so a caller measures by
 * subtracting two readings taken on the same thread.
 */
#include "tap_paths/allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free themselves; GCC cannot see that once it inlines
// them into the library's own new and delete expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local std::uint64_t t_allocations = 0;

// Plain new passes align 0, which selects malloc. The count rises first, so a failed request
// counts too.
void* counted(std::size_t size, std::size_t align) {
    ++t_allocations;
    // malloc(0) may return null, which would be taken for a failure below.
    if (size == 0) size = 1;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128.
    void* p = align <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(align, (size + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

namespace tessel_tools {
std::uint64_t thread_allocations() {
    return t_allocations;
}
}  // namespace tessel_tools

void* operator new(std::size_t size) {
    return counted(size, 0);
}
void* operator new[](std::size_t size) {
    return counted(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return counted(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return counted(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
