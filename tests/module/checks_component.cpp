// The component, processor and controller as a host configures them: interface
// tables, buses, arrangements, sample sizes and the controller's fixed answers.
#include "diagnostics.h"
#include "groups.h"
#include "host.h"
#include "ikit_diagnostics.hpp"
#include "stderr_capture.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace lz3host {
namespace {

using namespace Steinberg::Vst;

// An id that the three interface tables below list as not offered, so the component, the processor
// and the controller each have to refuse it.
const TUID kUnknownId = {0x5A, 0x11, 0x7E, 0x02, 0x39, 0x44, 0x41, 0x0E,
                         0x1C, 0x2B, 0x6D, 0x3F, 0x00, 0x17, 0x44, 0x08};

// One row of an interface table. `offered` decides two things at once: the result queryInterface
// must give and what must become of the object pointer.
struct InterfaceCase
{
    const char* what;
    // Borrowed pointer to the 16 bytes of an interface id; the row neither copies nor frees them.
    const int8* iid;
    bool offered;
};

// Asks `object` for each id in the table and checks both the result and the pointer it hands back.
// `owner` only goes into the failure text, to tell the three objects apart.
void expectInterfaces(Check& c, FUnknown* object, const char* owner, const InterfaceCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const InterfaceCase& k = cases[i];
        // Starts as a non-null value so that a refusal which leaves the pointer alone is noticed.
        // Had it started as null, the null check for refused ids would pass without the object
        // having written anything.
        void* obj = reinterpret_cast<void*>(1);
        const tresult r = object->queryInterface(k.iid, &obj);
        c.expectResult(r, k.offered ? kResultOk : kNoInterface, std::string(owner) + " queryInterface " + k.what);
        // A granted query carries a reference that this function must give back. An offered
        // interface that was refused enters neither branch, since expectResult has already
        // recorded it.
        if (k.offered && r == kResultOk)
        {
            if (c.expect(obj != nullptr, std::string(owner) + " gave a null object for " + k.what))
                static_cast<FUnknown*>(obj)->release();
        }
        else if (!k.offered)
        {
            c.expect(obj == nullptr, std::string(owner) + " left the object pointer set for " + k.what);
        }
    }
}

// Takes the row count from the array type, so a table can gain or lose rows without a count to
// update. The five-argument call inside can only match the overload above, so this does not call
// itself.
template <size_t N>
void expectInterfaces(Check& c, FUnknown* object, const char* owner, const InterfaceCase (&cases)[N])
{
    expectInterfaces(c, object, owner, cases, N);
}

// Turns a UTF-16 bus name into plain ASCII that can be compared with a literal and printed. A unit
// of 0x80 or more becomes an escape with four hex digits: 0x00E9 gives a backslash followed by
// u00E9. A surrogate pair comes out as two escapes.
std::string text16(const String128 name)
{
    std::string out;
    // The parameter is really a pointer, so the 128 has to be spelled out. The index is tested
    // before the read, which keeps a name without a terminator from being read past its end.
    for (size_t i = 0; i < 128 && name[i] != 0; ++i)
        out += name[i] < 0x80 ? std::string(1, static_cast<char>(name[i])) : format("\\u%04X", unsigned(name[i]));
    return out;
}

