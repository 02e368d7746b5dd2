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

// An upset's latency has recovered once its 1 s means stay within this share of the
// mean before the upset for kRecoveryHold seconds; it is watched for kRecoveryWatch.
constexpr double kRecoveryShare = 0.10;
constexpr double kLatencyBefore = 30.0;
constexpr size_t kRecoveryHold = 120;
constexpr size_t kRecoveryWatch = 600;

constexpr size_t kFirstMinute = 60;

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
        ++s.underruns;
    }
    if (call.primedBefore && double(call.advance) > mostConsumed(call.frames, call.hostRate)) {
        ++skips_;
        ++s.skips;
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

double Metrics::Second::latencyMean() const
{
    return playingCalls ? latencySum / double(playingCalls) : NAN;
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
        if (seconds_[i].underruns || seconds_[i].skips)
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

Stretch Metrics::stretch(size_t from, size_t to) const
{
    Stretch out;
    uint64_t playingCalls = 0;
    double latencySum = 0.0;
    for (size_t i = from; i < std::min(to, seconds_.size()); ++i) {
        out.underruns += seconds_[i].underruns;
        out.skips += seconds_[i].skips;
        playingCalls += seconds_[i].playingCalls;
        latencySum += seconds_[i].latencySum;
    }
    out.latencyMean = playingCalls ? latencySum / double(playingCalls) : NAN;
    return out;
}

UpsetReport Metrics::upsetReport(const std::vector<Upset>& upsets) const
{
    UpsetReport out;
    out.count = upsets.size();
    for (size_t u = 0; u < upsets.size(); ++u) {
        const auto start = size_t(upsets[u].start);
        const auto end = size_t(std::ceil(upsets[u].end));
        const size_t next = u + 1 < upsets.size() ? size_t(upsets[u + 1].start) : seconds_.size();
        const Stretch from = stretch(start, next);
        out.mostUnderruns = std::max(out.mostUnderruns, from.underruns);
        out.mostUnderrunsAfter = std::max(out.mostUnderrunsAfter, stretch(end, next).underruns);
        out.skips += from.skips;

        const double before = stretch(start - std::min(start, size_t(kLatencyBefore)), start).latencyMean;
        const size_t watchEnd = std::min({end + kRecoveryWatch, next, seconds_.size()});
        std::optional<size_t> recovered;
        size_t heldSince = end;
        for (size_t i = end; i < watchEnd && !recovered; ++i) {
            const double latency = seconds_[i].latencyMean();
            if (std::isnan(latency) || std::abs(latency - before) > kRecoveryShare * before)
                heldSince = i + 1;
            else if (i + 1 - heldSince >= kRecoveryHold || i + 1 == watchEnd)
                recovered = heldSince;
        }
        out.slowestRecovery = recovered && !std::isnan(out.slowestRecovery)
            ? std::max(out.slowestRecovery, double(*recovered - end))
            : NAN;
    }
    return out;
}

Summary Metrics::summarize(const std::vector<Upset>& upsets) const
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
    out.firstMinute = stretch(0, kFirstMinute);
    out.rest = stretch(kFirstMinute, seconds_.size());
    out.minuteLatencyLow = INFINITY;
    out.minuteLatencyHigh = -INFINITY;
    for (size_t m = kFirstMinute; m + kFirstMinute <= seconds_.size(); m += kFirstMinute) {
        const double mean = stretch(m, m + kFirstMinute).latencyMean;
        out.minuteLatencyLow = std::min(out.minuteLatencyLow, mean);
        out.minuteLatencyHigh = std::max(out.minuteLatencyHigh, mean);
    }
    if (out.minuteLatencyLow > out.minuteLatencyHigh)
        out.minuteLatencyLow = out.minuteLatencyHigh = NAN;
    out.upsets = upsetReport(upsets);
    return out;
}

}  // namespace DISTRHO::drift
