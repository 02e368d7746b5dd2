// The harness's groups of checks; each runs in its own process (see main.cpp) and
// returns the number of failed checks.
#pragma once

#include "check.h"
#include "module.h"

#include <string>

namespace lz3host {

// The module loaded by main, for checks that ask it for more factories.
Module& loadedModule();

int runEarlyChecks();        // a factory used before the module's entry point
int runFactoryChecks();      // identity, class ids, class information, createInstance
int runComponentChecks();    // interfaces, buses, arrangements, sample sizes, controller
int runProcessChecks();      // processing without a device and misbehaving hosts
int runStateChecks();        // the state chunk through well-behaved and bad streams
int runLifecycleChecks();    // activation, termination, release orders
int runCallChecks();         // answers to bad setups, calls out of order, the factory after exit
int runDeviceChecks(double toneHz);  // audio from a virtual LZ-3 playing a tone (0: unknown)
int runCycles(int count, bool device);  // create, initialize, activate, process, terminate
int runViewChecks();         // the editor view without a window
int runEditorChecks();       // the editor in real windows (needs an X server)
int runEditorCycles(int count);  // open and close the editor, for AddressSanitizer
int runModuleInfoChecks(const std::string& modulePath);  // the bundle's moduleinfo.json and snapshots
// The version resources of the module and of lz3-check.exe at `toolPath` (Windows only).
int runVersionInfoChecks(const std::string& modulePath, const std::string& toolPath);
int runSnapshot(const std::string& name, float scale);  // the editor's picture, receiving from one LZ-3

} // namespace lz3host
