// The device worker on the Linux profile against a real PulseAudio daemon with
// virtual LZ-3 sources (run inside scripts/pulse_session.sh). Prints, as test
// properties, how long each step took from the event to what the record shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "pulse_session.h"
#include "ring_tap.h"
#include "socket_relay.h"
#include "sine_signal.h"
#include "tone_check.h"
#include "wait.h"
#include "worker_instance.h"

namespace lz3test {
namespace {

using Clock = std::chrono::steady_clock;

const char kReceiving[] = "Receiving USB audio";
const char kWaiting[] = "Waiting for LZ-3";
const char kSelect[] = "Select an LZ-3";
const char kUnavailable[] = "Selected LZ-3 unavailable";
const char kDescription[] = "Orbask Selvora LZ-3 Analog Stereo";

// Two seconds of tone after the first 0.3 s, which a pipe source may take from
// what waited in its FIFO.
constexpr size_t kSkipFrames = 13230;
constexpr size_t kToneFrames = 88200;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class PulseWorker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pulse_.ready()); }

    // Makes the instance, whose worker starts at once.
    void start()
    {
        instance_ = std::make_unique<WorkerInstance>();
        tap_ = std::make_unique<RingTap>(*instance_);
    }

    void TearDown() override
    {
        tap_.reset();
        instance_.reset();
    }

    bool statusIs(const std::string& status) { return instance_->snapshot().status == status; }

    bool streamingCurrent()
    {
        DISTRHO::CaptureShared& s = instance_->shared();
        return s.streamSerial.load() == s.resetSerial.load();
    }

    // Waits for a condition brought about by an event at `start` and records how long
    // it took under `name`.
    template <typename Condition>
    void expectWithin(const char* name, Clock::time_point start, Condition condition)
    {
        ASSERT_TRUE(waitFor(condition)) << name << ": not reached";
        const double ms = millisecondsSince(start);
        RecordProperty(name, std::to_string(ms));
        std::printf("measured %s: %.0f ms\n", name, ms);
    }

    // The ring gets the source's tone, whole and at the source's level.
    void expectTone(double gain)
    {
        tap_->clear();
        ASSERT_TRUE(tap_->collect(kSkipFrames + kToneFrames)) << "no audio reached the ring";
        const ToneReport tone = analyseTone(tap_->frames(), kSkipFrames);
        std::printf("tone: %zu frames, %.2f Hz, peaks %.4f / %.4f, %zu breaks\n", tone.frames, tone.frequency,
                    tone.leftPeak, tone.rightPeak, tone.breaks);
        EXPECT_EQ(tone.breaks, 0u);
        EXPECT_NEAR(tone.frequency, kToneHz, 0.5);
        EXPECT_NEAR(tone.leftPeak, gain * kLeftLevel, 0.01 * gain);
        EXPECT_NEAR(tone.rightPeak, gain * kRightLevel, 0.01 * gain);
    }

    // Destroys the instance as the host's terminate would and records how long it
    // took. A destruction that has not returned after `deadline` is a hang: the test
    // program ends at once, as nothing else could end it.
    void destroyWithin(const char* name, Clock::duration deadline)
    {
        tap_.reset();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        const Clock::time_point start = Clock::now();
        WorkerInstance* instance = instance_.get();
        std::thread([instance, done] {
            instance->destroy();
            done->set_value();
        }).detach();
        if (finished.wait_for(deadline) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the instance was not destroyed; the worker hangs\n", name);
            std::abort();
        }
        const double ms = millisecondsSince(start);
        RecordProperty(name, std::to_string(ms));
        std::printf("measured %s: %.0f ms\n", name, ms);
    }

    PulseSession pulse_;
    std::unique_ptr<WorkerInstance> instance_;
    std::unique_ptr<RingTap> tap_;
};

