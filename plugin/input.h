#pragma once

#include <memory>

#include "DistrhoPlugin.hpp"
#include "capture_shared.h"
#include "reader_policy.h"

namespace DISTRHO {

// The plug-in: joins the host-facing kit to the capture engine. Its one state, `device`,
// is the id of the selected capture device, kept in the record's selectedId only.
class Input : public Plugin {
public:
    // Starts the device worker, except for the kit's dummy and self-test instances.
    // Throws std::system_error when the system refuses the thread, with nothing left
    // running.
    Input();

    // The device list, the selection and the status, copied under the record's lock.
    CaptureSnapshot getSnapshot() const;

protected:
    // Identity

    const char* getLabel() const override { return "LZ3Input"; }
    const char* getMaker() const override { return "Vantrel"; }
    const char* getLicense() const override { return "GPL-3.0-or-later"; }
    uint32_t getVersion() const override { return DISTRHO_PLUGIN_VERSION; }

    // State: the selected device, whatever key is asked for

    void initState(uint32_t index, State& state) override;
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    // Processing

    void activate() override;
    void deactivate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;

    // Diagnostics: a "device" and a "name" per listed device, then "selected",
    // "status", and the reader's "restarts", "underruns", "skips", "target" and "fill"
    // (frames at the device rate) and "trim-ppb" (parts per billion), all as decimals.
    void getDiagnostics(std::vector<Diagnostic>& facts) const override;

    // Made first and destroyed last; its destructor stops and joins the worker.
    const std::unique_ptr<CaptureShared> shared;

    // The reader's own state, touched only by run on the host's audio thread.
    ReaderState reader;
};

}  // namespace DISTRHO
