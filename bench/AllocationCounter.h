#pragma once

#include <cstddef>

// Counts the calling thread's allocations (at malloc, calloc and realloc), so a benchmark can
// report allocations per iteration.
std::size_t AllocationCount();
