// SPDX-License-Identifier: MIT
// --watch: the song in a window of its own, played by the player's own code, and played again
// from where it changed each time its file is saved.
#include "app/watch_mode.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/mode_output.h"
#include "audio_choice.h"
#include "convert/importers.h"
#include "forecast.h"
#include "platform/audio_output.h"
#include "platform/file_watch.h"
#include "platform/host_clock.h"
#include "platform/ncurses_terminal.h"
#include "platform/quiet_stderr.h"
#include "platform/watch_terminal.h"
#include "services/clock.h"
#include "services/key_source.h"
#include "services/printable.h"
#include "services/services.h"
#include "services/tone_generator.h"
#include "watch/line_timeline.h"
#include "watch/save_debounce.h"
#include "watch/watch_playback.h"
#include "watch/watch_song.h"
#include "watch/watch_view.h"

namespace tunx {

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlC = 3;
// What is heard is looked at this far ahead, so that a wake for a line a little early (a
// wait's whole milliseconds, a timeline's rounding) finds the line begun.
constexpr Clock::Duration kLookAhead = std::chrono::milliseconds(1);

bool NoColorAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// A folder of the program's own for the tune songs the player reads, for as long as this lives.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunx-watch-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Readable once the playback has changed by itself (a pause begun or ended, the song over).
class Wake {
 public:
  Wake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Wake() {
    if (fd_ >= 0) close(fd_);
  }
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  int fd() const { return fd_; }
  void Signal() const {
    const uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
      // The counter is full: it is readable all the same.
    }
  }
  void Drain() const {
    uint64_t count = 0;
    if (read(fd_, &count, sizeof count) < 0) {
      // Nothing was signalled.
    }
  }

 private:
  int fd_;
};

WatchTerminal::Ink InkOf(WatchRow::Style style) {
  switch (style) {
    case WatchRow::Style::kLine: return WatchTerminal::Ink::kPlain;
    case WatchRow::Style::kHeard: return WatchTerminal::Ink::kHighlight;
    case WatchRow::Style::kRule: return WatchTerminal::Ink::kRule;
    case WatchRow::Style::kDetail: return WatchTerminal::Ink::kDetail;
    case WatchRow::Style::kError: return WatchTerminal::Ink::kError;
    case WatchRow::Style::kStatus:
    case WatchRow::Style::kMessage: return WatchTerminal::Ink::kStatus;
  }
  return WatchTerminal::Ink::kPlain;
}

class Watcher {
 public:
  Watcher(const WatchRequest& request, const WatchSource& source, const std::filesystem::path& scratch,
          HostClock& host, WatchTerminal& terminal, WatchPlayback& playback, std::string backend)
      : request_(request),
        source_(source),
        scratch_(scratch),
        host_(host),
        terminal_(terminal),
        playback_(playback),
        backend_(std::move(backend)) {}

  // Until q or Ctrl-C, or the terminal goes: whether it was Ctrl-C.
  bool Run(FileWatch& watch, const Wake& wake) {
    Reload();
    for (;;) {
      const Clock::Duration now = host_.Now() + kLookAhead;
      WatchPlayback::Heard heard = playback_.At(now);
      ShownTime shown = Shown(heard, now);
      const bool playing = heard.state == WatchPlayback::State::kPlaying;
      if (playing && !heard.changesAt && !shown.next) {
        // What comes next is neither queued yet nor foretold by the song's timeline (the
        // player has only begun, or is late, or waits): the player tells when it queues it.
        heard = playback_.AwaitSound(now);
        shown = Shown(heard, now);
      }
      Draw(heard, shown.seconds);
      // Nothing on the screen changes before the next of these, or before the playback, the
      // folder or the keyboard says so. The next line is foretold by the song's timeline:
      // the player queues it only a moment before it is heard, and a wake for that would be
      // one more a line.
      std::optional<Clock::Duration> deadline = heard.changesAt;
      const auto earliest = [&deadline](std::optional<Clock::Duration> t) {
        if (t && (!deadline || *t < *deadline)) deadline = t;
      };
      if (playing && shown.next) earliest(heard.start.begins + playback_.latency() + *shown.next);
      if (deadline) *deadline -= kLookAhead;
      earliest(debounce_.Due());
      const std::optional<Key> key = terminal_.NextKey(deadline);
      wake.Drain();
      terminal_.TakeResize();
      if (watch.TakeChanges()) debounce_.Changed(host_.Now());
      if (debounce_.Take(host_.Now())) Reload();
      if (terminal_.Gone()) return false;
      if (!key) continue;
      if (key->isBreak || *key == Key::Char(kCtrlC)) return true;
      if (*key == Key::Char('q') || *key == Key::Char('Q')) return false;
      OnKey(*key);
    }
  }

