// The latency by impulse: each impulse heard in the output matched with the last one
// the source sent before it, by the monotonic clock that both sides read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lz3check {

struct Impulse
{
    double at;               // s from the start of the run
    int64_t clock;           // ns of the monotonic clock when the sample left the plug-in
    double latencyMs = -1.0; // since the source sent it; negative: no impulse sent before
};

// Reads a source's impulse log, one line per impulse sent:
//   impulse FRAME MONOTONIC_NS MONOTONIC_RAW_NS
// and keeps the field that holds monotonicNanos' clock, in the order written. False,
// with a message, when the file cannot be read or holds another kind of line.
bool readImpulseLog(const std::string& path, std::vector<int64_t>& sent, std::string& error);

// Gives each impulse heard its latency: from the last one sent at or before its clock.
// `sent` is in the order written, so it rises.
void matchImpulses(const std::vector<int64_t>& sent, std::vector<Impulse>& heard);

// "12 impulses, mean 31.2 ms, min 30.1 ms, max 33.0 ms" over the matched ones; empty
// when none was matched.
std::string latencySummary(const std::vector<Impulse>& heard);

} // namespace lz3check
