// The Windows audio system: miniaudio's WASAPI backend, on a context with the
// library's default configuration.
#include "audio_profile.h"
#include "device_id.h"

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

ma_result openCapture(AudioSystem& audio, ma_device& device, ma_device_config config)
{
    // The chosen endpoint or nothing: never follow the system's default device.
    config.wasapi.noAutoStreamRouting = MA_TRUE;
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

// WASAPI hands over what its capture buffer holds whenever the client's thread gets to
// it: audio comes as late as the whole buffer (periods x period) allows.
uint32_t heldBackFrames(const ma_device& device)
{
    return device.capture.internalPeriodSizeInFrames * device.capture.internalPeriods;
}

}  // namespace DISTRHO
