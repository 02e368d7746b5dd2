// The device worker against fake devices on miniaudio's custom backend: what the
// record shows (status, list, selection, serials) and which device's frames reach the
// ring, pass after pass, as devices come and go and the plug-in acts on the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "fake_backend.h"
#include "wait.h"
#include "worker_instance.h"

namespace lz3test {
namespace {

// Compared with the record's status for equality, so a change of wording in the worker must be
// repeated here.
const char kReceiving[] = "Receiving USB audio";
const char kCannotOpen[] = "Cannot open LZ-3. Check input permission.";
const char kWaiting[] = "Waiting for LZ-3";
const char kSelect[] = "Select an LZ-3";
const char kUnavailable[] = "Selected LZ-3 unavailable";

// A device the scenarios can plug, and how the worker must list it (empty id: not at all).
struct Known {
    FakeDevice device;
    std::string listedId;
    std::string listedName;
};

// The expected id and name are copied from the arguments. An entry whose device fields are edited
// afterwards must have its expectation set again by hand.
Known listed(const std::string& name, const std::string& id, float tag)
{
    return {fakeDevice(name, id, tag), id, name};
}

Known ignored(const std::string& name, const std::string& id, float tag)
{
    return {fakeDevice(name, id, tag), "", ""};
}

// Each device has its own whole-number tag above 0, because the tag is how a check tells whose
// frames reached the ring, and 0 there means no stream.
std::map<std::string, Known> makeCatalogue()
{
    const std::string product = "Orbask Selvora LZ-3";
    std::map<std::string, Known> c;
    c["a"] = listed(product, "{lz3-a}", 1);
    c["b"] = listed("Microphone (2- Orbask Selvora LZ-3)", "{lz3-b}", 2);
    c["mic"] = ignored("Built-in Microphone", "{mic}", 3);
    c["lower"] = ignored("orbask selvora lz-3", "{lower}", 4);
    c["partial"] = ignored("Orbask Selvora LZ", "{partial}", 5);
    c["spaced"] = ignored("Orbask Selvora  LZ-3", "{spaced}", 6);

    // Id units: 127 has a byte form, 128 and above exclude the device.
    c["u127"] = listed(product, std::string("{lz3-\x7f}"), 7);
    c["u128"] = ignored(product, "{lz3-?}", 8);
    c["u128"].device.id[6] = 0x80;
    c["wide"] = ignored(product, "{lz3-?}", 9);
    // The low byte of 0x263a is 0x3a, an ordinary ':', so a worker that narrowed first and tested
    // the byte afterwards would wrongly list this device.
    c["wide"].device.id[6] = 0x263a;

    // Fields without a terminator: a 256-byte name ending in the product string, a
    // 256-byte name whose last bytes are only its start, a 64-unit id.
    Known unterminated = listed(product, "{unterminated}", 10);
    // The product string has 19 bytes, so 237 x's come before it in the 256-byte field and no byte
    // is left for a terminator. The whole field is then the expected name.
    const std::string longName = std::string(unterminated.device.name.size() - product.size(), 'x') + product;
    std::copy(longName.begin(), longName.end(), unterminated.device.name.begin());
    unterminated.listedName = longName;
    c["unterminated"] = unterminated;
    Known cut = ignored("", "{cut}", 11);
    // 246 x's and the 10 bytes "Orbask Sel" fill the field. The match would need bytes from beyond
    // its end, so a search that stays in bounds finds nothing.
    const std::string cutName = std::string(cut.device.name.size() - 10, 'x') + product.substr(0, 10);
    std::copy(cutName.begin(), cutName.end(), cut.device.name.begin());
    c["cut"] = cut;
    // One brace, 62 letters and one brace make 64 units, the whole id field. The units are written
    // one by one below, and the expected id is set after them.
    const std::string fullId = "{" + std::string(62, 'f') + "}";
    Known full = listed(product, "", 12);
    for (size_t i = 0; i < fullId.size(); ++i)
        full.device.id[i] = ma_uint16(fullId[i]);
    full.listedId = fullId;
    c["fullid"] = full;

    c["noname"] = ignored("", "{noname}", 13);
    c["noid"] = ignored(product, "", 14);
    // Two devices share an id and differ in name and tag. The list must show both, and the tag (15
    // or 16) shows which one was opened.
    c["dup1"] = listed(product + " #1", "{dup}", 15);
    c["dup2"] = listed(product + " #2", "{dup}", 16);
    c["output"] = ignored(product, "{output}", 17);
    // Carries the exact product name, so only its being a playback device can keep it off the
    // list.
    c["output"].device.playback = true;

    // Three LZ-3s among 300 devices.
    for (int i = 0; i < 300; ++i) {
        const std::string id = "{many-" + std::to_string(i) + "}";
        // True for 50, 150 and 250, the same three that Expect::observed() generates for the key
        // "many". Change both together.
        const bool lz3 = i % 100 == 50;
        c["many" + std::to_string(i)] = lz3 ? listed(product + " " + std::to_string(i), id, float(100 + i))
                                             : ignored("Device " + std::to_string(i), id, float(100 + i));
    }
    return c;
}

const std::map<std::string, Known>& catalogue()
{
    // Built on the first call and shared by all scenarios, which only read it.
    static const std::map<std::string, Known> c = makeCatalogue();
    return c;
}

const Known& known(const std::string& key)
{
    // at() throws on a key that is not in the catalogue, so a misspelt key fails the test instead
    // of adding an empty device.
    return catalogue().at(key);
}

// What the record and the fake devices show. `streaming` is the tag of the device
// whose frames reach the ring under the current generation, 0 when nothing streams
// and -1 for anything in between.
struct Observed {
    std::string status;
    std::vector<std::pair<std::string, std::string>> listed;
    std::string selected;
    int streaming;
    uint32_t resetSerial;
    uint32_t selectionSerial;
    int opens;  // ma_device_init calls so far; -1 where a scenario does not count them

