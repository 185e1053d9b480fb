// SPDX-License-Identifier: MIT
#include "watch_song.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "convert/melody.h"
#include "convert/tune_writer.h"
#include "line_timeline.h"
#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "services/clock.h"
#include "services/printable.h"
#include "services/run_time_error.h"
#include "services/text.h"
#include "virtual/virtual_services.h"

namespace tunx {

namespace {

// Past what the player holds, more is no song to compose.
constexpr std::uintmax_t kMaxSourceBytes = 64u << 20;

std::string Where(const std::string& file, const SourcePlace& place) {
  std::string where = file;
  if (place.line > 0) where += ":" + std::to_string(place.line);
  if (place.column > 0) where += ":" + std::to_string(place.column);
  return where;
}

// The tune song the player reads, and the source line of each of its lines.
struct Tune {
  std::string bytes;
  // Empty for a song taken as it stands; ReadWatchSong tells an imported song from the player's
  // own by that.
  std::vector<int> sourceLines;
  // When this is set, bytes holds no song and must not be written out.
  std::string error;
};

// The format asked for wins over the one detected from the name and contents. Warnings go to the
// caller's list rather than into the result, with `shown` as the file's name in each.
Tune ToTune(const WatchSource& source, const std::string& bytes, const std::string& shown,
            std::vector<std::string>& warnings) {
  Tune tune;
  const std::optional<SourceFormat> format =
      source.format ? source.format : DetectFormat(source.file.filename().string(), bytes);
  // An unrecognized format is not an error here: the bytes go on as a tune song, and the check
  // then says what is wrong with them.
  if (!format || *format == SourceFormat::kTuneSong) {
    // Played as the player reads it, line ends and all.
    tune.bytes = bytes;
    return tune;
  }
  const MelodyChoice choice{source.track, 0};
  const MelodyResult result = *format == SourceFormat::kRtttl  ? ImportRtttl(bytes, choice)
                              : *format == SourceFormat::kMidi ? ImportMidi(bytes, choice)
                              : *format == SourceFormat::kGrub ? ImportGrub(bytes)
                              : *format == SourceFormat::kMml  ? ImportMml(bytes)
                              : *format == SourceFormat::kAbc  ? ImportAbc(bytes, choice)
                                                               : ImportBeep(bytes);
  if (!result.melody) {
    tune.error = Where(shown, result.error.place) + ": error: " + Printable(result.error.message);
    return tune;
  }
  TuneWriteOptions options;
  options.sourceName = source.file.filename().string();
  const TuneSongs songs = WriteTuneSongs(*result.melody, options);
  for (const ImportMessage& warning : result.melody->warnings)
    warnings.push_back(Where(shown, warning.place) + ": warning: " + Printable(warning.message));
  for (const ImportMessage& warning : songs.warnings)
    warnings.push_back(Where(shown, warning.place) + ": warning: " + Printable(warning.message));
  if (!songs.error.empty()) {
    tune.error = shown + ": error: " + Printable(songs.error);
    return tune;
  }
  // A source may be written as several songs; the first alone is watched. Its source lines must
  // come from the same entry, since they are matched to its lines by index.
  tune.bytes = songs.songs.front();
  tune.sourceLines = songs.sourceLines.front();
  return tune;
}

// The song played through as the player plays it, on virtual time: its lines and when each
// begins to sound.
struct Run {
  std::vector<std::string> lines;
  std::vector<LineStart> starts;
};
// Neither error escapes: a song that fails to load gives an empty Run, and one that stops midway
// keeps all its lines and the starts noted until then.
Run PlayThrough(const std::filesystem::path& folder, const std::string& dosName) {
  Run run;
  VirtualServices wiring(folder, VirtualServices::Keys::kUnattended);
  const auto state = std::make_unique<PlayerState>();
  state->entry = Text(dosName);
  state->namePart = Text(dosName);
  // Playback output resumes where a listing would have ended: the work area's first row.
  state->savedRow = 6;
  state->savedCol = 1;
  // Turns the trace on: the timeline learns of each sound from the trace's echo, so without it
  // starts would stay empty.
  state->notesOn = 1;
  try {
    LoadSong(wiring.services, *state);
  } catch (const RunTimeError&) {
    return run;  // told by the check
  }
  const SongStore& store = state->songStore;
  // The store counts its lines from 1, the vector from 0, so line n ends up at lines[n - 1].
  for (int i = 1; i <= static_cast<int>(store.lineCount); ++i) run.lines.push_back(store.lines[i].Str());
  LineTimeline timeline(*state, wiring.tones);
  try {
    PlaySong(wiring.services, *state, &timeline);
  } catch (const RunTimeError&) {
    // Told by the check; what sounded before the line stays on the timeline.
  }
  run.starts = timeline.Starts();
  return run;
}

}  // namespace

// Goes from source to tune song to scratch file, then checks that file and plays it through. The
// result starts out as kAbsent, so each early return that sets nothing else reports a file that is
// not there yet rather than a faulty one.
WatchSong ReadWatchSong(const WatchSource& source, const std::filesystem::path& scratch,
                        const std::string& dosName) {
  WatchSong song;
  song.dosName = dosName;
  const std::string shown = Printable(source.file.string());
  std::error_code error;
  const auto size = std::filesystem::file_size(source.file, error);
  if (error || size == 0) return song;
  if (size > kMaxSourceBytes) {
    song.read = WatchSong::Read::kFaulty;
    song.error = shown + ": error: more than 64 MiB: not a song";
    return song;
  }
  {
    std::ifstream in(source.file, std::ios::binary);
    song.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading through the buffer's iterators leaves the stream's flags alone, so what shows here
    // is a file that could not be opened, for instance one renamed away since its size was taken.
    if (!in && !in.eof()) return song;
  }
  // An editor may have truncated the file between the size check and the read.
  if (song.bytes.empty()) return song;

  std::vector<std::string> warnings;
  const Tune tune = ToTune(source, song.bytes, shown, warnings);
  song.imported = !tune.sourceLines.empty();
  if (!tune.error.empty()) {
    song.read = WatchSong::Read::kFaulty;
    song.error = tune.error;
    return song;
  }
  {
    // Written before the check, because both CheckSong and PlayThrough read the song from the
    // scratch folder by its dosName.
    std::ofstream out(scratch / dosName, std::ios::binary | std::ios::trunc);
    out.write(tune.bytes.data(), static_cast<std::streamsize>(tune.bytes.size()));
    // Closing flushes what is still buffered, so a full disk shows in the test below and the check
    // reads a complete file.
    out.close();
    if (!out) {
      song.read = WatchSong::Read::kFaulty;
      song.error = shown + ": error: cannot be kept to play: " + Printable(scratch.string());
      return song;
    }
  }

  SongCheck check;
  {
    VirtualServices wiring(scratch, VirtualServices::Keys::kUnattended);
    check = CheckSong(wiring.services, Text(dosName));
  }
  std::istringstream bytes(tune.bytes);
  // Compares the tune's bytes with the lines the check read. The finding is added at the end,
  // whatever its line, which is one reason for the sort further down.
  if (const auto early = FindEarlyEnd(bytes, check.lines)) check.findings.push_back(*early);
  song.seconds = check.playingSeconds;

  const Run run = PlayThrough(scratch, dosName);
  // Times count from the first sound, not from the start of the virtual clock. A song without a
  // sound has no origin to subtract.
  const Clock::Duration origin = run.starts.empty() ? Clock::Duration{} : run.starts.front().begins;
  song.lines.resize(run.lines.size());
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    song.lines[i].text = Printable(run.lines[i]);
    if (i < tune.sourceLines.size()) song.lines[i].sourceLine = tune.sourceLines[i];
  }
  // Each line begins where the first sound at or after it begins; after the last, the end.
  double next = song.seconds;
  auto start = run.starts.rbegin();
  for (std::size_t i = song.lines.size(); i-- > 0;) {
    while (start != run.starts.rend() && start->line > static_cast<int>(i) + 1) ++start;
    if (start != run.starts.rend() && start->line == static_cast<int>(i) + 1) {
      next = std::chrono::duration<double>(start->begins - origin).count();
    }
    song.lines[i].startSeconds = next;
  }

