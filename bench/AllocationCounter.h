#pragma once

#include <cstddef>

// Counts the heap allocations of the process at the malloc level (malloc, calloc, realloc,
// the aligned forms; operator new and Qt's own allocations all come through here), in total
// and on the calling thread. Linking AllocationCounter.cpp into a program replaces its malloc.
std::size_t AllocationCount();
std::size_t ThreadAllocationCount();
