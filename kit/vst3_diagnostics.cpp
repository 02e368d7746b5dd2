/*
 * Writes the plug-in's diagnostic facts to a host stream as one block of text. The component makes
 * a Diagnostics object when queried for IKitDiagnostics, and writeDiagnostics then asks the
 * installed plug-in for its facts at each call.
 */
#include <exception>
#include <new>
#include <string>

#include "diagnostics.hpp"
#include "ikit_diagnostics.hpp"
#include "ref_counted.hpp"
#include "state_chunk.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;

class Diagnostics final : public RefCounted<IKitDiagnostics> {
public:
    explicit Diagnostics(std::shared_ptr<Vst3Instance> instance) : instance(std::move(instance)) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);
        if (sameId(iid, FUnknown_iid) || sameId(iid, IKitDiagnostics_iid)) {
            addRef();
            *obj = static_cast<IKitDiagnostics*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    tresult PLUGIN_API writeDiagnostics(IBStream* stream) override
    {
        KIT_CHECK_RETURN(stream != nullptr, kInvalidArgument);
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        // Built whole before anything is written, so an exception while collecting leaves the
        // stream untouched.
        std::string text;
        try {
            for (const Diagnostic& fact : plugin->getDiagnostics()) {
                // Key and value each end in a NUL: "rate" and "48" add eight bytes, five and
                // three.
                text.append(fact.key).push_back('\0');
                text.append(fact.value).push_back('\0');
            }
        } catch (const std::exception& e) {
            kitError("diagnostics not written: %s", e.what());
            return kOutOfMemory;
        }
        return writeWholeText(stream, text);
    }

private:
    const std::shared_ptr<Vst3Instance> instance;
};

}  // namespace

IKitDiagnostics* createDiagnostics(std::shared_ptr<Vst3Instance> instance) noexcept
{
    // Must not throw, being noexcept; on null the component answers kOutOfMemory.
    return new (std::nothrow) Diagnostics(std::move(instance));
}

}  // namespace DISTRHO
