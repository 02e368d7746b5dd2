// The WAV file lz3-check writes: read back through miniaudio's decoder, whose build here
// (lz3-check's, with codecs) has the WAV decoder beside the encoder.
#include "temp_folder.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace lz3check {
namespace {

TEST(WavWriter, WritesFloatStereoThatReadsBack)
{
    // Declared first so that it is destroyed last: the folder is removed only after the writer's
    // inner scope has ended.
    TempFolder folder;
    const std::string file = (folder.path / "out.wav").string();
    std::vector<float> left(1000), right(1000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // The channels mirror each other, so frame 250 holds 0.25 and -0.25: swapped channels or a
        // shifted frame would fail the comparison at the end.
        left[i] = float(i) / 1000.0f;
        right[i] = -float(i) / 1000.0f;
    }
    {
        WavWriter wav;
        std::string error;
        ASSERT_TRUE(wav.open(file, 96000, error)) << error;
        ASSERT_TRUE(wav.write(left.data(), right.data(), 300));
        // The second write has to carry on at frame 300; together the two calls make the 1000
        // frames expected below.
        ASSERT_TRUE(wav.write(left.data() + 300, right.data() + 300, 700));
        ASSERT_TRUE(wav.close());
    }

    ma_decoder decoder;
    // Unknown format and zeros ask for no conversion, so the checks see the format, channels and
    // rate stored in the file.
    const ma_decoder_config config = ma_decoder_config_init(ma_format_unknown, 0, 0);
    ASSERT_EQ(ma_decoder_init_file(file.c_str(), &config, &decoder), MA_SUCCESS);
    ma_format format;
    ma_uint32 channels = 0, rate = 0;
    ma_uint64 frames = 0;
    ma_decoder_get_data_format(&decoder, &format, &channels, &rate, nullptr, 0);
    ma_decoder_get_length_in_pcm_frames(&decoder, &frames);
    EXPECT_EQ(format, ma_format_f32);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 96000u);
    EXPECT_EQ(frames, 1000u);
    // Room for 1001 stereo frames, one more than written, so that a read of 1001 yielding 1000
    // shows where the audio ends.
    std::vector<float> read(2 * 1000 + 2);
    ma_uint64 got = 0;
    EXPECT_EQ(ma_decoder_read_pcm_frames(&decoder, read.data(), 1001, &got), MA_SUCCESS);
    EXPECT_EQ(got, 1000u);
    ma_decoder_uninit(&decoder);
    for (size_t i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(read[2 * i], left[i]) << i;
        ASSERT_EQ(read[2 * i + 1], right[i]) << i;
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

} // namespace
} // namespace lz3check