 private:
  ShownTime Shown(const WatchPlayback::Heard& heard, Clock::Duration now) const {
    if (!song_) return {};
    return TimeShownAt(*song_, heard.line.line, now - playback_.latency() - heard.start.begins);
  }

  void Draw(const WatchPlayback::Heard& heard, double seconds) {
    WatchStatus status;
    status.file = Printable(request_.song);
    status.backend = backend_;
    if (song_) {
      status.songSeconds = song_->seconds;
      status.elapsedSeconds = seconds;
    }
    switch (heard.state) {
      case WatchPlayback::State::kPlaying: status.state = WatchStatus::State::kPlaying; break;
      case WatchPlayback::State::kPaused: status.state = WatchStatus::State::kPaused; break;
      case WatchPlayback::State::kStopped: status.state = WatchStatus::State::kStopped; break;
    }
    if (song_ && song_->read == WatchSong::Read::kFaulty) status.state = WatchStatus::State::kWaitingForFix;
    const int heardLine = heard.state == WatchPlayback::State::kStopped ? 0 : heard.line.line;
    const std::vector<WatchRow> rows =
        view_.Layout(terminal_.Columns(), terminal_.Lines(), heardLine, status);
    std::vector<WatchTerminal::Row> drawn;
    drawn.reserve(rows.size());
    for (const WatchRow& row : rows) drawn.push_back({row.text, InkOf(row.style), row.marked});
    terminal_.Draw(drawn);
  }

  void Reload() {
    auto song = std::make_unique<WatchSong>(ReadWatchSong(source_, scratch_, NextName()));
    // Gone or empty for a moment is a save under way: the next change brings the song back.
    if (song->read == WatchSong::Read::kAbsent && song_) return;
    int from = 1;
    if (song_ && !request_.fromStart) {
      if (const std::optional<int> changed = FirstChangedLine(*song_, *song))
        from = ReplayLineFor(*song, *changed);
    }
    song_ = std::move(song);
    view_.SetSong(song_.get());
    if (song_->read == WatchSong::Read::kPlayable) {
      Play(from);
    } else {
      playback_.Stop();
    }
  }

  void Play(int from) {
    if (!song_ || song_->read != WatchSong::Read::kPlayable) return;
    playback_.Start(scratch_, song_->dosName, from);
    view_.Follow();
  }

  std::string NextName() { return (++generation_ % 2) == 0 ? "WATCH0.TN" : "WATCH1.TN"; }

  void OnKey(const Key& key) {
    const int rows = terminal_.Lines();
    if (key == Key::Char(' ')) {
      playback_.TogglePause();
    } else if (key == Key::Char(kEsc)) {
      playback_.Stop();
    } else if (key == Key::Char('r') || key == Key::Char('R')) {
      Play(1);
    } else if (key == Key::Char(kEnter)) {
      Play(view_.marker());
    } else if (key == Key::Extended(scan::kUp)) {
      view_.MoveMarker(WatchView::Move::kUp, rows);
    } else if (key == Key::Extended(scan::kDown)) {
      view_.MoveMarker(WatchView::Move::kDown, rows);
    } else if (key == Key::Extended(scan::kPgUp)) {
      view_.MoveMarker(WatchView::Move::kPageUp, rows);
    } else if (key == Key::Extended(scan::kPgDn)) {
      view_.MoveMarker(WatchView::Move::kPageDown, rows);
    } else if (key == Key::Extended(scan::kHome)) {
      view_.MoveMarker(WatchView::Move::kHome, rows);
    } else if (key == Key::Extended(scan::kEnd)) {
      view_.MoveMarker(WatchView::Move::kEnd, rows);
    }
  }

