/*
 * Feeds miniaudio a scripted set of capture devices and records how it uses them. Test threads
 * change the one shared instance through its setters, while miniaudio's threads enter through the
 * static callbacks that initContext installs, and one mutex guards the state both sides share.
 * Control runs from context to listing to device init, which creates a stream entry keyed by the
 * ma_device pointer; start, read and stop then need that entry until uninit erases it. A stream
 * keeps its own copy of the tag, so it goes on after its device is unplugged.
 */
#include "fake_backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace lz3test {

namespace {

constexpr ma_uint32 kRate = 44100;
constexpr ma_uint32 kChannels = 2;
constexpr ma_uint32 kPeriodFrames = 128;

// Compares all 64 units, not just those up to a terminator, so two ids that differ only after a
// zero are different devices.
bool sameId(const std::array<ma_uint16, 64>& a, const ma_device_id& b)
{
    return std::memcmp(a.data(), b.wasapi, sizeof b.wasapi) == 0;
}

// What lies past a field is not zero, so a reader that runs over a field's end
// reads something visible: the default flag after the name, the bytes of the
// union's wider members after the 64 id units.
ma_device_info infoOf(const FakeDevice& d)
{
    ma_device_info info{};
    // Must come before the id copy: the union's members overlap, and filling afterwards would
    // overwrite the id.
    std::memset(info.id.pulse, 'z', sizeof info.id.pulse);
    std::memcpy(info.name, d.name.data(), sizeof info.name);
    std::memcpy(info.id.wasapi, d.id.data(), sizeof info.id.wasapi);
    info.isDefault = MA_TRUE;
    info.nativeDataFormatCount = 1;
    info.nativeDataFormats[0] = {ma_format_f32, kChannels, kRate, 0};
    return info;
}

}  // namespace

FakeDevice fakeDevice(const std::string& name, const std::string& id, float tag)
{
    FakeDevice d;
    // Copies at most one character less than the field holds; the zero-initialised rest is the
    // terminator.
    std::copy_n(name.begin(), std::min(name.size(), d.name.size() - 1), d.name.begin());
    // Stops at 63 units to keep a final zero. Going through unsigned char avoids sign extension:
    // byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < id.size() && i < d.id.size() - 1; ++i)
        d.id[i] = ma_uint16(static_cast<unsigned char>(id[i]));
    d.tag = tag;
    return d;
}

FakeBackend& FakeBackend::instance()
{
    static FakeBackend backend;
    return backend;
}

// Leaves contexts_ and streams_ alone, because they mirror objects miniaudio still holds and fall
// only through the uninit callbacks.
void FakeBackend::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.clear();
    failContext_ = failListing_ = failInit_ = failStart_ = false;
    unplugOnOpen_ = holdListing_ = listingHeld_ = false;
    listings_ = openAttempts_ = 0;
    // Wakes a listing still held in onEnumerate, which would otherwise sleep on although the hold
    // is gone.
    changed_.notify_all();
}

void FakeBackend::plug(const FakeDevice& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(device);
}

void FakeBackend::plug(const std::vector<FakeDevice>& devices)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.insert(devices_.end(), devices.begin(), devices.end());
}

// Removes every entry with this id, playback ones included. Open streams are not touched;
// stopOpenStreams ends those.
void FakeBackend::unplug(const std::array<ma_uint16, 64>& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](const FakeDevice& d) { return d.id == id; }),
                   devices_.end());
}

void FakeBackend::setFailures(bool context, bool listing, bool init, bool start)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failContext_ = context;
    failListing_ = listing;
    failInit_ = init;
    failStart_ = start;
}

void FakeBackend::unplugAllOnNextOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unplugOnOpen_ = true;
}

// Only sets a flag; each stream ends when its next onDeviceRead sees it. Until onDeviceStop runs,
// runningTags still reports the stream.
void FakeBackend::stopOpenStreams()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : streams_)
        entry.second.stop = true;
}

void FakeBackend::holdListing(bool hold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    holdListing_ = hold;
    changed_.notify_all();
}

// Call holdListing(true) first and have another thread do the listing, since this blocks until
// onEnumerate reports that it is waiting.
void FakeBackend::waitUntilListingHeld()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return listingHeld_; });
}

int FakeBackend::listings()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_;
}

int FakeBackend::openAttempts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openAttempts_;
}

int FakeBackend::contextsAlive()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return contexts_;
}

// Tags come in the map's order, by device pointer, not in the order of opening.
std::vector<float> FakeBackend::openTags()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> tags;
    for (const auto& entry : streams_)
        tags.push_back(entry.second.tag);
    return tags;
}

std::vector<float> FakeBackend::runningTags()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> tags;
    for (const auto& entry : streams_)
        if (entry.second.running)
            tags.push_back(entry.second.tag);
    return tags;
}

// With duplicate ids the first one plugged wins. The pointer aims into devices_, so use it only
// while the mutex is held.
const FakeDevice* FakeBackend::findCapture(const ma_device_id& id) const
{
    for (const FakeDevice& d : devices_)
        if (!d.playback && sameId(d.id, id))
            return &d;
    return nullptr;
}

