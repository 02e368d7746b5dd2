// Measures what a capture stream on miniaudio's PulseAudio backend loses with given
// server buffer settings. Run inside scripts/pulse_session.sh with a source fed by
// sine_writer:
//   pulse_session.sh DIR --writer sine_writer --source lz3_a --
//       pulse_buffer_probe lz3_a PERIODS SECONDS [PERIOD_FRAMES] [fixed]
// Prints the frames received per second, the callback sizes, the buffer the server
// granted and the breaks in the captured tone.
#include <miniaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tone_check.h"

namespace {

// The callback fills this on miniaudio's thread while main sleeps; main reads it after the device
// has stopped. `used` counts floats, two to a frame, and `smallest` starts at the highest value so
// that the first callback replaces it.
struct Capture {
    std::vector<float> frames;  // sized up front: the callback never allocates
    std::atomic<size_t> used{0};
    std::atomic<unsigned> calls{0}, smallest{~0u}, largest{0};
};

void onFrames(ma_device* device, void*, const void* input, ma_uint32 count)
{
    auto& c = *static_cast<Capture*>(device->pUserData);
    c.calls.fetch_add(1);
    if (count < c.smallest.load())
        c.smallest.store(count);
    if (count > c.largest.load())
        c.largest.store(count);
    const size_t at = c.used.load();
    // Clamped to the room left, in floats: 128 frames ask for 256, but with 100 left only 100 are
    // copied. Once the buffer is full, n is 0.
    const size_t n = std::min<size_t>(2 * count, c.frames.size() - at);
    std::memcpy(c.frames.data() + at, input, n * sizeof(float));
    c.used.store(at + n);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: pulse_buffer_probe SOURCE PERIODS SECONDS [PERIOD_FRAMES] [fixed]\n");
        return 2;
    }
    const ma_uint32 periods = ma_uint32(std::atoi(argv[2]));
    const double seconds = std::atof(argv[3]);
    const ma_uint32 periodFrames = argc > 4 ? ma_uint32(std::atoi(argv[4])) : 128;
    const bool fixedSize = argc > 5 && std::strcmp(argv[5], "fixed") == 0;

    // With PulseAudio as the sole choice miniaudio cannot fall back to another backend and measure
    // that.
    const ma_backend backend = ma_backend_pulseaudio;
    ma_context context;
    if (ma_context_init(&backend, 1, nullptr, &context) != MA_SUCCESS) {
        std::fprintf(stderr, "probe: no PulseAudio server\n");
        return 1;
    }
    // The zeroed id and the byte held back keep the name terminated even when strncpy cuts it.
    ma_device_id id{};
    std::strncpy(id.pulse, argv[1], sizeof id.pulse - 1);

    Capture capture;
    // Two spare seconds leave room for a sleep that overruns: 10 s gives 12 * 44100 = 529200
    // frames, or 1058400 floats.
    capture.frames.resize(size_t((seconds + 2.0) * 44100.0) * 2);
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.capture.pDeviceID = &id;
    config.capture.format = ma_format_f32;
    config.capture.channels = 2;
    config.sampleRate = 44100;
    config.periodSizeInFrames = periodFrames;
    config.periods = periods;
    // Unless "fixed" is given, callbacks come in the sizes the backend delivers; with it miniaudio
    // regroups the frames into periods first.
    config.noFixedSizedCallback = fixedSize ? MA_FALSE : MA_TRUE;
    config.dataCallback = onFrames;
    config.pUserData = &capture;
    ma_device device;
    if (ma_device_init(&context, &config, &device) != MA_SUCCESS || ma_device_start(&device) != MA_SUCCESS) {
        std::fprintf(stderr, "probe: cannot open %s\n", argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ma_device_stop(&device);
    // What the server granted may differ from the request, and has to be read before the uninit.
    const ma_uint32 grantedPeriods = device.capture.internalPeriods;
    const ma_uint32 grantedPeriodFrames = device.capture.internalPeriodSizeInFrames;
    ma_device_uninit(&device);
    ma_context_uninit(&context);

    // Drops the unused tail, whose zeros would count as captured signal. The analysis then skips
    // 13230 frames, 0.3 s at 44100 Hz.
    capture.frames.resize(capture.used.load());
    const lz3test::ToneReport tone = lz3test::analyseTone(capture.frames, 13230);
    // Rates use the measured time, not the requested one: 436590 frames in 10 s print as 43659
    // frames/s and 99.0 %.
    std::printf("period %u x %u%s: server buffer %u x %u frames; %.0f frames/s (%.1f %%); callbacks %u, "
                "%u..%u frames; %zu breaks in %.1f s\n",
                periodFrames, periods, fixedSize ? " fixed" : "", grantedPeriods, grantedPeriodFrames,
                double(capture.frames.size() / 2) / elapsed, 100.0 * double(capture.frames.size() / 2) / elapsed / 44100.0,
                capture.calls.load(), capture.smallest.load(), capture.largest.load(), tone.breaks,
                double(tone.frames) / 44100.0);
    return 0;
}
