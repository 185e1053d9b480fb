// SPDX-License-Identifier: MIT
#include "platform/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace tunx {

namespace {

// Room for the header and any chunk libsndfile puts before the samples.
constexpr int64_t kWavHeaderBytes = 1024;
constexpr int64_t kBytesPerFrame = 2;  // 16-bit mono
// 16-bit samples are gathered into pieces of this many before libsndfile writes them: it
// writes host-order 16-bit samples through in one go, so a render makes a few large writes
// instead of thousands of small ones.
constexpr std::size_t kPendingFrames = 1 << 18;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Scaled and rounded as libsndfile scales and rounds floats for 16 bits (lrintf of the sample
// times 32767, to nearest, ties to even), but held to full scale, where its conversion would
// wrap. Adding and taking away 1.5 * 2^23 rounds a float of less than 2^22 to a whole number
// in the same way without a call per sample, so that the loop vectorises.
void ConvertTo16Bits(const float* samples, std::size_t n, short* out) {
  constexpr float kRound = 12582912.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float scaled = std::clamp(samples[i] * 32767.0f, -32768.0f, 32767.0f);
    out[i] = static_cast<short>(static_cast<int>((scaled + kRound) - kRound));
  }
}

}  // namespace

std::string SoundFileLibraryVersion() {
  return sf_version_string();
}

std::optional<SoundFormat> SoundFormatOf(const std::string& path) {
  if (path == "-") return SoundFormat::kWav;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".wav") return SoundFormat::kWav;
  if (extension == ".flac") return SoundFormat::kFlac;
  if (extension == ".ogg") return SoundFormat::kOgg;
  return std::nullopt;
}

std::optional<SoundFormat> SoundFormatNamed(const std::string& name) {
  const std::string word = Lower(name);
  if (word == "wav") return SoundFormat::kWav;
  if (word == "flac") return SoundFormat::kFlac;
  if (word == "ogg") return SoundFormat::kOgg;
  return std::nullopt;
}

bool NeedsRf64(int64_t frames, int64_t limitBytes) {
  return frames > (limitBytes - kWavHeaderBytes) / kBytesPerFrame;
}

struct SoundFile::Handle {
  SNDFILE* sound = nullptr;
  bool sixteenBit = false;     // samples converted here (as libsndfile converts them) and gathered
  std::vector<short> pending;  // kPendingFrames long; the first `used` are samples
  std::size_t used = 0;
  // A plain WAV's frames so far, against the most it may hold; unbounded for other formats.
  int64_t frames = 0;
  int64_t framesAllowed = INT64_MAX;
};

SoundFile::SoundFile(const std::string& path, SoundFormat format, int sampleRate, int64_t mostFrames,
                     int64_t wavLimitBytes)
    : file_(path), handle_(std::make_unique<Handle>()) {
  if (!file_.ok()) return;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  switch (format) {
    case SoundFormat::kWav:
      if (NeedsRf64(mostFrames, wavLimitBytes)) {
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
      } else {
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        handle_->framesAllowed = (wavLimitBytes - kWavHeaderBytes) / kBytesPerFrame;
      }
      break;
    case SoundFormat::kFlac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case SoundFormat::kOgg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
  }
  handle_->sixteenBit = format != SoundFormat::kOgg;
  if (handle_->sixteenBit) handle_->pending.resize(kPendingFrames);
  handle_->sound = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (handle_->sound == nullptr) file_.Fail(sf_strerror(nullptr));
  // No clipping pass: the speaker's level keeps every sample well inside full scale.
}

SoundFile::~SoundFile() {
  if (handle_->sound != nullptr) sf_close(handle_->sound);
}

void SoundFile::Write(const float* samples, int count) {
  if (!ok()) return;
  Handle& h = *handle_;
  if (count > h.framesAllowed - h.frames) {
    file_.Fail("too long for a WAV file, whose header cannot count past 4 GiB");
    return;
  }
  h.frames += count;
  if (!h.sixteenBit) {
    if (sf_writef_float(h.sound, samples, count) != count) file_.Fail(sf_strerror(h.sound));
    return;
  }
  while (count > 0 && ok()) {
    const auto n = std::min(static_cast<std::size_t>(count), kPendingFrames - h.used);
    ConvertTo16Bits(samples, n, h.pending.data() + h.used);
    h.used += n;
    samples += n;
    count -= static_cast<int>(n);
    if (h.used == kPendingFrames) WritePending();
  }
}

void SoundFile::WritePending() {
  Handle& h = *handle_;
  const auto n = static_cast<sf_count_t>(h.used);
  if (n > 0 && sf_writef_short(h.sound, h.pending.data(), n) != n) file_.Fail(sf_strerror(h.sound));
  h.used = 0;
}

bool SoundFile::Commit() {
  if (!ok()) return false;
  WritePending();
  if (!ok()) return false;
  const int closed = sf_close(handle_->sound);
  handle_->sound = nullptr;
  if (closed != 0) {
    file_.Fail(sf_error_number(closed));
    return false;
  }
  return file_.Commit();
}

}  // namespace tunx
