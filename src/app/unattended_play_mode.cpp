// SPDX-License-Identifier: MIT
// --play: each song loaded and played by the player's own code through the audio device, with
// no screen drawn: comments and the trace go to standard output, what the song's writer
// should know and a status line to standard error, and the keys come from the terminal.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "audio_choice.h"
#include "forecast.h"
#include "platform/audio_output.h"
#include "platform/host_clock.h"
#include "platform/raw_keyboard.h"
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
#include "virtual/virtual_services.h"

namespace tunx {

namespace {

constexpr uint8_t kEsc = 27;
// The file number standard input is read through, as the player reads its song file.
constexpr int kStreamFile = 1;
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
  // The replay is heard once what the generator holds of the pass before has played out.
  void Replay(int replay) override {
    const Clock::Duration now = clock_.Now();
    const Clock::Duration heard = std::max(now, PlayedOutAt(tones_, latest_).value_or(now) + latency_);
    console_.Repeat(replay, PlayConsole::Steady::time_point(heard));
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
  Player(const UnattendedPlayRequest& request, PlayConsole& console, ToneGenerator& tones, Clock& clock,
         PlayKeys& keys, AudioOutput& audio)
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
    if (path == "-") return PlayStream();
    const SongLocation song = locator_.Locate(path);
    if (!song.problem.empty()) return Fail(path, song.problem);
    const std::filesystem::path file = song.folder / std::filesystem::path(path).filename();

    SongCheck check;
    {
      VirtualServices wiring(song.folder, VirtualServices::Keys::kUnattended, locator_.Listing());
      check = CheckSong(wiring.services, Text(song.dosName));
    }
    for (const std::string& line : HeardFindings(check, file, path)) console_.Error(line);
    // Told by the findings already: "FILE: error: cannot be read: ...".
    if (check.Stops() && check.lines == 0 && check.findings.front().line == 0) return false;

    Song played(*this, song.folder);
    played.state.entry = Text(song.dosName);
    played.state.namePart = Text(song.dosName);
    console_.BeginSong(path, check.playingSeconds);
    try {
      LoadSong(played.wiring.services, played.state);
    } catch (const RunTimeError& error) {
      console_.EndSong();
      UnattendedPlay outcome;
      outcome.errorNumber = error.number();
      return Fail(path, "cannot be read: \"" + outcome.ErrorReport() + "\"");
    }
    // What the song will sound unless a key changes it, for an output that renders ahead.
    if (audio_.Foresees()) audio_.Foresee(ForecastSong(song.folder, Text(song.dosName), request_.repeat));
    return played.Play(path, &check, nullptr);
  }

 private:
  // What one song plays with: the player's own state and services over this mode's output.
  struct Song {
    Song(Player& player, const std::filesystem::path& folder)
        : owner(player),
          wiring(display, player.keys_, bell, player.tones_, player.clock_, folder, true,
                 player.locator_.Listing()),
          echo(player.console_, player.keys_, player.tones_, player.clock_, player.latency_, player.latest_) {
      // Playback output resumes where a listing would have ended: the work area's first row.
      state.savedRow = 6;
      state.savedCol = 1;
      state.notesOn = player.request_.trace ? 1 : 0;
      player.keys_.AnswerRepeat(player.request_.repeat);
    }

    // Plays what the store holds (or what `stream` brings); `check`, when the song was checked
    // beforehand, tells which run-time errors it has told of already.
    bool Play(const std::string& shown, const SongCheck* check, SongStream* stream) {
      bool played = true;
      try {
        PlaySong(wiring.services, state, &echo, stream);
      } catch (const RunTimeError& error) {
        // What was queued before the error plays out, as it does behind the player's error
        // report. The findings told of it already when they foresaw it on this line.
        const auto line = static_cast<std::size_t>(state.lineIndex);
        const bool foreseen =
            check != nullptr &&
            std::any_of(check->findings.begin(), check->findings.end(), [line](const SongFinding& f) {
              return f.severity == SongFinding::Severity::kError && static_cast<std::size_t>(f.line) == line;
            });
        if (!foreseen) {
          owner.console_.Error("tunx: " + Printable(shown) + ":" + std::to_string(line) + ": " +
                               StoppedLine(error.number(), state.songStore.lines[line]));
        }
        played = false;
      }
      owner.audio_.Foresee(nullptr);
      owner.PlayOut();
      owner.console_.EndSong();
      return played;
    }

    Player& owner;
    Display display;
    Bell bell;
    ServiceWiring wiring;
    PlayerState state;
    EchoToOutput echo;
  };

  // Standard input, played as its lines come: read no further than the line the player
  // stops at, and not checked beforehand, as it has not all come yet.
  bool PlayStream() {
    const std::string shown = "standard input";
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) return Fail(shown, std::string("cannot be read: ") + std::strerror(errno));
    Song played(*this, std::filesystem::current_path());
    played.state.entry = Text("STDIN.TN");
    played.state.namePart = Text("STDIN");
    played.wiring.files.OpenDescriptorForInput(fd, kStreamFile);
    SongStream stream(played.wiring.services, played.state.songStore, kStreamFile);
    console_.BeginSong(shown, std::nullopt);
    return played.Play(shown, nullptr, &stream);
  }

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

  const UnattendedPlayRequest& request_;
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
  bool readerGone = false;  // standard output's reader went away (`| head`)
};

PlayResult PlayAll(const UnattendedPlayRequest& request) {
  KeepTimerSlackShort();
  HostClock clock;
  ToneGenerator tones(clock);
  const std::unique_ptr<AudioOutput> audio = OpenAudioOutput(tones, clock, request.audio);
  if (!audio->Status().sounding) {
    std::fprintf(stderr, "tunx: %s; nothing is played\n", Printable(audio->Status().reason).c_str());
    return {kExitFailure, false};
  }
  PlayConsole console(!request.quiet);
  if (!audio->Bypassed().empty()) {
    console.Error("tunx: " + Printable(std::string(audio->Bypassed())) + "; playing through SDL2 (its " +
                  Printable(audio->Status().driver) + " driver)");
  }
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
  if (keyboard) {
    keyboard->onSuspend = [&console] { console.Hide(); };
    keyboard->onResume = [&console] { console.Redraw(); };
  }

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
  // A reader that went away ends tunx as it ends a filter: quietly, closing note and all.
  result.readerGone = console.OutputLost() && console.OutputError() == EPIPE;
  if (console.OutputLost() && !result.readerGone) {
    console.Error(std::string("tunx: cannot write standard output: ") + std::strerror(console.OutputError()));
    result.status = kExitFailure;
  }
  if (audio->Lost()) {
    console.Error("tunx: the audio device went away; the songs went on silently, in time");
    result.status = kExitFailure;
  } else if (!request.quiet && !result.readerGone) {
    console.Error("tunx: " + PlayedThroughNote(audio->Backend(), audio->Status()));
  }
  result.interrupted = keys.ending() == PlayKeys::Ending::kInterrupt;
  if (keyboard) keyboard->Finish();
  return result;
}

}  // namespace

int UnattendedPlayMode(const UnattendedPlayRequest& request) {
  if (const std::optional<int> refused = RefuseUnknownDevice(request.audio)) return *refused;
  const PlayResult result = PlayAll(request);
  // Only now, with the terminal's modes back.
  if (result.readerGone) return EndForGoneReader();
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
