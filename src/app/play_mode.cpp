// SPDX-License-Identifier: MIT
// --play: each song loaded and played by the player's own code through the audio device, with
// no screen drawn: comments and the trace go to standard output, what the song's writer
// should know and a status line to standard error, and the keys come from the terminal.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "audio_choice.h"
#include "forecast.h"
#include "platform/audio_output.h"
#include "platform/host_clock.h"
#include "platform/raw_keyboard.h"
#include "platform/sdl_audio.h"
#include "platform/virtual_services.h"
#include "play_console.h"
#include "play_keys.h"
#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_check.h"
#include "player/song_store.h"
#include "player/unattended_play.h"
#include "services/clock.h"
#include "services/files.h"
#include "services/key_source.h"
#include "services/printable.h"
#include "services/run_time_error.h"
#include "services/services.h"
#include "services/song_locator.h"
#include "services/text.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr uint8_t kEsc = 27;
// After the last song, what the device and a sound server still hold is let out before the
// device closes: the renderer's latency and this much for the server's own buffer.
constexpr auto kServerBuffer = std::chrono::milliseconds(100);

// The tone-clock periods from a run's start as time.
Clock::Duration PeriodsTime(int64_t periods) {
  return std::chrono::nanoseconds(periods * kPeriodDivisor * 1000000000LL / kTimerHz);
}

// Where the latest run of the generator is: runs are numbered in order and never renumbered,
// so each look goes on from the last one found.
class LatestRun {
 public:
  bool Read(ToneGenerator& tones, ToneGenerator::RunView& run) {
    while (tones.ReadRun(index_ + 1, run)) ++index_;
    return tones.ReadRun(index_, run);
  }
  int64_t index() const { return index_; }

 private:
  int64_t index_ = -1;
};

// The moment the generator will have played out what it holds, or nothing when it is idle.
std::optional<Clock::Duration> PlayedOutAt(ToneGenerator& tones, LatestRun& latest) {
  ToneGenerator::RunView run;
  if (!latest.Read(tones, run) || !run.open || run.sounds == 0) return std::nullopt;
  SoundRecord last;
  if (!tones.ReadRunSound(latest.index(), run.sounds - 1, last)) return std::nullopt;
  return run.start + PeriodsTime(last.firstPeriod + last.periods - run.basePeriod);
}

// Comments always, and the trace lines when the trace is on, on standard output as the
// player shows them. A trace line comes out as its note is heard, the device's latency after
// the note begins on the generator's timeline; a comment comes after the lines before it.
class EchoToOutput final : public PlaybackEcho {
 public:
  EchoToOutput(PlayConsole& console, PlayKeys& keys, ToneGenerator& tones, Clock& clock,
               Clock::Duration latency, LatestRun& latest)
      : console_(console), keys_(keys), tones_(tones), clock_(clock), latency_(latency), latest_(latest) {}

  void Comment(const Text& text) override {
    console_.Out(Printable(text.View()));
    Check();
  }
  void Trace(const Text& line) override {
    console_.Out(Printable(line.View()), PlayConsole::Steady::time_point(HeardAt()));
    Check();
  }

 private:
  // When the note just handed to the generator is heard: it is the latest sound queued, unless
  // it stopped the generator (then it is heard at once, as the stop is) or was too short to
  // queue (then the one before it stands in, which has begun already).
  PlayConsole::Steady::duration HeardAt() {
    const Clock::Duration now = clock_.Now();
    ToneGenerator::RunView run;
    SoundRecord last;
    if (!latest_.Read(tones_, run) || run.cut || run.sounds == 0 ||
        !tones_.ReadRunSound(latest_.index(), run.sounds - 1, last))
      return now;
    const Clock::Duration begins = run.start + PeriodsTime(last.firstPeriod - run.basePeriod);
    return std::max(now, begins + latency_);
  }
  void Check() {
    // Nobody reads any more (`| head`): the rest is not played for nobody.
    if (console_.OutputLost()) keys_.EndAll();
  }

  PlayConsole& console_;
  PlayKeys& keys_;
  ToneGenerator& tones_;
  Clock& clock_;
  Clock::Duration latency_;
  LatestRun& latest_;
};

