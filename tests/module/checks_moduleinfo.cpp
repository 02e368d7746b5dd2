// The bundle's Contents/Resources/moduleinfo.json, which hosts read instead of loading
// the module: in Steinberg's format (only its keys, of its types), and holding what this
// module's factory answers, with the class id written the way hosts on this platform
// read it; and the snapshots it names, by their paths from the bundle's root, in the
// bundle at their sizes, with no other snapshot beside them.
#include "groups.h"
#include "host.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace lz3host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The plug-in class id as hosts write it: on Windows a COM GUID, whose first three
// fields are numbers stored least significant byte first; elsewhere the bytes in order.
#if defined(_WIN32)
const char kPluginClassText[] = "445046206173636C69337A4C746E6156";
#else
// The same sixteen bytes as the Windows text, with only the first three fields turned round:
// 20465044 here is 44504620 there, 7361 is 6173 and 6C63 is 636C. A changed class id must be
// changed in both texts, and in the snapshot file names, which are built from this one.
const char kPluginClassText[] = "2046504473616C6369337A4C746E6156";
#endif

// Set by runModuleInfoChecks before the group runs; the cases take no path of their own and depend
// on these two.
fs::path bundleFolder, resourcesFolder;

// Works for the factory's char fields and its 16-bit ones alike, so both can be compared with JSON
// text. The array length is part of the type, which stops the loop at N even when a field is full
// and has no terminating zero. The narrowing cast keeps ASCII intact, and the comparisons rely on
// that.
template <typename Char, size_t N>
std::string text(const Char (&field)[N])
{
    std::string out;
    for (size_t i = 0; i < N && field[i] != 0; ++i)
        out += static_cast<char>(field[i]);
    return out;
}

// Reports a missing or malformed file itself, so callers simply return on false.
bool readJson(Check& c, Json& doc)
{
    std::ifstream in(resourcesFolder / "moduleinfo.json", std::ios::binary);
    if (!c.expect(in.good(), "no " + (resourcesFolder / "moduleinfo.json").string()))
        return false;
    // The false switches exceptions off: a syntax error gives a discarded value, which the next
    // line turns into a failed check instead of ending the whole run.
    doc = Json::parse(in, nullptr, false);
    return c.expect(!doc.is_discarded(), "moduleinfo.json is not valid JSON");
}

// The object's keys are among `known` and include every one of `required`.
void expectKeys(Check& c, const Json& object, const std::set<std::string>& known,
                const std::set<std::string>& required, const std::string& what)
{
    // Stops here for anything but an object, since items() on an array would offer the indices as
    // keys and report each as unknown.
    if (!c.expect(object.is_object(), what + " is not an object"))
        return;
    for (const auto& item : object.items())
        c.expect(known.count(item.key()) == 1, what + " has the key \"" + item.key() + "\", which hosts do not know");
    for (const std::string& key : required)
        c.expect(object.contains(key), what + " has no \"" + key + "\"");
}

// A missing or wrongly typed value becomes a readable placeholder, so the caller's comparison
// fails with a clear message. Looking first also matters because operator[] on a const object
// requires the key to exist.
std::string textAt(const Json& object, const char* key)
{
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "(missing or not text)";
}

long long numberAt(const Json& object, const char* key)
{
    return object.contains(key) && object[key].is_number_integer() ? object[key].get<long long>() : -1;
}

// Width and height from a PNG file's header; false when it is not a PNG.
bool pngSize(const fs::path& file, int& width, int& height)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24] = {};
    // The first 24 bytes reach just to the end of the height: the letters PNG at offset 1, the
    // chunk name IHDR at 12, the width at 16 and the height at 20. A shorter file fails the read.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::string(reinterpret_cast<char*>(head + 1), 3) != "PNG" ||
        std::string(reinterpret_cast<char*>(head + 12), 4) != "IHDR")
        return false;
    // PNG stores numbers most significant byte first: 00 00 01 F4 gives 1 * 256 + 244 = 500.
    const auto word = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    width = word(16);
    height = word(20);
    return true;
}

