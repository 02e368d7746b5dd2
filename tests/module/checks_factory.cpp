// The factory as a host meets it: vendor, class list, class information in all
// three forms, class ids byte for byte, and which requests make objects.
#include "groups.h"
#include "host.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <cstring>

namespace lz3host {
namespace {

const char* const kName = "Orbask Selvora LZ-3 Input";
const char* const kVendor = "Vantrel";

// A fixed-size text field as the host reads it: up to its NUL, which must be there.
template <typename Char, size_t N>
std::string text(const Char (&field)[N])
{
    std::string out;
    // The bound is the array's own length, so a field without a NUL is not read past its end.
    // After N units the loop falls through to the marked return, whose suffix matches none of the
    // texts expected here, so a missing terminator fails the comparison and shows up in its
    // message.
    for (size_t i = 0; i < N; ++i)
    {
        if (field[i] == 0)
            return out;
        const auto unit = static_cast<unsigned long>(field[i]) & (sizeof(Char) == 1 ? 0xFFul : 0xFFFFul);
        out += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : format("\\u%04lX", unit);
    }
    return out + " (no terminator)";
}

// Gives every byte of the structure a non-zero value before the call under test, so a field the
// factory leaves unwritten cannot pass for an empty text or a zero flag. An untouched text reads
// as a run of x with no terminator, an untouched 32-bit integer as 0x78787878.
template <typename Info>
void fill(Info& info)
{
    // GCC warns about memset on a type with constructors unless the pointer is first cast to
    // void*.
    std::memset(static_cast<void*>(&info), 'x', sizeof(info));
}

// What one class index must answer. cid points at the whole 16-byte array, not at its first
// element, so *e.cid is a TUID again.
struct ClassEntry
{
    int32 index;
    const TUID* cid;
    const char* category;
};
// Indices 1 and 2 must both answer with the same controller class. This table, not countClasses,
// drives the loops below: factoryInfo expects a count of 1, yet all three indices have to answer.
const ClassEntry kClasses[] = {
    {0, &kPluginClass, "Audio Module Class"},
    {1, &kControllerClass, "Component Controller Class"},
    {2, &kControllerClass, "Component Controller Class"},
};

// Listed in kEarlyChecks as well as kChecks, so these expectations must also hold before the
// module's entry point has run.
void factoryInfo(Check& c)
{
    PFactoryInfo info;
    fill(info);
    c.expectResult(factory()->getFactoryInfo(&info), kResultOk, "getFactoryInfo");
    c.expectEqual(text(info.vendor), kVendor, "vendor");
    c.expectEqual(text(info.url), "", "url");
    c.expectEqual(text(info.email), "", "e-mail");
    // An exact comparison: kUnicode together with any other flag fails too.
    c.expectEqual(info.flags, PFactoryInfo::kUnicode, "flags");
    c.expectEqual(factory()->countClasses(), 1, "countClasses");
}

void classInfo(Check& c)
{
    for (const ClassEntry& e : kClasses)
    {
        const std::string at = format("class %d: ", e.index);
        PClassInfo info;
        fill(info);
        // A failed index is reported and skipped, since its structure would still hold the fill
        // bytes; the remaining indices are still checked.
        if (!c.expectResult(factory()->getClassInfo(e.index, &info), kResultOk, at + "getClassInfo"))
            continue;
        // Compares the raw 16 bytes, so an id with the right words in another byte order fails.
        c.expectBytes(info.cid, *e.cid, sizeof(TUID), at + "class id");
        c.expectEqual(info.cardinality, PClassInfo::kManyInstances, at + "cardinality");
        c.expectEqual(text(info.category), e.category, at + "category");
        c.expectEqual(text(info.name), kName, at + "name");
    }
}

void classInfo2(Check& c)
{
    auto* f2 = query<IPluginFactory2>(factory());
    if (!c.expect(f2 != nullptr, "the factory offers no IPluginFactory2"))
        return;
    for (const ClassEntry& e : kClasses)
    {
        const std::string at = format("class %d: ", e.index);
        PClassInfo2 info;
        fill(info);
        if (!c.expectResult(f2->getClassInfo2(e.index, &info), kResultOk, at + "getClassInfo2"))
            continue;
        c.expectBytes(info.cid, *e.cid, sizeof(TUID), at + "class id");
        c.expectEqual(info.cardinality, PClassInfo::kManyInstances, at + "cardinality");
        c.expectEqual(text(info.category), e.category, at + "category");
        c.expectEqual(text(info.name), kName, at + "name");
        c.expectEqual(info.classFlags, 0, at + "class flags");
        c.expectEqual(text(info.subCategories), "Fx", at + "sub-categories");
        c.expectEqual(text(info.vendor), kVendor, at + "vendor");
        c.expectEqual(text(info.version), "0.1.0", at + "version");
        c.expectEqual(text(info.sdkVersion), "VST 3.7.4", at + "SDK version");
    }
    // Balances the reference taken by query. The continue above stays inside the loop, so a failed
    // index still reaches this line, and the early return has no pointer to release.
    f2->release();
}

// Holds the 16-bit structure to the same values as classInfo2. Name, vendor, version and SDK
// version are char16 here while category and sub-categories stay 8-bit; text takes its mask from
// each field's element type, so both kinds compare against the same plain strings.
void classInfoUnicode(Check& c)
{
    auto* f3 = query<IPluginFactory3>(factory());
    if (!c.expect(f3 != nullptr, "the factory offers no IPluginFactory3"))
        return;
    for (const ClassEntry& e : kClasses)
    {
        const std::string at = format("class %d: ", e.index);
        PClassInfoW info;
        fill(info);
        if (!c.expectResult(f3->getClassInfoUnicode(e.index, &info), kResultOk, at + "getClassInfoUnicode"))
            continue;
        c.expectBytes(info.cid, *e.cid, sizeof(TUID), at + "class id");
        c.expectEqual(info.cardinality, PClassInfo::kManyInstances, at + "cardinality");
        c.expectEqual(text(info.category), e.category, at + "category");
        c.expectEqual(text(info.name), kName, at + "name");
        c.expectEqual(info.classFlags, 0, at + "class flags");
        c.expectEqual(text(info.subCategories), "Fx", at + "sub-categories");
        c.expectEqual(text(info.vendor), kVendor, at + "vendor");
        c.expectEqual(text(info.version), "0.1.0", at + "version");
        c.expectEqual(text(info.sdkVersion), "VST 3.7.4", at + "SDK version");
    }
    f3->release();
}

void classIndexOutOfRange(Check& c)
{
    auto* f3 = query<IPluginFactory3>(factory());
    if (!c.expect(f3 != nullptr, "the factory offers no IPluginFactory3"))
        return;
    // The last valid index is 2, so 3 is the first one past the end; -1 catches a bounds check
    // that tests only the upper limit. Just the result codes are compared, which is why the
    // structures are not filled first.
    for (int32 index : {3, 4, 1000, -1})
    {
        PClassInfo info;
        PClassInfo2 info2;
        PClassInfoW infoW;
        c.expectResult(f3->getClassInfo(index, &info), kInvalidArgument, format("getClassInfo(%d)", index));
        c.expectResult(f3->getClassInfo2(index, &info2), kInvalidArgument, format("getClassInfo2(%d)", index));
        c.expectResult(f3->getClassInfoUnicode(index, &infoW), kInvalidArgument,
                       format("getClassInfoUnicode(%d)", index));
    }
    f3->release();
}

void createInstance(Check& c)
{
    // Word 2 zero: the class id as it would read before module initialisation.
    TUID unfilled;
    std::memcpy(unfilled, kPluginClass, sizeof(TUID));
    // Words are four bytes long and counted from zero, so word 2 is bytes 8 to 11. The other
    // twelve bytes still match the plug-in class, so a lookup that ignored these four would accept
    // the id.
    std::memset(unfilled + 8, 0, 4);
    const TUID unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    // makes settles the expected result as well as the object: kResultOk when set, otherwise
    // kNoInterface, even where it is the class that is unknown.
    struct Case
    {
        const char* what;
        const int8* cid;
        const int8* iid;
        bool makes;
    };
    // The controller class appears in the class information but must be refused for each interface
    // tried here, FUnknown included.
    const Case cases[] = {
        {"plug-in class with IComponent", kPluginClass, Vst::IComponent::iid.toTUID(), true},
        {"plug-in class with FUnknown", kPluginClass, FUnknown::iid.toTUID(), true},
        {"plug-in class with IAudioProcessor", kPluginClass, Vst::IAudioProcessor::iid.toTUID(), false},
        {"plug-in class with IEditController", kPluginClass, Vst::IEditController::iid.toTUID(), false},
        {"plug-in class with an unknown interface", kPluginClass, unknown, false},
        {"controller class with IEditController", kControllerClass, Vst::IEditController::iid.toTUID(), false},
        {"controller class with IComponent", kControllerClass, Vst::IComponent::iid.toTUID(), false},
        {"controller class with FUnknown", kControllerClass, FUnknown::iid.toTUID(), false},
        {"plug-in class id with word 2 zero", unfilled, Vst::IComponent::iid.toTUID(), false},
        {"unknown class", unknown, Vst::IComponent::iid.toTUID(), false},
    };
    for (const Case& k : cases)
    {
        // A non-null marker, never dereferenced on a refusal: the factory has to overwrite it with
        // null, and one that merely returns an error without touching the pointer is caught below.
        void* obj = reinterpret_cast<void*>(1);
        const tresult r = factory()->createInstance(fid(k.cid), fid(k.iid), &obj);
        c.expectResult(r, k.makes ? kResultOk : kNoInterface, std::string("createInstance, ") + k.what);
        // A class that should be made but was not enters neither branch, as expectResult has
        // already reported it and there is no object to release.
        if (k.makes && r == kResultOk)
        {
            if (c.expect(obj != nullptr, std::string("createInstance gave a null object for ") + k.what))
                static_cast<FUnknown*>(obj)->release();
        }
        else if (!k.makes)
        {
            c.expect(obj == nullptr, std::string("createInstance left the object pointer set for ") + k.what);
        }
    }
}

void interfaces(Check& c)
{
    // Each byte stays below 0x80 because TUID's elements may be signed chars, for which a larger
    // constant in braces is a narrowing error.
    const TUID unknown = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x78,
                          0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x70};
    struct Case
    {
        const char* what;
        const int8* iid;
        bool offered;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid.toTUID(), true},
        {"IPluginFactory", IPluginFactory::iid.toTUID(), true},
        {"IPluginFactory2", IPluginFactory2::iid.toTUID(), true},
        {"IPluginFactory3", IPluginFactory3::iid.toTUID(), true},
        {"IComponent", Vst::IComponent::iid.toTUID(), false},
        {"IConnectionPoint", Vst::IConnectionPoint::iid.toTUID(), false},
        {"an unknown id", unknown, false},
    };
    for (const Case& k : cases)
    {
        void* obj = reinterpret_cast<void*>(1);
        const tresult r = factory()->queryInterface(k.iid, &obj);
        c.expectResult(r, k.offered ? kResultOk : kNoInterface, std::string("factory queryInterface ") + k.what);
        // A successful queryInterface adds a reference, so it is given back here to leave the
        // factory's count as it was. The pointer is only compared with null after this.
        if (r == kResultOk && obj != nullptr)
            static_cast<FUnknown*>(obj)->release();
        if (!k.offered)
            c.expect(obj == nullptr, std::string("queryInterface left the object pointer set for ") + k.what);
    }
}

