#pragma once

// A plug-in for in-process tests of the kit: it runs no capture, records every hook the
// kit calls (from any thread) in one process-wide log, plays a mark into its outputs,
// and can hold a hook until the test lets it go, so that a test can put another
// thread's call exactly inside it.

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "DistrhoPlugin.hpp"

namespace DISTRHO {

enum class Hook { none, made, destroyed, activate, deactivate, sampleRateChanged, bufferSizeChanged, run, setState };

struct HookEvent {
    Hook hook = Hook::none;
    double a = 0.0;  // made: buffer size; run: frames; setState: value length; the new value
    double b = 0.0;  // made: sample rate
};

// What `run` writes into every output sample.
constexpr float kProbeMark = 0.5f;

// Appended to from any thread without a lock; read when no hook runs.
class HookLog {
public:
    void clear();
    void add(Hook hook, double a = 0.0, double b = 0.0);
    std::vector<HookEvent> events() const;
    // "made 1024 44100, activate, run 64", for comparing with a table.
    std::string text() const;

private:
    static constexpr size_t kCapacity = 1 << 16;
    std::array<HookEvent, kCapacity> slots{};
    std::atomic<size_t> count{0};
};

struct ProbeWorld {
    HookLog log;
    std::atomic<bool> logRuns{true};
    std::atomic<int> alive{0};     // probes made and not yet destroyed
    std::atomic<int> inHooks{0};   // activate or deactivate running now
    std::atomic<int> overlaps{0};  // one of them began while another ran
    // A hook (the destructor too) equal to `hold` waits until `hold` changes (or 30 s pass, so that a kit
    // that waits for the hook fails a test instead of hanging it); `held` is true while
    // it waits.
    std::atomic<Hook> hold{Hook::none};
    std::atomic<bool> held{false};
    std::atomic<int> holds{0};  // how many times a hook began to wait
    std::atomic<int> hookYields{0};  // each activate and deactivate yields this often
    // The thread that ran the newest probe's destructor, and the buffer the newest run
    // played its first output channel into.
    std::atomic<std::thread::id> destroyedOn{};
    std::atomic<const float*> lastOutput{nullptr};
    // The probe's own view of its activation, written only inside the hooks.
    bool active = false;
};
ProbeWorld& probeWorld();

class Probe : public Plugin {
public:
    Probe();
    ~Probe() override;

protected:
    const char* getLabel() const override { return "Probe"; }
    const char* getMaker() const override { return "Probe maker"; }
    const char* getLicense() const override { return "none"; }
    uint32_t getVersion() const override { return 0x010203; }

    void initState(uint32_t index, State& state) override;
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void deactivate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;
    void bufferSizeChanged(uint32_t newBufferSize) override;
    void sampleRateChanged(double newSampleRate) override;

private:
    void switchTo(Hook hook, bool on);

    std::string value;
};

}  // namespace DISTRHO
