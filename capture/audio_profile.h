#pragma once

#include <miniaudio.h>

#include <string>

#include "capture_shared.h"

namespace DISTRHO {

// The audio system as the device worker sees it. The worker's logic is the same on
// every platform; what differs lives behind these functions, and the build links
// exactly one implementation: WASAPI on Windows (profile_wasapi.cpp), PulseAudio on
// Linux (profile_pulse.cpp), a custom miniaudio backend in the tests. Every function
// is called on the worker thread only.

// The platform's miniaudio context and whatever its profile keeps beside it.
struct AudioSystem;

// Creates the context. Null when the audio system cannot be reached at all.
AudioSystem* openAudioSystem(CaptureShared& shared);

// Releases the context; no device may be open.
void closeAudioSystem(AudioSystem* audio);

// ma_context_get_devices, asking for the capture list only. The array belongs to the
// context and stays valid until the next call.
ma_result listCaptureDevices(AudioSystem& audio, ma_device_info** infos, ma_uint32* count);

// The id under which a device is listed, or empty when the device is excluded.
std::string listedDeviceId(const ma_device_id& id);

// ma_device_init and ma_device_start with `config` plus the platform's own settings.
// On failure nothing stays open; on success the capture callback may run at once.
ma_result openCapture(AudioSystem& audio, ma_device& device, ma_device_config config);

// Closes an open device; once it returns no capture callback runs any more.
void closeCapture(AudioSystem& audio, ma_device& device);

// The most frames the open device may hold back and then hand over at once, as far as
// what its audio system granted tells. The reader's target covers it until it has
// learned how capture really arrives.
uint32_t heldBackFrames(const ma_device& device);

// How late, in frames, the audio system was measured to hand capture over at worst in a
// new device's first minutes, beyond what it holds back. The reader covers it at first,
// before it has seen for itself how this device delivers, and then comes down.
uint32_t startLateFrames(const ma_device& device);

}  // namespace DISTRHO