// Every GetPluginFactory call makes a new object with one reference, which goes
// away with its last release.
void factoryReferences(Check& c)
{
    // Both factories are taken before either is released. Otherwise the second could be allocated
    // at the address the first one freed, and the a != b check would fail without cause.
    IPluginFactory* a = loadedModule().getFactory();
    IPluginFactory* b = loadedModule().getFactory();
    if (!c.expect(a != nullptr && b != nullptr, "GetPluginFactory returned null"))
        return;
    c.expect(a != b, "two GetPluginFactory calls returned the same object");
    // Each call returns the new count, so a goes from 1 at creation to 2, 1 and 0. At 0 the object
    // is gone and a must not be used again.
    c.expectEqual(a->addRef(), 2, "reference count after one addRef");
    c.expectEqual(a->release(), 1, "reference count after the release");
    c.expectEqual(a->release(), 0, "reference count after the last release");
    c.expectEqual(b->release(), 0, "reference count of the second factory after its release");
}

// The host context given to the factory is held while the factory lives and let go
// with it; components made by that factory work without a context of their own.
void hostContext(Check& c)
{
    // Uses a factory of its own instead of factory(), because the context is let go only when the
    // factory dies, and this check has to see that happen.
    IPluginFactory* f = loadedModule().getFactory();
    if (!c.expect(f != nullptr, "GetPluginFactory returned null"))
        return;
    auto* f3 = query<IPluginFactory3>(f);
    // query took a second reference, so dropping the first leaves f3 as the sole owner, and f3's
    // release at the end destroys the factory. If the query failed, this release already does so.
    f->release();
    if (!c.expect(f3 != nullptr, "the factory offers no IPluginFactory3"))
        return;
    // The baseline is read before the context is handed over, so the final comparison does not
    // depend on what else holds the host application.
    const int32 before = hostApplication()->references;
    c.expectResult(f3->setHostContext(hostApplication()), kResultOk, "setHostContext");
    // Setting the same context twice must not leave an extra reference: a factory that added one
    // per call but released only one would end above the baseline.
    c.expectResult(f3->setHostContext(hostApplication()), kResultOk, "setHostContext again");

    Vst::IComponent* comp = nullptr;
    const tresult r = f3->createInstance(fid(kPluginClass), fid(Vst::IComponent::iid.toTUID()),
                                         reinterpret_cast<void**>(&comp));
    if (c.expectResult(r, kResultOk, "createInstance") && comp != nullptr)
    {
        c.expectResult(comp->initialize(nullptr), kResultOk, "IComponent::initialize without a context");
        MemoryStream stream;
        c.expectResult(comp->getState(&stream), kResultOk, "getState");
        c.expect(stream.data == chunkFor(""), "getState wrote " + printable(stream.data));
        // VST 3 pairs initialize with terminate, which has to come before the last release.
        comp->terminate();
        comp->release();
    }
    // This has to precede the count below, since the factory may hold the context until it is
    // destroyed.
    f3->release();
    c.expectEqual(hostApplication()->references, before, "references held on the host application afterwards");
}

