// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx {

inline constexpr Clock::Duration Ms(int64_t ms) {
  return std::chrono::milliseconds(ms);
}
inline constexpr Clock::Duration Seconds(double s) {
  return Clock::Duration(static_cast<int64_t>(s * 1e9 + (s >= 0 ? 0.5 : -0.5)));
}

// One picture of the screen as the player left it after an operation, with the moment.
struct Frame {
  Clock::Duration at{};
  ScreenCells cells{};
  CursorView cursor{};

  // The row's 80 codes as bytes, trailing blanks removed.
  std::string Row(int row) const;
  bool Contains(std::string_view text) const;
};

// Keeps every distinct picture the screen showed, stamped with the virtual time.
class RecordingDisplay : public Display {
 public:
  explicit RecordingDisplay(Clock& clock) : clock_(clock) {}
  void Present(const ScreenCells& cells, const CursorView& cursor) override;
  const std::vector<Frame>& Frames() const { return frames_; }
  bool recording = true;
  // Called with every new picture: lets a test act at a chosen moment of the session, such
  // as removing a file while the loading message shows.
  std::function<void(const Frame&)> onFrame;

 private:
  Clock& clock_;
  std::vector<Frame> frames_;
};

// The bell as the console rings it: after every queued sound has played out.
class RecordingBell : public Bell {
 public:
  RecordingBell(ToneGenerator& tones, Clock& clock) : tones_(tones), clock_(clock) {}
  void Ring() override;
  std::vector<Clock::Duration> rings;

 private:
  ToneGenerator& tones_;
  Clock& clock_;
};

// A whole player session on the virtual clock: scripted keys at virtual times, the real
// text screen recording its pictures, the tone generator whose log is the sound heard, and
// DOS drive C: over a fresh temporary folder that the test fills with songs. A session runs
// until the player ends it or waits for a key the script does not have.
class PlayerHarness {
 public:
  PlayerHarness();
  ~PlayerHarness();
  PlayerHarness(const PlayerHarness&) = delete;
  PlayerHarness& operator=(const PlayerHarness&) = delete;

  // A file in the drive's root (or below it: "SUB/X.TN"), bytes as given.
  void WriteFile(const std::string& name, std::string_view bytes);
  // A song: the lines joined with CR LF, with CR LF after the last one as well.
  void WriteSong(const std::string& name, const std::vector<std::string>& lines);
  void RemoveFile(const std::string& name);
  std::filesystem::path Root() const { return root_; }

  // Keys typed at a virtual moment: each character, or the line and Enter.
  void Type(Clock::Duration at, std::string_view chars);
  void TypeLine(Clock::Duration at, std::string_view line);
  void Press(Clock::Duration at, Key key);

  // Runs PlayerMain (the console counts as redirected unless a test says otherwise, so that
  // a break ends without its key wait) with the DOS command tail. The exit status, or nullopt when the player
  // waited for a key after the script had run out (the screen then shows that moment).
  std::optional<int> Run(std::string_view dosTail = "");

  // The screen now.
  std::string Row(int row) const;  // trailing blanks removed
  uint8_t AttributeAt(int row, int column) const;
  // The first picture showing the text anywhere, and its moment.
  std::optional<Frame> FirstFrameWith(std::string_view text) const;
  const std::vector<Frame>& Frames() const { return display.Frames(); }
  std::vector<SoundRecord> Sounds() const { return tones.Log(); }

  // The moment a tone-clock period begins.
  static Clock::Duration PeriodStart(int64_t period);

 private:
  TempFolder folder_{"tunx-player"};
  std::filesystem::path root_ = folder_.path();

 public:
  VirtualClock clock;
  ScriptedKeys keys{clock};
  ToneGenerator tones{clock};
  RecordingBell bell{tones, clock};
  RecordingDisplay display{clock};

 private:
  ServiceWiring wiring_{display, keys, bell, tones, clock, root_, true};

 public:
  TextScreen& screen = wiring_.screen;
  DosFiles& files = wiring_.files;
  Services& services = wiring_.services;
};

// Attribute byte of a colour pair.
constexpr uint8_t Attr(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 15) + 16 * (background & 7) + (foreground >= 16 ? 128 : 0));
}

}  // namespace tunx
