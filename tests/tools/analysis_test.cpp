// The analysis of lz3-check on signals with known faults: synthetic ones at the
// device rate, and the output of the plug-in's real ring and reader at a host rate.
#include "channel_analysis.h"
#include "impulse_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ring.h"

namespace lz3check {
namespace {

constexpr double kPi = 3.14159265358979323846;

double sine(uint64_t n, double hz, double rate, double level)
{
    return level * std::sin(2.0 * kPi * std::fmod(double(n) * hz / rate, 1.0));
}

ChannelReport analyse(const std::vector<float>& samples, double rate, size_t block = 512)
{
    ChannelAnalysis analysis(rate);
    for (size_t at = 0; at < samples.size(); at += block)
        analysis.add(samples.data() + at, std::min(block, samples.size() - at));
    return analysis.report();
}

struct Planted
{
    double at;      // s
    double length;  // s of a gap; 0 for a discontinuity
};

struct SignalCase
{
    const char* name;
    double hz;
    double level;
    double seconds;
    double silenceFirst;  // s of silence before the tone
    // Changes the clean signal (at 44100 Hz); returns nothing.
    std::function<void(std::vector<float>&)> plant;
    std::vector<Planted> gaps;
    std::vector<double> discontinuities;
};

// Sample index of a time at the device rate.
size_t at(double seconds)
{
    return size_t(std::llround(seconds * 44100.0));
}

TEST(ChannelAnalysis, FindsWhatWasPlanted)
{
    const auto none = [](std::vector<float>&) {};
    const SignalCase cases[] = {
        {"clean 997 Hz", 997, 0.5, 3.0, 0.25, none, {}, {}},
        {"clean 1499 Hz at a quarter", 1499, 0.25, 3.0, 0.0, none, {}, {}},
        {"10 ms lost at 1.5 s", 997, 0.5, 3.0, 0.0,
         [](std::vector<float>& s) { s.erase(s.begin() + at(1.5), s.begin() + at(1.5) + 441); }, {}, {1.5}},
        {"a click at 2 s", 997, 0.5, 3.0, 0.0, [](std::vector<float>& s) { s[at(2.0)] += 0.1f; }, {}, {2.0}},
        {"10 ms of silence at 1 s", 997, 0.5, 3.0, 0.1,
         [](std::vector<float>& s) { std::fill(s.begin() + at(1.0), s.begin() + at(1.0) + 441, 0.0f); },
         {{1.0, 0.01}}, {}},
        {"two silent samples at 1 s", 997, 0.5, 3.0, 0.0,
         [](std::vector<float>& s) { s[at(1.0)] = s[at(1.0) + 1] = 0.0f; }, {{1.0, 2 / 44100.0}}, {}},
        {"one zeroed sample is a click", 997, 0.5, 3.0, 0.0,
         [](std::vector<float>& s) { s[at(1.0) + 11] = 0.0f; }, {}, {1.0 + 11 / 44100.0}},
        {"silence to the end", 997, 0.5, 3.0, 0.0,
         [](std::vector<float>& s) { std::fill(s.begin() + at(2.5), s.end(), 0.0f); }, {{2.5, 0.5}}, {}},
        {"a sample repeated", 997, 0.5, 3.0, 0.0,
         [](std::vector<float>& s) { s.insert(s.begin() + at(0.75), s[at(0.75)]); }, {}, {0.75}},
    };
    for (const SignalCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<float> s(at(k.silenceFirst), 0.0f);
        for (size_t n = 0; n < at(k.seconds); ++n)
            s.push_back(float(sine(n, k.hz, 44100, k.level)));
        // Planted faults are placed in the tone's own time.
        std::vector<float> tone(s.begin() + long(at(k.silenceFirst)), s.end());
        k.plant(tone);
        s.resize(at(k.silenceFirst));
        s.insert(s.end(), tone.begin(), tone.end());

        const ChannelReport r = analyse(s, 44100);
        ASSERT_TRUE(r.sound);
        EXPECT_NEAR(r.firstSound, k.silenceFirst, 2 / 44100.0);
        EXPECT_NEAR(r.level, 20 * std::log10(k.level), 0.02);
        EXPECT_NEAR(r.frequency, k.hz, 0.05);
        ASSERT_EQ(r.gaps.size(), k.gaps.size());
        for (size_t i = 0; i < k.gaps.size(); ++i)
        {
            EXPECT_NEAR(r.gaps[i].at, k.silenceFirst + k.gaps[i].at, 1 / 44100.0);
            EXPECT_NEAR(r.gaps[i].length, k.gaps[i].length, 1 / 44100.0);
        }
        ASSERT_EQ(r.discontinuities.size(), k.discontinuities.size());
        for (size_t i = 0; i < k.discontinuities.size(); ++i)
            EXPECT_NEAR(r.discontinuities[i], k.silenceFirst + k.discontinuities[i], 0.002);
    }
}

TEST(ChannelAnalysis, SilenceAndNoiseAreNoTone)
{
    const ChannelReport silent = analyse(std::vector<float>(44100, 0.0f), 44100);
    EXPECT_FALSE(silent.sound);
    EXPECT_TRUE(std::isinf(silent.level) && silent.level < 0);
    EXPECT_EQ(silent.frequency, 0.0);
    EXPECT_TRUE(silent.gaps.empty());

    // Noise is unpredictable throughout: no discontinuity is claimed in it, though its
    // level is measured.
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noise(3 * 44100);
    for (float& x : noise)
        x = gauss(random);
    const ChannelReport r = analyse(noise, 44100);
    EXPECT_TRUE(r.sound);
    EXPECT_TRUE(r.discontinuities.empty()) << r.discontinuities.size();
    EXPECT_NEAR(r.level, 10 * std::log10(2 * 0.01), 0.1);
}

// The device side of the plug-in's ring fed in 128-frame periods, drained by the real
// reader in host blocks, in the order of their times; `loseAt` drops 441 device frames
// once (a lost 10 ms packet).
std::vector<float> throughTheReader(double hostRate, uint32_t block, double seconds, double loseAt)
{
    auto shared = std::make_unique<DISTRHO::CaptureShared>();
    DISTRHO::ReaderState reader;
    shared->streamSerial = shared->resetSerial.load();
    ma_device device{};
    device.pUserData = shared.get();

    std::vector<float> out, left(block), right(block);
    float* outputs[2] = {left.data(), right.data()};
    uint64_t written = 0, lostAt = loseAt > 0 ? uint64_t(loseAt * 44100) : UINT64_MAX;
    uint64_t skipped = 0;
    float period[2 * 128];
    for (uint64_t blocks = 0; double(blocks) * block / hostRate < seconds; ++blocks)
    {
        const double now = double(blocks + 1) * block / hostRate;
        while (double(written + 128) / 44100.0 <= now)
        {
            for (int i = 0; i < 128; ++i, ++written)
            {
                if (written == lostAt)
                    skipped = 441;
                const uint64_t n = written + skipped;
                period[2 * i] = float(sine(n, 997, 44100, 0.5));
                period[2 * i + 1] = period[2 * i];
            }
            DISTRHO::onCaptureFrames(&device, nullptr, period, 128);
        }
        DISTRHO::readResampled(*shared, reader, outputs, block, hostRate);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

TEST(ChannelAnalysis, JudgesTheReadersOutput)
{
    struct ReaderCase
    {
        double rate;
        uint32_t block;
    };
    const ReaderCase cases[] = {{44100, 64}, {48000, 512}, {96000, 1024}, {192000, 256}};
    for (const ReaderCase& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.block << " frames");
        const ChannelReport clean = analyse(throughTheReader(k.rate, k.block, 3.0, 0), k.rate, k.block);
        EXPECT_TRUE(clean.gaps.empty());
        EXPECT_TRUE(clean.discontinuities.empty()) << clean.discontinuities.front();
        // The reader primes with up to a block more than its target and reads up to
        // about 0.15 % fast while it works that off (what the first two seconds show of
        // the deliveries is not learned yet), which shows in a 3 s run.
        EXPECT_NEAR(clean.frequency, 997, 1.5);
        EXPECT_NEAR(clean.level, 20 * std::log10(0.5), 0.05);

        const ChannelReport lost = analyse(throughTheReader(k.rate, k.block, 3.0, 1.5), k.rate, k.block);
        EXPECT_TRUE(lost.gaps.empty());
        ASSERT_EQ(lost.discontinuities.size(), 1u);
        // Later by the reader's latency.
        EXPECT_GT(lost.discontinuities[0], 1.5);
        EXPECT_LT(lost.discontinuities[0], 1.6);
    }
}

// An impulse is found once, at its first loud sample, also when interpolation or a
// server's resampler has spread it with ringing around it; one that follows another
// within 0.1 s is not a new impulse.
TEST(ImpulseFinder, FindsEachImpulseOnceWhateverSpreadIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<size_t, float>> samples;  // index, value; the rest is silence
        std::vector<size_t> found;
    };
    const std::vector<Case> cases = {
        {"one sample", {{8000, 0.9f}}, {8000}},
        {"interpolated over two", {{8000, 0.4f}, {8001, 0.5f}}, {8000}},
        {"resampled, ringing before and after",
         {{7997, 0.03f}, {7998, -0.12f}, {7999, 0.15f}, {8000, 0.55f}, {8001, 0.45f}, {8002, -0.1f}}, {8000}},
        {"a second one after 0.1 s", {{8000, 0.9f}, {12500, 0.9f}}, {8000, 12500}},
        {"a second one within 0.1 s is the same", {{8000, 0.9f}, {9000, 0.9f}}, {8000}},
        {"too early to follow a quiet stretch", {{100, 0.9f}}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<float> signal(20000, 0.0f);
        for (const auto& [index, value] : c.samples)
            signal[index] = value;
        ImpulseFinder finder(44100);
        std::vector<size_t> found;
        for (size_t i = 0; i < signal.size(); ++i)
            if (finder.add(signal[i]))
                found.push_back(i);
        EXPECT_EQ(found, c.found) << c.name;
    }
}

} // namespace
} // namespace lz3check
