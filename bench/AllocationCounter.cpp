/*
 * Replaces the program's malloc family with wrappers that add one to a process-wide and a
 * per-thread counter, then hand the request to glibc. Neither counter ever goes down, so the cost
 * of a stretch of code is the difference between two readings. A request counts even if glibc then
 * fails it.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// glibc's own allocator under its internal names: the replacements below count and pass on.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<std::size_t> Allocations{0};
// Plain data in the program's own static TLS: reading it never allocates.
thread_local std::size_t ThreadAllocations = 0;

inline void Count() {
    // Relaxed order is enough: the total must lose no increment, but no other data is published
    // through it.
    Allocations.fetch_add(1, std::memory_order_relaxed);
    ++ThreadAllocations;
}
} // namespace

std::size_t AllocationCount() {
    return Allocations.load(std::memory_order_relaxed);
}

std::size_t ThreadAllocationCount() {
    return ThreadAllocations;
}

extern "C" {

void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}

// Counts one per call, even when the block is resized in place.
void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    // Zero fails the first test; 24 fails the second, as 24 & 23 is 16. Rejected calls are not
    // counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc(std::size_t size) {
    Count();
    return __libc_memalign(4096, size);
}

void* pvalloc(std::size_t size) {
    Count();
    // Rounds up to whole 4096-byte pages: 5000 becomes 8192, while 4096 stays.
    return __libc_memalign(4096, (size + 4095) & ~std::size_t(4095));
}

} // extern "C"
