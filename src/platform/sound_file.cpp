// SPDX-License-Identifier: MIT
#include "platform/sound_file.h"

#include <sndfile.h>

#include <filesystem>

namespace tunx {

namespace {

// Room for the header and any chunk libsndfile puts before the samples.
constexpr int64_t kWavHeaderBytes = 1024;
constexpr int64_t kBytesPerFrame = 2;  // 16-bit mono

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

std::optional<SoundFormat> SoundFormatOf(const std::string& path) {
  if (path == "-") return SoundFormat::kWav;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".wav") return SoundFormat::kWav;
  if (extension == ".flac") return SoundFormat::kFlac;
  if (extension == ".ogg") return SoundFormat::kOgg;
  return std::nullopt;
}

bool NeedsRf64(int64_t frames, int64_t limitBytes) {
  return frames > (limitBytes - kWavHeaderBytes) / kBytesPerFrame;
}

struct SoundFile::Handle {
  SNDFILE* sound = nullptr;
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
  if (sf_writef_float(h.sound, samples, count) != count) file_.Fail(sf_strerror(h.sound));
}

bool SoundFile::Commit() {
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