TEST_F(PulseWorker, FindsOpensAndFollowsSources)
{
    start();
    ASSERT_TRUE(waitFor([&] { return statusIs(kWaiting); }));

    pulse_.addSource("lz3_a");
    ASSERT_TRUE(waitFor([&] { return statusIs(kSelect); }));
    DISTRHO::CaptureSnapshot snap = instance_->snapshot();
    ASSERT_EQ(snap.devices.size(), 1u);
    EXPECT_EQ(snap.devices[0].id, "lz3_a");
    EXPECT_EQ(snap.devices[0].name, kDescription);
    EXPECT_EQ(snap.selectedId, "");

    Clock::time_point start = Clock::now();
    instance_->activate();
    expectWithin("activation_to_receiving_ms", start, [&] { return statusIs(kReceiving) && streamingCurrent(); });
    EXPECT_EQ(instance_->snapshot().selectedId, "lz3_a");
    EXPECT_EQ(instance_->selectionSerial(), 0u);
    expectTone(1.0);

    pulse_.addSource("lz3_b", 0.5);
    ASSERT_TRUE(waitFor([&] { return instance_->snapshot().devices.size() == 2; }));
    snap = instance_->snapshot();
    EXPECT_EQ(snap.devices[1].id, "lz3_b");
    EXPECT_EQ(snap.devices[1].name, kDescription);
    EXPECT_EQ(snap.status, kReceiving);

    const uint32_t generation = instance_->shared().resetSerial.load() + 1;
    start = Clock::now();
    instance_->select("lz3_b");
    expectWithin("selection_to_new_stream_ms", start,
                 [&] { return instance_->shared().streamSerial.load() == generation; });
    expectTone(0.5);

    // Unplugged and plugged again, three times over.
    for (int round = 0; round < 3; ++round) {
        const uint32_t before = instance_->shared().resetSerial.load();
        start = Clock::now();
        pulse_.removeSource("lz3_b");
        expectWithin("unplug_to_status_ms", start, [&] { return statusIs(kUnavailable); });
        EXPECT_EQ(instance_->shared().streamSerial.load(), 0u);
        EXPECT_EQ(instance_->shared().resetSerial.load(), before + 1);

        start = Clock::now();
        pulse_.addSource("lz3_b", 0.5);
        expectWithin("appear_to_receiving_ms", start, [&] { return statusIs(kReceiving) && streamingCurrent(); });
    }
    expectTone(0.5);

    // Unplugged and back under the same name before the next pass: the stream of the
    // old source has ended, so the worker closes it and opens the source anew.
    const uint32_t before = instance_->shared().resetSerial.load();
    pulse_.removeSource("lz3_b");
    pulse_.addSource("lz3_b", 0.5);
    ASSERT_TRUE(waitFor([&] { return instance_->shared().resetSerial.load() == before + 1 && streamingCurrent(); }));
    expectTone(0.5);

    // Unplugged and destroyed before the worker's next pass has seen it go.
    pulse_.removeSource("lz3_b");
    destroyWithin("unplug_then_destruction_ms", std::chrono::seconds(20));
}

// Destruction right after the daemon stopped answering: libpulse gives up on a request
// or a connect after 30 s (four of them when listing), so a worker that waits for the
// server would hold the host's terminate that long. Deadlines below that.
TEST_F(PulseWorker, FrozenServerDoesNotHoldDestruction)
{
    start();
    pulse_.addSource("lz3_a");
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return statusIs(kReceiving) && streamingCurrent(); }));
    pulse_.freezeServer();
    destroyWithin("frozen_close_destruction_ms", std::chrono::seconds(20));
}

// As above, with the worker already waiting for the frozen daemon in its listing. No
// state shows that wait; two passes' time makes it all but sure.
TEST_F(PulseWorker, FrozenServerDoesNotHoldDestructionWhileListing)
{
    start();
    pulse_.addSource("lz3_a");
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return statusIs(kReceiving) && streamingCurrent(); }));
    pulse_.freezeServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    destroyWithin("frozen_listing_destruction_ms", std::chrono::seconds(20));
}

