// SPDX-License-Identifier: MIT
// --export: the song played once on virtual time, then what the speaker sounded written as a
// MIDI file, a GRUB tune or a beep script.
#include "app/export_mode.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/mode_output.h"
#include "convert/beep_export.h"
#include "convert/grub_export.h"
#include "convert/midi_export.h"
#include "convert/sounded_song.h"
#include "convert/transform.h"
#include "convert/tune_timing.h"
#include "platform/output_file.h"
#include "services/printable.h"
#include "virtual/virtual_services.h"

namespace tunx {

namespace {

// Changes only the ASCII letters A to Z, so the result does not depend on the locale and the bytes
// of a UTF-8 name stay whole.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// "tunx: OUT: MESSAGE" on standard error, for what was written in some other way than sounded.
void Notice(const std::string& out, int tones, const std::string& what) {
  // A count of zero prints nothing, so callers can pass their count unchecked.
  if (tones == 0) return;
  std::fprintf(stderr, "tunx: %s: %d %s %s\n", Printable(out).c_str(), tones, tones == 1 ? "tone" : "tones",
               what.c_str());
}

}  // namespace

// Looks at the last path component only, so a folder called "tunes.mid" decides nothing.
// "Song.MID" is lowered to "song.mid", whose last 4 of 8 characters match ".mid".
std::optional<ExportFormat> ExportFormatOf(const std::string& path) {
  const std::string name = Lower(std::filesystem::path(path).filename().string());
  const auto ends = [&name](const std::string& extension) {
    // The name must be longer than the extension: a file called just ".mid" gets no format. The
    // size test also keeps the subtraction below from wrapping round.
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
  };
  if (ends(".mid")) return ExportFormat::kMidi;
  if (ends(".grub")) return ExportFormat::kGrub;
  if (ends(".sh")) return ExportFormat::kBeep;
  return std::nullopt;
}

// Takes the bare word without a dot, in any letter case; ".mid" is not accepted here.
std::optional<ExportFormat> ExportFormatNamed(const std::string& name) {
  const std::string word = Lower(name);
  if (word == "mid") return ExportFormat::kMidi;
  if (word == "grub") return ExportFormat::kGrub;
  if (word == "sh") return ExportFormat::kBeep;
  return std::nullopt;
}

// The format is settled before the song is played, and the output is written only after the whole
// export has been built in memory, so an earlier failure leaves the output file untouched.
int ExportMode(const ExportRequest& request) {
  const std::string& songPath = request.song;
  const std::string& outPath = request.out;
  std::optional<ExportFormat> format;
  // --format wins over the file name: "--format grub" with "out.mid" writes a GRUB tune. An empty
  // value counts as not given, and the name decides.
  if (!request.format.empty()) {
    format = ExportFormatNamed(request.format);
    if (!format)
      return UsageError("--format for --export is mid, grub or sh, not " + Printable(request.format));
  } else {
    format = ExportFormatOf(outPath);
  }
  // Output to "-" ends up here unless --format was given, since that name has no extension.
  if (!format) {
    return ReportFailure(outPath,
                         "unknown kind of file to export: the name must end in .mid, .grub or .sh, or "
                         "--format must name one");
  }

  // As --render: a song the player cannot play to its end is not exported in part.
  const PlayedSong played = PlaySongOut(songPath);
  // Without wiring there are no tones to read, and the failure status is passed on as it is.
  if (!played.wiring) return played.failure;

  SoundedSong sounded = SoundedSongOf(played.wiring->tones);
  const int clipped = Transformed(sounded, {request.transposeSemitones, request.tempoPercent});
  // Clipping is only a notice: the export goes on and can still return 0.
  if (clipped > 0) {
    std::fprintf(stderr,
                 "tunx: %s: %d %s taken outside the player's %d to %d Hz by --transpose, clipped to it\n",
                 Printable(outPath).c_str(), clipped, clipped == 1 ? "tone" : "tones", kPlayerLowestHz,
                 kPlayerHighestHz);
  }
  std::string bytes;
  switch (*format) {
    case ExportFormat::kMidi: {
      MidiExport midi = ExportMidi(sounded);
      // Of the three formats, only MIDI has a problem to check for here.
      if (!midi.problem.empty()) return ReportFailure(outPath, midi.problem);
      bytes = std::move(midi.bytes);
      Notice(outPath, midi.tonesLimited,
             "above 14080 Hz written at 14080 Hz, the highest a MIDI note reaches");
      break;
    }
    case ExportFormat::kGrub: {
      TextExport grub = ExportGrub(sounded);
      bytes = std::move(grub.text);
      Notice(outPath, grub.tonesSilenced, "above 20000 Hz, which GRUB cannot sound, written as rests");
      break;
    }
    case ExportFormat::kBeep: {
      TextExport beep = ExportBeep(sounded);
      bytes = std::move(beep.text);
      Notice(outPath, beep.tonesSilenced, "of 20000 Hz or more, which beep cannot sound, written as silence");
      break;
    }
  }
  // A beep script is a program: made executable, as a linker makes its output.
  const auto mode =
      *format == ExportFormat::kBeep ? OutputFile::NewMode::kExecutable : OutputFile::NewMode::kPlain;
  std::string problem;
  bool readerGone = false;
  // readerGone tells an output whose reader has left from other write failures, which are reported
  // with their reason.
  if (!WriteFileAtomically(outPath, bytes, problem, mode, &readerGone)) {
    return readerGone ? EndForGoneReader()
                      : ReportFailure(outPath == "-" ? "standard output" : outPath, problem);
  }
  return 0;
}

}  // namespace tunx
