#include "ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample_loop.h"

namespace DISTRHO {

namespace {

// The reader is the counters' only writer, so a relaxed load and store is an increment.
void count(std::atomic<uint32_t>& counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The output frames from `from` on, which the block does not play.
void silence(float* left, float* right, uint32_t from, uint32_t frames)
{
    std::fill(left + from, left + frames, 0.0f);
    std::fill(right + from, right + frames, 0.0f);
}

}  // namespace

// The ring is a single-producer (device thread), single-consumer (host audio thread)
// queue. Each side loads its own index relaxed and the other's with acquire, and
// publishes its own with release after touching the slots. Fill = write - read modulo
// 2^32, always within [0, kRingFrames]; every slot is usable.

void onCaptureFrames(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount)
{
    auto& s = *static_cast<CaptureShared*>(device->pUserData);
    const uint32_t w = s.writeIndex.load(std::memory_order_relaxed);
    const uint32_t r = s.readIndex.load(std::memory_order_acquire);
    if (input == nullptr)
        return;

    const uint32_t n = std::min<uint32_t>(frameCount, kRingFrames - (w - r));
    // Frames that do not fit are lost; the count, published with writeIndex, tells the
    // reader that the audio after this point does not follow on.
    if (n < frameCount)
        s.writeLosses.store(s.writeLosses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // The slots are contiguous frames, so the period goes in as at most two copies,
    // split where the ring wraps.
    const float* in = static_cast<const float*>(input);
    const uint32_t first = w & kRingMask;
    const uint32_t beforeWrap = std::min(n, kRingFrames - first);
    std::memcpy(s.ring[first], in, beforeWrap * sizeof(s.ring[0]));
    std::memcpy(s.ring[0], in + beforeWrap * kDeviceChannels, (n - beforeWrap) * sizeof(s.ring[0]));
    s.writeIndex.store(w + n, std::memory_order_release);
}

namespace {

// The output frame at ring position r + phase: out = (b - a) x phase + a with the
// difference in single precision, product and sum in double, rounded once to single.
inline void interpolate(const CaptureShared& s, uint32_t r, double phase, float& left, float& right)
{
    const float* a = s.ring[r & kRingMask];
    const float* b = s.ring[(r + 1) & kRingMask];
    const float dl = b[0] - a[0];
    const float dr = b[1] - a[1];
    left = float(double(dl) * phase + double(a[0]));
    right = float(double(dr) * phase + double(a[1]));
}

}  // namespace

// Each output frame is interpolated at the cursor, which then moves on by step, its
// whole part into the index. The underrun check comes before the frame is written, so
// the cursor stays on the first frame that was not played.
uint32_t resampleAnyStep(const CaptureShared& s, uint32_t w, ReadCursor& cursor, double step, float* left,
                         float* right, uint32_t frames)
{
    uint32_t r = cursor.index;
    double phase = cursor.phase;
    uint32_t i = 0;
    for (; i < frames; ++i) {
        const double pos = phase + step;
        const uint32_t k = uint32_t(pos);
        if (w - r < std::max<uint32_t>(k, 2))
            break;
        interpolate(s, r, phase, left[i], right[i]);
        r += k;
        phase = pos - double(k);
    }
    cursor = {r, phase};
    return i;
}

// With phase in [0, 1) and step below 2, pos is below 3: its whole part is reached by
// taking 1 off at most twice, and each subtraction is exact, as is pos minus its
// truncation. So every output, index and phase is the same as above. The taken
// branches are predictable (the whole parts follow the ratio's pattern), which leaves
// one addition and one subtraction on the chain from one phase to the next, without a
// conversion; and the check needs two frames only, since no frame advances more.
uint32_t resampleShortStep(const CaptureShared& s, uint32_t w, ReadCursor& cursor, double step, float* left,
                           float* right, uint32_t frames)
{
    uint32_t r = cursor.index;
    double phase = cursor.phase;
    uint32_t i = 0;
    for (; i < frames && w - r >= 2; ++i) {
        interpolate(s, r, phase, left[i], right[i]);
        double pos = phase + step;
        if (pos >= 1.0) {
            pos -= 1.0;
            ++r;
            if (pos >= 1.0) {
                pos -= 1.0;
                ++r;
            }
        }
        phase = pos;
    }
    cursor = {r, phase};
    return i;
}

// Plays only while the generation is current; primes to the target fill, skips to the
// newest audio when far too much is buffered, and steers the reading speed so that
// the fill stays near the target. Any early return leaves silence.
void readResampled(CaptureShared& s, ReaderState& reader, float* const* outputs, uint32_t frames, double hostRate)
{
    float* const left = outputs[0];
    float* const right = outputs[1];
    const uint32_t serial = s.resetSerial.load(std::memory_order_acquire);
    uint32_t r = s.readIndex.load(std::memory_order_relaxed);
    const uint32_t w = s.writeIndex.load(std::memory_order_acquire);

    if (serial != reader.serial || s.streamSerial.load(std::memory_order_acquire) != serial) {
        if (serial != reader.serial)
            count(s.statRestarts);
        s.readIndex.store(w, std::memory_order_release);
        reader.serial = serial;
        reader.losses = s.writeLosses.load(std::memory_order_relaxed);
        reader.primed = false;
        reader.started = false;
        reader.trim = 0.0;
        reader.phase = 0.0;
        reader.dry = false;
        if (hostRate > 0.0 && std::isfinite(hostRate))
            followIdle(reader, double(frames) / hostRate);
        silence(left, right, 0, frames);
        return;
    }
    adoptStream(s, reader);

    const double ratio = double(kDeviceRate) / hostRate;
    // A block that needs more than the ring holds can never be served, and a rate
    // that is not positive (0, -0.0, negative, NaN) makes no sense: the block is
    // refused before the conversion, and the reader primes again from phase 0.
    const double needFrames = std::ceil(double(frames) * ratio);
    if (!(hostRate > 0.0) || !(needFrames <= double(kRingFrames))) {
        reader.primed = false;
        reader.phase = 0.0;
        silence(left, right, 0, frames);
        return;
    }
    const uint32_t need = uint32_t(needFrames);
    // The ring overflowed (the host stood still for longer than it holds): what is in
    // it ends where frames were lost. The reader drops it all and primes again on what
    // comes after, a break it counts as an underrun.
    const uint32_t losses = s.writeLosses.load(std::memory_order_relaxed);
    if (losses != reader.losses) {
        reader.losses = losses;
        r = w;
        s.readIndex.store(r, std::memory_order_release);
        if (reader.primed)
            count(s.statUnderruns);
        reader.primed = false;
        reader.phase = 0.0;
        reader.dry = false;
    }
    uint32_t fill = w - r;
    if (!reader.primed)
        followWaiting(reader, fill, double(frames) * ratio);
    const uint32_t target = readerTarget(reader, need);
    const double seconds = double(frames) / hostRate;
    followTime(reader, seconds, target);

    // A fast device's fill rests above the target (see readerTarget): the reader
    // primes, and lands after a jump, where the fill will rest, not below it. The first
    // priming of a stream keeps at most kStartExcessFrames of what came in beyond that
    // while it waited (up to a block): a block longer than the skip's margin would
    // otherwise start next to the skip limit.
    const uint32_t level = readerPrimeLevel(reader, need, target);
    const bool primes = !reader.primed && fill >= level;
    if (!reader.primed && !primes) {
        silence(left, right, 0, frames);
        return;
    }
    if (primes)
        reader.dry = false;
    bool restart = primes;
    if (fill > readerSkipLimit(reader, target)) {
        if (reader.primed)
            count(s.statSkips);
        r = w - level;
        fill = level;
        reader.phase = 0.0;
        restart = true;
    } else if (primes && !reader.started && fill > level + kStartExcessFrames) {
        r = w - (level + kStartExcessFrames);
        fill = level + kStartExcessFrames;
    }
    reader.started = true;
    reader.primed = true;

    const double err = std::clamp((double(fill) - double(target)) / double(target) * kTrimGain,
                                  -kTrimLimit, kTrimLimit);
    const double alpha = 1.0 - std::exp(-double(frames) / (hostRate * kTrimSeconds));
    reader.trim = alpha * (err - reader.trim) + reader.trim;
    followPlaying(reader, fill, restart, seconds);
    s.statTarget.store(target, std::memory_order_relaxed);
    s.statFill.store(fill, std::memory_order_relaxed);
    s.statTrim.store(reader.trim, std::memory_order_relaxed);

    const double step = (reader.trim + 1.0) * ratio;
    ReadCursor cursor{r, reader.phase};
    const uint32_t played = step < 2.0 ? resampleShortStep(s, w, cursor, step, left, right, frames)
                                       : resampleAnyStep(s, w, cursor, step, left, right, frames);
    silence(left, right, played, frames);
    reader.phase = cursor.phase;
    if (played < frames) {
        count(s.statUnderruns);
        reader.primed = false;
        reader.phase = 0.0;
        followUnderrun(reader, fill, double(frames - played) * step, double(frames) * step);
    }
    s.readIndex.store(cursor.index, std::memory_order_release);
}

}  // namespace DISTRHO
