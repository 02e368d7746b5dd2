#pragma once

#include <miniaudio.h>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Capture devices that the test controls, behind miniaudio's custom backend: the real
// ma_context_init, ma_device_init, ma_device_start, ma_device_get_state and
// ma_device_uninit run, and miniaudio's own device thread reads the fake stream and
// calls the device's data callback. Names and ids are raw fields, exactly as a
// backend hands them to miniaudio, so they may lack a terminator.
namespace lz3test {

struct FakeDevice {
    std::array<char, MA_MAX_DEVICE_NAME_LENGTH + 1> name{};
    std::array<ma_uint16, 64> id{};  // the WASAPI id field, UTF-16 units
    bool playback = false;           // listed among the playback devices instead
    float tag = 0.0f;                // every left sample it captures has this value
};

// A device with an ASCII name and id, both terminated.
FakeDevice fakeDevice(const std::string& name, const std::string& id, float tag);

class FakeBackend {
public:
    static FakeBackend& instance();

    // ma_context_config.custom.onContextInit for a context on this backend.
    static ma_result initContext(ma_context* context, const ma_context_config* config,
                                 ma_backend_callbacks* callbacks);

    // Test side. Every setter takes effect at the backend's next call.
    void reset();
    void plug(const FakeDevice& device);
    void plug(const std::vector<FakeDevice>& devices);  // all in one step: no listing sees a part
    void unplug(const std::array<ma_uint16, 64>& id);
    void setFailures(bool context, bool listing, bool init, bool start);
    void unplugAllOnNextOpen();  // the list changes between listing and opening
    void stopOpenStreams();      // the streams running now end by themselves
    void holdListing(bool hold); // a listing waits until released
    void waitUntilListingHeld();

    // Observations.
    int listings();
    int openAttempts();
    int contextsAlive();
    std::vector<float> openTags();     // devices initialised and not yet uninitialised
    std::vector<float> runningTags();  // devices started and not yet stopped

private:
    struct Stream {
        float tag;
        bool running;
        bool stop;
        float frame;
    };

    static ma_result onContextUninit(ma_context*);
    static ma_result onEnumerate(ma_context*, ma_enum_devices_callback_proc, void*);
    static ma_result onGetInfo(ma_context*, ma_device_type, const ma_device_id*, ma_device_info*);
    static ma_result onDeviceInit(ma_device*, const ma_device_config*, ma_device_descriptor*, ma_device_descriptor*);
    static ma_result onDeviceUninit(ma_device*);
    static ma_result onDeviceStart(ma_device*);
    static ma_result onDeviceStop(ma_device*);
    static ma_result onDeviceRead(ma_device*, void*, ma_uint32, ma_uint32*);

    const FakeDevice* findCapture(const ma_device_id& id) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FakeDevice> devices_;
    bool failContext_ = false, failListing_ = false, failInit_ = false, failStart_ = false;
    bool unplugOnOpen_ = false;
    bool holdListing_ = false, listingHeld_ = false;
    int listings_ = 0, openAttempts_ = 0, contexts_ = 0;
    std::map<const ma_device*, Stream> streams_;
};

}  // namespace lz3test
