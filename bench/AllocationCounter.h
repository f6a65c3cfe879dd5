#pragma once

#include <cstddef>

// Counts every operator new in the process, so a benchmark can report allocations per iteration.
std::size_t AllocationCount();
