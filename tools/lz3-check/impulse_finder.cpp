#include "impulse_finder.h"

#include <cmath>

namespace lz3check {

namespace {

// The source's impulses are 0.9 high and a second apart. The reader's interpolation
// spreads one over two samples, and a server's resampler over a few more with ringing
// before and after: only a loud sample counts, and the ringing never is one.
constexpr double kLoud = 0.2;
constexpr double kQuietSeconds = 0.1;

} // namespace

ImpulseFinder::ImpulseFinder(double rate) : quietNeeded(uint64_t(rate * kQuietSeconds)) {}

bool ImpulseFinder::add(float x)
{
    if (std::fabs(x) < kLoud)
    {
        ++quiet;
        return false;
    }
    const bool found = quiet >= quietNeeded;
    quiet = 0;
    return found;
}

} // namespace lz3check
