#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DISTRHO {

// Device frames are interleaved stereo 32-bit floats at this fixed rate.
constexpr uint32_t kDeviceRate = 44100;
constexpr uint32_t kDeviceChannels = 2;

// The ring holds a power of two of frames, so a slot is a free-running counter's
// low bits and the mapping stays continuous when a counter wraps at 2^32.
constexpr uint32_t kRingFrames = 32768;
constexpr uint32_t kRingMask = kRingFrames - 1;

// One capture device that passed the worker's filter.
struct DeviceEntry {
    std::string id;    // endpoint id, one byte per UTF-16 unit, all below 128; never empty
    std::string name;  // UTF-8, as the audio system reports it
};

// A consistent copy of the lock-guarded fields, taken under one hold of the lock.
struct CaptureSnapshot {
    std::vector<DeviceEntry> devices;
    std::string selectedId;
    std::string status;
};

// The one record through which an instance's threads meet: the plug-in on the host's
// threads, the device worker, the device's capture callback and the reader on the
// host's audio thread. Allocated on the heap by its owner; never copied or moved.
struct CaptureShared {
    CaptureShared() = default;
    CaptureShared(const CaptureShared&) = delete;
    CaptureShared& operator=(const CaptureShared&) = delete;

    // Stops the worker (quit, wake, join) before the fields go.
    ~CaptureShared();

    // Slow path, guarded by `mutex`. The worker replaces `devices` and `status` once
    // per pass; setState and the worker's auto-selection write `selectedId`. Nobody
    // holds the lock across a call into the audio system.
    std::mutex mutex;
    std::condition_variable wake;  // the worker is the only waiter
    std::vector<DeviceEntry> devices;
    std::string selectedId;
    std::string status;
    std::thread worker;            // started by the owner unless it is a dummy instance
    bool quit = false;
    uint32_t selectionSerial = 0;  // +1 on every selection change through setState

    // Written without the lock. Every change of resetSerial is an atomic increment
    // (it comes from three threads); streamSerial is written by the worker alone.
    // The reader plays only while resetSerial == streamSerial == the generation it last
    // synchronised to.
    std::atomic<bool> active{false};
    std::atomic<uint32_t> resetSerial{1};   // current stream generation, never 0
    std::atomic<uint32_t> writeIndex{0};    // capture callback only
    std::atomic<uint32_t> readIndex{0};     // reader only
    std::atomic<uint32_t> streamSerial{0};  // generation of the running stream, 0 if none
    std::atomic<uint32_t> writeLosses{0};   // capture callback only: +1 whenever frames did not fit

    // What the worker tells the reader about the device it opened, stored before it
    // publishes the stream's generation in streamSerial.
    std::atomic<uint32_t> heldBackFrames{0};  // frames its audio system is seen to hold back at times
    std::atomic<uint32_t> startLateFrames{0};  // how late it was seen to hand over while new, at worst
    std::atomic<uint32_t> deviceSerial{0};    // +1 whenever the device opened is another than the last

    // Slots between readIndex and writeIndex belong to the reader, the rest to the writer.
    float ring[kRingFrames][kDeviceChannels] = {};

    // What the reader did, for diagnostics. Written by the reader alone with relaxed
    // loads and stores (a single writer needs no read-modify-write), read by anyone
    // through getReaderStats.
    std::atomic<uint32_t> statRestarts{0};   // new generations the reader synchronised to
    std::atomic<uint32_t> statUnderruns{0};  // blocks that ran dry while playing
    std::atomic<uint32_t> statSkips{0};      // jumps to the newest audio while playing
    std::atomic<uint32_t> statTarget{0};     // target fill of the last call that played
    std::atomic<uint32_t> statFill{0};       // fill at the start of that call
    std::atomic<double> statTrim{0.0};       // rateTrim after that call
};

static_assert(std::atomic<double>::is_always_lock_free, "the reader's statistics must not lock");

// A copy of the reader's statistics; each field is read atomically, the set is not one
// moment's (they are counters and last values, read while the reader may run).
struct ReaderStats {
    uint32_t restarts = 0;
    uint32_t underruns = 0;
    uint32_t skips = 0;
    uint32_t target = 0;  // frames at the device rate
    uint32_t fill = 0;    // frames at the device rate
    double trim = 0.0;    // relative speed correction
};

// Copies the device list, the selection and the status under one hold of the lock.
CaptureSnapshot getSnapshot(CaptureShared& shared);

// Reads the reader's statistics without a lock; safe from any thread.
ReaderStats getReaderStats(const CaptureShared& shared);

}  // namespace DISTRHO
