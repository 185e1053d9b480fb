// SPDX-License-Identifier: MIT
// A whole player session from arbitrary bytes: a command tail, the keys typed and the song
// file, all on a virtual clock with a screen nobody looks at. Whatever the bytes, the session
// must end in one of the player's own ways, never with a crash or a stray exception, and
// leave the text pool as it found it.
//
// The bytes are: the command tail, a NUL, the keys, a NUL, then the song file FUZZ.TN. Each
// key byte is that character, except 0xFF op arg:
//   op % 4 == 0  the character arg (so a NUL or 0xFF can be typed)
//   op % 4 == 1  the extended key with scan code arg
//   op % 4 == 2  a pause: the keys after it are typed arg x 100 ms later
//   op % 4 == 3  the break key
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "player/player_main.h"
#include "player/program_end.h"
#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace {

// A song set to repeat plays until Esc, and a song may wait for a key only now and then: a
// session is cut off after this many key reads (one before every song line) or this much
// virtual time, whichever comes first. Each line played scrolls the screen, which is most of
// a session's cost; 600 lines keep a session to milliseconds and still play most songs to
// their end and a short one round several times.
constexpr int kMaxKeyReads = 600;
constexpr auto kMaxVirtualTime = std::chrono::hours(1);
constexpr std::size_t kMaxTailBytes = 126;

struct SessionCutOff : std::exception {};

// The scripted keys with the bound above. The player ends a session by itself only when
// the script runs out at a wait for a key.
class BoundedKeys : public tunx::KeySource {
 public:
  BoundedKeys(tunx::ScriptedKeys& keys, tunx::Clock& clock) : keys_(keys), clock_(clock) {}
  std::optional<tunx::Key> NextKey(std::optional<tunx::Clock::Duration> deadline) override {
    if (++reads_ > kMaxKeyReads || clock_.Now() > kMaxVirtualTime) throw SessionCutOff();
    return keys_.NextKey(deadline);
  }
  void DropTypedAhead() override { keys_.DropTypedAhead(); }

 private:
  tunx::ScriptedKeys& keys_;
  tunx::Clock& clock_;
  int reads_ = 0;
};

// The bell as the console rings it: once every queued sound has played out.
class ConsoleLikeBell : public tunx::Bell {
 public:
  explicit ConsoleLikeBell(tunx::ToneGenerator& tones) : tones_(tones) {}
  void Ring() override { tones_.WaitUntilIdle(); }

 private:
  tunx::ToneGenerator& tones_;
};

// Drive C: for every session: the fuzzed FUZZ.TN, another small song and a folder.
struct Drive {
  Drive() {
    std::ofstream(folder.root / "OTHER.TN", std::ios::binary) << "; other\r\nTONE 880 5\r\nWAIT 5\r\n";
    std::filesystem::create_directories(folder.root / "SUB");
    std::ofstream(folder.root / "SUB" / "DEEP.TN", std::ios::binary) << "TONE 220 5\r\n";
  }
  tunx::fuzz::TemporaryFolder folder;
};

std::string_view TakeUntilNul(std::string_view& in) {
  const auto nul = in.find('\0');
  const std::string_view part = in.substr(0, nul);
  in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
  return part;
}

void AddKeys(tunx::ScriptedKeys& keys, std::string_view script) {
  tunx::Clock::Duration at{};
  for (std::size_t i = 0; i < script.size(); ++i) {
    const auto byte = static_cast<uint8_t>(script[i]);
    if (byte != 0xFF || i + 2 >= script.size()) {
      keys.Add(at, tunx::Key::Char(byte));
      continue;
    }
    const auto op = static_cast<uint8_t>(script[i + 1]);
    const auto arg = static_cast<uint8_t>(script[i + 2]);
    i += 2;
    switch (op % 4) {
      case 0: keys.Add(at, tunx::Key::Char(arg)); break;
      case 1: keys.Add(at, tunx::Key::Extended(arg)); break;
      case 2: at += std::chrono::milliseconds(100) * arg; break;
      case 3: keys.Add(at, tunx::Key::Break()); break;
    }
  }
}

// Every sound went onto the timeline as the generator's rules allow: what was heard of
// each sound follows what was heard of the one before (a sound dropped unheard by a stop has
// no place on the timeline).
void CheckSounds(const std::vector<tunx::SoundRecord>& log) {
  const tunx::SoundRecord* heard = nullptr;
  for (const tunx::SoundRecord& s : log) {
    if (s.periodsSounded > s.periods) abort();
    const bool divisorOk = s.rest ? s.divisor == tunx::kRestDivisor
                                  : s.divisor >= tunx::kTimerHz / 32767 && s.divisor <= tunx::kTimerHz / 37;
    if (!divisorOk) abort();
    if (s.periodsSounded == 0) continue;
    if (heard != nullptr && s.firstPeriod < heard->firstPeriod + heard->periodsSounded) abort();
    heard = &s;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive drive;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view tail = TakeUntilNul(in);
  if (tail.size() > kMaxTailBytes) tail = tail.substr(0, kMaxTailBytes);
  const std::string_view script = TakeUntilNul(in);
  std::ofstream(drive.folder.root / "FUZZ.TN", std::ios::binary | std::ios::trunc)
      .write(in.data(), static_cast<std::streamsize>(in.size()));

  const std::size_t poolBefore = tunx::TextPoolInUse();
  {
    tunx::VirtualClock clock;
    tunx::ScriptedKeys scripted(clock);
    AddKeys(scripted, script);
    BoundedKeys keys(scripted, clock);
    tunx::ToneGenerator tones(clock);
    ConsoleLikeBell bell(tones);
    tunx::Display display;
    tunx::ServiceWiring wiring(display, keys, bell, tones, clock, drive.folder.root, false);
    tunx::Services& services = wiring.services;
    tunx::TextScreen& screen = wiring.screen;
    try {
      // Every ending of the program, the break ending included, returns status 0, but the
      // one through the general trap, which tells of the error it caught.
      const int status = tunx::PlayerMain(services, tail);
      if (status != 0 && status != tunx::kTrappedErrorStatus) abort();
    } catch (const tunx::ScriptExhausted&) {
    } catch (const SessionCutOff&) {
    }
    const tunx::CursorView cursor = screen.Cursor();
    if (cursor.row < 1 || cursor.row > tunx::kScreenRows || cursor.column < 1 ||
        cursor.column > tunx::kScreenColumns)
      abort();
    if (screen.ViewportTop() < 1 || screen.ViewportTop() > screen.ViewportBottom() ||
        screen.ViewportBottom() > tunx::kScreenRows)
      abort();
    CheckSounds(tones.Log());
  }
  if (tunx::TextPoolInUse() != poolBefore) abort();
  return 0;
}
