#include "impulse_finder.h"

#include <cmath>

namespace lz3check {

namespace {

// The writer's impulses are 0.9 high and a second apart; the reader's interpolation
// spreads one over a few samples at most.
constexpr double kLoud = 0.2;
constexpr double kQuiet = 0.05;
constexpr double kQuietSeconds = 0.1;

} // namespace

ImpulseFinder::ImpulseFinder(double rate) : quietNeeded(uint64_t(rate * kQuietSeconds)) {}

bool ImpulseFinder::add(float x)
{
    const double level = std::fabs(x);
    if (level < kQuiet)
    {
        ++quiet;
        return false;
    }
    const bool found = level >= kLoud && quiet >= quietNeeded;
    quiet = 0;
    return found;
}

} // namespace lz3check
