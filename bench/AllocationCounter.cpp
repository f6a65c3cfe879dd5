#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Every allocation goes through malloc, calloc or realloc (operator new included): counted there,
// per thread, so that a figure says what the measured thread allocated and not what a server's or
// a library's thread did meanwhile.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {
thread_local std::size_t Allocations = 0;
}

std::size_t AllocationCount() {
    return Allocations;
}

extern "C" void* malloc(std::size_t size) {
    ++Allocations;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    ++Allocations;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) {
    ++Allocations;
    return __libc_realloc(pointer, size);
}
