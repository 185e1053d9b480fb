// SPDX-License-Identifier: MIT
#include "player/song_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>  // IWYU pragma: keep (iwyu takes std::ifstream for the <iosfwd> name)
#include <limits>
#include <string_view>
#include <utility>

#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "player/unattended_play.h"
#include "services/conversions.h"
#include "services/printable.h"
#include "services/run_time_error.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

using Severity = SongFinding::Severity;

constexpr std::string_view kShortenedNotice = "; Song shortened - Too long!";
// The last column each kind of line is read to.
constexpr int kRestColumns = 9;
constexpr int kToneColumns = 14;
constexpr int kDurationWidth = 5;

constexpr std::string_view kLoneLineFeed =
    "a line feed without a carriage return does not end a line; tunx --import FILE FIXED.TN writes "
    "the song with CR LF line ends";

std::string Quoted(std::string_view text) {
  return "\"" + Printable(text) + "\"";
}

// Whether a tone line has anything in columns 5 to 14 but blanks.
bool HasOperand(const Text& line) {
  return !TrimLeft(MidText(line, 5, 10)).Empty();
}

// What in a field makes reading it raise `number`, which ParseNumber raises for a field.
std::string FieldFault(int number, std::string_view what, const Text& field) {
  std::string named = std::string(what) + " " + Quoted(TrimLeft(field).View());
  if (number == err::kOverflow) return named + " is too large a number to read";
  if (number != err::kTypeMismatch) return named;
  if (FindText(field, "%") > 0)
    return named + ": a \"%\" after a number needs a whole number from -32768 to 32767";
  return named + ": a \"&\" after a number needs a whole number from -2147483648 to 2147483647";
}

// Why the line raises `number` when it plays, from the field whose reading raises it.
std::string StopReason(const Text& line, int number) {
  if (ClassifySongLine(line) == SongLineKind::kRest)
    return FieldFault(number, "the duration", MidText(line, 5, 5));
  if (!HasOperand(line)) return "a TONE with no frequency and duration";
  const ToneFieldTexts fields = CutToneFields(line);
  const std::pair<const char*, const Text*> order[] = {{"the frequency", &fields.frequencyText},
                                                       {"the duration", &fields.durationText}};
  for (const auto& [what, field] : order) {
    try {
      ParseNumber(*field);
    } catch (const RunTimeError& error) {
      if (error.number() == number) return FieldFault(number, what, *field);
    }
  }
  return "";
}

