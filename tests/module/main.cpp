// lz3_host: loads the LZ3Input module the way a VST3 host does and runs one group of
// checks against it. Each group runs in a process of its own, so that a crash in
// one group is reported as that group's failure.
//
//   lz3_host MODULE early|factory|component|process|state|lifecycle|calls|moduleinfo
//   lz3_host MODULE device [TONE_HZ]
//   lz3_host MODULE cycles COUNT [device]
//   lz3_host MODULE view|editor
//   lz3_host MODULE editor-cycles COUNT
//   lz3_host MODULE snapshot NAME SCALE
//   lz3_host MODULE versioninfo LZ3_CHECK_EXE   (Windows only)
//
// MODULE is the bundle directory or the module file inside it. The exit code is 0
// when every check passed, 1 when one failed, 2 when the module could not be used.
#include "groups.h"
#include "host.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace lz3host {

static Module theModule;

Module& loadedModule()
{
    return theModule;
}

} // namespace lz3host

using namespace lz3host;

static int usage()
{
    std::fprintf(stderr, "usage: lz3_host MODULE early|factory|component|process|state|lifecycle|calls|moduleinfo\n"
                         "       lz3_host MODULE device [TONE_HZ]\n"
                         "       lz3_host MODULE cycles COUNT [device]\n"
                         "       lz3_host MODULE view|editor\n"
                         "       lz3_host MODULE editor-cycles COUNT\n"
                         "       lz3_host MODULE snapshot NAME SCALE\n"
                         "       lz3_host MODULE versioninfo LZ3_CHECK_EXE   (Windows only)\n");
    return 2;
}

static int runGroupNamed(const char* group, const std::string& path, int argc, char** argv)
{
    if (std::strcmp(group, "moduleinfo") == 0)
        return runModuleInfoChecks(path);
    if (std::strcmp(group, "factory") == 0)
        return runFactoryChecks();
    if (std::strcmp(group, "component") == 0)
        return runComponentChecks();
    if (std::strcmp(group, "process") == 0)
        return runProcessChecks();
    if (std::strcmp(group, "state") == 0)
        return runStateChecks();
    if (std::strcmp(group, "lifecycle") == 0)
        return runLifecycleChecks();
    if (std::strcmp(group, "calls") == 0)
        return runCallChecks();
    if (std::strcmp(group, "device") == 0)
        return runDeviceChecks(argc > 3 ? std::atof(argv[3]) : 0.0);
    if (std::strcmp(group, "view") == 0)
        return runViewChecks();
    if (std::strcmp(group, "editor") == 0)
        return runEditorChecks();
    if (std::strcmp(group, "editor-cycles") == 0 && argc > 3)
        return runEditorCycles(std::atoi(argv[3]));
#ifdef _WIN32
    if (std::strcmp(group, "versioninfo") == 0 && argc > 3)
        return runVersionInfoChecks(path, argv[3]);
#endif
    if (std::strcmp(group, "snapshot") == 0 && argc > 4)
        return runSnapshot(argv[3], float(std::atof(argv[4])));
    if (std::strcmp(group, "cycles") == 0 && argc > 3)
        return runCycles(std::atoi(argv[3]), argc > 4 && std::strcmp(argv[4], "device") == 0);
    return -1;
}

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Plain line ends, as the native harness writes them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 3)
        return usage();
    const std::string path = Module::modulePath(argv[1]);
    const char* group = argv[2];

    std::string error;
    if (!theModule.load(path, error))
    {
        std::printf("FAIL module/load\n    %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }

    int failed = 0;
    bool usable = true;
    if (std::strcmp(group, "early") == 0)
    {
        // The factory first, the entry point afterwards.
        IPluginFactory* early = theModule.getFactory();
        if (early == nullptr)
        {
            std::printf("FAIL module/factory before the entry point\n    GetPluginFactory returned null\n");
            return 2;
        }
        setFactory(early);
        failed = runEarlyChecks();
        early->release();
        setFactory(nullptr);
        if (!theModule.enter())
            usable = false;
    }
    else
    {
        if (!theModule.enter())
        {
            std::printf("FAIL module/entry\n    the module's entry point answered false\n");
            return 2;
        }
        IPluginFactory* f = theModule.getFactory();
        if (f == nullptr)
        {
            std::printf("FAIL module/factory\n    GetPluginFactory returned null\n");
            return 2;
        }
        setFactory(f);
        failed = runGroupNamed(group, path, argc, argv);
        setFactory(nullptr);
        f->release();
        if (failed < 0)
        {
            theModule.exit();
            return usage();
        }
    }
    if (!usable || !theModule.exit())
    {
        std::printf("FAIL module/exit\n    the module's entry or exit point answered false\n");
        ++failed;
    }
    theModule.unload();
    std::printf("host: %s: %d checks, %d failed\n", group, checksRun(), failed);
    return failed == 0 ? 0 : 1;
}
