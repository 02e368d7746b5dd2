/*
 * Reads a plug-in factory's description of itself and its classes into a ModuleEntry, and lays
 * that out as JSON. readModule asks for each class through the richest factory interface that
 * answers; take and the two text overloads bring narrow and UTF-16 records to the same UTF-8
 * fields. toJson works on the filled entry alone and needs no factory. Snapshots are not among the
 * factory's answers: readModule leaves them empty, so a caller that wants them in the JSON adds
 * them between the two calls.
 */
#include "module_info.h"

#include <cstdio>

namespace lz3moduleinfo {

using namespace Steinberg;

namespace {

// A fixed-size text field, up to its NUL.
template <size_t N>
std::string text(const char8 (&field)[N])
{
    // The bound matters as much as the NUL: a field filled to its last element has no terminator,
    // and all N characters are then taken.
    size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return std::string(field, n);
}

template <size_t N>
std::string text(const char16 (&field)[N])
{
    std::string out;
    for (size_t i = 0; i < N && field[i] != 0; ++i)
    {
        // The cast keeps the unit within 0 to 0xFFFF even where char16 is a signed type, which the
        // range tests below rely on.
        uint32_t c = uint16_t(field[i]);
        // A high and a low surrogate make one code point, and ++i consumes the second unit. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < N && uint16_t(field[i + 1]) >= 0xDC00 && uint16_t(field[i + 1]) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(field[++i]) - 0xDC00);
        // The lead byte tells the sequence length and each following byte carries six bits: 0xE9
        // becomes C3 A9.
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

// "Fx|Delay" as ["Fx", "Delay"]; an empty text has none.
std::vector<std::string> split(const std::string& categories)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < categories.size())
    {
        const size_t bar = categories.find('|', start);
        const size_t end = bar == std::string::npos ? categories.size() : bar;
        parts.push_back(categories.substr(start, end - start));
        // Stepping past the bar also ends the loop after the last part. "Fx|" gives only "Fx",
        // while "Fx||Delay" keeps an empty part in the middle.
        start = end + 1;
    }
    return parts;
}

// The fields that PClassInfo2 and PClassInfoW share, as UTF-8.
template <typename Info>
void take(ClassEntry& entry, const Info& info)
{
    entry.cid = classIdText(info.cid);
    entry.cardinality = info.cardinality;
    entry.category = text(info.category);
    entry.name = text(info.name);
    entry.flags = info.classFlags;
    entry.subCategories = split(text(info.subCategories));
    entry.vendor = text(info.vendor);
    entry.version = text(info.version);
    entry.sdkVersion = text(info.sdkVersion);
}

template <typename Interface>
Interface* query(FUnknown* object)
{
    // A successful queryInterface adds a reference, so the caller must release a non-null result.
    void* found = nullptr;
    if (object->queryInterface(Interface::iid.toTUID(), &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(found);
}

} // namespace

std::string classIdText(const TUID id)
{
    // Going through uint8_t prevents sign extension: where char is signed, 0x9A would otherwise
    // print as FFFFFF9A and be cut to "FF".
    const auto byte = [&](int i) { return unsigned(uint8_t(id[i])); };
#if defined(_WIN32)
    // Stored bytes 78 56 34 12 at the start come out as "12345678".
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
    const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
    std::string out;
    char hex[3];
    for (int i : order)
    {
        std::snprintf(hex, sizeof hex, "%02X", byte(i));
        out += hex;
    }
    return out;
}

bool readModule(IPluginFactory* factory, const std::string& name, ModuleEntry& module, std::string& error)
{
    module.name = name;
    PFactoryInfo info;
    if (factory->getFactoryInfo(&info) != kResultOk)
    {
        error = "getFactoryInfo failed";
        return false;
    }
    module.vendor = text(info.vendor);
    module.url = text(info.url);
    module.email = text(info.email);
    module.factoryFlags = info.flags;

    IPluginFactory2* f2 = query<IPluginFactory2>(factory);
    IPluginFactory3* f3 = query<IPluginFactory3>(factory);
    const int32 count = factory->countClasses();
    bool ok = true;
    for (int32 i = 0; i < count && ok; ++i)
    {
        ClassEntry entry;
        PClassInfo basic;
        PClassInfo2 info2;
        PClassInfoW infoW;
        // The choice is made anew for each class, so one that a newer interface refuses still gets
        // its answer from an older one.
        if (f3 != nullptr && f3->getClassInfoUnicode(i, &infoW) == kResultOk)
            take(entry, infoW);
        else if (f2 != nullptr && f2->getClassInfo2(i, &info2) == kResultOk)
            take(entry, info2);
        else if (factory->getClassInfo(i, &basic) == kResultOk)
        {
            // PClassInfo has no vendor, so the factory's stands in. Version, SDK version,
            // subcategories and flags keep their empty or zero defaults.
            entry.cid = classIdText(basic.cid);
            entry.cardinality = basic.cardinality;
            entry.category = text(basic.category);
            entry.name = text(basic.name);
            entry.vendor = module.vendor;
        }
        else
        {
            error = "getClassInfo failed for class " + std::to_string(i);
            ok = false;
        }
        module.classes.push_back(entry);
    }
    // A failed class ends the loop through ok instead of returning, so both references are
    // released on that path too.
    if (f3 != nullptr)
        f3->release();
    if (f2 != nullptr)
        f2->release();
    if (ok && module.classes.empty())
    {
        error = "the factory counts no classes";
        ok = false;
    }
    // front() needs a class to exist, which the check above ensures. On false, module may be
    // partly filled and should not be used.
    if (ok)
        module.version = module.classes.front().version;
    return ok;
}

nlohmann::ordered_json toJson(const ModuleEntry& module)
{
    using Json = nlohmann::ordered_json;
    Json classes = Json::array();
    for (const ClassEntry& c : module.classes)
    {
        // Starting from an explicit array makes a class without snapshots write [] and not null.
        Json snapshots = Json::array();
        for (const Snapshot& s : c.snapshots)
            snapshots.push_back({{"Scale Factor", s.scale}, {"Path", s.path}});
        // A braced list becomes an object only while each of its elements is a pair starting with
        // a string; one element of another shape would turn the whole list into an array. The
        // ordered type keeps the keys as listed here.
        classes.push_back({
            {"CID", c.cid},
            {"Category", c.category},
            {"Name", c.name},
            {"Vendor", c.vendor},
            {"Version", c.version},
            {"SDKVersion", c.sdkVersion},
            {"Sub Categories", c.subCategories},
            {"Class Flags", c.flags},
            {"Cardinality", c.cardinality},
            {"Snapshots", snapshots},
        });
    }
    return {
        {"Name", module.name},
        {"Version", module.version},
        {"Factory Info",
         {
             {"Vendor", module.vendor},
             {"URL", module.url},
             {"E-Mail", module.email},
             {"Flags",
              {
                  {"Unicode", (module.factoryFlags & PFactoryInfo::kUnicode) != 0},
                  {"Classes Discardable", (module.factoryFlags & PFactoryInfo::kClassesDiscardable) != 0},
                  {"Component Non Discardable", (module.factoryFlags & PFactoryInfo::kComponentNonDiscardable) != 0},
              }},
         }},
        {"Classes", classes},
    };
}

} // namespace lz3moduleinfo