    // A negative `opens` on either side matches any count, which the scenarios with repeated open
    // attempts need, as their number depends on timing. All other fields must be equal, the list
    // in its order too.
    bool operator==(const Observed& o) const
    {
        return status == o.status && listed == o.listed && selected == o.selected && streaming == o.streaming
            && resetSerial == o.resetSerial && selectionSerial == o.selectionSerial
            && (opens == o.opens || opens < 0 || o.opens < 0);
    }
};

// Used by the failure messages. Ids are cut to 24 bytes and names given as byte counts, since some
// names fill 256 bytes and the list can be long.
std::ostream& operator<<(std::ostream& out, const Observed& o)
{
    out << "status \"" << o.status << "\", listed [";
    for (const auto& entry : o.listed)
        out << " " << entry.first.substr(0, 24) << (entry.first.size() > 24 ? "..." : "") << "=" << entry.second.size()
            << "B";
    return out << " ], selected \"" << o.selected << "\", streaming " << o.streaming << ", resetSerial "
               << o.resetSerial << ", selectionSerial " << o.selectionSerial << ", opens " << o.opens;
}

// The table's short form of an Observed, with catalogue keys in place of ids, names and tags.
// Steps other than checks leave it empty with null pointers, so observed() may be called for a
// check only.
struct Expect {
    const char* status;
    std::vector<std::string> listed;  // catalogue keys, in list order
    const char* selected;             // catalogue key, or "" for none
    const char* streaming;            // catalogue key, or "" for none
    uint32_t resetSerial;
    uint32_t selectionSerial;
    int opens;

