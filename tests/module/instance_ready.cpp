/*
 * Reports to a Check whether a plug-in instance was created and initialized with the interfaces
 * that checks rely on.
 */
#include "check.h"
#include "host.h"

namespace lz3host {

bool Instance::ready(Check& check) const
{
    check.expectResult(created, kResultOk, "createInstance(plug-in class, IComponent)");
    // Only a missing component ends the list early; otherwise every problem is reported before the
    // answer.
    if (comp == nullptr)
        return check.expect(false, "createInstance gave no component");
    check.expectResult(componentInit, kResultOk, "IComponent::initialize");
    check.expect(proc != nullptr, "the component offers no IAudioProcessor");
    check.expect(ctrl != nullptr, "the component offers no IEditController");
    if (ctrl != nullptr)
        check.expectResult(controllerInit, kResultOk, "IEditController::initialize");
    return !check.failed();
}

} // namespace lz3host