  // Must come before DescribeFindings: described[i] is paired with findings[i] below, so the order
  // may not change after it. Being stable, the sort keeps findings on one line in the order the
  // check gave them.
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [](const SongFinding& a, const SongFinding& b) { return a.line < b.line; });
  const std::vector<std::string> described = DescribeFindings(check, shown);
  for (std::size_t i = 0; i < check.findings.size(); ++i) {
    const SongFinding& finding = check.findings[i];
    // A finding whose line is 0 or past the last one has no row to stand on, so it is told of the
    // file as a whole.
    if (finding.line >= 1 && finding.line <= static_cast<int>(song.lines.size())) {
      song.lines[static_cast<std::size_t>(finding.line) - 1].findings.push_back(finding);
    } else {
      song.fileFindings.push_back(described[i]);
    }
  }
  for (const std::string& warning : warnings) song.fileFindings.push_back(warning);
  // A faulty song keeps its lines and findings, so they can still be shown, unlike one that failed
  // to import.
  song.read = check.Stops() ? WatchSong::Read::kFaulty : WatchSong::Read::kPlayable;
  if (check.Stops()) {
    // The findings are in line order by now, so this picks the error on the lowest line.
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
      if (check.findings[i].severity == SongFinding::Severity::kError) {
        song.error = described[i];
        break;
      }
    }
  }
  return song;
}

