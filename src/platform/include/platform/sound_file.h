// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tunx {

// "libsndfile-1.2.0": the version of libsndfile in use.
std::string SoundFileLibraryVersion();

enum class SoundFormat { kWav, kFlac, kOgg };

// The format a file name asks for by its extension (".wav", ".flac", ".ogg", in any case);
// "-", standard output, is WAV. Nothing for any other name.
std::optional<SoundFormat> SoundFormatOf(const std::string& path);

// A mono sound file written so that a failure never leaves a partial file and never harms
// the file it is to replace: the samples go to a temporary file in the same folder, which
// takes the name only when Commit succeeds (and is removed if the program is ended by a
// signal first). For "-" the finished file is copied to standard output. A failure is kept as
// `problem()`, a message without the file's name; everything after it does nothing.
class SoundFile {
 public:
  SoundFile(const std::string& path, SoundFormat format, int sampleRate);
  ~SoundFile();  // removes the temporary file unless committed
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  void Write(const float* samples, int count);
  // Finishes the file and gives it its name. False, with `problem()` set, when it could not.
  bool Commit();
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  struct Handle;
  void Fail(std::string problem);
  std::string path_;
  std::string problem_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tunx
