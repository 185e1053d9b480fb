// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/output_file.h"

namespace tunx {

// "libsndfile-1.2.0": the version of libsndfile in use.
std::string SoundFileLibraryVersion();

enum class SoundFormat { kWav, kFlac, kOgg };

// The format a file name asks for by its extension (".wav", ".flac", ".ogg", in any case);
// "-", standard output, is WAV. Nothing for any other name.
std::optional<SoundFormat> SoundFormatOf(const std::string& path);
// The format --format names: "wav", "flac" or "ogg", in any case; nothing for any other word.
std::optional<SoundFormat> SoundFormatNamed(const std::string& name);

// The most bytes a WAV file may take: its header counts its sizes in 32 bits.
constexpr int64_t kWavLimitBytes = 0xFFFFFFFF;

// Whether a 16-bit mono WAV of `frames` frames would pass `limitBytes` (header included), so
// that it must be written as RF64, the WAV whose sizes are counted in 64 bits.
bool NeedsRf64(int64_t frames, int64_t limitBytes = kWavLimitBytes);

// A mono sound file written through an OutputFile (see there: whole or not at all, and what
// each kind of OUT gets), by libsndfile. `mostFrames` is the most it will hold: a WAV that
// could pass `wavLimitBytes` is written as RF64 from the start, and one that passes it all the
// same fails rather than get a header whose sizes have wrapped. A failure is kept as
// `problem()`, a message without the file's name; everything after it does nothing.
class SoundFile {
 public:
  SoundFile(const std::string& path, SoundFormat format, int sampleRate, int64_t mostFrames,
            int64_t wavLimitBytes = kWavLimitBytes);
  ~SoundFile();  // leaves OUT untouched unless committed
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  void Write(const float* samples, int count);
  // Finishes the file and gives it its name. False, with `problem()` set, when it could not.
  bool Commit();
  bool ok() const { return file_.ok(); }
  const std::string& problem() const { return file_.problem(); }
  bool readerGone() const { return file_.readerGone(); }

 private:
  struct Handle;
  void WritePending();
  OutputFile file_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tunx