    Observed observed() const
    {
        // `selected` and `streaming` get placeholders here and their real values below, once the
        // keys have been looked up. The fields follow Observed's declaration order.
        Observed o{status, {}, "", 0, resetSerial, selectionSerial, opens};
        for (const std::string& key : listed) {
            // The single key "many" stands for the three LZ-3s among the 300 devices, in the order
            // they were plugged: 50, 150, 250.
            if (key == "many")
                for (int i = 50; i < 300; i += 100)
                    o.listed.emplace_back(known("many" + std::to_string(i)).listedId,
                                          known("many" + std::to_string(i)).listedName);
            else
                o.listed.emplace_back(known(key).listedId, known(key).listedName);
        }
        o.selected = *selected ? known(selected).listedId : "";
        o.streaming = *streaming ? int(known(streaming).device.tag) : 0;
        return o;
    }
};

// The first two rows change the devices, the plug-in's requests or the fake's behaviour; the last
// row only waits and compares. CheckRetries waits for further open attempts and looks at nothing
// else.
enum class Act {
    Plug, Unplug, Activate, Deactivate, Select,
    FailOpen, FailStart, FailListing, Heal, UnplugOnOpen, StopStreams,
    Check, CheckRetries,
};

// `arg` is a catalogue key for Plug, Unplug and Select, where an empty one clears the selection.
// `expect` is filled for Check alone.
struct Step {
    Act act;
    std::string arg;
    Expect expect;
};

Step plug(const std::string& key) { return {Act::Plug, key, {}}; }
Step unplug(const std::string& key) { return {Act::Unplug, key, {}}; }
Step activate() { return {Act::Activate, "", {}}; }
Step deactivate() { return {Act::Deactivate, "", {}}; }
Step select(const std::string& key) { return {Act::Select, key, {}}; }
Step act(Act a) { return {a, "", {}}; }
// The record shows `status`, the devices `listed`, `selected`; the device
// `streaming` delivers frames under the current generation; the serials have these
// values; ma_device_init has been called `opens` times in all (-1: not counted).
Step check(const char* status, std::vector<std::string> listed, const char* selected, const char* streaming,
           uint32_t resetSerial, uint32_t selectionSerial, int opens)
{
    return {Act::Check, "", {status, std::move(listed), selected, streaming, resetSerial, selectionSerial, opens}};
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// googletest finds this by its name and the argument's namespace, and prints a scenario as its
// name instead of its raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// The serials add up over a scenario. resetSerial starts at 1 and rises with each selection and
// each time a stream ends without one; opening a device leaves it alone. selectionSerial counts
// the plug-in's selections, not the worker's own choice of a lone device. In SwitchWhileStreaming,
// select("a") gives 2 and 1, and select("b") gives 3 and 2: replacing a running stream costs one
// generation, not two. In Deactivation the stream's end gives 2 and 0, and the reopening keeps
// them while `opens` goes from 1 to 2.
const Scenario kScenarios[] = {
    {"NoDevice", {check(kWaiting, {}, "", "", 1, 0, 0)}},
    {"LoneDeviceSelectedOnActivation",
     {plug("a"), check(kSelect, {"a"}, "", "", 1, 0, 0),
      activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1)}},
    {"TwoDevicesWaitForAChoice",
     {plug("a"), plug("b"), activate(), check(kSelect, {"a", "b"}, "", "", 1, 0, 0),
      select("b"), check(kReceiving, {"a", "b"}, "b", "b", 2, 1, 1)}},
    {"SelectionNotPresent",
     {plug("a"), select("b"), activate(), check(kUnavailable, {"a"}, "b", "", 2, 1, 0),
      plug("b"), check(kReceiving, {"a", "b"}, "b", "b", 2, 1, 1)}},
    {"SelectedButInactive", {plug("a"), select("a"), check(kUnavailable, {"a"}, "a", "", 2, 1, 0)}},
    {"NameMatchesExactBytesOnly",
     {plug("mic"), plug("lower"), plug("partial"), plug("spaced"), plug("output"), activate(),
      check(kWaiting, {}, "", "", 1, 0, 0),
      plug("a"), check(kReceiving, {"a"}, "a", "a", 1, 0, 1)}},
    {"IdUnitAbove127Excludes",
     {plug("u128"), plug("wide"), activate(), check(kWaiting, {}, "", "", 1, 0, 0),
      plug("u127"), check(kReceiving, {"u127"}, "u127", "u127", 1, 0, 1)}},
    {"UnterminatedFieldsStayInBounds",
     {plug("cut"), plug("unterminated"), plug("noname"), plug("noid"), plug("fullid"), activate(),
      check(kSelect, {"unterminated", "fullid"}, "", "", 1, 0, 0),
      select("fullid"), check(kReceiving, {"unterminated", "fullid"}, "fullid", "fullid", 2, 1, 1),
      select("unterminated"), check(kReceiving, {"unterminated", "fullid"}, "unterminated", "unterminated", 3, 2, 2)}},
    {"DuplicateIdsOpenTheFirst",
     {plug("dup1"), plug("dup2"), activate(), check(kSelect, {"dup1", "dup2"}, "", "", 1, 0, 0),
      select("dup1"), check(kReceiving, {"dup1", "dup2"}, "dup1", "dup1", 2, 1, 1)}},
    {"HundredsOfDevices",
     {plug("many"), activate(), check(kSelect, {"many"}, "", "", 1, 0, 0),
      select("many150"), check(kReceiving, {"many"}, "many150", "many150", 2, 1, 1)}},
    {"SwitchWhileStreaming",
     {plug("a"), plug("b"), activate(), select("a"), check(kReceiving, {"a", "b"}, "a", "a", 2, 1, 1),
      select("b"), check(kReceiving, {"a", "b"}, "b", "b", 3, 2, 2)}},
    {"ClearedSelectionIsTakenAgain",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      select(""), check(kReceiving, {"a"}, "a", "a", 2, 1, 2)}},
    {"Deactivation",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      deactivate(), check(kUnavailable, {"a"}, "a", "", 2, 0, 1),
      activate(), check(kReceiving, {"a"}, "a", "a", 2, 0, 2)}},
    {"DeactivationAndActivationWithinOneWait",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      deactivate(), activate(), check(kReceiving, {"a"}, "a", "a", 2, 0, 2)}},
    {"UnplugWhileStreamingAndPlugBack",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      unplug("a"), check(kWaiting, {}, "a", "", 2, 0, 1),
      plug("a"), check(kReceiving, {"a"}, "a", "a", 2, 0, 2)}},
    {"UnplugWhileAnotherRemains",
     {plug("a"), plug("b"), activate(), select("a"), check(kReceiving, {"a", "b"}, "a", "a", 2, 1, 1),
      unplug("a"), check(kUnavailable, {"b"}, "a", "", 3, 1, 1)}},
    {"StreamThatStopsIsReopened",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      act(Act::StopStreams), check(kReceiving, {"a"}, "a", "a", 2, 0, 2)}},
    {"OpenFailsOnEveryPass",
     {plug("a"), act(Act::FailOpen), activate(), check(kCannotOpen, {"a"}, "a", "", 1, 0, -1),
      act(Act::CheckRetries), act(Act::Heal), check(kReceiving, {"a"}, "a", "a", 1, 0, -1)}},
    {"StartFailsOnEveryPass",
     {plug("a"), act(Act::FailStart), activate(), check(kCannotOpen, {"a"}, "a", "", 1, 0, -1),
      act(Act::CheckRetries), act(Act::Heal), check(kReceiving, {"a"}, "a", "a", 1, 0, -1)}},
    {"ListingFails",
     {plug("a"), activate(), check(kReceiving, {"a"}, "a", "a", 1, 0, 1),
      act(Act::FailListing), check(kWaiting, {}, "a", "", 2, 0, 1),
      act(Act::Heal), check(kReceiving, {"a"}, "a", "a", 2, 0, 2)}},
    {"DeviceGoneBetweenListingAndOpening",
     {act(Act::UnplugOnOpen), plug("a"), activate(), check(kWaiting, {}, "a", "", 1, 0, 1),
      plug("a"), check(kReceiving, {"a"}, "a", "a", 1, 0, 2)}},
};

