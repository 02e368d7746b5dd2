/*
 * Checks the capture input without a sound device. Most cases use a dummy instance, which has no
 * worker thread, so the test can write the shared record itself and see what the hooks change in
 * it and what getState and getDiagnostics read back. The last case drives a whole component in a
 * child process, where capped address space makes starting a thread fail, and then lets the same
 * component recover.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "plugin_private.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {
namespace {

// Input with its hooks and its record in reach.
struct InputProbe : Input {
    using Input::activate;
    using Input::deactivate;
    using Input::getDiagnostics;
    using Input::getState;
    using Input::run;
    using Input::setState;
    CaptureShared& record() { return *shared; }
};

// Made as the kit makes its dummy instance, so no worker touches the record.
std::unique_ptr<InputProbe> makeDummy()
{
    // The constructor takes no arguments and picks up its settings from nextInstance, so they must
    // be in place before make_unique. The reset afterwards keeps the next instance from being made
    // with them.
    nextInstance = NextInstance{512, 44100.0, true, false, nullptr};
    auto input = std::make_unique<InputProbe>();
    nextInstance = NextInstance{};
    return input;
}

TEST(Input, DummyStartsNoWorker)
{
    auto input = makeDummy();
    EXPECT_FALSE(input->record().worker.joinable());
}

// Each step's effect on the record, in sequence on one instance.
TEST(Input, OperationsChangeTheSerialsAsDocumented)
{
    // The two "Added" fields are differences against the step before, while selected and active
    // are the whole state after the step.
    enum class Op { set, activate, deactivate };
    struct Step {
        const char* name;
        Op op;
        const char* value;
        uint32_t resetAdded;
        uint32_t selectionAdded;
        const char* selected;
        bool active;
    };
    // Setting a value counts only when it differs from the current one. Starting at 1, resetSerial
    // goes to 2 with lz3_a, 3 with lz3_b, 4 with deactivate and 5 with the clearing; activate and
    // the repeated values leave it alone. deactivate is the one step that adds a reset without a
    // new selection.
    const Step steps[] = {
        {"new value", Op::set, "lz3_a", 1, 1, "lz3_a", false},
        {"same value", Op::set, "lz3_a", 0, 0, "lz3_a", false},
        {"activate", Op::activate, nullptr, 0, 0, "lz3_a", true},
        {"another value", Op::set, "lz3_b", 1, 1, "lz3_b", true},
        {"deactivate", Op::deactivate, nullptr, 1, 0, "lz3_b", false},
        {"empty value clears", Op::set, "", 1, 1, "", false},
        {"empty again", Op::set, "", 0, 0, "", false},
    };

    auto input = makeDummy();
    CaptureShared& record = input->record();
    EXPECT_EQ(record.resetSerial.load(), 1u);
    for (const Step& step : steps) {
        const uint32_t reset = record.resetSerial.load();
        const uint32_t selection = record.selectionSerial;
        switch (step.op) {
        case Op::set:
            input->setState("any key", step.value);
            break;
        case Op::activate:
            input->activate();
            break;
        case Op::deactivate:
            input->deactivate();
            break;
        }
        EXPECT_EQ(record.resetSerial.load() - reset, step.resetAdded) << step.name;
        EXPECT_EQ(record.selectionSerial - selection, step.selectionAdded) << step.name;
        EXPECT_EQ(record.selectedId, step.selected) << step.name;
        EXPECT_EQ(record.active.load(), step.active) << step.name;
        // Read under another key than the one it was set with: the key plays no part.
        EXPECT_STREQ(input->getState("device").buffer(), step.selected) << step.name;
    }
}

TEST(Input, GetStateReadsWhatTheRecordHoldsNow)
{
    auto input = makeDummy();
    {
        // As the worker's auto-selection writes it.
        std::lock_guard<std::mutex> lock(input->record().mutex);
        input->record().selectedId = "auto_selected";
    }
    EXPECT_STREQ(input->getState("other key").buffer(), "auto_selected");
}

// Every listed device, the selection, the status and the reader's figures, in order;
// the trim as whole parts per billion, rounded, whatever its sign.
TEST(Input, DiagnosticsReportTheRecordAndTheReader)
{
    auto input = makeDummy();
    CaptureShared& record = input->record();
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        record.devices = {{"lz3_a", "Orbask Selvora LZ-3 Analog Stereo"}, {"{0.0.1.00000000}.{7}", "LZ-3 (2)"}};
        record.selectedId = "lz3_a";
        record.status = "Receiving USB audio";
    }
    record.statRestarts = 3;
    record.statUnderruns = 2;
    record.statSkips = 1;
    record.statTarget = 663;
    record.statFill = 700;
    // In parts per billion this is -123456.7, expected as -123457; cutting off the fraction would
    // give -123456.
    record.statTrim = -0.0001234567;

    std::vector<Diagnostic> facts;
    input->getDiagnostics(facts);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"device", "lz3_a"},
        {"name", "Orbask Selvora LZ-3 Analog Stereo"},
        {"device", "{0.0.1.00000000}.{7}"},
        {"name", "LZ-3 (2)"},
        {"selected", "lz3_a"},
        {"status", "Receiving USB audio"},
        {"restarts", "3"},
        {"underruns", "2"},
        {"skips", "1"},
        {"target", "663"},
        {"fill", "700"},
        {"trim-ppb", "-123457"},
    };
    // Twelve facts: a device and name pair for each of the two devices, then eight that do not
    // depend on the list. The assertion also guards the indexing below.
    ASSERT_EQ(facts.size(), expected.size());
    for (size_t i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(facts[i].key, expected[i].first) << i;
        EXPECT_EQ(facts[i].value, expected[i].second) << i;
    }

    // Nothing listed or selected yet: the empty values are still reported.
    auto fresh = makeDummy();
    facts.clear();
    fresh->getDiagnostics(facts);
    ASSERT_EQ(facts.size(), 8u);
    EXPECT_EQ(facts[0].key, "selected");
    EXPECT_EQ(facts[0].value, "");
    EXPECT_EQ(facts[1].key, "status");
    EXPECT_EQ(facts[7].value, "0");
}

TEST(Input, RunWithoutAStreamIsSilence)
{
    auto input = makeDummy();
    // Filled with a value other than 0, so that written silence can be told from untouched memory;
    // the 0-frame run must leave it as it is.
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* outputs[2] = {left.data(), right.data()};
    input->activate();

    input->run(nullptr, outputs, 0);
    EXPECT_EQ(left[0], 0.5f);

    input->run(nullptr, outputs, 256);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

// Linux keeps one directory per thread of the process under /proc/self/task.
size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Run in a child process: the address space is capped so that no thread stack fits.
int refusedThreadChild()
{
    // The later counts are compared with 1, so they mean something only if the child starts with a
    // single thread. Each failure returns a code of its own, which names the step that failed.
    if (threadCount() != 1)
        return 10;
    // The first number in statm is the size of the whole address space in pages, the quantity that
    // RLIMIT_AS limits.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages == 0)
        return 11;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit old = [] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        return limit;
    }();
    // Leaves 2 MiB above current use: room for small allocations, but not for a usual thread stack
    // of 8 MiB. Only the soft limit is lowered, so the process may raise it again later.
    const rlimit capped{used + (2 << 20), old.rlim_max};
    if (setrlimit(RLIMIT_AS, &capped) != 0)
        return 12;

    Steinberg::Vst::IComponent* component = createComponent(nullptr);
    const Steinberg::tresult refused = component->initialize(nullptr);
    // Counted before the cap is lifted, to see what the refused initialize itself left running.
    const size_t threadsAfterRefusal = threadCount();
    setrlimit(RLIMIT_AS, &old);
    if (refused != Steinberg::kInternalError)
        return 13;
    if (threadsAfterRefusal != 1)
        return 14;
    // A refused initialize must leave the component as if it had never been called.
    if (component->setActive(true) != Steinberg::kNotInitialized)
        return 15;

    // Once the system gives threads again, the same component initialises normally.
    if (component->initialize(nullptr) != Steinberg::kResultOk)
        return 16;
    // The threads are counted after terminate has returned, so a worker that outlives it fails the
    // case.
    if (component->terminate() != Steinberg::kResultOk || threadCount() != 1)
        return 17;
    component->release();
    return 0;
}

TEST(Input, RefusedThreadFailsInitialisationAndLeavesNothingRunning)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space beyond any cap";
#endif
    // No audio server: the worker of the working instance ends its start-up quickly.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock", 1);
    // This style starts the test binary afresh for the child instead of only forking, which gives
    // it the single thread that refusedThreadChild insists on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(refusedThreadChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace DISTRHO
