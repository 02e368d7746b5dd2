// lz3-check's files: where it finds the bundle, and a source's log of the impulses it
// sent.
#include "bundle_search.h"
#include "impulse_latency.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lz3check {
namespace {

namespace fs = std::filesystem;

// Each impulse heard is matched with the last one sent at or before it; one heard
// before any was sent has no latency. On Linux the log's first clock is the one read.
TEST(ImpulseLog, MatchesEachImpulseHeardWithTheLastOneSent)
{
    TempFolder folder;
    const std::string log = (folder.path / "impulses.log").string();
    std::ofstream(log) << "impulse 0 1000000000 9000000000\n"
                          "impulse 44100 2000000000 9100000000\n"
                          "impulse 88200 3000000000 9200000000\n";
    std::vector<int64_t> sent;
    std::string error;
    ASSERT_TRUE(readImpulseLog(log, sent, error)) << error;
    EXPECT_EQ(sent, (std::vector<int64_t>{1000000000, 2000000000, 3000000000}));

    std::vector<Impulse> heard = {{0.0, 999000000}, {0.5, 1031000000}, {1.5, 2000000000}, {2.5, 3045500000}};
    matchImpulses(sent, heard);
    const double expected[] = {-1.0, 31.0, 0.0, 45.5};
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_DOUBLE_EQ(heard[i].latencyMs, expected[i]) << "impulse " << i;
    EXPECT_EQ(latencySummary(heard), "3 impulses, mean 25.5 ms, min 0.0 ms, max 45.5 ms");
    EXPECT_EQ(latencySummary({{0.0, 5}}), "");
}

TEST(ImpulseLog, RefusesAFileThatIsNoImpulseLog)
{
    TempFolder folder;
    const std::string log = (folder.path / "other.log").string();
    std::ofstream(log) << "impulse 0 1000000000 9000000000\nstall 1 2 3\n";
    std::vector<int64_t> sent;
    std::string error;
    EXPECT_FALSE(readImpulseLog(log, sent, error));
    EXPECT_NE(error.find("not \"impulse FRAME"), std::string::npos) << error;
    EXPECT_FALSE(readImpulseLog((folder.path / "missing.log").string(), sent, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(BundleSearch, TakesTheFirstFolderWithAWholeBundle)
{
    TempFolder root;
    const fs::path empty = root.path / "empty", hollow = root.path / "hollow", first = root.path / "first",
                   second = root.path / "second";
    for (const fs::path& folder : {empty, hollow, first, second})
        fs::create_directories(folder);
    // A bundle folder without the module for this platform does not count.
    fs::create_directories(hollow / "LZ3Input.vst3/Contents/x86_64-linux");
    for (const fs::path& folder : {first, second})
    {
        fs::create_directories(folder / "LZ3Input.vst3/Contents/x86_64-linux");
        std::ofstream(folder / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so") << "module";
    }

    std::vector<std::string> tried;
    const std::string found = findModule({empty.string(), hollow.string(), first.string(), second.string()}, tried);
    EXPECT_EQ(found, (first / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string());
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(tried[0], (empty / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string());

    tried.clear();
    EXPECT_EQ(findModule({empty.string()}, tried), "");
    EXPECT_EQ(tried.size(), 1u);

    // A given path: the bundle (with or without a final slash) or the module itself.
    const std::string module = (second / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string();
    EXPECT_EQ(moduleAt((second / "LZ3Input.vst3/").string(), tried), module);
    EXPECT_EQ(moduleAt(module, tried), module);
    EXPECT_EQ(moduleAt((hollow / "LZ3Input.vst3").string(), tried), "");
}

} // namespace
} // namespace lz3check
