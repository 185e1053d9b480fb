// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace tunx {

// What --export writes, by the name of the file to write.
enum class ExportFormat {
  kMidi,  // ".mid": a Standard MIDI File of one track
  kGrub,  // ".grub": a GRUB_INIT_TUNE line
  kBeep,  // ".sh": a shell script of beep commands
};
// The format a file name asks for by its extension, in any case; nothing for any other name.
std::optional<ExportFormat> ExportFormatOf(const std::string& path);
// The format --format names: "mid", "grub" or "sh", in any case; nothing for any other word.
std::optional<ExportFormat> ExportFormatNamed(const std::string& name);

// Writes what the speaker sounds during one playback of `song` (without repeat, with no key
// pressed) to `out`, in the format its name asks for, transposed and at the tempo asked for. A song that
// stops the player with a run-time error writes nothing.
struct ExportRequest {
  std::string song;
  std::string out;
  std::string format;          // "mid", "grub" or "sh"; empty: told by OUT's extension
  int transposeSemitones = 0;  // --transpose N
  int tempoPercent = 100;      // --tempo PERCENT
};
int ExportMode(const ExportRequest& request);

}  // namespace tunx