void interfaceTables(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    // The component also answers for the processor and edit controller interfaces, which is how a
    // host reaches those objects without creating them separately. The tables for the other two
    // objects are shorter and differ: IProcessContextRequirements is asked of the processor.
    const InterfaceCase component[] = {
        {"FUnknown", FUnknown::iid.toTUID(), true},
        {"IPluginBase", IPluginBase::iid.toTUID(), true},
        {"IComponent", IComponent::iid.toTUID(), true},
        {"IAudioProcessor", IAudioProcessor::iid.toTUID(), true},
        {"IEditController", IEditController::iid.toTUID(), true},
        {"the kit's IKitDiagnostics", DISTRHO::IKitDiagnostics_iid, true},
        {"IConnectionPoint", IConnectionPoint::iid.toTUID(), false},
        {"IMidiMapping", IMidiMapping::iid.toTUID(), false},
        {"IPluginFactory", IPluginFactory::iid.toTUID(), false},
        {"an unknown id", kUnknownId, false},
    };
    const InterfaceCase processor[] = {
        {"FUnknown", FUnknown::iid.toTUID(), true},
        {"IAudioProcessor", IAudioProcessor::iid.toTUID(), true},
        {"IProcessContextRequirements", IProcessContextRequirements::iid.toTUID(), true},
        {"IConnectionPoint", IConnectionPoint::iid.toTUID(), false},
        {"an unknown id", kUnknownId, false},
    };
    const InterfaceCase controller[] = {
        {"FUnknown", FUnknown::iid.toTUID(), true},
        {"IEditController", IEditController::iid.toTUID(), true},
        {"IMidiMapping", IMidiMapping::iid.toTUID(), false},
        {"an unknown id", kUnknownId, false},
    };
    expectInterfaces(c, plugin.component(), "component", component);
    expectInterfaces(c, plugin.processor(), "processor", processor);
    expectInterfaces(c, plugin.controller(), "controller", controller);

    // The processor and the controller are made once per component and then shared.
    IAudioProcessor* processorAgain = nullptr;
    IEditController* controllerAgain = nullptr;
    plugin.component()->queryInterface(IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&processorAgain));
    plugin.component()->queryInterface(IEditController::iid.toTUID(), reinterpret_cast<void**>(&controllerAgain));
    // Compares addresses of the same interface type, so equality means the host got the very
    // object that the Instance already holds.
    c.expect(processorAgain == plugin.processor(), "a second IAudioProcessor request gave another object");
    c.expect(controllerAgain == plugin.controller(), "a second IEditController request gave another object");
    // Each successful request above added a reference; without these releases the shared objects
    // would keep a count that nobody gives back.
    if (processorAgain != nullptr)
        processorAgain->release();
    if (controllerAgain != nullptr)
        controllerAgain->release();

    // The result is not checked here because the processor table above already covers this
    // interface; the null test just avoids a call through a missing object.
    IProcessContextRequirements* requirements = nullptr;
    plugin.processor()->queryInterface(IProcessContextRequirements::iid.toTUID(),
                                       reinterpret_cast<void**>(&requirements));
    if (requirements != nullptr)
    {
        c.expectEqual(requirements->getProcessContextRequirements(), 0, "process context requirement flags");
        requirements->release();
    }

    // Zeroed first, then compared as 16 raw bytes: an id may contain zero bytes, so a string
    // comparison could stop early.
    TUID controllerClass = {};
    c.expectResult(plugin.component()->getControllerClassId(controllerClass), kResultOk, "getControllerClassId");
    c.expectBytes(controllerClass, kControllerClass, sizeof(TUID), "controller class id");
}

