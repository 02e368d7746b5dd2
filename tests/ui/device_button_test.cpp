/*
 * Checks the device button as a function of its inputs, with no window involved. One table feeds
 * hand-made snapshots to the label and next-device functions, so that both are held to the same
 * idea of which entry is selected. A second table feeds mouse events to the hit test.
 */
#include "device_button.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace DISTRHO {
namespace {

const DeviceEntry kA{"id-a", "Orbask Selvora LZ-3 A"};
const DeviceEntry kB{"id-b", "Orbask Selvora LZ-3 B"};
const DeviceEntry kC{"id-c", "Orbask Selvora LZ-3 C"};
// Another entry with A's id, as a misbehaving audio system could list it.
const DeviceEntry kA2{"id-a", "Orbask Selvora LZ-3 A again"};

struct SnapshotCase {
    const char* name;
    std::vector<DeviceEntry> devices;
    std::string selectedId;
    std::string label;
    const char* nextId;  // null: a press chooses nothing
};

// With {kA, kB, kA2} and "id-a" selected, the later match gives position 3 of 3, and the next
// press wraps to the first entry. With {kA, kA2, kB} the match is at 2, so the press moves on to
// "id-b" instead of sticking on A.
const SnapshotCase kSnapshotCases[] = {
    {"empty list", {}, "", "Select LZ-3", nullptr},
    {"empty list with a selection", {}, "id-a", "Select LZ-3", nullptr},
    {"nothing selected", {kA, kB}, "", "Select LZ-3", "id-a"},
    {"selection not in the list", {kA, kB}, "id-gone", "Select LZ-3", "id-a"},
    {"single selected", {kA}, "id-a", "1 / 1   Orbask Selvora LZ-3 A", "id-a"},
    {"first of three", {kA, kB, kC}, "id-a", "1 / 3   Orbask Selvora LZ-3 A", "id-b"},
    {"second of three", {kA, kB, kC}, "id-b", "2 / 3   Orbask Selvora LZ-3 B", "id-c"},
    {"last wraps to first", {kA, kB, kC}, "id-c", "3 / 3   Orbask Selvora LZ-3 C", "id-a"},
    {"duplicate ids: the later entry counts", {kA, kB, kA2}, "id-a", "3 / 3   Orbask Selvora LZ-3 A again", "id-a"},
    {"duplicate ids not last", {kA, kA2, kB}, "id-a", "2 / 3   Orbask Selvora LZ-3 A again", "id-b"},
    {"ids compare exactly: case", {kA, kB}, "ID-B", "Select LZ-3", "id-a"},
    {"ids compare exactly: length", {kA, kB}, "id-b ", "Select LZ-3", "id-a"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SnapshotCase.
void PrintTo(const SnapshotCase& c, std::ostream* out)
{
    *out << c.name;
}

class SnapshotRules : public testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotRules, LabelAndNextDevice)
{
    const SnapshotCase& c = GetParam();
    const CaptureSnapshot snapshot{c.devices, c.selectedId, "Receiving USB audio"};
    EXPECT_EQ(buttonLabel(snapshot), c.label);
    const DeviceEntry* next = nextDevice(snapshot);
    if (c.nextId == nullptr) {
        EXPECT_EQ(next, nullptr);
    } else {
        // Stops the test here on null, before the next line dereferences it.
        ASSERT_NE(next, nullptr);
        // Only the id is compared, so this cannot tell kA from kA2.
        EXPECT_EQ(next->id, c.nextId);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotRules, testing::ValuesIn(kSnapshotCases),
                         [](const testing::TestParamInfo<SnapshotCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must be unique: "last wraps to first" becomes
                             // "last_wraps_to_first". Two cases differing only in punctuation
                             // would clash.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct PressCase {
    int button;
    bool press;
    double y;
    bool presses;
};

// Only the vertical position counts; both band edges belong to it.
const PressCase kPressCases[] = {
    {1, true, 78.0, true},   {1, true, 130.0, true},  {1, true, 104.0, true},
    {1, true, 77.5, false},  {1, true, 130.5, false}, {1, true, 0.0, false},   {1, true, 151.0, false},
    {1, false, 100.0, false}, {2, true, 100.0, false}, {3, true, 100.0, false},
};

TEST(ButtonPress, BandButtonAndPress)
{
    for (const PressCase& c : kPressCases)
        EXPECT_EQ(pressesButton(c.button, c.press, c.y), c.presses)
            << "button " << c.button << (c.press ? " press" : " release") << " at y " << c.y;
}

}  // namespace
}  // namespace DISTRHO
