#pragma once

// Kit-internal: the editor view that the controller makes on request.

#include <memory>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include "vst3_instance.hpp"
#include "vst3_state_receiver.hpp"

namespace DISTRHO {

// A new view with one reference, which the caller owns. It makes its state messages
// through `host` and sends them to `receiver`; without a host (null) it hands the
// values to the receiver directly.
Steinberg::IPlugView* createView(std::shared_ptr<Vst3Instance> instance,
                                 Steinberg::IPtr<Steinberg::Vst::IHostApplication> host,
                                 Steinberg::IPtr<StateReceiver> receiver);

}  // namespace DISTRHO
