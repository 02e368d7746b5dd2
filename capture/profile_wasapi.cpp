// The Windows audio system: miniaudio's WASAPI backend, on a context with the
// library's default configuration.
#include "audio_profile.h"
#include "device_id.h"

#include <windows.h>

namespace DISTRHO {

struct AudioSystem {
    ma_context context;
};

AudioSystem* openAudioSystem(CaptureShared& /*shared*/)
{
    auto* audio = new AudioSystem{};
    const ma_backend backend = ma_backend_wasapi;
    if (ma_context_init(&backend, 1, nullptr, &audio->context) != MA_SUCCESS) {
        delete audio;
        return nullptr;
    }
    return audio;
}

void closeAudioSystem(AudioSystem* audio)
{
    ma_context_uninit(&audio->context);
    delete audio;
}

ma_result listCaptureDevices(AudioSystem& audio, ma_device_info** infos, ma_uint32* count)
{
    return ma_context_get_devices(&audio.context, nullptr, nullptr, infos, count);
}

std::string listedDeviceId(const ma_device_id& id)
{
    return narrowWideId(id);
}

namespace {

// The capture buffer, in 128-frame periods. Wine loses capture whenever a handover
// comes later than its buffer lasts. Measured under Wine with a virtual LZ-3, 48 kHz /
// 512, 5 minutes each on this project's shared machine (load 3 to 20): miniaudio's
// default of 3 (granted as 3 x 441 frames, 30 ms) gave 88 discontinuities, 8 (granted
// as 8 x 165) 63, 16 (16 x 137) 40, 32 (32 x 137, 99 ms) 6.
constexpr ma_uint32 kCapturePeriods = 32;

constexpr uint32_t kPacketFrames = kDeviceRate / 100;
constexpr uint32_t kStartLatePackets = 4;

// Names the device thread, so that tools (and Wine, which passes the name on) can find
// the capture thread among the host's. SetThreadDescription is looked up: systems
// before Windows 10 1607 lack it.
void nameCaptureThread(ma_device& device)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription != nullptr)
        setDescription(static_cast<HANDLE>(device.thread), L"lz3 capture");
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool runsUnderWine()
{
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

}  // namespace

ma_result openCapture(AudioSystem& audio, ma_device& device, ma_device_config config)
{
    // The chosen endpoint or nothing: never follow the system's default device.
    config.wasapi.noAutoStreamRouting = MA_TRUE;
    config.periods = kCapturePeriods;
    // The device thread joins the multimedia class scheduler's "Pro Audio" task, as the
    // audio threads of WASAPI clients do, where the system offers it.
    config.wasapi.usage = ma_wasapi_usage_pro_audio;
    ma_result result = ma_device_init(&audio.context, &config, &device);
    if (result != MA_SUCCESS)
        return result;
    nameCaptureThread(device);
    result = ma_device_start(&device);
    if (result != MA_SUCCESS)
        ma_device_uninit(&device);
    return result;
}

void closeCapture(AudioSystem& /*audio*/, ma_device& device)
{
    ma_device_uninit(&device);
}

// The shared-mode engine hands capture over in packets of its 10 ms period, one at a
// time when the client's thread wakes on time. Under Wine the client's thread got to
// them late: over ten idle minutes the deepest fall behind the steady course in each
// 10 s was 25 ms at the median and 39 ms at the 90th percentile. The deeper ones are
// rarer, and a reader that covered only what it had seen in the first minute ran dry at
// the next deeper one (the simulator's model of Wine, bench/drift): there the four
// packets stay covered for as long as the reader keeps the report. The rest of the
// capture buffer is room against loss.
uint32_t heldBackFrames(const ma_device& /*device*/)
{
    return runsUnderWine() ? kStartLatePackets * kPacketFrames : kPacketFrames;
}

// Four packets, with the reader's margin of a quarter on top (50 ms), cover Wine's late
// handovers from the first block; three (37.5 ms) ran the first seconds dry now and
// then. Where the packets come on time, as on Windows itself, the reader sees no such
// fall and comes down once the start is over.
uint32_t startLateFrames(const ma_device& /*device*/)
{
    return kStartLatePackets * kPacketFrames;
}

}  // namespace DISTRHO