// A song read from standard input, in a folder of its own for as long as this lives.
class SongFromInput {
 public:
  SongFromInput() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunx-play-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~SongFromInput() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SongFromInput(const SongFromInput&) = delete;
  SongFromInput& operator=(const SongFromInput&) = delete;

  // Empty when the song is there to play (file()), else why not.
  std::string Read() {
    if (folder_.empty()) return "no folder to keep it in";
    std::ofstream out(file(), std::ios::binary);
    char buffer[16 * 1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
      out.write(buffer, static_cast<std::streamsize>(n));
    if (std::ferror(stdin) != 0) return "cannot be read";
    out.close();
    if (!out) return "cannot be kept to play";
    return {};
  }
  std::filesystem::path file() const { return folder_ / "STDIN.TN"; }

 private:
  std::filesystem::path folder_;
};

// The --check findings that change what is heard: errors and warnings, not notes.
std::vector<std::string> HeardFindings(SongCheck check, const std::filesystem::path& file,
                                       const std::string& shown) {
  std::ifstream bytes(file, std::ios::binary);
  if (const auto early = FindEarlyEnd(bytes, check.lines)) check.findings.push_back(*early);
  std::erase_if(check.findings,
                [](const SongFinding& f) { return f.severity == SongFinding::Severity::kNote; });
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [](const SongFinding& a, const SongFinding& b) { return a.line < b.line; });
  return DescribeFindings(check, shown);
}

class Player {
 public:
  Player(const PlayRequest& request, PlayConsole& console, ToneGenerator& tones, Clock& clock, PlayKeys& keys,
         AudioOutput& audio)
      : request_(request),
        console_(console),
        tones_(tones),
        clock_(clock),
        keys_(keys),
        audio_(audio),
        latency_(audio.Status().latency) {}

  // Plays one song given by its host path ("-": standard input); false when it could not be
  // read or stopped with a run-time error.
  bool Play(const std::string& path) {
    std::optional<SongFromInput> fromInput;
    std::string shown = path;
    std::string hostPath = path;
    if (path == "-") {
      shown = "standard input";
      fromInput.emplace();
      if (const std::string problem = fromInput->Read(); !problem.empty()) return Fail(shown, problem);
      hostPath = fromInput->file().string();
    }
    const SongLocation song = locator_.Locate(hostPath);
    if (!song.problem.empty()) return Fail(shown, song.problem);
    const std::filesystem::path file = song.folder / std::filesystem::path(hostPath).filename();

    SongCheck check;
    {
      VirtualServices wiring(song.folder, VirtualServices::Keys::kUnattended, locator_.Listing());
      check = CheckSong(wiring.services, Text(song.dosName));
    }
    for (const std::string& line : HeardFindings(check, file, shown)) console_.Error(line);
    // Told by the findings already: "FILE: error: cannot be read: ...".
    if (check.Stops() && check.lines == 0 && check.findings.front().line == 0) return false;

    Display display;
    Bell bell;
    TextScreen screen(display, keys_, bell);
    DosFiles files(song.folder, screen, locator_.Listing());
    Services services{screen, tones_, files, clock_, keys_, true};
    PlayerState state;
    state.entry = Text(song.dosName);
    state.namePart = Text(song.dosName);
    // Playback output resumes where a listing would have ended: the work area's first row.
    state.savedRow = 6;
    state.savedCol = 1;
    state.notesOn = request_.trace ? 1 : 0;
    keys_.AnswerRepeat(request_.repeat);
    EchoToOutput echo(console_, keys_, tones_, clock_, latency_, latest_);

    console_.BeginSong(shown, check.playingSeconds);
    bool played = true;
    try {
      LoadSong(services, state);
    } catch (const RunTimeError& error) {
      console_.EndSong();
      UnattendedPlay outcome;
      outcome.errorNumber = error.number();
      return Fail(shown, "cannot be read: \"" + outcome.ErrorReport() + "\"");
    }
    // What the song will sound unless a key changes it, for an output that renders ahead.
    if (audio_.Foresees()) audio_.Foresee(ForecastSong(song.folder, Text(song.dosName), request_.repeat));
    try {
      PlaySong(services, state, &echo);
    } catch (const RunTimeError& error) {
      // What was queued before the error plays out, as it does behind the player's error report.
      UnattendedPlay outcome;
      outcome.errorNumber = error.number();
      const auto line = static_cast<std::size_t>(state.lineIndex);
      console_.Error("tunx: " + Printable(shown) + ":" + std::to_string(line) + ": stops the player with \"" +
                     outcome.ErrorReport() + "\": \"" + Printable(state.songStore.lines[line].View()) + "\"");
      played = false;
    }
    audio_.Foresee(nullptr);
    PlayOut();
    console_.EndSong();
    return played;
  }

