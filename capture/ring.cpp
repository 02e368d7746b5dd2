#include "ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DISTRHO {

namespace {

// The reader is the counters' only writer, so a relaxed load and store is an increment.
void count(std::atomic<uint32_t>& counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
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
    // The slots are contiguous frames, so the period goes in as at most two copies,
    // split where the ring wraps.
    const float* in = static_cast<const float*>(input);
    const uint32_t first = w & kRingMask;
    const uint32_t beforeWrap = std::min(n, kRingFrames - first);
    std::memcpy(s.ring[first], in, beforeWrap * sizeof(s.ring[0]));
    std::memcpy(s.ring[0], in + beforeWrap * kDeviceChannels, (n - beforeWrap) * sizeof(s.ring[0]));
    s.writeIndex.store(w + n, std::memory_order_release);
}

// The fill must cover the block's need plus the headroom even at the bottom of its
// swing, fillDip below its mean: capture arrives in packets and bursts, not evenly.
// The trim holds the mean fill below the target by target x offset / kTrimGain, a
// quarter of it for a device 1000 ppm slower than the host, so the target leaves room
// for that too. Capped at the ring's size, so any block the ring can hold is served.
uint32_t readerTarget(const CaptureShared& s, uint32_t need)
{
    const double lowest = double(need) + double(kHeadroomFrames) + s.fillDip;
    const double target = std::ceil(lowest / (1.0 - kSlowDeviceAllowance));
    return uint32_t(std::clamp(target, double(kMinTargetFrames), double(kRingFrames)));
}

// Plays only while the generation is current; primes to the target fill, skips to the
// newest audio when far too much is buffered, and steers the reading speed so that
// the fill stays near the target. Any early return leaves silence in the rest.
void readResampled(CaptureShared& s, float* const* outputs, uint32_t frames, double hostRate)
{
    float* const left = outputs[0];
    float* const right = outputs[1];
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);

    const uint32_t serial = s.resetSerial.load(std::memory_order_acquire);
    uint32_t r = s.readIndex.load(std::memory_order_relaxed);
    const uint32_t w = s.writeIndex.load(std::memory_order_acquire);

    if (serial != s.readerSerial || s.streamSerial.load(std::memory_order_acquire) != serial) {
        if (serial != s.readerSerial)
            count(s.statRestarts);
        s.readIndex.store(w, std::memory_order_release);
        s.readerSerial = serial;
        s.primed = false;
        s.rateTrim = 0.0;
        s.readPhase = 0.0;
        s.fillDip = 0.0;
        return;
    }

    const double ratio = double(kDeviceRate) / hostRate;
    // A block that needs more than the ring holds can never be served; refusing it
    // here also keeps a nonsensical rate (0, negative, NaN) away from the conversion.
    const double needFrames = std::ceil(double(frames) * ratio);
    if (!(needFrames <= double(kRingFrames))) {
        s.primed = false;
        return;
    }
    const uint32_t need = uint32_t(needFrames);
    const uint32_t target = readerTarget(s, need);

    uint32_t fill = w - r;
    if (!s.primed && fill < target)
        return;
    bool restart = !s.primed;
    if (fill > target + kSkipExcessFrames) {
        if (s.primed)
            count(s.statSkips);
        r = w - target;
        fill = target;
        s.readPhase = 0.0;
        restart = true;
    }
    s.primed = true;

    const double err = std::clamp((double(fill) - double(target)) / double(target) * kTrimGain,
                                  -kTrimLimit, kTrimLimit);
    const double alpha = 1.0 - std::exp(-double(frames) / (hostRate * kTrimSeconds));
    s.rateTrim = alpha * (err - s.rateTrim) + s.rateTrim;

    // The dip belongs to the stream and fades over about a minute of host time, so a
    // pattern that recurs (packets, bursts, late handovers) holds the target up while a
    // single stall, or a host running faster than real time, is forgotten.
    if (restart)
        s.fillMean = double(fill);
    s.fillDip -= s.fillDip * (double(frames) / (hostRate * kDipForgetSeconds));
    s.fillDip = std::min(kMaxDipFrames, std::max(s.fillDip, s.fillMean - double(fill)));
    s.fillMean = alpha * (double(fill) - s.fillMean) + s.fillMean;
    const double step = (s.rateTrim + 1.0) * ratio;
    s.statTarget.store(target, std::memory_order_relaxed);
    s.statFill.store(fill, std::memory_order_relaxed);
    s.statTrim.store(s.rateTrim, std::memory_order_relaxed);

    for (uint32_t i = 0; i < frames; ++i) {
        const double pos = s.readPhase + step;
        const uint32_t k = uint32_t(pos);
        if (w - r < std::max<uint32_t>(k, 2)) {
            count(s.statUnderruns);
            s.primed = false;
            s.readPhase = 0.0;
            break;
        }
        const float* a = s.ring[r & kRingMask];
        const float* b = s.ring[(r + 1) & kRingMask];
        const float dl = b[0] - a[0];
        const float dr = b[1] - a[1];
        left[i] = float(double(dl) * s.readPhase + double(a[0]));
        right[i] = float(double(dr) * s.readPhase + double(a[1]));
        r += k;
        s.readPhase = pos - double(k);
    }
    s.readIndex.store(r, std::memory_order_release);
}

}  // namespace DISTRHO