void buses(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    IComponent* comp = plugin.component();

    // Directions are plain integers, so the table can pass 2 and -1, which name no direction. A
    // count has no way to report an error, so the expected answer for those is 0.
    struct CountCase { MediaType type; BusDirection dir; int32 count; };
    const CountCase counts[] = {
        {kAudio, kInput, 1}, {kAudio, kOutput, 1}, {kEvent, kInput, 0}, {kEvent, kOutput, 0},
        {kAudio, 2, 0}, {kAudio, -1, 0},
    };
    for (const CountCase& k : counts)
        c.expectEqual(comp->getBusCount(k.type, k.dir), k.count, format("getBusCount(%d, %d)", k.type, k.dir));

    struct InfoCase { BusDirection dir; const char* name; };
    for (const InfoCase& k : {InfoCase{kInput, "Audio Input"}, InfoCase{kOutput, "Audio Output"}})
    {
        BusInfo info = {};
        const std::string at = format("audio bus (direction %d, index 0): ", k.dir);
        // Without a successful answer the fields of `info` mean nothing, so the rest of this
        // direction is skipped while the other one is still checked.
        if (!c.expectResult(comp->getBusInfo(kAudio, k.dir, 0, info), kResultOk, at + "getBusInfo"))
            continue;
        c.expectEqual(info.mediaType, kAudio, at + "media type");
        c.expectEqual(info.direction, k.dir, at + "direction");
        c.expectEqual(info.channelCount, 2, at + "channel count");
        c.expectEqual(text16(info.name), k.name, at + "name");
        c.expectEqual(info.busType, kMain, at + "bus type");
        c.expectEqual(info.flags, BusInfo::kDefaultActive, at + "flags");
    }

    struct RefusedCase { MediaType type; BusDirection dir; int32 index; };
    const RefusedCase refused[] = {
        {kEvent, kInput, 0}, {kEvent, kOutput, 0}, {kAudio, 2, 0}, {kAudio, kInput, -1}, {kAudio, kOutput, -1},
    };
    for (const RefusedCase& k : refused)
    {
        BusInfo info = {};
        c.expectResult(comp->getBusInfo(k.type, k.dir, k.index, info), kInvalidArgument,
                       format("getBusInfo(%d, %d, %d)", k.type, k.dir, k.index));
    }
    // Index 1 lies just past the single input bus. Here any result but success will do, whereas
    // the negative indexes above must give exactly kInvalidArgument.
    BusInfo second = {};
    c.expect(comp->getBusInfo(kAudio, kInput, 1, second) != kResultOk, "getBusInfo for audio input bus 1 succeeded");

    RoutingInfo in = {}, out = {};
    c.expectResult(comp->getRoutingInfo(in, out), kNotImplemented, "getRoutingInfo");

    struct ActivateCase { MediaType type; BusDirection dir; int32 index; TBool state; tresult want; };
    // Event buses are accepted here at index 0 although getBusCount reports none and getBusInfo
    // refuses them. A bad direction or a negative index is still refused. Both audio buses are
    // switched off and then on again, so the table ends with them active.
    const ActivateCase activations[] = {
        {kAudio, kInput, 0, false, kResultOk}, {kAudio, kInput, 0, true, kResultOk},
        {kAudio, kOutput, 0, false, kResultOk}, {kAudio, kOutput, 0, true, kResultOk},
        {kEvent, kInput, 0, true, kResultOk}, {kEvent, kOutput, 0, false, kResultOk},
        {kAudio, 2, 0, true, kInvalidArgument}, {kAudio, kInput, -1, true, kInvalidArgument},
    };
    for (const ActivateCase& k : activations)
        c.expectResult(comp->activateBus(k.type, k.dir, k.index, k.state), k.want,
                       format("activateBus(%d, %d, %d, %d)", k.type, k.dir, k.index, k.state));
}

