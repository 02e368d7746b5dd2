// Measures how WASAPI hands over capture for a given miniaudio buffer: the buffer it
// granted, how far apart the handovers come, and the breaks in the captured test tone.
// Built for Windows; run under Wine inside scripts/pulse_session.sh with a virtual LZ-3
// fed by sine_writer:
//   pulse_session.sh DIR --writer sine_writer --source lz3_a --
//       wine_run.sh PREFIX wasapi_probe.exe PERIODS SECONDS
// PERIODS 0 keeps miniaudio's default. The period is 128 frames, as the worker asks.
#include <windows.h>

#include <miniaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tone_check.h"

namespace {

constexpr ma_uint32 kPeriodFrames = 128;
// Matched as a case-sensitive substring, so text the audio system puts around the product name
// does not hide the device.
constexpr char kProduct[] = "Orbask Selvora LZ-3";
// Callbacks closer together than this belong to one handover.
constexpr double kSameHandoverSeconds = 0.001;

// Sized up front: the callback never allocates.
struct Capture {
    // Interleaved stereo, two floats per frame. The size is fixed before the device starts,
    // because the callback uses it as the limit.
    std::vector<float> frames;
    std::vector<LONGLONG> callTicks;
    // Counts floats rather than frames, so it doubles as the index of the next free sample; halve
    // it for frames.
    std::atomic<size_t> usedSamples{0};
    std::atomic<size_t> calls{0};
};

// Runs on miniaudio's thread while main sleeps. It is the sole writer of both counters, so a
// relaxed load and a later store suffice without a read-modify-write.
void onFrames(ma_device* device, void*, const void* input, ma_uint32 count)
{
    auto& c = *static_cast<Capture*>(device->pUserData);
    LARGE_INTEGER now;
    // Stamped before the copy, so the time spent copying does not shift the measured arrival.
    QueryPerformanceCounter(&now);
    const size_t call = c.calls.load(std::memory_order_relaxed);
    if (call < c.callTicks.size()) {
        c.callTicks[call] = now.QuadPart;
        c.calls.store(call + 1, std::memory_order_relaxed);
    }
    const size_t at = c.usedSamples.load(std::memory_order_relaxed);
    // Clamped to the room left: once the buffer is full n is 0, and later frames are dropped while
    // callbacks are still stamped.
    const size_t n = input ? std::min<size_t>(2 * size_t(count), c.frames.size() - at) : 0;
    std::memcpy(c.frames.data() + at, input, n * sizeof(float));
    c.usedSamples.store(at + n, std::memory_order_relaxed);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wasapi_probe PERIODS SECONDS\n");
        return 2;
    }
    const ma_uint32 periods = ma_uint32(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);

    const ma_backend backend = ma_backend_wasapi;
    ma_context context;
    // WASAPI is the sole entry in the backend list, so miniaudio cannot fall back to another one
    // and measure that instead.
    if (ma_context_init(&backend, 1, nullptr, &context) != MA_SUCCESS) {
        std::fprintf(stderr, "wasapi_probe: no WASAPI\n");
        return 1;
    }
    ma_device_info* infos = nullptr;
    ma_uint32 count = 0;
    // Points into the list owned by the context, so the context must not be enumerated again
    // before the device is opened. The first match wins.
    const ma_device_id* id = nullptr;
    if (ma_context_get_devices(&context, nullptr, nullptr, &infos, &count) == MA_SUCCESS)
        for (ma_uint32 i = 0; i < count && id == nullptr; ++i)
            if (std::strstr(infos[i].name, kProduct))
                id = &infos[i].id;
    if (id == nullptr) {
        std::fprintf(stderr, "wasapi_probe: no LZ-3 listed\n");
        return 1;
    }

    Capture capture;
    // Two seconds of slack beyond the requested run. For SECONDS 10 this is 12 * 44100 * 2 =
    // 1058400 floats.
    capture.frames.resize(size_t((seconds + 2.0) * 44100.0) * 2);
    // Twice the callbacks expected at one per period, in case they come with fewer frames. For
    // SECONDS 10, 12 * 44100 / 128 * 2 gives 8268 entries.
    capture.callTicks.resize(size_t((seconds + 2.0) * 44100.0 / kPeriodFrames) * 2);
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.capture.pDeviceID = id;
    config.capture.format = ma_format_f32;
    config.capture.channels = 2;
    config.sampleRate = 44100;
    config.periodSizeInFrames = kPeriodFrames;
    config.periods = periods;
    // Keeps miniaudio from moving the stream to another endpoint during the run.
    config.wasapi.noAutoStreamRouting = MA_TRUE;
    config.dataCallback = onFrames;
    config.pUserData = &capture;
    ma_device device;
    if (ma_device_init(&context, &config, &device) != MA_SUCCESS) {
        std::fprintf(stderr, "wasapi_probe: cannot open the LZ-3\n");
        return 1;
    }
    // Read while the device is open, since it is already closed when the report is printed.
    const ma_uint32 grantedPeriod = device.capture.internalPeriodSizeInFrames;
    const ma_uint32 grantedPeriods = device.capture.internalPeriods;
    if (ma_device_start(&device) != MA_SUCCESS) {
        std::fprintf(stderr, "wasapi_probe: cannot start the LZ-3\n");
        return 1;
    }
    Sleep(DWORD(seconds * 1000.0));
    // Once this returns no callback runs, so everything below reads the capture without further
    // synchronisation. The device must go before its context.
    ma_device_uninit(&device);
    ma_context_uninit(&context);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const size_t calls = capture.calls.load();
    std::vector<double> gaps;  // seconds between the starts of consecutive handovers
    size_t handovers = calls ? 1 : 0;
    for (size_t i = 1; i < calls; ++i) {
        // Measured from the callback just before: stamps at 0, 0.2 and 30 ms make two handovers
        // and one gap of 29.8 ms.
        const double apart = double(capture.callTicks[i] - capture.callTicks[i - 1]) / double(frequency.QuadPart);
        if (apart >= kSameHandoverSeconds) {
            gaps.push_back(apart);
            ++handovers;
        }
    }
    // Both the binary search in longerThan and gaps.back() as the longest gap depend on this
    // order.
    std::sort(gaps.begin(), gaps.end());
    // Strictly longer: a gap equal to the limit is not counted.
    auto longerThan = [&](double s) { return size_t(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), s)); };
    const double elapsed = calls > 1
        ? double(capture.callTicks[calls - 1] - capture.callTicks[0]) / double(frequency.QuadPart)
        : 0.0;

    // Cuts off the unused zeroed tail, which would otherwise be analysed as part of the tone.
    capture.frames.resize(capture.usedSamples.load());
    const lz3test::ToneReport tone = lz3test::analyseTone(capture.frames, 11025);
    std::printf("periods %u: granted %u x %u frames; %zu callbacks in %zu handovers, %.0f frames/s; "
                "gaps: longest %.1f ms, over 20/30/40/50 ms %zu/%zu/%zu/%zu; %zu breaks in %.1f s\n",
                periods, grantedPeriods, grantedPeriod, calls, handovers,
                elapsed > 0 ? double(capture.frames.size() / 2) / elapsed : 0.0,
                gaps.empty() ? 0.0 : gaps.back() * 1e3, longerThan(0.020), longerThan(0.030),
                longerThan(0.040), longerThan(0.050), tone.breaks, double(tone.frames) / 44100.0);
    return 0;
}
