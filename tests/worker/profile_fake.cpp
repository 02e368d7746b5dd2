// The worker's audio-system profile over the tests' fake backend. Ids follow the
// Windows rule (UTF-16 units narrowed to bytes), and devices open and close as the
// WASAPI profile does it.
#include "audio_profile.h"
#include "device_id.h"
#include "fake_backend.h"

namespace DISTRHO {

struct AudioSystem {
    ma_context context;
};

AudioSystem* openAudioSystem(CaptureShared& /*shared*/)
{
    auto* audio = new AudioSystem{};
    ma_context_config config = ma_context_config_init();
    config.custom.onContextInit = lz3test::FakeBackend::initContext;
    const ma_backend backend = ma_backend_custom;
    if (ma_context_init(&backend, 1, &config, &audio->context) != MA_SUCCESS) {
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

ma_result openCapture(AudioSystem& audio, ma_device& device, ma_device_config config)
{
    ma_result result = ma_device_init(&audio.context, &config, &device);
    if (result != MA_SUCCESS)
        return result;
    result = ma_device_start(&device);
    if (result != MA_SUCCESS)
        ma_device_uninit(&device);
    return result;
}

void closeCapture(AudioSystem& /*audio*/, ma_device& device)
{
    ma_device_uninit(&device);
}

uint32_t heldBackFrames(const ma_device& device)
{
    return device.capture.internalPeriodSizeInFrames * device.capture.internalPeriods;
}

uint32_t startLateFrames(const ma_device& device)
{
    return 2 * device.capture.internalPeriodSizeInFrames;
}

}  // namespace DISTRHO
