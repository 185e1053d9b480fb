// SPDX-License-Identifier: MIT
// The sound rendered far ahead of the player, from what is queued and what the twin foresaw,
// and rendered again wherever the playback leaves it: on virtual time, against the samples
// --render makes of the same playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forecast.h"
#include "platform/ahead_renderer.h"
#include "platform/sample_time.h"
#include "platform/timeline_render.h"
#include "player/playback.h"
#include "player/player_state.h"
#include "player/song_store.h"
#include "services/files.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "support/temp_folder.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

constexpr int kRate = 48000;
// The stream as the live one runs it: the player's clock leads what is heard by kLead, the
// renderer keeps kAhead written, the server asks for more once kRequest of that has played,
// and from kMargin past what is heard on, what it holds may still be replaced.
constexpr Clock::Duration kLead = std::chrono::milliseconds(10);
constexpr Clock::Duration kAhead = std::chrono::seconds(2);
constexpr Clock::Duration kRequest = std::chrono::milliseconds(500);
constexpr Clock::Duration kMargin = std::chrono::milliseconds(3);
constexpr Clock::Duration kStep = std::chrono::milliseconds(5);

int64_t Samples(Clock::Duration d) {
  return SamplesIn(d, kRate);
}

// A sound server on virtual time with the renderer as its client. Each wait on this clock
// first lets the client do what the live one does at that moment (look again when the
// generator or the player said so, fill up when the server asks), then moves time on in
// steps, the client serving at each. What the server would play is kept whole in `stream`.
class ServedClock final : public Clock, public ToneGenerator::RunListener {
 public:
  explicit ServedClock(VirtualClock& time) : time_(time) {}
  void Attach(AheadRenderer& ahead) { ahead_ = &ahead; }

  Duration Now() override { return time_.Now(); }
  void SleepUntil(Duration t) override {
    Serve();
    while (time_.Now() < t) {
      time_.SleepUntil(std::min(t, time_.Now() + kStep));
      Serve();
    }
  }
  int64_t LocalTimeOfDayUs() override { return time_.LocalTimeOfDayUs(); }

  void RunStarted() override {}
  void RunCut() override {
    ahead_->Cut();
    look_ = true;
  }
  void Queued(int64_t run, int32_t index, const SoundRecord& sound) override {
    if (ahead_->Queued(run, index, sound)) look_ = true;
  }
  void Hold() {
    ahead_->Hold();
    look_ = true;
  }

  std::vector<float> stream;
  int rewinds = 0;            // times what the server held was replaced
  int64_t heardReplaced = 0;  // samples replaced after they could no longer be

 private:
  void Serve() {
    const int64_t heard = ahead_->SampleAt(time_.Now() - kLead);
    const int64_t target = heard + Samples(kAhead);
    if (!look_ && ahead_->cursor() > target - Samples(kRequest)) return;
    look_ = false;
    const int64_t floor = heard + Samples(kMargin);
    const bool replaced =
        ahead_->Serve(floor, target, std::nullopt, [&](int64_t at, const float* samples, int n) {
          if (at < floor) heardReplaced += std::min<int64_t>(n, floor - at);
          if (static_cast<int64_t>(stream.size()) < at + n) stream.resize(static_cast<std::size_t>(at + n));
          std::copy(samples, samples + n, stream.begin() + at);
        });
    if (replaced) ++rewinds;
  }

  VirtualClock& time_;
  AheadRenderer* ahead_ = nullptr;
  bool look_ = false;
};

// The keys as --play hands them on: a wait for a key with no end foreseen tells the sound
// output that the player holds.
class HoldingKeys final : public KeySource {
 public:
  HoldingKeys(KeySource& keys, ServedClock& served) : keys_(keys), served_(served) {}
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override {
    if (!deadline) served_.Hold();
    return keys_.NextKey(deadline);
  }
  void DropTypedAhead() override { keys_.DropTypedAhead(); }
  bool Gone() const override { return keys_.Gone(); }

 private:
  KeySource& keys_;
  ServedClock& served_;
};

struct TimedKey {
  int ms;
  Key key;
};

// The player's own playback of one song through the renderer, keys typed at set moments.
struct Session {
  TempFolder folder{"tunx-ahead"};
  VirtualClock time;
  ServedClock served{time};
  ToneGenerator tones{served};
  AheadRenderer ahead{tones, kRate, 1.0};
  ScriptedKeys keys{served};
  HoldingKeys holding{keys, served};
  Display display;
  Bell bell;
  TextScreen screen{display, holding, bell};
  DosFiles files{folder.path(), screen};
  Services services{screen, tones, files, served, holding, true};

