#include "player/song_check.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "player/exit_screen.h"
#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "services/conversions.h"
#include "services/run_time_error.h"

namespace tunx {

namespace {

using Severity = SongFinding::Severity;

constexpr std::string_view kShortenedNotice = "; Song shortened - Too long!";
// The last column each kind of line is read to.
constexpr int kRestColumns = 9;
constexpr int kToneColumns = 14;

std::string StopMessage(int number) {
  return "stops the player with \"Error #" + std::to_string(number) + " (" + ErrorText(number).Str() + ")\"";
}

std::string Quoted(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 9) {
      shown += "<Tab>";
    } else if (code < 32 || code >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", code);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return "\"" + shown + "\"";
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

  // Text past the columns the player reads is never looked at.
  void UnreadTail(const Text& line, int lastColumn) {
    const Text tail = TrimRight(MidText(line, lastColumn + 1));
    if (!tail.Empty()) {
      Add(Severity::kNote,
          "not read (past column " + std::to_string(lastColumn) + "): " + Quoted(tail.View()));
    }
  }

  void Duration(const NoteFields& fields, std::string_view what) {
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
  finding.UnreadTail(line, kRestColumns);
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
  finding.UnreadTail(line, kToneColumns);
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
    check.findings.push_back({0, Severity::kError,
                              "cannot be read: \"Error #" + std::to_string(error.number()) + " (" +
                                  ErrorText(static_cast<int16_t>(error.number())).Str() + ")\""});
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
      finding.Add(Severity::kWarning, "a line feed without a carriage return does not end a line");
    }
    const Text keyword = UpperCase(LeftText(line, 4));
    try {
      if (LeftText(line, 1) == ";") {
        ++check.comments;
      } else if (keyword == "WAIT") {
        CheckRest(services, check, finding, line, i == check.lines, sounding);
      } else if (keyword == "TONE") {
        CheckTone(services, check, finding, line, sounding);
      } else if (!TrimLeft(line).Empty()) {
        finding.Add(Severity::kNote, "not a tone, rest or comment: ignored");
      }
    } catch (const RunTimeError& error) {
      finding.Add(Severity::kError, StopMessage(error.number()));
      sounding = false;
    }
  }
  services.tones.WaitUntilIdle();
  check.playingSeconds = HeardSeconds(services.tones.Log());
  return check;
}

std::vector<std::string> DescribeFindings(const SongCheck& check) {
  std::vector<std::string> described;
  for (const SongFinding& f : check.findings) {
    const char* severity = f.severity == Severity::kError     ? "error"
                           : f.severity == Severity::kWarning ? "warning"
                                                              : "note";
    const std::string where = f.line == 0 ? "file" : "line " + std::to_string(f.line);
    described.push_back("  " + where + ": " + severity + ": " + f.message);
  }
  return described;
}

}  // namespace tunx
