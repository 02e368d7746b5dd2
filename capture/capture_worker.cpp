#include "capture_worker.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "audio_profile.h"
#include "ring.h"

namespace DISTRHO {

namespace {

// A capture device is an LZ-3 when its name holds these exact bytes anywhere.
constexpr char kProduct[] = "Orbask Selvora LZ-3";

// Devices are polled: a plugged or unplugged device is seen at the next pass. Only a
// new selection or a destruction request ends the wait early.
constexpr auto kPassWait = std::chrono::milliseconds(750);

constexpr ma_uint32 kPeriodFrames = 128;

constexpr char kReceiving[] = "Receiving USB audio";
constexpr char kCannotOpen[] = "Cannot open LZ-3. Check input permission.";
constexpr char kWaiting[] = "Waiting for LZ-3";
constexpr char kSelect[] = "Select an LZ-3";
constexpr char kSelectedUnavailable[] = "Selected LZ-3 unavailable";
constexpr char kCaptureUnavailable[] = "Audio capture unavailable";

// A name field need not hold a terminator; nothing past the field is read.
template <size_t N>
std::string fieldString(const char (&field)[N])
{
    return std::string(field, std::find(field, field + N, '\0'));
}

bool isCapturing(ma_device& device)
{
    return ma_device_get_state(&device) == ma_device_state_started;
}

}  // namespace

// Each pass: enumerate, publish the list (auto-selecting a lone LZ-3 while active),
// keep, close or open the device, publish the status, wait. Generations: a stream
// opened under resetSerial g runs as streamSerial g. Closing stores 0 into
// streamSerial before the device goes, and moves resetSerial on only when nobody else
// has since the open; opening needs resetSerial still at the pass's value and
// publishes streamSerial only once the device has started and what the reader may
// learn of it (heldBackFrames, deviceSerial) is stored. The lock is never held across
// a call into the audio system.
void captureWorker(CaptureShared* shared)
{
    CaptureShared& s = *shared;
    AudioSystem* const audio = openAudioSystem(s);
    if (audio == nullptr) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.status = kCaptureUnavailable;
        return;
    }

    ma_device device{};
    std::string openId;  // empty while no device is open
    uint32_t openSerial = 0;
    std::string lastOpenedId;

    for (;;) {
        uint32_t notedSelection;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.quit)
                break;
            notedSelection = s.selectionSerial;
        }

        std::vector<DeviceEntry> matches;
        std::vector<ma_device_id> nativeIds;
        ma_device_info* infos = nullptr;
        ma_uint32 count = 0;
        if (listCaptureDevices(*audio, &infos, &count) == MA_SUCCESS) {
            for (ma_uint32 i = 0; i < count; ++i) {
                std::string name = fieldString(infos[i].name);
                std::string id = listedDeviceId(infos[i].id);
                if (name.find(kProduct) == std::string::npos || id.empty())
                    continue;
                matches.push_back(DeviceEntry{std::move(id), std::move(name)});
                nativeIds.push_back(infos[i].id);
            }
        }

        std::string chosenId;
        uint32_t passSerial;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.devices = matches;
            if (s.selectedId.empty() && matches.size() == 1 && s.active.load())
                s.selectedId = matches.front().id;
            chosenId = s.selectedId;
            passSerial = s.resetSerial.load();
        }

        const ma_device_id* chosen = nullptr;
        for (size_t i = 0; i < matches.size() && chosen == nullptr; ++i)
            if (matches[i].id == chosenId)
                chosen = &nativeIds[i];
        const bool wantOpen = chosen != nullptr && s.active.load();

        if (!openId.empty()) {
            const bool keep = wantOpen && openId == chosenId && passSerial == openSerial
                && isCapturing(device);
            if (!keep) {
                s.streamSerial.store(0);
                if (passSerial == openSerial)
                    s.resetSerial.fetch_add(1);
                closeCapture(*audio, device);
                openId.clear();
            }
        }

        const char* text = matches.empty() ? kWaiting
            : chosenId.empty()             ? kSelect
                                           : kSelectedUnavailable;

        if (wantOpen && openId.empty() && s.resetSerial.load() == passSerial) {
            text = kCannotOpen;
            if (openCapture(*audio, device, lz3CaptureConfig(chosen, onCaptureFrames, &s)) == MA_SUCCESS) {
                openId = chosenId;
                openSerial = passSerial;
                s.heldBackFrames.store(heldBackFrames(device));
                s.startLateFrames.store(startLateFrames(device));
                if (chosenId != lastOpenedId) {
                    s.deviceSerial.store(s.deviceSerial.load() + 1);
                    lastOpenedId = chosenId;
                }
                s.streamSerial.store(passSerial);
            }
        }

        std::unique_lock<std::mutex> lock(s.mutex);
        s.status = openId.empty() ? text : kReceiving;
        s.wake.wait_until(lock, std::chrono::steady_clock::now() + kPassWait,
                          [&] { return s.quit || s.selectionSerial != notedSelection; });
    }

    if (!openId.empty()) {
        s.streamSerial.store(0);
        closeCapture(*audio, device);
    }
    closeAudioSystem(audio);
}

ma_device_config lz3CaptureConfig(const ma_device_id* id, ma_device_data_proc callback, void* userData)
{
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.capture.pDeviceID = id;
    config.capture.format = ma_format_f32;
    config.capture.channels = kDeviceChannels;
    config.sampleRate = kDeviceRate;
    config.periodSizeInFrames = kPeriodFrames;
    config.dataCallback = callback;
    config.pUserData = userData;
    return config;
}

}  // namespace DISTRHO