// A daemon that dies takes its sources with it; the worker reports none and starts
// a new generation. A new context is made when a daemon answers again.
TEST_F(PulseWorker, ServerDeathIsNoDevice)
{
    start();
    pulse_.addSource("lz3_a");
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return statusIs(kReceiving) && streamingCurrent(); }));
    const uint32_t before = instance_->shared().resetSerial.load();
    const Clock::time_point start = Clock::now();
    pulse_.killServer();
    expectWithin("server_death_to_status_ms", start, [&] { return statusIs(kWaiting); });
    EXPECT_TRUE(instance_->snapshot().devices.empty());
    EXPECT_EQ(instance_->shared().streamSerial.load(), 0u);
    EXPECT_EQ(instance_->shared().resetSerial.load(), before + 1);
    destroyWithin("dead_server_destruction_ms", std::chrono::seconds(20));
}

// No server when the instance starts, as when the host comes up before the desktop's
// sound server: no devices until one answers, then capture as usual.
TEST_F(PulseWorker, StartsWithoutServerAndFindsItLater)
{
    pulse_.killServer();
    start();
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return statusIs(kWaiting); })) << "status " << instance_->snapshot().status;
    const Clock::time_point begin = Clock::now();
    pulse_.startServer();
    pulse_.addSource("lz3_a");
    expectWithin("server_start_to_receiving_ms", begin, [&] { return statusIs(kReceiving) && streamingCurrent(); });
    EXPECT_EQ(instance_->snapshot().selectedId, "lz3_a");
    expectTone(1.0);
}

// The worker connects to a daemon that is frozen from the start.
TEST_F(PulseWorker, FrozenServerAtStartDoesNotHoldDestruction)
{
    pulse_.freezeServer();
    start();
    ASSERT_TRUE(waitFor([] { return aThreadPolls(); })) << "the worker never waited for the server";
    destroyWithin("frozen_start_destruction_ms", std::chrono::seconds(20));
}

// The daemon dies while a device streams and comes back frozen: the worker, making its
// context anew, connects to a daemon that never answers.
TEST_F(PulseWorker, FrozenServerAfterRestartDoesNotHoldDestruction)
{
    start();
    pulse_.addSource("lz3_a");
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return statusIs(kReceiving) && streamingCurrent(); }));
    pulse_.killServer();
    ASSERT_TRUE(waitFor([&] { return statusIs(kWaiting); }));
    pulse_.startServer();
    pulse_.freezeServer();
    ASSERT_TRUE(waitFor([] { return aThreadPolls(); })) << "the worker never waited for the server";
    destroyWithin("frozen_restart_destruction_ms", std::chrono::seconds(20));
}

// The daemon answers on the connections it has and never on a new one, as when it hangs
// while the worker opens a device: ma_device_init waits in the connect of the device's
// own connection, on a main loop it makes itself.
TEST_F(PulseWorker, SilentConnectWhileOpeningDoesNotHoldDestruction)
{
    const std::string server = std::getenv("PULSE_SERVER");
    ASSERT_EQ(server.compare(0, 5, "unix:"), 0) << server;
    const std::string dir = std::getenv("LZ3_PULSE_DIR");
    SocketRelay relay(server.substr(5));
    pulse_.addSource("lz3_a");
    // The relay passes bytes only, not the memory the client and the daemon would share.
    std::ofstream(dir + "/client.conf") << "enable-shm = no\nenable-memfd = no\n";
    setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + relay.path()).c_str(), 1);
    start();
    ASSERT_TRUE(waitFor([&] { return statusIs(kSelect); }));
    relay.holdNewConnections();
    instance_->activate();
    ASSERT_TRUE(waitFor([&] { return relay.heldConnections() > 0; })) << "the worker opened no connection";
    destroyWithin("silent_open_destruction_ms", std::chrono::seconds(20));
    setenv("PULSE_SERVER", server.c_str(), 1);
    unsetenv("PULSE_CLIENTCONFIG");
}

}  // namespace
}  // namespace lz3test
