// Finds the impulses of a latency measurement (a test source's --impulses) in the
// output: a loud sample after a tenth of a second without one.
#pragma once

#include <cstdint>

namespace lz3check {

class ImpulseFinder
{
public:
    explicit ImpulseFinder(double rate);

    // True for the first loud sample of an impulse.
    bool add(float x);

private:
    uint64_t quietNeeded;
    uint64_t quiet = 0;
};

} // namespace lz3check