// Looks only at the document's shape, meaning its keys and some of their types, and asks the
// factory nothing; factoryAnswers compares the values.
void steinbergFormat(Check& c)
{
    Json doc;
    if (!readJson(c, doc))
        return;
    // Compatibility is the one key here that is allowed but not demanded.
    expectKeys(c, doc, {"Name", "Version", "Factory Info", "Compatibility", "Classes"},
               {"Name", "Version", "Factory Info", "Classes"}, "the document");
    if (doc.contains("Factory Info"))
    {
        const Json& info = doc["Factory Info"];
        expectKeys(c, info, {"Vendor", "URL", "E-Mail", "Flags"}, {"Vendor", "URL", "E-Mail", "Flags"}, "Factory Info");
        if (info.contains("Flags"))
        {
            const std::set<std::string> flags = {"Unicode", "Classes Discardable", "Component Non Discardable"};
            // No flag is required; factoryAnswers reads an absent one as false.
            expectKeys(c, info["Flags"], flags, {}, "Flags");
            for (const auto& flag : info["Flags"].items())
                c.expect(flag.value().is_boolean(), "the flag \"" + flag.key() + "\" is not true or false");
        }
    }
    if (!c.expect(doc.contains("Classes") && doc["Classes"].is_array(), "Classes is not an array"))
        return;
    for (const Json& entry : doc["Classes"])
    {
        // Sub Categories and Snapshots may be left out, so the loop below accepts their absence
        // and objects only when one is present and not an array.
        expectKeys(c, entry,
                   {"CID", "Category", "Name", "Vendor", "Version", "SDKVersion", "Sub Categories", "Class Flags",
                    "Cardinality", "Snapshots"},
                   {"CID", "Category", "Name", "Vendor", "Version", "SDKVersion", "Class Flags", "Cardinality"}, "a class");
        for (const char* list : {"Sub Categories", "Snapshots"})
            c.expect(!entry.contains(list) || entry[list].is_array(), std::string(list) + " is not an array");
        if (entry.contains("Snapshots"))
            for (const Json& shot : entry["Snapshots"])
            {
                expectKeys(c, shot, {"Path", "Scale Factor"}, {"Path", "Scale Factor"}, "a snapshot");
                c.expect(shot.contains("Scale Factor") && shot["Scale Factor"].is_number(), "a scale factor is no number");
            }
    }
}

void factoryAnswers(Check& c)
{
    Json doc;
    if (!readJson(c, doc))
        return;
    PFactoryInfo info;
    c.expectResult(factory()->getFactoryInfo(&info), kResultOk, "getFactoryInfo");
    // A missing object is replaced by an empty one, so the comparisons below still run and each
    // reports its own mismatch.
    const Json factoryInfo = doc.value("Factory Info", Json::object());
    c.expectEqual(textAt(factoryInfo, "Vendor"), text(info.vendor), "Factory Info: Vendor");
    c.expectEqual(textAt(factoryInfo, "URL"), text(info.url), "Factory Info: URL");
    c.expectEqual(textAt(factoryInfo, "E-Mail"), text(info.email), "Factory Info: E-Mail");
    const Json flags = factoryInfo.value("Flags", Json::object());
    c.expectEqual(flags.value("Unicode", false), (info.flags & PFactoryInfo::kUnicode) != 0, "the Unicode flag");
    c.expectEqual(flags.value("Classes Discardable", false), (info.flags & PFactoryInfo::kClassesDiscardable) != 0,
                  "the Classes Discardable flag");
    c.expectEqual(flags.value("Component Non Discardable", false),
                  (info.flags & PFactoryInfo::kComponentNonDiscardable) != 0, "the Component Non Discardable flag");

    const Json classes = doc.value("Classes", Json::array());
    // Classes are matched by position, so the document must list them in the factory's order. With
    // unequal counts an index could lack a partner on one side, hence the return.
    if (!c.expectEqual(static_cast<long long>(classes.size()), factory()->countClasses(), "classes listed"))
        return;
    // Both pointers are released after the loop. Nothing between here and there returns, and a
    // failed class uses continue; an early return added in between would leak the references.
    auto* f2 = query<IPluginFactory2>(factory());
    auto* f3 = query<IPluginFactory3>(factory());
    if (c.expect(f2 != nullptr && f3 != nullptr, "the factory offers no IPluginFactory2 or IPluginFactory3"))
        for (size_t i = 0; i < classes.size(); ++i)
        {
            const Json& entry = classes[i];
            const std::string at = format("class %zu: ", i);
            PClassInfo2 info2;
            PClassInfoW infoW;
            if (!c.expectResult(f2->getClassInfo2(int32(i), &info2), kResultOk, at + "getClassInfo2") ||
                !c.expectResult(f3->getClassInfoUnicode(int32(i), &infoW), kResultOk, at + "getClassInfoUnicode"))
                continue;
            // Only the first class has an id known to these checks. Its raw bytes are compared
            // with the factory's, and its text with the form for this platform.
            if (i == 0)
            {
                c.expectBytes(info2.cid, kPluginClass, sizeof(TUID), at + "the factory's class id");
                c.expectEqual(textAt(entry, "CID"), kPluginClassText, at + "CID");
            }
            // The document holds a list where the factory has one string joined by bars: ["Fx",
            // "Tools"] becomes "Fx|Tools". The order of the entries therefore counts.
            std::string subCategories;
            for (const Json& s : entry.value("Sub Categories", Json::array()))
                subCategories += (subCategories.empty() ? "" : "|") + s.get<std::string>();
            // Both forms of the factory's answer.
            for (const auto& answer : {std::make_pair(text(info2.name), text(info2.version)),
                                       std::make_pair(text(infoW.name), text(infoW.version))})
            {
                c.expectEqual(textAt(entry, "Name"), answer.first, at + "Name");
                c.expectEqual(textAt(entry, "Version"), answer.second, at + "Version");
            }
            c.expectEqual(textAt(entry, "Category"), text(info2.category), at + "Category");
            c.expectEqual(textAt(entry, "Vendor"), text(infoW.vendor), at + "Vendor");
            c.expectEqual(textAt(entry, "SDKVersion"), text(infoW.sdkVersion), at + "SDKVersion");
            c.expectEqual(subCategories, text(info2.subCategories), at + "Sub Categories");
            c.expectEqual(numberAt(entry, "Class Flags"), info2.classFlags, at + "Class Flags");
            c.expectEqual(numberAt(entry, "Cardinality"), info2.cardinality, at + "Cardinality");
            // The document has a version of its own besides those of the classes; it has to follow
            // the first class.
            if (i == 0)
                c.expectEqual(textAt(doc, "Version"), text(info2.version), "the module's Version");
        }
    if (f2 != nullptr)
        f2->release();
    if (f3 != nullptr)
        f3->release();
    // None of the factory answers used above supplies the module's name, so it is compared with
    // fixed text.
    c.expectEqual(textAt(doc, "Name"), "LZ3Input", "the module's Name");
}