const CheckCase kChecks[] = {
    {"factory information", factoryInfo},
    {"class information", classInfo},
    {"class information 2", classInfo2},
    {"class information unicode", classInfoUnicode},
    {"class index out of range", classIndexOutOfRange},
    {"createInstance", createInstance},
    {"factory interfaces", interfaces},
    {"factory references", factoryReferences},
    {"host context", hostContext},
};

// Before the module's entry point has run, the factory still answers with the
// full identity and makes working instances.
void instanceBeforeEntry(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    tresult r;
    const std::string chunk = plugin.state(&r);
    c.expectResult(r, kResultOk, "getState");
    c.expect(chunk == chunkFor(""), "getState wrote " + printable(chunk));
}

// Reuses functions from kChecks unchanged, so the identity is held to the same values before the
// entry point as in the main group.
const CheckCase kEarlyChecks[] = {
    {"factory information", factoryInfo},
    {"class information", classInfo},
    {"class information unicode", classInfoUnicode},
    {"instance", instanceBeforeEntry},
};

} // namespace

int runFactoryChecks()
{
    return runGroup("factory", kChecks);
}

// The caller must run this before the module's entry point; nothing here enforces that order.
int runEarlyChecks()
{
    return runGroup("early", kEarlyChecks);
}

} // namespace lz3host