  const WatchRequest& request_;
  const WatchSource& source_;
  const std::filesystem::path& scratch_;
  HostClock& host_;
  WatchTerminal& terminal_;
  WatchPlayback& playback_;
  std::string backend_;
  std::unique_ptr<WatchSong> song_;
  WatchView view_;
  SaveDebounce debounce_;
  int generation_ = 0;
};

}  // namespace

int WatchMode(const WatchRequest& request) {
  WatchSource source{request.song, std::nullopt, request.track};
  if (request.from) {
    source.format = FormatNamed(*request.from);
    if (!source.format)
      return UsageError("--from takes rtttl, midi, grub, beep, tn, mml or abc, not " +
                        Printable(*request.from));
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(request.song, error)) {
    return ReportFailure(
        request.song, std::filesystem::exists(request.song, error) ? "not a regular file" : "no such file");
  }
  if (const std::optional<int> refused = RefuseUnknownDevice(request.audio)) return *refused;
  if (const auto why = NcursesTerminal::Unusable()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(*why).c_str());
    return kExitFailure;
  }
  const Scratch scratch;
  if (scratch.folder().empty())
    return ReportFailure(request.song, "no folder to keep the song in while it plays");
  FileWatch watch(request.song);
  if (!watch.problem().empty()) return ReportFailure(request.song, watch.problem());

  KeepTimerSlackShort();
  HostClock host;
  HostWakeableClock wakeable(host);
  StoppableClock clock(wakeable);
  ToneGenerator tones(clock);
  const Wake wake;
  bool interrupted = false;
  std::string terminalFailure;
  AudioStatus audioStatus;
  bool soundLost = false;
  {
    const QuietStderr quiet;
    const std::unique_ptr<AudioOutput> audio = OpenAudioOutput(tones, clock, request.audio);
    audioStatus = audio->Status();
    const std::string backend =
        !audioStatus.sounding ? "silent" : std::string(AudioBackendName(audio->Backend()));
    WatchTerminal terminal(host, NoColorAsked());
    terminalFailure = terminal.StartFailure();
    if (terminalFailure.empty()) {
      terminal.WakeOn(watch.fd());
      terminal.WakeOn(wake.fd());
      WatchPlayback playback(tones, clock, audioStatus.sounding ? audioStatus.latency : Clock::Duration{},
                             [&wake] { wake.Signal(); });
      if (audio->Foresees()) {
        // As the player does: the sound is rendered ahead from a twin of each playback.
        playback.foresee = [&audio](const std::function<void(Services&)>& twin) {
          audio->Foresee(twin ? Forecast(std::filesystem::current_path(), false, twin) : nullptr);
        };
        playback.hold = [&audio] { audio->Hold(); };
      }
      Watcher watcher(request, source, scratch.folder(), host, terminal, playback, backend);
      interrupted = watcher.Run(watch, wake);
      playback.Stop();
      terminal.Finish();
    }
    soundLost = audio->Lost();
  }
  if (!terminalFailure.empty()) {
    std::fprintf(stderr, "tunx: %s\n", Printable(terminalFailure).c_str());
    return kExitFailure;
  }
  int status = 0;
  if (!audioStatus.sounding) {
    std::fprintf(stderr, "tunx: %s; the song played silently, in time\n",
                 Printable(audioStatus.reason).c_str());
  } else if (soundLost) {
    std::fputs("tunx: the audio device went away; the song went on silently, in time\n", stderr);
    status = kExitFailure;
  }
  if (interrupted) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  return status;
}

}  // namespace tunx