 private:
  bool Fail(const std::string& shown, const std::string& problem) {
    console_.Error("tunx: " + Printable(shown) + ": " + problem);
    return false;
  }

  // Waits while the sounds still queued play out, for as long as no key stops them.
  void PlayOut() {
    while (const std::optional<Clock::Duration> end = PlayedOutAt(tones_, latest_)) {
      const std::optional<Key> key = keys_.NextKey(*end);
      if (!key) break;
      if (*key == Key::Char(kEsc)) {
        tones_.Sound(0, 0);
        break;
      }
    }
    tones_.WaitUntilIdle();
  }

  const PlayRequest& request_;
  PlayConsole& console_;
  ToneGenerator& tones_;
  Clock& clock_;
  PlayKeys& keys_;
  AudioOutput& audio_;
  Clock::Duration latency_;
  SongLocator locator_;
  LatestRun latest_;
};

struct PlayResult {
  int status = 0;
  bool interrupted = false;
};

PlayResult PlayAll(const PlayRequest& request) {
  // The tone generator's wait holds for one 1.7 ms period only; the kernel's default 50 us
  // of timer slack on every sleep makes late wake-ups, and so late sounds, more likely.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  HostClock clock;
  ToneGenerator tones(clock);
  const std::unique_ptr<AudioOutput> audio = OpenAudioOutput(tones, clock, request.audio);
  if (!audio->Status().sounding) {
    std::fprintf(stderr, "tunx: %s; nothing is played\n", Printable(audio->Status().reason).c_str());
    return {kExitFailure, false};
  }
  PlayConsole console;
  // A song read from standard input leaves no keys to read there; and a job in the
  // background (`tunx --play SONG &`) leaves the terminal to the shell: setting its modes
  // would only get the job stopped.
  const bool songFromInput =
      std::find(request.songs.begin(), request.songs.end(), "-") != request.songs.end();
  const bool foreground = isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp();
  std::optional<RawKeyboard> keyboard;
  if (!songFromInput && foreground) keyboard.emplace(clock);
  PlayKeys keys(clock, keyboard ? &*keyboard : nullptr);
  keys.onPause = [&console, &audio](bool paused) {
    // The player waits for the key that ends the pause, with nothing more to queue.
    if (paused) audio->Hold();
    console.SetPaused(paused);
  };

  PlayResult result;
  Player player(request, console, tones, clock, keys, *audio);
  for (const std::string& song : request.songs) {
    if (!player.Play(song)) result.status = kExitFailure;
    if (keys.ending() != PlayKeys::Ending::kNone) break;
  }
  if (keys.ending() == PlayKeys::Ending::kNone) {
    clock.SleepUntil(clock.Now() + audio->Status().latency + kServerBuffer);
  }
  console.Flush();
  if (console.OutputLost()) {
    console.Error(std::string("tunx: cannot write standard output: ") + std::strerror(console.OutputError()));
    result.status = kExitFailure;
  }
  if (audio->Lost()) {
    console.Error("tunx: the audio device went away; the songs went on silently, in time");
    result.status = kExitFailure;
  }
  result.interrupted = keys.ending() == PlayKeys::Ending::kInterrupt;
  if (keyboard) keyboard->Finish();
  return result;
}

}  // namespace

int PlayMode(const PlayRequest& request) {
  if (request.songs.empty()) return UsageError("--play needs one or more song files");
  if (request.audio.volumePercent < 0 || request.audio.volumePercent > 100)
    return UsageError("--volume needs a whole number from 0 to 100");
  if (const std::optional<int> refused = RefuseUnknownDevice(request.audio)) return *refused;
  const PlayResult result = PlayAll(request);
  const int status = FinishOutput(result.status);
  if (result.interrupted) {
    // Ended by Ctrl-C: once the terminal is back, the interrupt itself, so that a calling
    // shell or script sees it as one.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  return status;
}

}  // namespace tunx
