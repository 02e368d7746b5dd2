// Finds the impulses of a latency measurement (sine_writer --impulses) in the output:
// a loud sample after a stretch of quiet.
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
