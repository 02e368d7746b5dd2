#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// The simulated clocks. Time is in seconds of the reference clock, which is the host's:
// the host's rate is exact and the device's carries the offset.
namespace DISTRHO::drift {

// Deterministic pseudo-random numbers (SplitMix64): a seed gives the same run anywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    uint32_t below(uint32_t n) { return uint32_t(unit() * n); }

private:
    uint64_t state_;
};

// Derives an independent seed for one part of one case.
inline uint64_t mixSeed(uint64_t seed, uint64_t part)
{
    return Rng(seed * 0x100000001b3ull + part).next();
}

// The device's sample clock: frame n (counted from the stream's start) is captured at
// start + n / rate, with rate = 44100 x (1 + offset) frames per reference second.
struct DeviceClock {
    double rate;
    double start = 0.0;

    double timeOfFrame(uint64_t frame) const { return start + double(frame) / rate; }
};

// A stretch of reference time during which the host renders faster than real time
// (an offline bounce), `speed` host blocks per block period.
struct Bounce {
    double start = 0.0;
    double seconds = 0.0;
    double speed = 1.0;
};

// The host's block clock: block k is due one block period after block k - 1 (a
// `bounce` speed's share of it while a bounce lasts) and is called up to `jitter`
// later, never before the call before it.
// A stretch during which the whole machine stood still (seconds, start and end).
struct MachineStall {
    double start;
    double end;
};

class HostClock {
public:
    HostClock(double rate, uint32_t frames, double jitter, Bounce bounce, uint64_t seed,
              std::vector<MachineStall> stalls = {})
        : period_(frames / rate), jitter_(jitter), bounce_(bounce), rng_(seed), stalls_(std::move(stalls))
    {
    }

    double nextCall() const { return next_; }

    // A call that falls into a machine stall comes when it ends; a host that is then
    // more than kRestartLate behind starts its schedule afresh, else it catches up.
    void advance()
    {
        const bool bouncing = due_ >= bounce_.start && due_ < bounce_.start + bounce_.seconds;
        due_ += bouncing ? period_ / bounce_.speed : period_;
        next_ = std::max(next_, due_ + rng_.uniform(0.0, bouncing ? 0.0 : jitter_));
        while (stall_ < stalls_.size() && stalls_[stall_].end <= next_)
            ++stall_;
        if (stall_ < stalls_.size() && stalls_[stall_].start <= next_) {
            next_ = stalls_[stall_].end;
            if (next_ - due_ > kRestartLate)
                due_ = next_;
        }
    }

private:
    static constexpr double kRestartLate = 0.1;  // as lz3-check's audio thread

    double period_;
    double jitter_;
    Bounce bounce_;
    Rng rng_;
    std::vector<MachineStall> stalls_;
    size_t stall_ = 0;
    double due_ = 0.0;
    double next_ = 0.0;
};

}  // namespace DISTRHO::drift
