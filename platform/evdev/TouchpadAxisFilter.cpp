#include "platform/evdev/TouchpadAxisFilter.h"

#include <algorithm>

namespace {

// A reading further than Width / OutlierMarginDivisor beyond the declared range is no position.
constexpr std::int64_t OutlierMarginDivisor = 4;

} // namespace

TTouchpadAxisFilter::TTouchpadAxisFilter(const TTouchpadAxisRange& range)
    : FPresent(range.Present), FMinimum(std::min(range.Minimum, range.Maximum)),
      FMaximum(std::max(range.Minimum, range.Maximum)) {
    const std::int64_t margin = (std::int64_t{FMaximum} - FMinimum) / OutlierMarginDivisor;
    FAcceptLow = FMinimum - margin;
    FAcceptHigh = FMaximum + margin;
}