  Session() {
    served.Attach(ahead);
    tones.SetRunListener(&served);
  }
  ~Session() { tones.SetRunListener(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Play(const std::vector<std::string>& lines, bool repeat, const std::vector<TimedKey>& typed,
            bool foresee) {
    {
      std::ofstream song(folder.path() / "SONG.TN", std::ios::binary);
      for (const std::string& line : lines) song << line << "\r\n";
    }
    if (foresee) ahead.Foresee(ForecastSong(folder.path(), Text("SONG.TN"), repeat));
    keys.AddText(Clock::Duration{}, repeat ? "Y\r" : "\r");
    for (const TimedKey& k : typed) keys.Add(std::chrono::milliseconds(k.ms), k.key);
    PlayerState state;
    state.entry = Text("SONG.TN");
    state.namePart = Text("SONG.TN");
    state.savedRow = 6;
    state.savedCol = 1;
    LoadSong(services, state);
    PlaySong(services, state);
    // The song is over: nothing more is foreseen.
    ahead.Foresee(nullptr);
    tones.WaitUntilIdle();
    // Everything written, and heard, with the ringing after the last sound.
    served.SleepUntil(served.Now() + std::chrono::seconds(3));
  }

  // What --render makes of the same playback, from the first run's start on.
  static std::vector<float> Rendered(ToneGenerator& tones) {
    TimelineRender render(tones, kRate);
    std::vector<float> out(static_cast<std::size_t>(render.MostSamples()));
    out.resize(static_cast<std::size_t>(render.Render(out.data(), static_cast<int>(out.size()))));
    return out;
  }
};

std::vector<std::string> Tune() {
  std::vector<std::string> lines = {"; a tune of short and long notes"};
  const int pitches[] = {440, 494, 523, 587, 659, 698, 784, 880, 988, 1047};
  const int lengths[] = {40, 25, 60, 15, 90, 30, 50, 20, 70, 35};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) {
      lines.push_back("TONE " + std::to_string(pitches[i]) + " " + std::to_string(lengths[(i + round) % 10]));
      if (i % 4 == 3) lines.push_back("WAIT 20");
    }
  }
  return lines;
}

// Eighteen comments in a row make the player wait for a key before the last one.
std::vector<std::string> TuneWithPage() {
  std::vector<std::string> lines = Tune();
  std::vector<std::string> page;
  for (int i = 0; i < 18; ++i) page.push_back("; line " + std::to_string(i));
  lines.insert(lines.begin() + 8, page.begin(), page.end());
  return lines;
}

constexpr uint8_t kEsc = 27;

struct ChangeCase {
  const char* name;
  std::vector<std::string> (*song)();
  bool repeat;
  std::vector<TimedKey> keys;
};

class RenderAhead : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(RenderAhead, GivesTheSamplesOfTheRenderOfTheSamePlayback) {
  const ChangeCase& c = GetParam();
  for (const bool foresee : {true, false}) {
    Session s;
    s.Play(c.song(), c.repeat, c.keys, foresee);
    const std::vector<float> want = Session::Rendered(s.tones);
    ToneGenerator::RunView first;
    ASSERT_TRUE(s.tones.ReadRun(0, first));
    const int64_t start = s.ahead.SampleAt(first.start);
    ASSERT_GE(start, 0);
    ASSERT_GE(static_cast<int64_t>(s.served.stream.size()), start + static_cast<int64_t>(want.size()));
    EXPECT_TRUE(std::all_of(s.served.stream.begin(), s.served.stream.begin() + start,
                            [](float x) { return x == 0; }));
    const std::vector<float> got(s.served.stream.begin() + start,
                                 s.served.stream.begin() + start + static_cast<int64_t>(want.size()));
    std::size_t differ = 0;
    while (differ < want.size() && got[differ] == want[differ]) ++differ;
    EXPECT_EQ(differ, want.size()) << (foresee ? "foreseen" : "unforeseen")
                                   << ": first sample that differs, of " << want.size() << " got "
                                   << (differ < want.size() ? got[differ] : 0.0f) << " want "
                                   << (differ < want.size() ? want[differ] : 0.0f);
    EXPECT_EQ(s.served.heardReplaced, 0);
  }
}

// Each kind of change, at moments that fall inside tones, rests and gaps.
INSTANTIATE_TEST_SUITE_P(
    EachChange, RenderAhead,
    ::testing::Values(
        ChangeCase{"Unkeyed", Tune, false, {}}, ChangeCase{"EscEarly", Tune, false, {{130, Key::Char(kEsc)}}},
        ChangeCase{"EscInALongTone", Tune, false, {{1666, Key::Char(kEsc)}}},
        ChangeCase{"EscLate", Tune, false, {{7025, Key::Char(kEsc)}}},
        ChangeCase{"ShortPause", Tune, false, {{900, Key::Char(' ')}, {905, Key::Char('x')}}},
        ChangeCase{"LongPause", Tune, false, {{2345, Key::Char(' ')}, {5321, Key::Char('x')}}},
        ChangeCase{
            "TwoPauses",
            Tune,
            false,
            {{400, Key::Char(' ')}, {1400, Key::Char(' ')}, {4000, Key::Char(' ')}, {4500, Key::Char(' ')}}},
        ChangeCase{"PageWait", TuneWithPage, false, {{6000, Key::Char('x')}}},
        ChangeCase{"PageWaitThenEsc", TuneWithPage, false, {{3000, Key::Char('x')}, {3333, Key::Char(kEsc)}}},
        ChangeCase{"RepeatStopped", Tune, true, {{12345, Key::Char(kEsc)}}}),
    [](const ::testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

TEST(RenderAhead, AnUnkeyedSongIsRenderedOnceFromItsStart) {
  Session s;
  s.Play(Tune(), false, {}, true);
  // The first run's start is the one thing no twin foresees.
  EXPECT_EQ(s.served.rewinds, 1);
}

TEST(RenderAhead, ARepeatingSongIsForeseenFromPassToPass) {
  Session s;
  s.Play(Tune(), true, {{12345, Key::Char(kEsc)}}, true);
  // Its start, the stop, and the line the player still plays after Esc, from idle: not one
  // where a pass ends and the next begins.
  EXPECT_EQ(s.served.rewinds, 3);
}

TEST(RenderAhead, WithoutAForecastEachSoundIsRenderedAgainAsItIsQueued) {
  Session s;
  s.Play(Tune(), false, {}, false);
  EXPECT_GT(s.served.rewinds, 20);
}

}  // namespace
}  // namespace tunx
