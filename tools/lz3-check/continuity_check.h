// Finds jumps in a steady tone that the tone's own recent course does not predict:
// lost, repeated or reordered audio, and clicks.
#pragma once

#include <cstddef>
#include <vector>

namespace lz3check {

class ContinuityCheck
{
public:
    ContinuityCheck();

    // After silence the tone's course is learnt afresh.
    void restart();

    // Takes the next sample; true when it breaks the course of the samples before it.
    // One break is reported once, however many of the next samples it disturbs.
    bool add(double x);

private:
    double at(size_t back) const;
    void chooseLag();

    std::vector<double> history;  // a ring of the most recent samples
    size_t count = 0;             // samples since the last restart
    size_t lag = 0;               // 0 while learning
    // Smoothed (x[n] + x[n-2k]) x[n-k] and x[n-k]^2, for k = 1 while learning, then
    // for k = lag: their ratio is the tone's coefficient 2 cos(k w).
    double cross = 0.0, power = 0.0;
    double error = 0.0;           // smoothed squared error of the prediction
    size_t errorCount = 0;
    size_t quiet = 0;             // samples left in which a break is not reported again
};

} // namespace lz3check
