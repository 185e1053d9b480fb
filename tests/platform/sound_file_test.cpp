// SPDX-License-Identifier: MIT
#include "platform/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tunx {
namespace {

namespace fs = std::filesystem;

// Which lengths a WAV cannot hold: a song runs up to 31 hours, and past about 12.4 hours at
// 48 kHz (3.1 at 192 kHz) its sizes no longer fit the header's 32 bits.
TEST(NeedsRf64, OnlyWhatAWavHeaderCannotCount) {
  struct Case {
    double hours;
    int sampleRate;
    bool rf64;
  };
  const Case cases[] = {
      {0.5, 48000, false},  {12.4, 48000, false}, {12.5, 48000, true}, {31, 48000, true},
      {3.1, 192000, false}, {3.2, 192000, true},  {31, 8000, false},
  };
  for (const Case& c : cases) {
    const auto frames = static_cast<int64_t>(c.hours * 3600 * c.sampleRate);
    EXPECT_EQ(NeedsRf64(frames), c.rf64) << c.hours << " h at " << c.sampleRate;
  }
  // The last frame that fits, with room for the header: every size field below 2^32.
  EXPECT_FALSE(NeedsRf64((kWavLimitBytes - 1024) / 2));
  EXPECT_TRUE(NeedsRf64((kWavLimitBytes - 1024) / 2 + 1));
}

class SoundFileTest : public ::testing::Test {
 protected:
  TempFolder folder_{"tunx-sound-file"};
};

// The same sizes against a limit lowered to a few kilobytes, so that RF64 is written for real
// without gigabytes: under the limit a WAV, over it RF64 that reads back whole, and a WAV
// that goes over all the same a failure that leaves nothing, never a header that wraps.
TEST_F(SoundFileTest, PastTheLimitAWavIsRf64OrFails) {
  constexpr int64_t kLimitBytes = 1024 + 2 * 1000;  // room for 1000 frames
  struct Case {
    int64_t mostFrames;
    int written;
    const char* magic;  // the file's first four bytes; nullptr: no file
    int format;
  };
  const Case cases[] = {
      {1000, 1000, "RIFF", SF_FORMAT_WAV},
      {1001, 3000, "RF64", SF_FORMAT_RF64},
      {1000, 1001, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mostFrames) + " frames at most, " + std::to_string(c.written) + " written");
    const fs::path path = folder_ / "s.wav";
    fs::remove(path);
    const std::vector<float> samples(static_cast<std::size_t>(c.written), 0.25f);
    bool committed = false;
    {
      SoundFile out(path.string(), SoundFormat::kWav, 48000, c.mostFrames, kLimitBytes);
      out.Write(samples.data(), 500);
      out.Write(samples.data() + 500, c.written - 500);
      committed = out.Commit();
      if (c.magic == nullptr) {
        EXPECT_EQ(out.problem(), "too long for a WAV file, whose header cannot count past 4 GiB");
      }
    }
    EXPECT_EQ(committed, c.magic != nullptr);
    if (c.magic == nullptr) {
      EXPECT_TRUE(fs::is_empty(folder_.path()));
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), c.magic);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format);
    EXPECT_EQ(info.frames, c.written);
    std::vector<float> back(static_cast<std::size_t>(c.written));
    EXPECT_EQ(sf_readf_float(file, back.data(), c.written), c.written);
    sf_close(file);
    EXPECT_NEAR(back.back(), 0.25f, 1e-4);
  }
}

// The 16-bit samples are converted here, in large pieces: they must be those libsndfile's own
// conversion of the same floats writes, at every piece's edge too.
TEST_F(SoundFileTest, SixteenBitSamplesAreThoseLibsndfileWouldWrite) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-0.9f, 0.9f);
  std::vector<float> samples(700000);
  for (float& s : samples) s = level(random);
  // Halfway cases, which round to even.
  for (int i = 0; i < 64; ++i) samples[static_cast<std::size_t>(i) * 1000] = (i - 32 + 0.5f) / 32767.0f;
  const auto readBack = [](const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<short> back(static_cast<std::size_t>(file != nullptr ? info.frames : 0));
    if (file != nullptr) {
      sf_readf_short(file, back.data(), info.frames);
      sf_close(file);
    }
    return back;
  };
  for (const auto& [format, kind] :
       {std::pair{SoundFormat::kWav, SF_FORMAT_WAV}, std::pair{SoundFormat::kFlac, SF_FORMAT_FLAC}}) {
    SCOPED_TRACE(kind);
    const fs::path ours = folder_ / "ours";
    const fs::path theirs = folder_ / "theirs";
    {
      SoundFile out(ours.string(), format, 48000, static_cast<int64_t>(samples.size()));
      for (std::size_t i = 0; i < samples.size(); i += 8192)
        out.Write(samples.data() + i, static_cast<int>(std::min<std::size_t>(8192, samples.size() - i)));
      ASSERT_TRUE(out.Commit()) << out.problem();
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = kind | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    const std::vector<short> a = readBack(ours);
    EXPECT_EQ(a.size(), samples.size());
    EXPECT_TRUE(a == readBack(theirs));
  }
}

}  // namespace
}  // namespace tunx
