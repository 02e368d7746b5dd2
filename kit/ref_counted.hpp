#pragma once

#include <atomic>

#include "pluginterfaces/base/funknown.h"

namespace DISTRHO {

// The reference count of a kit object that implements the given VST3 interfaces. It
// starts at 1 for whoever made the object, and the object deletes itself when the
// count falls to 0.
template <typename... Interfaces>
class RefCounted : public Interfaces... {
public:
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    std::atomic<Steinberg::uint32> refCount{1};
};

}  // namespace DISTRHO