class WorkerScenario : public ::testing::TestWithParam<Scenario> {
protected:
    // The fake backend is one object for the whole program, so devices and failures left by the
    // scenario before must go first.
    void SetUp() override { FakeBackend::instance().reset(); }
    void TearDown() override
    {
        // Destroying the instance comes first, because only an ended worker can be expected to
        // have closed its device and context. This also runs after a check has failed.
        instance_.reset();
        EXPECT_TRUE(FakeBackend::instance().openTags().empty());
        EXPECT_EQ(FakeBackend::instance().contextsAlive(), 0);
    }

    // Takes one sample of the record and the fake. The values are read one after another while the
    // worker runs, so a single sample may mix two states; expectState() therefore polls. Each call
    // also empties the ring.
    Observed observe()
    {
        FakeBackend& fake = FakeBackend::instance();
        Observed o;
        const DISTRHO::CaptureSnapshot snap = instance_->snapshot();
        o.status = snap.status;
        for (const DISTRHO::DeviceEntry& entry : snap.devices)
            o.listed.emplace_back(entry.id, entry.name);
        o.selected = snap.selectedId;
        o.resetSerial = instance_->shared().resetSerial.load();
        o.selectionSerial = instance_->selectionSerial();
        o.opens = fake.openAttempts();

        std::vector<float> frames;
        // Samples are interleaved in pairs, so size - 2 is the first sample of the newest frame.
        // When nothing was drained the tag seen last stays valid.
        if (instance_->drain(&frames) > 0)
            newestTag_ = frames[frames.size() - 2];
        const std::vector<float> open = fake.runningTags();
        const uint32_t stream = instance_->shared().streamSerial.load();
        // Streaming counts only when one device runs, its generation is current and the newest
        // frame is its own. After a switch from "a" to "b" the newest tag is still 1 while 2 runs,
        // which gives -1 until a frame of "b" arrives.
        if (open.empty() && stream == 0)
            o.streaming = 0;
        else if (open.size() == 1 && stream == o.resetSerial && newestTag_ == open.front())
            o.streaming = int(open.front());
        else
            o.streaming = -1;
        return o;
    }