void arrangements(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    IAudioProcessor* proc = plugin.processor();

    struct Case { const char* what; SpeakerArrangement in, out; tresult want; };
    // The accepted pair comes last, so the readback further down follows a successful stereo call.
    const Case cases[] = {
        {"mono in, mono out", SpeakerArr::kMono, SpeakerArr::kMono, kInternalError},
        {"mono in, stereo out", SpeakerArr::kMono, SpeakerArr::kStereo, kInternalError},
        {"stereo in, mono out", SpeakerArr::kStereo, SpeakerArr::kMono, kInternalError},
        {"5.1 in, stereo out", SpeakerArr::k51, SpeakerArr::kStereo, kInternalError},
        {"empty in, stereo out", SpeakerArr::kEmpty, SpeakerArr::kStereo, kInternalError},
        {"stereo in, stereo out", SpeakerArr::kStereo, SpeakerArr::kStereo, kResultOk},
    };
    // Hosts ask for arrangements as they negotiate: a refusal prints nothing.
    StderrCapture errors;
    for (const Case& k : cases)
    {
        // The call takes pointers to non-const values, so the constant row is copied into locals
        // first.
        SpeakerArrangement in = k.in, out = k.out;
        c.expectResult(proc->setBusArrangements(&in, 1, &out, 1), k.want, std::string("setBusArrangements, ") + k.what);
    }
    // Ending the capture here limits the comparison to what was printed during the loop. If the
    // capture itself failed, that is the one reason recorded and the text is not compared.
    std::string printed;
    if (c.expect(errors.finish(printed), "standard error could not be captured"))
        c.expectEqual(printed, "", "what the refused arrangements printed");

    for (BusDirection dir : {kInput, kOutput})
    {
        // Zero is the empty arrangement, not stereo, so a call that reports success without
        // writing the value fails the next comparison.
        SpeakerArrangement arr = 0;
        c.expectResult(proc->getBusArrangement(dir, 0, arr), kResultOk, format("getBusArrangement(%d, 0)", dir));
        c.expectEqual(arr, SpeakerArr::kStereo, format("arrangement of bus 0, direction %d", dir));
    }
    struct RefusedCase { BusDirection dir; int32 index; };
    // Unlike getBusInfo above, index 1 is held to the exact code kInvalidArgument here, for both
    // directions.
    for (const RefusedCase& k : {RefusedCase{kInput, 1}, RefusedCase{kOutput, 1}, RefusedCase{kInput, -1},
                                 RefusedCase{kOutput, -1}, RefusedCase{2, 0}})
    {
        SpeakerArrangement arr = 0;
        c.expectResult(proc->getBusArrangement(k.dir, k.index, arr), kInvalidArgument,
                       format("getBusArrangement(%d, %d)", k.dir, k.index));
    }
}

// A bus switched off gets the scratch buffer instead of the host's, and the host's
// buffers of a switched-off output bus get silence, so whatever they held never
// reaches the speakers. (Which buffer the plug-in plays into is seen in tests/kit,
// with a plug-in that writes a mark.)
void busSwitching(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 128), kResultOk, "setupProcessing");
    c.expectResult(plugin.start(), kResultOk, "setActive(true), setProcessing(true)");

    // A named action on the running instance. The actions are lambdas without captures, which is
    // what lets them convert to a plain function pointer.
    struct Step { const char* what; tresult (*act)(Instance&); };
    // The steps build on each other, because nothing is reset between them: the output is switched
    // off both before and after a stereo arrangement, then on again before the input goes off. The
    // first lambda spells out its return type since kResultOk is an enum constant, and the deduced
    // type would not fit the pointer.
    const Step steps[] = {
        {"both buses on", [](Instance&) -> tresult { return kResultOk; }},
        {"output bus off", [](Instance& p) { return p.component()->activateBus(kAudio, kOutput, 0, false); }},
        {"stereo arrangement", [](Instance& p) { return p.arrangeStereo(); }},
        {"output bus off again", [](Instance& p) { return p.component()->activateBus(kAudio, kOutput, 0, false); }},
        {"output bus on", [](Instance& p) { return p.component()->activateBus(kAudio, kOutput, 0, true); }},
        {"input bus off", [](Instance& p) { return p.component()->activateBus(kAudio, kInput, 0, false); }},
        {"no output arrangement", [](Instance& p) {
             // Zero output buses with a null array must be accepted, just like the step after it
             // that passes nothing for either side.
             SpeakerArrangement in = SpeakerArr::kStereo;
             return p.processor()->setBusArrangements(&in, 1, nullptr, 0);
         }},
        {"no arrangement at all", [](Instance& p) { return p.processor()->setBusArrangements(nullptr, 0, nullptr, 0); }},
    };
    for (const Step& s : steps)
    {
        // The change is made between blocks while processing stays on, with a single start before
        // the loop and a single stop after it.
        c.expectResult(s.act(plugin), kResultOk, s.what);
        // A new block for each step, because the checks count on its samples starting at 0.25.
        // Silent outputs then have to come from this process call and not from an earlier one.
        Block block(128);
        c.expectResult(plugin.process(block, 128), kResultOk, std::string("process, ") + s.what);
        c.expect(block.outputsSilent(128), std::string(s.what) + ": the host's outputs were not set to silence");
        // Gathers all 256 input samples into one flag, so a step that overwrites them adds one
        // reason instead of hundreds. The exact comparison is fine because 0.25 has an exact float
        // value.
        bool inputKept = true;
        for (int ch = 0; ch < 2; ++ch)
            for (float v : block.in[ch])
                inputKept = inputKept && v == 0.25f;
        c.expect(inputKept, std::string(s.what) + ": the host's input buffers were written");
    }
    plugin.stop();
}

