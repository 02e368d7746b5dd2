// The device worker's life over fake devices: a start-up that fails, and a
// destruction that comes while the worker waits or while it is in a pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "fake_backend.h"
#include "wait.h"
#include "worker_instance.h"

namespace lz3test {
namespace {

const char kReceiving[] = "Receiving USB audio";

FakeDevice deviceA()
{
    return fakeDevice("Orbask Selvora LZ-3", "{lz3-a}", 1);
}

class WorkerLifecycle : public ::testing::Test {
protected:
    void SetUp() override { FakeBackend::instance().reset(); }
};

// Destroys the instance on another thread. Destruction must come back: if it has not
// within the (generous) deadline the worker hangs, and the test ends here.
std::chrono::duration<double, std::milli> destroyTimed(WorkerInstance& instance)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const auto start = std::chrono::steady_clock::now();
    std::thread([&instance, done] {
        instance.destroy();
        done->set_value();
    }).detach();
    if (finished.wait_for(kDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "destruction of the instance did not return; the worker hangs\n");
        std::abort();
    }
    return std::chrono::steady_clock::now() - start;
}

// Before it publishes a stream's generation the worker stores what the device was
// granted (the fake grants 3 periods of 128 frames), and moves deviceSerial on only
// when it opens another device than the one it opened last.
TEST_F(WorkerLifecycle, PublishesWhatTheOpenedDeviceReports)
{
    FakeBackend& fake = FakeBackend::instance();
    fake.plug(deviceA());
    fake.plug(fakeDevice("Orbask Selvora LZ-3 #2", "{lz3-b}", 2));
    WorkerInstance instance;
    DISTRHO::CaptureShared& s = instance.shared();
    auto streamsCurrentGeneration = [&] {
        const uint32_t generation = s.resetSerial.load();
        return waitFor([&] { return s.streamSerial.load() == generation; });
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t deviceSerial;
    };
    const Step steps[] = {
        {"first open", [&] { instance.select("{lz3-a}"); instance.activate(); }, 1},
        {"the same device again", [&] { instance.deactivate(); instance.activate(); }, 1},
        {"another device", [&] { instance.select("{lz3-b}"); }, 2},
        {"back to the first", [&] { instance.select("{lz3-a}"); }, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(streamsCurrentGeneration());
        EXPECT_EQ(s.heldBackFrames.load(), 3u * 128u);
        EXPECT_EQ(s.startLateFrames.load(), 2u * 128u);
        EXPECT_EQ(s.deviceSerial.load(), step.deviceSerial);
    }
}

TEST_F(WorkerLifecycle, ContextFailureEndsTheWorker)
{
    FakeBackend& fake = FakeBackend::instance();
    fake.setFailures(true, false, false, false);
    fake.plug(deviceA());
    WorkerInstance instance;
    instance.activate();
    ASSERT_TRUE(waitFor([&] { return instance.snapshot().status == "Audio capture unavailable"; }));
    EXPECT_TRUE(instance.snapshot().devices.empty());
    EXPECT_EQ(fake.listings(), 0);
    destroyTimed(instance);
    EXPECT_EQ(fake.contextsAlive(), 0);
}

TEST_F(WorkerLifecycle, DestructionDuringTheWaitClosesDeviceAndContext)
{
    FakeBackend& fake = FakeBackend::instance();
    fake.plug(deviceA());
    WorkerInstance instance;
    instance.activate();
    ASSERT_TRUE(waitFor([&] { return instance.snapshot().status == kReceiving; }));
    const int listings = fake.listings();
    RecordProperty("destruction_ms", std::to_string(destroyTimed(instance).count()));
    EXPECT_EQ(fake.listings(), listings);
    EXPECT_TRUE(fake.openTags().empty());
    EXPECT_EQ(fake.contextsAlive(), 0);
}

// A request that comes while the worker lists devices lets that pass run to its end,
// open included; the next pass closes everything and ends without listing again.
TEST_F(WorkerLifecycle, DestructionDuringAPassFinishesThePassFirst)
{
    FakeBackend& fake = FakeBackend::instance();
    fake.plug(deviceA());
    WorkerInstance instance;
    fake.holdListing(true);
    fake.waitUntilListingHeld();
    instance.activate();
    const int listings = fake.listings();

    DISTRHO::CaptureShared& shared = instance.shared();
    std::thread release([&] {
        waitFor([&] {
            std::lock_guard<std::mutex> lock(shared.mutex);
            return shared.quit;
        });
        fake.holdListing(false);
    });
    destroyTimed(instance);
    release.join();
    EXPECT_EQ(fake.listings(), listings);
    EXPECT_EQ(fake.openAttempts(), 1);
    EXPECT_TRUE(fake.openTags().empty());
    EXPECT_EQ(fake.contextsAlive(), 0);
}

}  // namespace
}  // namespace lz3test