// Compares text alone, not times or findings. If one song merely continues the other, the first
// extra line is the answer: 5 lines against the same 5 and 2 more give 6, and so does the reverse.
std::optional<int> FirstChangedLine(const WatchSong& before, const WatchSong& after) {
  const std::size_t common = std::min(before.lines.size(), after.lines.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (before.lines[i].text != after.lines[i].text) return static_cast<int>(i) + 1;
  }
  if (before.lines.size() != after.lines.size()) return static_cast<int>(common) + 1;
  return std::nullopt;
}

int ReplayLineFor(const WatchSong& song, int line) {
  if (song.lines.empty() || line < 1) return 1;
  // FirstChangedLine can answer one past the end when lines were deleted there: 7 lines cut to 5
  // give 6, which becomes 5 here.
  line = std::min(line, static_cast<int>(song.lines.size()));
  const double from = song.lines[static_cast<std::size_t>(line) - 1].startSeconds - 1.0;
  if (from < 0) return 1;
  int best = 1;
  for (int i = 1; i <= line; ++i) {
    if (song.lines[static_cast<std::size_t>(i) - 1].startSeconds <= from) best = i;
  }
  return best;
}

ShownTime TimeShownAt(const WatchSong& song, int line, Clock::Duration into) {
  if (line < 1 || line > static_cast<int>(song.lines.size())) return {};
  const auto index = static_cast<std::size_t>(line) - 1;
  const double start = song.lines[index].startSeconds;
  double end = song.seconds;
  // Silent lines share the start of the line after them, so the end is the first later start that
  // is truly greater, or the song's end.
  for (std::size_t i = index + 1; i < song.lines.size(); ++i) {
    if (song.lines[i].startSeconds > start) {
      end = song.lines[i].startSeconds;
      break;
    }
  }
  constexpr double kNearTheEnd = 0.05;
  // The last whole second into the line that is shown before it ends.
  const double last = std::max(std::ceil(end - start - kNearTheEnd) - 1, 0.0);
  const double seconds = std::floor(std::max(std::chrono::duration<double>(into).count(), 0.0));
  ShownTime shown{start + std::min(seconds, last), std::nullopt};
  // In a line of 2.5 s, 1.4 s into it the next change is at 2; from 2 s on it is the line's end at
  // 2.5.
  const double next = seconds < last ? seconds + 1 : end - start;
  // A moment already reached is left out, so a caller waiting for it does not wake at once over
  // and over.
  if (std::chrono::duration<double>(next) > into)
    shown.next = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(next));
  return shown;
}

}  // namespace tunx