void sampleSizes(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    IAudioProcessor* proc = plugin.processor();
    c.expectResult(proc->canProcessSampleSize(kSample32), kResultOk, "canProcessSampleSize(32-bit)");
    c.expectResult(proc->canProcessSampleSize(kSample64), kNotImplemented, "canProcessSampleSize(64-bit)");
    c.expectEqual(proc->getLatencySamples(), 0, "latency");
    c.expectEqual(proc->getTailSamples(), 0, "tail");
    // The two calls differ only in sample size, so the refusal can come from nothing else. The
    // 32-bit call comes second and also shows that a refused setup does not block a later good
    // one.
    c.expectResult(plugin.setup(48000, 512, kSample64), kInvalidArgument, "setupProcessing with 64-bit samples");
    c.expectResult(plugin.setup(48000, 512, kSample32), kResultOk, "setupProcessing with 32-bit samples");
}

void controllerAnswers(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    IEditController* ctrl = plugin.controller();
    c.expectEqual(ctrl->getParameterCount(), 0, "getParameterCount");

    // The controller has to accept the component's state without reading it, which the stream's
    // read counter proves.
    MemoryStream componentState(chunkFor("some-device"));
    c.expectResult(ctrl->setComponentState(&componentState), kResultOk, "setComponentState");
    c.expectEqual(componentState.reads, 0, "reads made by setComponentState");

    MemoryStream in(chunkFor("some-device")), out;
    c.expectResult(ctrl->setState(&in), kNotImplemented, "controller setState");
    c.expectResult(ctrl->getState(&out), kNotImplemented, "controller getState");
    c.expectEqual(static_cast<long long>(out.data.size()), 0, "bytes written by the controller's getState");
    // The stream given to the controller holds the chunk for some-device, so a controller that
    // passed it on would show up in the component's own chunk.
    c.expect(plugin.state() == chunkFor(""), "the controller's setState changed the component's state");
}