    // Waits until the record shows what is expected, then for one whole pass more,
    // after which it must still show it.
    void expectState(const Expect& e)
    {
        const Observed wanted = e.observed();
        Observed seen;
        // `seen` is assigned inside the condition so that the message can show the last state
        // observed when the wait runs out.
        const bool reached = waitFor([&] { return (seen = observe()) == wanted; });
        ASSERT_TRUE(reached) << "expected " << wanted << "\n     saw " << seen;
        // The state may first be seen in the middle of a pass. From 5 listings the wait goes on to
        // 8, and a whole pass lies between the 6th and 7th wherever it began. Failed listings must
        // count too, or the ListingFails scenario would never get past this.
        const int after = FakeBackend::instance().listings() + 3;
        ASSERT_TRUE(waitFor([&] { return FakeBackend::instance().listings() >= after; }));
        seen = observe();
        ASSERT_EQ(seen, wanted) << "did not hold for a further pass";
    }

    std::unique_ptr<WorkerInstance> instance_;
    // Kept between calls of observe(), since a poll may find the ring empty while the stream is
    // running.
    float newestTag_ = 0.0f;
};

TEST_P(WorkerScenario, RecordFollowsDevicesAndPlugin)
{
    FakeBackend& fake = FakeBackend::instance();
    // The worker runs from here on, before the first step, so passes may fall between any two
    // steps. Only a check waits for the worker to catch up.
    instance_ = std::make_unique<WorkerInstance>();
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t at = 0; at < steps.size(); ++at) {
        const Step& step = steps[at];
        switch (step.act) {
        case Act::Plug: {
            // Devices plugged in a row appear at once: a listing between two of them
            // would find a lone LZ-3 and select it, as it should.
            std::vector<FakeDevice> devices;
            // Advances the outer index itself and stops on the last Plug of the row, so the outer
            // ++at moves to the step after it. With plug a, plug b, activate, `at` goes from 0 to
            // 1, both devices are handed over in one call, and step 2 follows.
            for (;; ++at) {
                if (steps[at].arg == "many")
                    for (int i = 0; i < 300; ++i)
                        devices.push_back(known("many" + std::to_string(i)).device);
                else
                    devices.push_back(known(steps[at].arg).device);
                // The end of the list is tested first, so steps[at + 1] is never read past the
                // last step.
                if (at + 1 == steps.size() || steps[at + 1].act != Act::Plug)
                    break;
            }
            fake.plug(devices);
            break;
        }
        case Act::Unplug: fake.unplug(known(step.arg).device.id); break;
        case Act::Activate: instance_->activate(); break;
        case Act::Deactivate: instance_->deactivate(); break;
        case Act::Select: instance_->select(step.arg.empty() ? "" : known(step.arg).listedId); break;
        // The flags stand for context, listing, opening and starting, in this order. Each of these
        // steps passes all four, and Heal passes them all as false.
        case Act::FailOpen: fake.setFailures(false, false, true, false); break;
        case Act::FailStart: fake.setFailures(false, false, false, true); break;
        case Act::FailListing: fake.setFailures(false, true, false, false); break;
        case Act::Heal: fake.setFailures(false, false, false, false); break;
        // Arms the fake for a later open, so it has to come before the step that makes the worker
        // open a device.
        case Act::UnplugOnOpen: fake.unplugAllOnNextOpen(); break;
        case Act::StopStreams: fake.stopOpenStreams(); break;
        case Act::CheckRetries: {
            // Two attempts beyond those already made show that the worker keeps trying, and that
            // the failure seen by the check before was not its last try.
            const int after = fake.openAttempts() + 2;
            ASSERT_TRUE(waitFor([&] { return fake.openAttempts() >= after; })) << "no new attempts to open";
            break;
        }
        case Act::Check: {
            // `step` must stay a reference into the parameter's vector, as the subtraction gives
            // its index there, counted from 0.
            SCOPED_TRACE("check at step " + std::to_string(&step - GetParam().steps.data()));
            expectState(step.expect);
            // A failed ASSERT leaves expectState() only. Without this return the later steps would
            // run from a wrong state and report failures that follow from the first.
            if (HasFatalFailure())
                return;
            break;
        }
        }
    }
}

// The scenario's name becomes part of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WorkerScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lz3test
