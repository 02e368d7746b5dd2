// lz3-moduleinfo BUNDLE SNAPSHOTS: completes a built bundle's Contents/Resources from
// its module, as a host would see it: the editor snapshots in SNAPSHOTS (snapshot.png,
// snapshot_2.0x.png, ...) copied to Snapshots/<class id>_snapshot[_<scale>x].png for
// the plug-in class, and moduleinfo.json with what the factory answers, listing each
// snapshot by its path from the bundle's root as Steinberg's moduleinfotool does.
// Exits 0 when both are written, 1 otherwise.
#include "module.h"
#include "module_info.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using namespace lz3moduleinfo;

namespace {

const char kAudioModuleClass[] = "Audio Module Class";

// A path given on the command line, as this platform opens it: under Wine a Unix path
// is reached through drive Z:, which maps the root folder.
fs::path nativePath(const std::string& path)
{
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/')
        return fs::path("Z:" + path);
#endif
    return fs::path(path);
}

// Copies the snapshots into Resources/Snapshots under the class's names, and lists them.
bool copySnapshots(const fs::path& source, const fs::path& resources, ClassEntry& plugin, std::string& error)
{
    const std::regex name(R"(snapshot(_([0-9]+(\.[0-9]+)?)x)?\.png)");
    std::error_code failure;
    fs::create_directories(resources / "Snapshots", failure);
    for (const fs::directory_entry& file : fs::directory_iterator(source, failure))
    {
        std::smatch match;
        const std::string from = file.path().filename().string();
        if (!std::regex_match(from, match, name))
            continue;
        const std::string to = plugin.cid + "_" + from;
        // Removed first: mingw's copy_file refuses to overwrite even when told to.
        fs::remove(resources / "Snapshots" / to, failure);
        if (!failure)
            fs::copy_file(file.path(), resources / "Snapshots" / to, failure);
        if (failure)
            break;
        const double scale = match[2].matched ? std::stod(match[2].str()) : 1.0;
        plugin.snapshots.push_back({"Contents/Resources/Snapshots/" + to, scale});
    }
    if (failure)
        error = "copying the snapshots from " + source.string() + " failed: " + failure.message();
    else if (plugin.snapshots.empty())
        error = "no snapshot*.png in " + source.string();
    std::sort(plugin.snapshots.begin(), plugin.snapshots.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.scale < b.scale; });
    return error.empty();
}

bool writeModuleInfo(const std::string& bundle, const fs::path& snapshots, std::string& error)
{
    lz3host::Module module;
    const std::string modulePath = lz3host::Module::modulePath(bundle);
    if (!module.load(modulePath, error))
        return false;
    if (!module.enter())
    {
        error = "the module's entry point answered false";
        return false;
    }
    ModuleEntry entry;
    Steinberg::IPluginFactory* factory = module.getFactory();
    bool ok = factory != nullptr;
    if (!ok)
        error = "the module gives no factory";
    else
    {
        ok = readModule(factory, fs::path(modulePath).stem().string(), entry, error);
        factory->release();
    }
    module.exit();
    if (!ok)
        return false;

    // Contents/<platform>/<module> -> Contents/Resources
    const fs::path resources = fs::path(modulePath).parent_path().parent_path() / "Resources";
    for (ClassEntry& c : entry.classes)
        if (c.category == kAudioModuleClass && !copySnapshots(snapshots, resources, c, error))
            return false;

    std::ofstream out(resources / "moduleinfo.json", std::ios::binary | std::ios::trunc);
    out << toJson(entry).dump(2) << '\n';
    out.close();
    if (!out)
        error = "writing " + (resources / "moduleinfo.json").string() + " failed";
    return error.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: lz3-moduleinfo BUNDLE SNAPSHOTS\n");
        return 1;
    }
    std::string error;
    if (!writeModuleInfo(argv[1], nativePath(argv[2]), error))
    {
        std::fprintf(stderr, "lz3-moduleinfo: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
