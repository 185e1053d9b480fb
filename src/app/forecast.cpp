// SPDX-License-Identifier: MIT
#include "forecast.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "player/unattended_play.h"
#include "services/files.h"
#include "services/key_source.h"
#include "services/run_time_error.h"
#include "services/text_screen.h"
#include "virtual/virtual_clock.h"

namespace tunx {

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;

// A twin's keys: the repeat question answered, every other wait for a key ended at once (a
// pause passes), no key typed at a poll, until the horizon, where Esc ends the song.
class TwinKeys final : public KeySource {
 public:
  TwinKeys(Clock& clock, bool repeat) : clock_(clock) {
    if (repeat) answer_.push_back(Key::Char('Y'));
    answer_.push_back(Key::Char(kEnter));
  }
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override {
    if (!answer_.empty()) {
      const Key key = answer_.front();
      answer_.pop_front();
      return key;
    }
    if (!deadline) return Key::Char(kEnter);
    if (clock_.Now() >= kForecastHorizon && !stopped_) {
      stopped_ = true;
      return Key::Char(kEsc);
    }
    clock_.SleepUntil(*deadline);
    return std::nullopt;
  }
  void DropTypedAhead() override {}

 private:
  Clock& clock_;
  std::deque<Key> answer_;
  bool stopped_ = false;
};

}  // namespace

std::shared_ptr<const std::vector<SoundRecord>> Forecast(const std::filesystem::path& folder, bool repeat,
                                                         const std::function<void(Services&)>& play) {
  VirtualClock clock;
  TwinKeys keys(clock, repeat);
  Display display;
  Bell bell;
  ToneGenerator tones(clock);
  TextScreen screen(display, keys, bell);
  DosFiles files(folder, screen);
  Services services{screen, tones, files, clock, keys, true};
  try {
    play(services);
  } catch (const RunTimeError&) {
    // What was queued before the error is what the song sounds.
  }
  return std::make_shared<const std::vector<SoundRecord>>(tones.Log());
}

std::shared_ptr<const std::vector<SoundRecord>> ForecastSong(const std::filesystem::path& folder,
                                                             const Text& dosName, bool repeat) {
  return Forecast(folder, repeat, [&](Services& services) { PlayUnattended(services, dosName); });
}

}  // namespace tunx
