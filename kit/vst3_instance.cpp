#include "vst3_instance.hpp"

#include <new>
#include <thread>

#include "diagnostics.hpp"

namespace DISTRHO {

std::atomic<uint32_t> nextBufferSize{0};
std::atomic<double> nextSampleRate{0.0};

Vst3Instance::~Vst3Instance()
{
    delete plugin.load();
    handOverLeftovers();
}

void Vst3Instance::uninstall()
{
    std::unique_ptr<PluginExporter> taken(plugin.exchange(nullptr));
    if (taken == nullptr)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kTerminateWait;
    while (callsInside.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (callsInside.load() == 0)
        return;
    auto* const left = new (std::nothrow) Leftover{std::move(taken), leftovers.load()};
    if (left == nullptr || !expectLeftover()) {
        kitError("a call does not leave the plug-in; it stays in memory");
        // A leak, rather than freeing what a call is inside.
        if (left != nullptr)
            left->plugin.release();
        else
            taken.release();
        delete left;
        return;
    }
    while (!leftovers.compare_exchange_weak(left->next, left)) {
    }
    // The last call may have left before the plug-in was put here.
    if (callsInside.load() == 0)
        handOverLeftovers();
}

void Vst3Instance::handOverLeftovers() noexcept
{
    if (Leftover* const chain = leftovers.exchange(nullptr))
        reapLater(chain);
}

namespace {

// Counted in before the plug-in is read, counted out after its last use; with
// uninstall's exchange and its reads of the count all sequentially consistent,
// uninstall sees every call that found the plug-in.
PluginExporter* countIn(std::atomic<uint32_t>& callsInside, const std::atomic<PluginExporter*>& plugin) noexcept
{
    callsInside.fetch_add(1);
    return plugin.load();
}

}  // namespace

PluginCall::PluginCall(Vst3Instance& instance) noexcept
    : instance(instance), plugin(countIn(instance.callsInside, instance.plugin))
{
}

PluginCall::~PluginCall()
{
    if (instance.callsInside.fetch_sub(1) == 1 && instance.leftovers.load() != nullptr)
        instance.handOverLeftovers();
}

void Vst3Instance::keepHostApplication(Steinberg::FUnknown* context)
{
    if (hostApplication || context == nullptr)
        return;
    void* found = nullptr;
    if (context->queryInterface(Steinberg::Vst::IHostApplication_iid, &found) == Steinberg::kResultOk &&
        found != nullptr)
        hostApplication = Steinberg::IPtr<Steinberg::Vst::IHostApplication>(
            static_cast<Steinberg::Vst::IHostApplication*>(found), false);
}

}  // namespace DISTRHO
