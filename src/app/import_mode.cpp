// SPDX-License-Identifier: MIT
// --import: reads a melody in one of the formats the converters know and writes it as a tune
// song, to a file (whole, or not at all) or to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/convert_modes.h"
#include "app/mode_output.h"
#include "convert/importers.h"
#include "convert/melody.h"
#include "convert/transform.h"
#include "convert/tune_timing.h"
#include "convert/tune_writer.h"
#include "platform/output_file.h"
#include "services/printable.h"

namespace tunx {

namespace {

// Turns one input, from a file or standard input, into one or more tune songs. ImportMode runs the
// steps in a fixed order: ReadInput loads the bytes, the format is taken from the request or
// detected, options that do not suit it are refused, and then the tracks are listed or the melody
// is converted. A tune song as input goes to CopyTuneSong and never becomes a MelodyResult. The
// songs leave through standard output or through PartName and WriteFiles, and a step that fails
// ends the run.
constexpr std::size_t kMaxInputBytes = 64u << 20;

// IN: its first bytes, enough to tell its format, and the rest read where it is when a
// format is read in place, or read whole for the others. Standard input, which cannot
// be read again, is read whole at once.
class Input {
 public:
  explicit Input(const std::string& path) {
    if (path == "-") {
      all_.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      if (std::cin.bad()) problem_ = "cannot be read";
      whole_ = true;
      return;
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
      problem_ = "no such file";
    } else if (!std::filesystem::is_regular_file(status)) {
      problem_ = "not a regular file";
    } else if (std::filesystem::file_size(path, error) > kMaxInputBytes) {
      problem_ = "more than 64 MiB: not a melody";
    } else {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        problem_ = std::string("cannot be read: ") + std::strerror(errno);
        return;
      }
      size_ = static_cast<std::size_t>(st.st_size);
      head_.resize(std::min(size_, kHeadBytes));
      if (Read(0, head_.data(), head_.size()) != head_.size())
        problem_ = std::string("cannot be read: ") + std::strerror(errno);
    }
  }
  ~Input() {
    if (fd_ >= 0) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  const std::string& problem() const { return problem_; }
  std::string_view Head() const { return whole_ ? std::string_view(all_) : std::string_view(head_); }
  // The whole of it, read on the first call; empty with problem() set where it cannot be.
  const std::string& All() {
    if (whole_) return all_;
    all_.resize(size_);
    if (Read(0, all_.data(), size_) != size_)
      problem_ = std::string("cannot be read: ") + std::strerror(errno);
    whole_ = true;
    return all_;
  }
  // Its bytes read where they are asked for.
  ByteSource Source() const {
    if (whole_) return BytesOf(all_);
    return {size_, [this](std::size_t at, char* to, std::size_t n) { return Read(at, to, n); }};
  }

 private:
  static constexpr std::size_t kHeadBytes = 1 << 16;

  std::size_t Read(std::size_t at, char* to, std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

  std::string problem_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::string head_;
  std::string all_;
  bool whole_ = false;
};

// "FILE:LINE:COLUMN: KIND: message", the line and column where the format has them.
void Tell(const std::string& file, const ImportMessage& message, const char* kind) {
  std::string where = Printable(file);
  if (message.place.line > 0) where += ":" + std::to_string(message.place.line);
  if (message.place.column > 0) where += ":" + std::to_string(message.place.column);
  std::fprintf(stderr, "%s: %s: %s\n", where.c_str(), kind, message.message.c_str());
}

// The files --split writes: OUT-1.TN, OUT-2.TN... (OUT's own extension kept when it has one).
std::string PartName(const std::string& out, std::size_t part) {
  const std::filesystem::path path(out);
  const std::string ext = path.has_extension() ? path.extension().string() : ".TN";
  // The folder is joined back because stem() drops it: songs/air.tn as part 2 gives
  // songs/air-2.tn, and a plain air gives air-2.TN.
  const std::filesystem::path stem = path.has_extension() ? path.parent_path() / path.stem() : path;
  return stem.string() + "-" + std::to_string(part) + ext;
}

// The tones --transpose took outside the player's range, on standard error.
void TellClipped(const std::string& file, int clipped) {
  if (clipped == 0) return;
  std::fprintf(
      stderr, "%s: warning: %d %s taken outside the player's %d to %d Hz by --transpose, clipped to it\n",
      Printable(file).c_str(), clipped, clipped == 1 ? "tone" : "tones", kPlayerLowestHz, kPlayerHighestHz);
}

}  // namespace

int ImportMode(const ImportRequest& request) {
  const bool toStdout = request.out.empty() || request.out == "-";
  if (request.split && toStdout && !request.listTracks) return UsageError("--split needs a file to write");
  const std::string shownIn = request.in == "-" ? "standard input" : request.in;

  Input input(request.in);
  if (!input.problem().empty()) return ReportFailure(shownIn, input.problem());

  std::optional<SourceFormat> format;
  if (request.from) {
    format = FormatNamed(*request.from);
    if (!format) {
      return UsageError("--from takes rtttl, midi, grub, beep, tn, mml or abc, not " +
                        Printable(*request.from));
    }
  } else {
    // Told by its first bytes (a first line cut short there tells the same: a ringtone's ":"
    // are seen in it, and a play string is told by its name alone); by the whole only where
    // they tell nothing.
    const std::string name = request.in == "-" ? "" : request.in;
    format = DetectFormat(name, input.Head());
    if (!format) format = DetectFormat(name, input.All());
    if (!format) {
      return ReportFailure(shownIn,
                           "cannot tell its format: give --from rtttl, midi, grub, beep, tn, mml or abc");
    }
  }
  const bool hasTracks =
      *format == SourceFormat::kRtttl || *format == SourceFormat::kMidi || *format == SourceFormat::kAbc;
  if ((request.listTracks || request.track != 0) && !hasTracks) {
    return UsageError("--track and --list-tracks are for RTTTL, MIDI and ABC files");
  }
  if (!request.voice.empty() && *format != SourceFormat::kAbc) return UsageError("--voice is for ABC files");
  if (request.channel != 0 && *format != SourceFormat::kMidi)
    return UsageError("--channel is for MIDI files");
  if (*format == SourceFormat::kTuneSong && (request.transposeSemitones != 0 || request.tempoPercent != 100))
    return UsageError("--transpose and --tempo are not for a tune song, which --import copies as it is");

  if (!input.problem().empty()) return ReportFailure(shownIn, input.problem());

  if (request.listTracks) {
    const TrackList list = *format == SourceFormat::kRtttl ? RtttlTracks(input.Source())
                           : *format == SourceFormat::kAbc ? AbcTracks(input.Source())
                                                           : MidiTracks(input.Source());
    if (list.error) {
      Tell(shownIn, *list.error, "error");
      return kExitFailure;
    }
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
      const std::size_t number = i < list.numbers.size() ? static_cast<std::size_t>(list.numbers[i]) : i + 1;
      std::printf("%zu: %s\n", number, Printable(list.tracks[i]).c_str());
    }
    return FinishOutput(0);
  }