// The plug-in class names its two snapshots, which the bundle holds at the editor's size
// and at twice that, and the Snapshots folder holds nothing else: Steinberg's
// moduleinfotool refuses a bundle with a snapshot that moduleinfo.json does not list.
void snapshots(Check& c)
{
    Json doc;
    // The size check protects doc["Classes"][0] further down, which needs a first entry to exist.
    if (!readJson(c, doc) || !c.expect(doc.value("Classes", Json::array()).size() >= 1, "no class listed"))
        return;
    struct Expected { double scale; std::string path; int width, height; };
    // The order matters: entry i is compared with snapshot i of the document, so the one at scale
    // 1 must be listed first.
    const Expected expected[] = {
        {1.0, std::string("Contents/Resources/Snapshots/") + kPluginClassText + "_snapshot.png", 500, 152},
        {2.0, std::string("Contents/Resources/Snapshots/") + kPluginClassText + "_snapshot_2.0x.png", 1000, 304},
    };
    const Json shots = doc["Classes"][0].value("Snapshots", Json::array());
    // Exactly two, because the loop uses the same index for expected, which has two entries; a
    // third snapshot would read past its end.
    if (!c.expectEqual(static_cast<long long>(shots.size()), 2, "snapshots of the plug-in class"))
        return;
    for (size_t i = 0; i < shots.size(); ++i)
    {
        const Expected& e = expected[i];
        c.expectEqual(textAt(shots[i], "Path"), e.path, format("snapshot %zu: Path", i));
        // Comparing doubles with == is exact here, as 1.0 and 2.0 have exact binary forms. A
        // missing factor reads as 0.0 and fails.
        c.expect(shots[i].value("Scale Factor", 0.0) == e.scale, format("snapshot %zu: Scale Factor is not %g", i, e.scale));
        int width = 0, height = 0;
        // Opens the expected path, not the one in the document, so a wrong Path entry does not
        // hide whether the file is there.
        if (c.expect(pngSize(bundleFolder / e.path, width, height), "the bundle holds no PNG " + e.path))
            c.expectEqual(format("%dx%d", width, height), format("%dx%d", e.width, e.height), e.path + ": size");
    }

    // Gathers the paths of every class, not just the first, so a snapshot belonging to another
    // class does not count as stray.
    std::set<std::string> listed;
    for (const Json& entry : doc["Classes"])
        for (const Json& shot : entry.value("Snapshots", Json::array()))
            listed.insert(textAt(shot, "Path"));
    std::error_code failure;
    // With an error code given, a folder that cannot be opened yields an empty range instead of an
    // exception. The loop then checks nothing, and the test of failure after it is what reports
    // the problem.
    for (const fs::directory_entry& file : fs::directory_iterator(resourcesFolder / "Snapshots", failure))
    {
        const std::string path = "Contents/Resources/Snapshots/" + file.path().filename().string();
        c.expect(listed.count(path) == 1, path + " is in the bundle but not in moduleinfo.json");
    }
    c.expect(!failure, "cannot list " + (resourcesFolder / "Snapshots").string() + ": " + failure.message());
}

const CheckCase kModuleInfoChecks[] = {
    {"Steinberg's format", steinbergFormat},
    {"the factory's answers", factoryAnswers},
    {"snapshots", snapshots},
};

} // namespace

// Goes up three levels from the module: Demo.vst3/Contents/x86_64-linux/Demo.so leads to
// Demo.vst3. Both folders must be set before runGroup, as the cases read them.
int runModuleInfoChecks(const std::string& modulePath)
{
    // <bundle>/Contents/<platform>/<module>
    bundleFolder = fs::path(modulePath).parent_path().parent_path().parent_path();
    resourcesFolder = bundleFolder / "Contents" / "Resources";
    return runGroup("moduleinfo", kModuleInfoChecks);
}

} // namespace lz3host
