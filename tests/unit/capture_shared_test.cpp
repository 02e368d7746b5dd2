// The shared record: its starting state, the snapshot, and its destruction with and
// without a worker thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "capture_shared.h"
#include "reader_policy.h"

using namespace DISTRHO;

namespace {

TEST(CaptureShared, StartsEmptyWithTheReaderOutOfStep)
{
    auto s = std::make_unique<CaptureShared>();
    const CaptureSnapshot snap = getSnapshot(*s);
    EXPECT_TRUE(snap.devices.empty());
    EXPECT_EQ(snap.selectedId, "");
    EXPECT_EQ(snap.status, "");
    EXPECT_FALSE(s->worker.joinable());
    EXPECT_FALSE(s->quit);
    EXPECT_EQ(s->selectionSerial, 0u);
    EXPECT_FALSE(s->active);
    // resetSerial starts ahead of the reader's serial and streamSerial, so the reader's
    // first call is a reset and nothing plays before a stream of generation 1 runs.
    const ReaderState reader;
    EXPECT_EQ(s->resetSerial, 1u);
    EXPECT_EQ(s->streamSerial, 0u);
    EXPECT_EQ(reader.serial, 0u);
    EXPECT_EQ(s->writeIndex, 0u);
    EXPECT_EQ(s->readIndex, 0u);
    EXPECT_FALSE(reader.primed);
    EXPECT_EQ(reader.phase, 0.0);
    EXPECT_EQ(reader.trim, 0.0);
    for (const auto& frame : s->ring)
        ASSERT_TRUE(frame[0] == 0.0f && frame[1] == 0.0f);
}

TEST(CaptureShared, SnapshotIsAnIndependentCopy)
{
    auto s = std::make_unique<CaptureShared>();
    s->devices = {{"{id-1}", "Orbask Selvora LZ-3"}, {"{id-2}", "Orbask Selvora LZ-3 (2)"}};
    s->selectedId = "{id-2}";
    s->status = "Receiving USB audio";

    const CaptureSnapshot snap = getSnapshot(*s);
    s->devices[0].name = "changed";
    s->devices.clear();
    s->selectedId = "{id-3}";
    s->status = "changed";

    ASSERT_EQ(snap.devices.size(), 2u);
    EXPECT_EQ(snap.devices[0].id, "{id-1}");
    EXPECT_EQ(snap.devices[0].name, "Orbask Selvora LZ-3");
    EXPECT_EQ(snap.devices[1].id, "{id-2}");
    EXPECT_EQ(snap.selectedId, "{id-2}");
    EXPECT_EQ(snap.status, "Receiving USB audio");
}

// A thread that rewrites the three fields together under the lock, as the worker and
// setState do, never lets a snapshot see a mix of two updates.
TEST(CaptureShared, SnapshotIsConsistentUnderConcurrentUpdates)
{
    auto s = std::make_unique<CaptureShared>();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int n = 1; !stop; ++n) {
            const std::string tag = std::to_string(n);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->devices.assign(size_t(n % 5), DeviceEntry{"id" + tag, "name" + tag});
            s->selectedId = "id" + tag;
            s->status = "status" + tag + "/" + std::to_string(n % 5);
        }
    });

    // Until the snapshots have seen many different updates.
    int mixed = 0, distinct = 0;
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (distinct < 500 && std::chrono::steady_clock::now() < deadline) {
        const CaptureSnapshot snap = getSnapshot(*s);
        if (snap.selectedId.empty())
            continue;
        const std::string tag = snap.selectedId.substr(2);
        bool consistent = snap.status == "status" + tag + "/" + std::to_string(snap.devices.size());
        for (const DeviceEntry& d : snap.devices)
            consistent = consistent && d.id == "id" + tag && d.name == "name" + tag;
        mixed += !consistent;
        distinct += snap.selectedId != last;
        last = snap.selectedId;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(distinct, 500) << "the snapshots stopped seeing updates";
}

// Destruction sets quit under the lock, wakes the worker (which waits without a
// timeout, so a missing notify would hang) and returns only after the worker ended.
TEST(CaptureShared, DestructionStopsAndJoinsTheWorker)
{
    std::atomic<bool> waiting{false}, ended{false};
    auto s = std::make_unique<CaptureShared>();
    CaptureShared* record = s.get();
    s->worker = std::thread([record, &waiting, &ended] {
        std::unique_lock<std::mutex> lock(record->mutex);
        waiting = true;
        record->wake.wait(lock, [record] { return record->quit; });
        lock.unlock();
        // Closing the device takes a while; the record must still be alive meanwhile.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        std::lock_guard<std::mutex> relock(record->mutex);
        record->status = "closed";
        ended = true;
    });
    while (!waiting)
        std::this_thread::yield();

    s.reset();
    EXPECT_TRUE(ended);
}

}  // namespace