std::string StopMessage(const Text& line, int number) {
  std::string message = StopsThePlayer(number);
  if (const std::string reason = StopReason(line, number); !reason.empty()) message += ": " + reason;
  return message;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits that `after` opens with, when `field` ends inside a number that they go on:
// the player stops reading at the field's end, and they are never read.
std::string_view CutDigits(const Text& field, std::string_view after) {
  if (field.Empty() || !IsDigit(field.View().back())) return {};
  std::size_t n = 0;
  while (n < after.size() && IsDigit(after[n])) ++n;
  return after.substr(0, n);
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

class LineChecker {
 public:
  LineChecker(SongCheck& check, int lineNumber) : check_(check), line_(lineNumber) {}

  void Add(Severity severity, std::string message) {
    check_.findings.push_back({line_, severity, std::move(message)});
  }

  // Text past the columns the player reads is never looked at; the first `told` columns of
  // it have been told of already.
  void UnreadTail(const Text& line, int lastColumn, int told = 0) {
    const Text tail = TrimRight(MidText(line, lastColumn + 1 + told));
    if (!tail.Empty()) {
      Add(Severity::kNote,
          "not read (past column " + std::to_string(lastColumn) + "): " + Quoted(tail.View()));
    }
  }

  // A number whose digits go on past the field the player reads it from is read short:
  // "TONE 440 32767" lasts 3276 hundredths. Returns how many of those digits lie past
  // `lastColumn` of the line.
  int CutNumber(const Text& line, int lastColumn, std::string_view what, const Text& field,
                std::string_view inside, std::string_view unit, std::string_view rule) {
    const std::string after = std::string(inside) + MidText(line, lastColumn + 1).Str();
    const std::string_view digits = CutDigits(field, after);
    if (digits.empty()) return 0;
    const std::string read = TrimLeft(field).Str();
    Add(Severity::kWarning, std::string(what) + " " + read + std::string(digits) + " is read as " + read +
                                " " + std::string(unit) + ": " + std::string(rule));
    return static_cast<int>(digits.size() > inside.size() ? digits.size() - inside.size() : 0);
  }

  void Duration(const NoteFields& fields, std::string_view what) {
    // The ticks in the fields are already clamped, so an over-long duration shows only in the raw
    // number, which is parsed again here. Zero and negative durations both arrive as 0 ticks.
    const double raw = ParseNumber(fields.durationText);
    if (fields.ticks == 0) {
      Add(Severity::kWarning,
          std::string(what) + " of no length: it sounds nothing and cuts short the sound before it");
    } else if (raw / kTickDivisor > kTickCeiling) {
      Add(Severity::kNote, "duration " + Number(raw) + " is held to 65535 ticks");
    }
  }

 private:
  SongCheck& check_;
  int line_;
};

// Sounds go to the generator only until the first line that stops the player.
void CheckRest(Services& services, SongCheck& check, LineChecker& finding, const Text& line, bool closing,
               bool sounding) {
  ++check.rests;
  const int cut = finding.CutNumber(line, kRestColumns, "duration", MidText(line, 5, 5), "", "hundredths",
                                    "a rest's duration is read from columns 5 to 9 alone");
  finding.UnreadTail(line, kRestColumns, cut);
  if (closing) {
    finding.Add(Severity::kNote, "a closing rest is waited out only when the song repeats");
    return;
  }
  const NoteFields rest = ReadRestFields(line);
  finding.Duration(rest, "a rest");
  if (sounding) services.tones.Sound(0, rest.ticks);
}

void CheckTone(Services& services, SongCheck& check, LineChecker& finding, const Text& line, bool sounding) {
  ++check.tones;
  int cut = 0;
  // A tone with no operand raises its error below, where the fields are read.
  if (HasOperand(line)) {
    const ToneFieldTexts texts = CutToneFields(line);
    if (texts.durationText.Length() == kDurationWidth) {
      const Text inside = MidText(texts.operand, texts.durationStart + kDurationWidth);
      cut = finding.CutNumber(
          line, kToneColumns, "duration", texts.durationText, inside.View(), "hundredths",
          "a tone's duration is read from the blank after its frequency and 4 characters more");
    } else if (texts.frequencyText == texts.operand) {
      cut = finding.CutNumber(line, kToneColumns, "frequency", texts.frequencyText, "", "Hz",
                              "a tone is read to column 14 alone");
    }
  }
  finding.UnreadTail(line, kToneColumns, cut);
  if (FindText(MidText(line, 5, 10), CharText(9)) > 0) {
    finding.Add(Severity::kWarning, "a tab does not separate the fields: both numbers read as the frequency");
  }
  const NoteFields tone = ReadToneFields(line);
  if (tone.rawFrequency < kFrequencyFloor) {
    finding.Add(Severity::kWarning, "frequency " + Number(tone.rawFrequency) + " is raised to 37 Hz");
  } else if (tone.rawFrequency > kFrequencyCeiling) {
    finding.Add(Severity::kWarning, "frequency " + Number(tone.rawFrequency) + " is lowered to 32767 Hz");
  }
  finding.Duration(tone, "a tone");
  if (!sounding) return;
  services.tones.Sound(tone.frequency, tone.ticks);
  services.tones.Sound(0, kGapTicks);
}

// From the first sound to the end of the last, in seconds of the tone clock.
double HeardSeconds(const std::vector<SoundRecord>& log) {
  if (log.empty()) return 0;
  int64_t end = log.front().firstPeriod;
  // The latest end is sought over the whole log, and silence between sounds counts. Sounds of 50
  // periods from 100 and 20 periods from 150 end at 170, giving 70 periods.
  for (const SoundRecord& sound : log) end = std::max(end, sound.firstPeriod + sound.periodsSounded);
  return static_cast<double>(end - log.front().firstPeriod) * kPeriodDivisor / kTimerHz;
}

}  // namespace

bool SongCheck::Stops() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const SongFinding& f) { return f.severity == Severity::kError; });
}

SongCheck CheckSong(Services& services, const Text& name) {
  SongCheck check;
  PlayerState state;
  state.entry = name;
  try {
    LoadSong(services, state);
  } catch (const RunTimeError& error) {
    check.findings.push_back({0, Severity::kError, CannotBeRead(error.number())});
    return check;
  }

  const SongStore& store = state.songStore;
  check.lines = static_cast<int>(store.lineCount);
  if (check.lines == kMaxSongLines && store.lines[kMaxSongLines] == Text(kShortenedNotice)) {
    check.findings.push_back({0, Severity::kWarning,
                              "more than 1000 lines: 999 play, then \"Song shortened - Too long!\" and line "
                              "1001; later lines are never read"});
  }

  // Without repeat the player also goes through the slot after the last line.
  bool sounding = true;
  for (int i = 1; i <= check.lines + 1; ++i) {
    const Text& line = store.lines[i];
    LineChecker finding(check, i);
    if (FindText(line, CharText(10)) > 0) {
      finding.Add(Severity::kWarning, std::string(kLoneLineFeed));
    }
    try {
      switch (ClassifySongLine(line)) {
        case SongLineKind::kComment: ++check.comments; break;
        case SongLineKind::kRest:
          CheckRest(services, check, finding, line, i == check.lines, sounding);
          break;
        case SongLineKind::kTone: CheckTone(services, check, finding, line, sounding); break;
        case SongLineKind::kOther:
          if (!TrimLeft(line).Empty()) finding.Add(Severity::kNote, "not a tone, rest or comment: ignored");
          break;
      }
    } catch (const RunTimeError& error) {
      finding.Add(Severity::kError, StopMessage(line, error.number()));
      sounding = false;
    }
  }
  services.tones.WaitUntilIdle();
  check.playingSeconds = HeardSeconds(services.tones.Log());
  return check;
}

