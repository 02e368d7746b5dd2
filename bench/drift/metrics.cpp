#include "metrics.h"

#include <algorithm>
#include <cmath>

#include "ring.h"

namespace DISTRHO::drift {

namespace {

// The trim has settled once its mean over each second stays within the range those
// means span over the second half of the run, widened by kSettleTolerance; the settle
// time is the start of the first second from which that holds to the end. The range,
// not a fixed band, because the trim keeps a slow wobble where the delivery and the host
// blocks beat against each other. A run whose second half still has underruns or skips
// never settles: each of them starts the loop over.
constexpr double kSettleTolerance = 20e-6;

// The furthest a call moves readIndex by reading: every output frame advances at most
// step = ratio x (1 + kTrimLimit), plus the phase carried in. Anything beyond is a skip.
double mostConsumed(uint32_t frames, double hostRate)
{
    return double(frames) * (double(kDeviceRate) / hostRate) * (1.0 + kTrimLimit) + 2.0;
}

}  // namespace

void Metrics::record(const CallRecord& call)
{
    if (!playing_ && !call.primedAfter)
        return;
    playing_ = true;

    const size_t index = size_t(call.time);
    if (seconds_.size() <= index)
        seconds_.resize(index + 1);
    Second& s = seconds_[index];

    // Within a generation the reader falls out of the playing state only by running
    // short; a call that moved readIndex played, even if it started unprimed.
    if (!call.primedAfter && (call.primedBefore || call.advance != 0)) {
        ++underruns_;
        ++s.upsets;
    }
    if (double(call.advance) > mostConsumed(call.frames, call.hostRate)) {
        ++skips_;
        ++s.upsets;
    }
    silenceSeconds_ += call.silentFrames / call.hostRate;

    const int64_t fillError = int64_t(call.fill) - int64_t(call.target);
    ++s.calls;
    s.trimSum += call.trim;
    s.targetSum += call.target;
    s.fillErrorSum += double(fillError);
    s.fillErrorMin = std::min(s.fillErrorMin, fillError);
    s.fillErrorMax = std::max(s.fillErrorMax, fillError);
    if (!std::isnan(call.latency)) {
        ++s.playingCalls;
        s.latencySum += call.latency;
    }
}

double Metrics::finalTrim() const
{
    const size_t tail = std::clamp<size_t>(seconds_.size() / 10, 1, 60);
    double sum = 0.0;
    uint64_t calls = 0;
    for (size_t i = seconds_.size() - std::min(tail, seconds_.size()); i < seconds_.size(); ++i) {
        sum += seconds_[i].trimSum;
        calls += seconds_[i].calls;
    }
    return calls ? sum / double(calls) : NAN;
}

std::optional<size_t> Metrics::settledFrom() const
{
    double low = INFINITY, high = -INFINITY;
    for (size_t i = seconds_.size() / 2; i < seconds_.size(); ++i) {
        if (seconds_[i].upsets)
            return std::nullopt;
        if (seconds_[i].calls) {
            low = std::min(low, seconds_[i].trimMean());
            high = std::max(high, seconds_[i].trimMean());
        }
    }

    size_t settled = 0;
    for (size_t i = 0; i < seconds_.size(); ++i) {
        const Second& s = seconds_[i];
        if (!s.calls || s.trimMean() < low - kSettleTolerance || s.trimMean() > high + kSettleTolerance)
            settled = i + 1;
    }
    return settled;
}

Summary Metrics::summarize() const
{
    Summary out{};
    out.underruns = underruns_;
    out.skips = skips_;
    out.silenceSeconds = silenceSeconds_;
    out.finalTrim = finalTrim();

    const std::optional<size_t> settled = settledFrom();
    out.settleSeconds = settled ? double(*settled) : NAN;
    const size_t from = settled.value_or(seconds_.size() / 2);

    uint64_t calls = 0, playingCalls = 0;
    double targetSum = 0.0, fillErrorSum = 0.0, latencySum = 0.0;
    double trimLow = INFINITY, trimHigh = -INFINITY;
    int64_t fillErrorMin = INT64_MAX, fillErrorMax = INT64_MIN;
    for (size_t i = from; i < seconds_.size(); ++i) {
        const Second& s = seconds_[i];
        if (!s.calls)
            continue;
        trimLow = std::min(trimLow, s.trimMean());
        trimHigh = std::max(trimHigh, s.trimMean());
        calls += s.calls;
        targetSum += s.targetSum;
        fillErrorSum += s.fillErrorSum;
        fillErrorMin = std::min(fillErrorMin, s.fillErrorMin);
        fillErrorMax = std::max(fillErrorMax, s.fillErrorMax);
        playingCalls += s.playingCalls;
        latencySum += s.latencySum;
    }
    out.targetMean = calls ? targetSum / double(calls) : NAN;
    out.fillErrorMean = calls ? fillErrorSum / double(calls) : NAN;
    out.fillErrorMin = calls ? double(fillErrorMin) : NAN;
    out.fillErrorMax = calls ? double(fillErrorMax) : NAN;
    out.trimLow = calls ? trimLow : NAN;
    out.trimHigh = calls ? trimHigh : NAN;
    out.latencyMean = playingCalls ? latencySum / double(playingCalls) : NAN;
    return out;
}

}  // namespace DISTRHO::drift
