// SPDX-License-Identifier: MIT
// --import: reads a melody in one of the formats the converters know and writes it as a tune
// song, to a file (whole, or not at all) or to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/convert_modes.h"
#include "app/mode_output.h"
#include "convert/importers.h"
#include "convert/melody.h"
#include "convert/tune_writer.h"
#include "platform/output_file.h"
#include "services/printable.h"

namespace tunx {

namespace {

constexpr std::size_t kMaxInputBytes = 64u << 20;

// The whole of IN, or why it cannot be read.
struct Input {
  std::string bytes;
  std::string problem;
};
Input ReadInput(const std::string& path) {
  Input input;
  if (path == "-") {
    input.bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) input.problem = "cannot be read";
    return input;
  }
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    input.problem = "no such file";
  } else if (!std::filesystem::is_regular_file(status)) {
    input.problem = "not a regular file";
  } else if (std::filesystem::file_size(path, error) > kMaxInputBytes) {
    input.problem = "more than 64 MiB: not a melody";
  } else {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file) input.problem = std::string("cannot be read: ") + std::strerror(errno);
    input.bytes = std::move(bytes).str();
  }
  return input;
}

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
  const std::filesystem::path stem = path.has_extension() ? path.parent_path() / path.stem() : path;
  return stem.string() + "-" + std::to_string(part) + ext;
}

// Each file made whole beside its name first; they take their names only once all are
// made, so a failure while making them leaves none of them and harms no file they would
// replace. (A failure in the renaming itself, after the first, takes back the new ones.)
std::string WriteFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (const auto& [name, bytes] : files) {
    outputs.push_back(std::make_unique<OutputFile>(name));
    outputs.back()->Write(bytes);
    if (!outputs.back()->ok()) return Printable(name) + ": " + outputs.back()->problem();
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]->Commit()) {
      for (std::size_t j = 0; j < i; ++j) ::unlink(files[j].first.c_str());
      return Printable(files[i].first) + ": " + outputs[i]->problem();
    }
  }
  return "";
}

}  // namespace

int ImportMode(const ImportRequest& request) {
  const bool toStdout = request.out.empty() || request.out == "-";
  if (request.split && toStdout && !request.listTracks) return UsageError("--split needs a file to write");
  const std::string shownIn = request.in == "-" ? "standard input" : request.in;

  const Input input = ReadInput(request.in);
  if (!input.problem.empty()) return ReportFailure(shownIn, input.problem);

  std::optional<SourceFormat> format;
  if (request.from) {
    format = FormatNamed(*request.from);
    if (!format) {
      return UsageError("--from takes rtttl, midi, grub, beep, tn or mml, not " + Printable(*request.from));
    }
  } else {
    format = DetectFormat(request.in == "-" ? "" : request.in, input.bytes);
    if (!format) {
      return ReportFailure(shownIn, "cannot tell its format: give --from rtttl, midi, grub, beep, tn or mml");
    }
  }
  const bool hasTracks = *format == SourceFormat::kRtttl || *format == SourceFormat::kMidi;
  if ((request.listTracks || request.track != 0) && !hasTracks) {
    return UsageError("--track and --list-tracks are for RTTTL and MIDI files");
  }
  if (request.channel != 0 && *format != SourceFormat::kMidi)
    return UsageError("--channel is for MIDI files");

  if (request.listTracks) {
    const TrackList list =
        *format == SourceFormat::kRtttl ? RtttlTracks(input.bytes) : MidiTracks(input.bytes);
    if (list.error) {
      Tell(shownIn, *list.error, "error");
      return kExitFailure;
    }
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
      std::printf("%zu: %s\n", i + 1, Printable(list.tracks[i]).c_str());
    }
    return FinishOutput(0);
  }

  TuneWriteOptions options;
  options.sourceName =
      request.in == "-" ? "standard input" : std::filesystem::path(request.in).filename().string();
  options.split = request.split;
  TuneSongs songs;
  if (*format == SourceFormat::kTuneSong) {
    songs = CopyTuneSong(input.bytes, options);
  } else {
    const MelodyChoice choice{request.track, request.channel};
    MelodyResult result = *format == SourceFormat::kRtttl  ? ImportRtttl(input.bytes, choice)
                          : *format == SourceFormat::kMidi ? ImportMidi(input.bytes, choice)
                          : *format == SourceFormat::kGrub ? ImportGrub(input.bytes)
                          : *format == SourceFormat::kMml  ? ImportMml(input.bytes)
                                                           : ImportBeep(input.bytes);
    if (!result.melody) {
      Tell(shownIn, result.error, "error");
      return kExitFailure;
    }
    for (const ImportMessage& warning : result.melody->warnings) Tell(shownIn, warning, "warning");
    songs = WriteTuneSongs(*result.melody, options);
  }
  for (const ImportMessage& warning : songs.warnings) Tell(shownIn, warning, "warning");
  if (!songs.error.empty()) return ReportFailure(shownIn, songs.error);

  if (toStdout) {
    std::fwrite(songs.songs[0].data(), 1, songs.songs[0].size(), stdout);
    return FinishOutput(0);
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < songs.songs.size(); ++i) {
    files.emplace_back(request.split ? PartName(request.out, i + 1) : request.out, songs.songs[i]);
  }
  const std::string problem = WriteFiles(files);
  if (!problem.empty()) {
    std::fprintf(stderr, "tunx: %s\n", problem.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace tunx