  TuneWriteOptions options;
  options.sourceName =
      request.in == "-" ? "standard input" : std::filesystem::path(request.in).filename().string();
  options.split = request.split;
  // Each song goes on as soon as it is made: the parts of --split into files of their own
  // (named only once all are made), the one song otherwise kept for OUT.
  const Transform transform{request.transposeSemitones, request.tempoPercent};
  OutputFileSet parts;
  std::string single;
  std::size_t made = 0;
  const SongSink keep = [&](std::string song) {
    if (!request.split) {
      single = std::move(song);
      return true;
    }
    return parts.Add(PartName(request.out, ++made), song);
  };
  TuneSongs songs;
  if (*format == SourceFormat::kTuneSong) {
    songs = CopyTuneSong(input.Source(), options, keep);
  } else {
    // Read again for each pass the writer makes, in place: its notes are never all held.
    const MelodyChoice choice{request.track, request.channel, request.voice};
    const ByteSource source = input.Source();
    std::optional<MelodyResult> read;
    Melody melody;
    int clipped = 0;
    std::size_t firstNotes = 0;
    bool changed = false;  // a later reading differs from the first: IN changed meanwhile
    const NoteSource notes = [&](const std::function<void(const MelodyNote&)>& take) {
      const bool first = !read;
      std::size_t count = 0;
      const auto laid = [&](const MelodyNote& note) {
        MelodyNote moved = note;
        if (Transformed(moved, transform) && first) ++clipped;
        ++count;
        take(moved);
      };
      MelodyResult result = *format == SourceFormat::kMidi    ? ImportMidi(source, choice, laid)
                            : *format == SourceFormat::kGrub  ? ImportGrub(source, laid)
                            : *format == SourceFormat::kBeep  ? ImportBeep(source, laid)
                            : *format == SourceFormat::kRtttl ? ImportRtttl(source, choice, laid)
                            : *format == SourceFormat::kAbc   ? ImportAbc(source, choice, laid)
                                                              : ImportMml(source, laid);
      if (first) firstNotes = count;
      changed = changed || !result.melody || count != firstNotes;
      if (!first) return;
      if (result.melody) {
        melody = *result.melody;
        TransformTempo(melody, transform);
      }
      read = std::move(result);
    };
    songs = StreamTuneSongs(melody, notes, options, keep);
    if (read && !read->melody) {
      Tell(shownIn, read->error, "error");
      return kExitFailure;
    }
    if (changed) return ReportFailure(shownIn, "changed while it was read: nothing written");
    for (const ImportMessage& warning : melody.warnings.Told()) Tell(shownIn, warning, "warning");
    TellClipped(shownIn, clipped);
  }
  for (const ImportMessage& warning : songs.warnings.Told()) Tell(shownIn, warning, "warning");
  if (!songs.error.empty()) {
    if (songs.errorPlace.line == 0) return ReportFailure(shownIn, songs.error);
    Tell(shownIn, {songs.errorPlace, songs.error}, "error");
    return kExitFailure;
  }

  if (toStdout) {
    std::fwrite(single.data(), 1, single.size(), stdout);
    return FinishOutput(0);
  }
  if (!request.split) {
    std::string problem;
    if (!WriteFileAtomically(request.out, single, problem)) return ReportFailure(request.out, problem);
    return 0;
  }
  if (!parts.ok() || !parts.Commit()) {
    std::fprintf(stderr, "tunx: %s: %s\n", Printable(parts.failedPath()).c_str(), parts.problem().c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace tunx