std::vector<std::string> DescribeFindings(const SongCheck& check, std::string_view file) {
  const std::string shown = Printable(file);
  std::vector<std::string> described;
  for (const SongFinding& f : check.findings) {
    const char* severity = f.severity == Severity::kError     ? "error"
                           : f.severity == Severity::kWarning ? "warning"
                                                              : "note";
    const std::string where = f.line == 0 ? shown : shown + ":" + std::to_string(f.line);
    described.push_back(where + ": " + severity + ": " + f.message);
  }
  return described;
}

std::string DescribeSummary(const SongCheck& check, std::string_view file) {
  const auto count = [](int n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", check.playingSeconds);
  return Printable(file) + ": " + count(check.lines, "line") + ", " + count(check.tones, "tone") + ", " +
         count(check.rests, "rest") + ", " + count(check.comments, "comment") + "; plays for " + seconds +
         " s";
}

// Walks the bytes with the player's line rules. A carriage return ends a line and takes the next
// line feed with it, so "\r\n\r\n" makes two lines. One that follows a line feed kept as data ends
// nothing. Zero bytes are skipped without touching the line feed state.
std::optional<SongFinding> FindEarlyEnd(std::istream& bytes, int linesHeld) {
  constexpr unsigned char kCtrlZ = 26;
  int line = 1;
  bool afterLineFeed = false, afterReturn = false;
  int64_t offset = 0;
  char buffer[16 * 1024];
  while (line <= linesHeld + 1 && bytes) {
    bytes.read(buffer, sizeof buffer);
    // The last read usually falls short and fails the stream, yet the bytes it did get are still
    // gone through before the loop ends.
    const std::streamsize got = bytes.gcount();
    for (std::streamsize i = 0; i < got; ++i, ++offset) {
      const auto c = static_cast<unsigned char>(buffer[i]);
      // The line feed that follows a line's carriage return goes with it.
      if (afterReturn) {
        afterReturn = false;
        if (c == '\n') continue;
      }
      if (c == kCtrlZ) {
        // The loop tests the line bound only between buffers, so a Ctrl-Z further on in the same
        // buffer has to be turned away here.
        if (line > linesHeld + 1) return std::nullopt;
        // What is left: the rest of this buffer, then the rest of the stream.
        int64_t after = got - i - 1;
        // The count has no limit, so this runs to the end of the stream. If the stream has already
        // ended, gcount gives 0 and only the buffer's rest counts: 10 bytes got with the Ctrl-Z at
        // index 6 leave 3.
        bytes.ignore(std::numeric_limits<std::streamsize>::max());
        after += bytes.gcount();
        if (after == 0) return std::nullopt;
        return SongFinding{line, Severity::kWarning,
                           "a Ctrl-Z ends the song here: the " + std::to_string(after) +
                               (after == 1 ? " byte" : " bytes") + " after it " +
                               (after == 1 ? "is" : "are") + " never read"};
      }
      if (c == 0) continue;
      if (c == '\r' && !afterLineFeed) {
        ++line;
        afterReturn = true;
        continue;
      }
      afterLineFeed = c == '\n';
    }
  }
  return std::nullopt;
}

SongReport ReportSong(SongLocator& locator, const std::string& hostPath,
                      const ServicesForFolder& servicesFor) {
  SongReport report;
  const SongLocation song = locator.Locate(hostPath);
  if (!song.problem.empty()) {
    report.lines.push_back(Printable(hostPath) + ": error: " + song.problem);
    report.failed = true;
    return report;
  }
  SongCheck check = CheckSong(servicesFor(song.folder), Text(song.dosName));
  // A file the player refuses to read has no Ctrl-Z in what it read, which ended at the
  // refusal: reading on to the end would take as long as the whole file, all for nothing.
  const bool refused = std::any_of(check.findings.begin(), check.findings.end(), [](const SongFinding& f) {
    return f.line == 0 && f.severity == SongFinding::Severity::kError;
  });
  if (!refused) {
    // Where reading ends is a matter of the file's bytes, which the services do not show. It
    // is told beside any error, so that a writer mending one finding at a time sees it too.
    std::ifstream bytes(song.folder / std::filesystem::path(hostPath).filename(), std::ios::binary);
    if (const auto early = FindEarlyEnd(bytes, check.lines)) {
      check.findings.push_back(*early);
      std::stable_sort(check.findings.begin(), check.findings.end(),
                       [](const SongFinding& a, const SongFinding& b) { return a.line < b.line; });
    }
  }
  report.lines = DescribeFindings(check, hostPath);
  report.lines.push_back(DescribeSummary(check, hostPath));
  report.failed = check.Stops();
  return report;
}

}  // namespace tunx
