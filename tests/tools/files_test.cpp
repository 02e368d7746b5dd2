// lz3-check's files: the WAV it writes, where it finds the bundle, and a source's log
// of the impulses it sent.
#include "bundle_search.h"
#include "impulse_latency.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lz3check {
namespace {

namespace fs = std::filesystem;

struct TempFolder
{
    TempFolder()
    {
        char name[] = "/tmp/lz3-check-test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

uint32_t word(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(WavWriter, WritesFloatStereoThatReadsBack)
{
    TempFolder folder;
    const std::string file = (folder.path / "out.wav").string();
    std::vector<float> left(1000), right(1000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = float(i) / 1000.0f;
        right[i] = -float(i) / 1000.0f;
    }
    {
        WavWriter wav;
        std::string error;
        ASSERT_TRUE(wav.open(file, 96000, error)) << error;
        ASSERT_TRUE(wav.write(left.data(), right.data(), 300));
        ASSERT_TRUE(wav.write(left.data() + 300, right.data() + 300, 700));
        ASSERT_TRUE(wav.close());
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 58u + 8000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(word(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(word(bytes, 16), 18u);
    EXPECT_EQ(word(bytes, 20), 3u | 2u << 16);  // IEEE float, two channels
    EXPECT_EQ(word(bytes, 24), 96000u);
    EXPECT_EQ(word(bytes, 28), 96000u * 8);
    EXPECT_EQ(word(bytes, 32), 8u | 32u << 16);  // frame bytes, bits per sample
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(word(bytes, 46), 1000u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(word(bytes, 54), 8000u);
    for (size_t i = 0; i < 1000; i += 111)
    {
        float l, r;
        std::memcpy(&l, bytes.data() + 58 + 8 * i, 4);
        std::memcpy(&r, bytes.data() + 62 + 8 * i, 4);
        EXPECT_EQ(l, left[i]) << i;
        EXPECT_EQ(r, right[i]) << i;
    }
}

TEST(WavWriter, SaysWhyAFileCannotBeMade)
{
    WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.open("/nonexistent-folder/out.wav", 48000, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    const float x = 0.0f;
    EXPECT_FALSE(wav.write(&x, &x, 1));
}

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