// The kit's private diagnostics: whole key and value pairs in the plug-in's order,
// a stream's failure passed on, and nothing once the plug-in is gone.
void kitDiagnostics(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    std::vector<Fact> facts;
    if (!c.expectResult(readDiagnostics(plugin.component(), facts), kResultOk, "writeDiagnostics"))
        return;
    // The fixed keys that follow the device list, in the order the plug-in must write them.
    // Adding, dropping or moving a fact there means changing this array too.
    const char* const kTail[] = {"selected", "status", "restarts", "underruns", "skips", "target", "fill", "trim-ppb"};
    const size_t tail = sizeof(kTail) / sizeof(kTail[0]);
    // Two devices give 2 * 2 + 8 = 12 facts, and none gives 8; 11 facts leave 3, which is odd and
    // fails. The size is compared first because the subtraction is unsigned and would wrap with
    // fewer than 8 facts. Passing this test also keeps the indexes below in range.
    if (c.expect(facts.size() >= tail && (facts.size() - tail) % 2 == 0,
                 format("%zu facts: not pairs of device and name followed by the reader's", facts.size())))
    {
        const size_t devices = (facts.size() - tail) / 2;
        for (size_t i = 0; i < devices; ++i)
            c.expect(facts[2 * i].key == "device" && facts[2 * i + 1].key == "name",
                     "fact " + std::to_string(2 * i) + " is " + facts[2 * i].key);
        // The fixed part starts right after the pairs: with two devices, facts 0 to 3 are pairs
        // and `selected` must be fact 4.
        for (size_t i = 0; i < tail; ++i)
            c.expectEqual(facts[2 * devices + i].key, kTail[i], "key of fact " + std::to_string(2 * devices + i));
    }
    c.expectEqual(factValue(facts, "underruns", "absent"), "0", "underruns before any processing");

    // This reference is kept past terminate on purpose, for the last calls of this check, and is
    // given back at the very end.
    DISTRHO::IKitDiagnostics* diagnostics = nullptr;
    if (!c.expectResult(plugin.component()->queryInterface(DISTRHO::IKitDiagnostics_iid,
                                                           reinterpret_cast<void**>(&diagnostics)),
                        kResultOk, "queryInterface(IKitDiagnostics)"))
        return;
    // How a stream misbehaves and what writeDiagnostics must then return. A `failAt` of -1 is used
    // in the rows whose stream is not meant to report a failure.
    struct StreamCase
    {
        const char* what;
        int64 failAt;
        bool writeNothing;
        tresult expected;
    };
    // A stream that makes no progress must end in kInternalError, apart from the kOutOfMemory of
    // the two failing streams. The last row shows that short writes alone are no error.
    const StreamCase streams[] = {
        {"a stream that fails at once", 0, false, kOutOfMemory},
        {"a stream that fails midway", 20, false, kOutOfMemory},
        {"a stream that writes nothing", -1, true, kInternalError},
        {"a stream that takes 3 bytes a call", -1, false, kResultOk},
    };
    for (const StreamCase& k : streams)
    {
        MemoryStream stream;
        stream.failAt = k.failAt;
        stream.writeNothing = k.writeNothing;
        // Set for all the rows, not just the one named after it. At 3 bytes a call, the more than
        // 40 bytes required below take at least 14 calls, so the writer has to carry on from where
        // each call stopped.
        stream.limit = 3;
        c.expectResult(diagnostics->writeDiagnostics(&stream), k.expected, std::string("writeDiagnostics into ") + k.what);
        // The eight fixed keys alone come to 54 characters, so complete output passes 40 bytes
        // even with no device listed. The closing zero byte shows that the last piece arrived too.
        if (k.expected == kResultOk)
            c.expect(stream.data.size() > 40 && stream.data.back() == '\0',
                     "written in pieces: " + printable(stream.data));
    }
    // Asked while the component is still initialised, so the answer is about the null stream and
    // not about a missing plug-in.
    c.expectResult(diagnostics->writeDiagnostics(nullptr), kInvalidArgument, "writeDiagnostics(null)");

    // The diagnostics object outlives the plug-in here because this check still holds its
    // reference. It must then answer kNotInitialized and leave the stream empty.
    plugin.terminate();
    MemoryStream after;
    c.expectResult(diagnostics->writeDiagnostics(&after), kNotInitialized, "writeDiagnostics after terminate");
    c.expectEqual(static_cast<long long>(after.data.size()), 0, "bytes written after terminate");
    diagnostics->release();
}

// A check runs only if it is listed here. The name becomes part of the printed line, as in "PASS
// component/buses".
const CheckCase kChecks[] = {
    {"interfaces", interfaceTables},
    {"buses", buses},
    {"arrangements", arrangements},
    {"bus switching", busSwitching},
    {"sample sizes, latency and tail", sampleSizes},
    {"controller answers", controllerAnswers},
    {"kit diagnostics", kitDiagnostics},
};

} // namespace

// Returns the number of failed checks in this group; the row count comes from the array through
// the runGroup template.
int runComponentChecks()
{
    return runGroup("component", kChecks);
}

} // namespace lz3host