ma_result FakeBackend::initContext(ma_context*, const ma_context_config*, ma_backend_callbacks* callbacks)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    if (b.failContext_)
        return MA_ERROR;
    // Counted after the failure check, so a refused context never shows up in contextsAlive.
    ++b.contexts_;
    callbacks->onContextInit = initContext;
    callbacks->onContextUninit = onContextUninit;
    callbacks->onContextEnumerateDevices = onEnumerate;
    callbacks->onContextGetDeviceInfo = onGetInfo;
    callbacks->onDeviceInit = onDeviceInit;
    callbacks->onDeviceUninit = onDeviceUninit;
    callbacks->onDeviceStart = onDeviceStart;
    callbacks->onDeviceStop = onDeviceStop;
    callbacks->onDeviceRead = onDeviceRead;
    return MA_SUCCESS;
}

ma_result FakeBackend::onContextUninit(ma_context*)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    --b.contexts_;
    return MA_SUCCESS;
}

ma_result FakeBackend::onEnumerate(ma_context* context, ma_enum_devices_callback_proc callback, void* userData)
{
    FakeBackend& b = instance();
    std::vector<FakeDevice> devices;
    {
        std::unique_lock<std::mutex> lock(b.mutex_);
        ++b.listings_;
        b.listingHeld_ = b.holdListing_;
        b.changed_.notify_all();
        // Waiting releases the mutex, so the test can still plug, unplug or set failures during a
        // hold. The failure flag and the device list are read afterwards and include those
        // changes.
        b.changed_.wait(lock, [&] { return !b.holdListing_; });
        b.listingHeld_ = false;
        if (b.failListing_)
            return MA_ERROR;
        devices = b.devices_;
    }
    // Works on a copy with the mutex released, so a callback that leads back into the backend does
    // not deadlock.
    for (const FakeDevice& d : devices) {
        const ma_device_info info = infoOf(d);
        if (!callback(context, d.playback ? ma_device_type_playback : ma_device_type_capture, &info, userData))
            break;
    }
    return MA_SUCCESS;
}

ma_result FakeBackend::onGetInfo(ma_context*, ma_device_type type, const ma_device_id* id, ma_device_info* info)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    const FakeDevice* d = id != nullptr && type == ma_device_type_capture ? b.findCapture(*id) : nullptr;
    if (d == nullptr)
        return MA_NO_DEVICE;
    *info = infoOf(*d);
    return MA_SUCCESS;
}

ma_result FakeBackend::onDeviceInit(ma_device* device, const ma_device_config* config, ma_device_descriptor*,
                                    ma_device_descriptor* capture)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    // Counts refused attempts too.
    ++b.openAttempts_;
    // Works once, and before the lookup, so this very open finds its device gone and gets
    // MA_NO_DEVICE.
    if (b.unplugOnOpen_) {
        b.unplugOnOpen_ = false;
        b.devices_.clear();
    }
    if (config->deviceType != ma_device_type_capture || capture->pDeviceID == nullptr)
        return MA_INVALID_ARGS;
    const FakeDevice* d = b.findCapture(*capture->pDeviceID);
    if (d == nullptr)
        return MA_NO_DEVICE;
    // Checked after the lookup: a missing device gives MA_NO_DEVICE even when init failures are
    // switched on.
    if (b.failInit_)
        return MA_ACCESS_DENIED;

    // Tells miniaudio the stream's real layout. onDeviceRead writes two floats per frame, so
    // format and channels must change together with it.
    capture->format = ma_format_f32;
    capture->channels = kChannels;
    capture->sampleRate = kRate;
    ma_channel_map_init_standard(ma_standard_channel_map_default, capture->channelMap, MA_MAX_CHANNELS, kChannels);
    capture->periodSizeInFrames = kPeriodFrames;
    capture->periodCount = 3;
    b.streams_[device] = Stream{d->tag, false, false, 0.0f};
    return MA_SUCCESS;
}

ma_result FakeBackend::onDeviceUninit(ma_device* device)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    b.streams_.erase(device);
    return MA_SUCCESS;
}

ma_result FakeBackend::onDeviceStart(ma_device* device)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    if (b.failStart_)
        return MA_ERROR;
    // at() throws for a device without a stream entry, so a successful onDeviceInit must come
    // first.
    b.streams_.at(device).running = true;
    return MA_SUCCESS;
}

ma_result FakeBackend::onDeviceStop(ma_device* device)
{
    FakeBackend& b = instance();
    std::lock_guard<std::mutex> lock(b.mutex_);
    b.streams_.at(device).running = false;
    return MA_SUCCESS;
}

// The device's clock: a period every 2.9 ms, as a real device would deliver it.
ma_result FakeBackend::onDeviceRead(ma_device* device, void* frames, ma_uint32 count, ma_uint32* read)
{
    FakeBackend& b = instance();
    float tag;
    float frame;
    {
        // Copies what it needs and lets go before sleeping, so test calls are not held up for a
        // period.
        std::lock_guard<std::mutex> lock(b.mutex_);
        Stream& stream = b.streams_.at(device);
        if (stream.stop)
            return MA_ERROR;
        tag = stream.tag;
        frame = stream.frame;
        stream.frame += float(count);
    }
    // 128 frames give 128000000 / 44100 = 2902 microseconds. The 64-bit product keeps counts above
    // 4294 from overflowing 32 bits.
    std::this_thread::sleep_for(std::chrono::microseconds(1000000ll * count / kRate));
    auto* out = static_cast<float*>(frames);
    for (ma_uint32 i = 0; i < count; ++i) {
        out[2 * i] = tag;
        // The right sample is the frame's index since init: the first read of 128 yields 0 to 127,
        // the next starts at 128, so a gap or repeat is visible.
        out[2 * i + 1] = frame + float(i);
    }
    *read = count;
    return MA_SUCCESS;
}

}  // namespace lz3test
