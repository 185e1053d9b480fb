// SPDX-License-Identifier: MIT
#include "services/tone_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/run_time_error.h"
#include "support/tone_generator_probe.h"
#include "virtual/virtual_clock.h"

namespace tunx {
namespace {

using std::chrono::nanoseconds;

// One tone-clock period in nanoseconds, as a real number.
constexpr double kPeriodNs = 2048e9 / 1193180;

// gtest builds a new fixture for each test, so every test begins with an idle generator, an empty
// log and the clock at zero. Tests that loop over cases make their own clock and generator for
// each case instead, to get the same fresh start.
class ToneGeneratorTest : public ::testing::Test {
 protected:
  // Expects `call` to raise run-time error `number`.
  template <typename F>
  void ExpectError(int number, F call) {
    try {
      call();
      // This records a failure without throwing, so the handler below is not entered. An exception
      // of another type passes through and fails the test in gtest.
      ADD_FAILURE() << "no run-time error raised";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(number, e.number());
    }
  }
  // The moment the given period begins, from the generator's own timeline.
  nanoseconds At(int64_t period) { return ToneGeneratorProbe::TimeOfPeriod(tones, period); }

  // Must stay above tones, which is built on it: members are constructed in this order and
  // destroyed in reverse.
  VirtualClock clock;
  ToneGenerator tones{clock};
};

struct LengthCase {
  float ticks;
  uint32_t periods;
};

// The expected lengths fit this rule: 22 x ticks rounded to a whole number, times 1.5 with the
// fraction dropped, and at most 65535. For 0.3 ticks, 6.6 becomes 7, then 10.5 becomes 10; for
// 18.2 ticks, 400.4 becomes 400, then 600. For 2000 ticks, 66000 is held to 65535.
TEST_F(ToneGeneratorTest, TicksBecomeWholePeriods) {
  const LengthCase cases[] = {
      {1, 33},          {0.3f, 10},    {5, 165},       {9, 297},          {18.2f, 600},
      {2, 66},          {0.023f, 1},   {0.05f, 1},     {0.07f, 3},        {1985.8f, 65532},
      {1985.9f, 65535}, {2000, 65535}, {65535, 65535}, {65535.4f, 65535},
  };
  for (const LengthCase& c : cases) {
    VirtualClock caseClock;
    ToneGenerator caseTones(caseClock);
    caseTones.Sound(440, c.ticks);
    const auto log = caseTones.Log();
    ASSERT_EQ(1u, log.size()) << "ticks " << c.ticks;
    EXPECT_EQ(c.periods, log[0].periods) << "ticks " << c.ticks;
    // The clock has not moved yet, but the record already counts the sound in full; a stop is what
    // lowers this number.
    EXPECT_EQ(c.periods, log[0].periodsSounded) << "ticks " << c.ticks;
  }
}

// With a tone and a rest queued, a third real sound would have to wait for period 33. An unmoved
// clock therefore shows that these calls return before the wait as well as queueing nothing.
TEST_F(ToneGeneratorTest, DurationsRoundingToNoPeriodsDoNothingEvenWhileSoundsWait) {
  const float ticks[] = {0.01f, 0.02f, 0.0227f};  // 22 x ticks below a half
  tones.Sound(440, 1);
  tones.Sound(0, 0.3f);
  const auto before = clock.Now();
  for (float t : ticks) {
    tones.Sound(440, t);
    tones.Sound(5, t);  // nor is the frequency examined
  }
  EXPECT_EQ(before, clock.Now());
  EXPECT_EQ(2u, tones.Log().size());
}

TEST_F(ToneGeneratorTest, FrequenciesBecomeDivisorsAndRestsUseEighteen) {
  struct Case {
    int16_t frequency;
    uint16_t divisor;
    bool rest;
  };
  // The divisor is 1193180 / frequency with the fraction dropped: 440 gives 2711.8, so 2711, and
  // 150 gives 7954.5, so 7954. Frequency 0 is no division but a rest, with the fixed divisor 18.
  const Case cases[] = {{440, 2711, false}, {37, 32248, false}, {32767, 36, false},
                        {150, 7954, false}, {50, 23863, false}, {0, 18, true}};
  for (const Case& c : cases) {
    VirtualClock caseClock;
    ToneGenerator caseTones(caseClock);
    caseTones.Sound(c.frequency, 1);
    ASSERT_EQ(1u, caseTones.Log().size());
    EXPECT_EQ(c.divisor, caseTones.Log()[0].divisor) << "frequency " << c.frequency;
    EXPECT_EQ(c.rest, caseTones.Log()[0].rest) << "frequency " << c.frequency;
  }
}

TEST_F(ToneGeneratorTest, BadFrequenciesRaiseFiveOnlyAfterTheWait) {
  // 36 is the edge case: 37 is the lowest frequency that the divisor test accepts.
  const int16_t bad[] = {1, 5, 36, -1, -440, std::numeric_limits<int16_t>::min()};
  for (int16_t f : bad) {
    VirtualClock caseClock;
    ToneGenerator caseTones(caseClock);
    caseTones.Sound(440, 1);
    caseTones.Sound(0, 0.3f);
    // This is the third call, so it waits for the first tone before it raises the error. The
    // lambda puts the call inside the try block of ExpectError.
    ExpectError(err::kIllegalFunctionCall, [&] { caseTones.Sound(f, 1); });
    // The call waited as any other would: to the last period of the first tone.
    EXPECT_EQ(ToneGeneratorProbe::TimeOfPeriod(caseTones, 33), caseClock.Now()) << "frequency " << f;
    EXPECT_EQ(2u, caseTones.Log().size()) << "frequency " << f;
  }
}

// Negative ticks, negative zero included, and ticks of 65535.5 or more are refused before any
// wait: the call queues nothing and stops nothing.
TEST_F(ToneGeneratorTest, TicksOutOfRangeRaiseFiveAtOnce) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // clang-format off
  const float bad[] = {
      -0.0f, -1, -0.001f, -65536, -kInfinity, kNaN,  // negative, or no number at all
      65535.5f, 65536, 1e9f, kInfinity,              // 65535.5 and more
  };
  // clang-format on
  tones.Sound(440, 1);
  // The second queued sound matters: without it a call would not have to wait, and a clock still
  // at zero would not show that the refusal comes first.
  tones.Sound(0, 0.3f);
  // Plain 0 ticks is a stop, and -0.0f compares equal to it, so only the sign tells the refused
  // value from the accepted one.
  for (float t : bad) {
    ExpectError(err::kIllegalFunctionCall, [&] { tones.Sound(440, t); });
    EXPECT_EQ(nanoseconds(0), clock.Now()) << "ticks " << t;
    EXPECT_EQ(2u, tones.Log().size()) << "ticks " << t;
    EXPECT_FALSE(tones.Log()[0].cut) << "ticks " << t << ": a refused call must not stop what plays";
  }
}

TEST_F(ToneGeneratorTest, FromIdleTheFirstSoundStartsAtTheEndOfTheFirstPeriod) {
  tones.Sound(150, 5);
  tones.Sound(50, 9);  // finds the first still waiting, so returns at once
  EXPECT_EQ(nanoseconds(0), clock.Now());
  const auto log = tones.Log();
  ASSERT_EQ(2u, log.size());
  // The fields are divisor, rest, first period, periods, periods sounded and cut. Period 0 is
  // under way when the call comes, so the tone holds periods 1 to 165 and the next one begins at
  // 166.
  EXPECT_EQ((SoundRecord{7954, false, 1, 165, 165, false}), log[0]);
  EXPECT_EQ((SoundRecord{23863, false, 166, 297, 297, false}), log[1]);
  EXPECT_EQ(0, ToneGeneratorProbe::CurrentPeriod(tones));
  EXPECT_FALSE(ToneGeneratorProbe::IsIdle(tones));
  tones.WaitUntilIdle();
  // The second tone holds periods 166 to 462, so the generator is idle from the start of period
  // 463.
  EXPECT_EQ(At(463), clock.Now());
  // Checks the generator's timeline against the real-number period. A period is no whole number of
  // nanoseconds, so the moment may be off by the rounding, but the error must not add up over 463
  // periods.
  EXPECT_NEAR(463 * kPeriodNs, static_cast<double>(clock.Now().count()), 1.0);
  EXPECT_TRUE(ToneGeneratorProbe::IsIdle(tones));
}

TEST_F(ToneGeneratorTest, EachCallReturnsAsTheSoundQueuedTwoCallsBeforeEnds) {
  const int16_t song[] = {440, 494, 523, 587, 659, 698, 784, 880};
  const float lengths[] = {1, 5, 0.5f, 9, 2, 1, 18.2f, 1};
  int call = 0;
  auto sound = [&](int16_t f, float ticks) {
    tones.Sound(f, ticks);
    const auto log = tones.Log();
    // The first two calls have no sound two places before them, so they return without a wait.
    if (call < 2) {
      EXPECT_EQ(nanoseconds(0), clock.Now()) << "call " << call;
    } else {
      // Each call logs one sound, so the log index equals the call number. Call 2 waits for sound
      // 0, which holds periods 1 to 33, and returns as period 33 begins; call 3 waits for the
      // 10-period rest and returns at period 43.
      const SoundRecord& earlier = log[call - 2];
      // The wait ends as that sound enters its last period.
      EXPECT_EQ(At(earlier.firstPeriod + earlier.periods - 1), clock.Now()) << "call " << call;
    }
    ++call;
  };
  for (int i = 0; i < 8; ++i) {
    sound(song[i], lengths[i]);
    sound(0, 0.3f);
  }
  const auto log = tones.Log();
  // Each sound must begin in the period right after the last one of the sound before it, whatever
  // the lengths.
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i - 1].firstPeriod + log[i - 1].periods, log[i].firstPeriod) << "sound " << i;
  }
}

TEST_F(ToneGeneratorTest, ThirtyOneTickTonesSoundAsOneUnbrokenRun) {
  for (int sweep = 0; sweep < 5; ++sweep) {
    // Six frequencies, 750 to 1000 in steps of 50, make 30 tones over the five sweeps.
    for (int16_t f = 750; f <= 1000; f += 50) tones.Sound(f, 1);
  }
  const auto log = tones.Log();
  ASSERT_EQ(30u, log.size());
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(1 + 33 * i, log[i].firstPeriod) << "tone " << i;
    EXPECT_EQ(33u, log[i].periods);
  }
  // The last call returned in the last period of tone 28 (counting from 1), two tones early.
  EXPECT_EQ(At(1 + 33 * 28 - 1), clock.Now());
  tones.WaitUntilIdle();
  // 30 tones of 33 periods fill periods 1 to 990, and 991 periods of about 1.7164 ms come to 1.701
  // s.
  EXPECT_EQ(At(991), clock.Now());
  EXPECT_NEAR(1.70, std::chrono::duration<double>(clock.Now()).count(), 0.005);
}

struct CountingListener final : ToneGenerator::RunListener {
  void RunStarted() override { ++runs; }
  int runs = 0;
};

TEST_F(ToneGeneratorTest, TheListenerHearsOfEachRunThatStartsOutOfIdleAndOfNothingElse) {
  struct Step {
    const char* what;
    int16_t frequency;
    float ticks;
    bool waitUntilIdle;  // before the call
    int runsAfter;
  };
  const Step steps[] = {
      {"a first tone", 440, 1, false, 1},
      {"its gap, into the open run", 0, 0.3f, false, 1},
      {"a tone queued while it plays", 880, 1, false, 1},
      {"a duration of no periods", 440, 0.01f, false, 1},
      {"a stop", 440, 0, false, 1},
      {"a tone after the stop", 440, 1, false, 2},
      {"a rest from idle", 0, 2, true, 3},
      {"a stop while idle", 0, 0, true, 3},
  };
  CountingListener listener;
  tones.SetRunListener(&listener);
  // The steps share one generator, so their order matters: each starts from the state the last one
  // left, and runsAfter is the total so far. Only a sound that finds the generator idle, at first,
  // after a stop or after playing out, adds to it.
  for (const Step& step : steps) {
    if (step.waitUntilIdle) tones.WaitUntilIdle();
    tones.Sound(step.frequency, step.ticks);
    EXPECT_EQ(step.runsAfter, listener.runs) << step.what;
  }
  // The listener is a local and goes before the fixture's generator does, so it must not stay
  // registered past the end of the test.
  tones.SetRunListener(nullptr);
  tones.WaitUntilIdle();
  tones.Sound(440, 1);
  EXPECT_EQ(3, listener.runs) << "a removed listener is not told";
  ToneGenerator::RunView run;
  // Runs are numbered from 0, so 3 is the fourth run, the one the listener was not told of.
  EXPECT_TRUE(tones.ReadRun(3, run)) << "the run started all the same";
}

TEST_F(ToneGeneratorTest, StopCutsTheSoundingToneAndDropsTheWaitingOnes) {
  tones.Sound(440, 5);
  tones.Sound(0, 0.3f);
  tones.Sound(880, 1);  // waits until the first tone's last period
  // The first tone holds periods 1 to 165; the third call returns as the last of them begins.
  EXPECT_EQ(At(165), clock.Now());
  clock.Advance(nanoseconds(static_cast<int64_t>(kPeriodNs / 2)));  // halfway into period 165
  tones.Sound(5, 0);                                                // the frequency is not examined
  EXPECT_TRUE(ToneGeneratorProbe::IsIdle(tones));
  const auto log = tones.Log();
  ASSERT_EQ(3u, log.size());
  // Period 165 had begun, so all 165 count as sounded, yet the tone is marked as cut because that
  // period was not over. The two waiting sounds keep their planned places, 166 and 176, with 0
  // periods sounded.
  EXPECT_EQ((SoundRecord{2711, false, 1, 165, 165, true}), log[0]);
  EXPECT_EQ((SoundRecord{18, true, 166, 10, 0, true}), log[1]);
  EXPECT_EQ((SoundRecord{1355, false, 176, 33, 0, true}), log[2]);
  // The next sound starts a fresh run one period after its call, and returns at once.
  const auto now = clock.Now();
  tones.Sound(440, 1);
  tones.Sound(0, 0.3f);
  EXPECT_EQ(now, clock.Now());
  // The cut records stay in the log, so the new tone is entry 3. A period of 1716421.66 ns is
  // rounded up: it begins at the first whole nanosecond not before its real start, here 1716422 ns
  // after the call.
  EXPECT_EQ(now + nanoseconds(static_cast<int64_t>(std::ceil(kPeriodNs))), At(tones.Log()[3].firstPeriod));
}

TEST_F(ToneGeneratorTest, StopCountsThePeriodsThatHadBegun) {
  tones.Sound(440, 5);
  tones.Sound(0, 0.3f);
  clock.SleepUntil(At(51) + nanoseconds(1));
  tones.StopAll();
  const auto log = tones.Log();
  EXPECT_EQ(51u, log[0].periodsSounded);  // periods 1 to 51, the last only just begun
  EXPECT_TRUE(log[0].cut);
  EXPECT_EQ(0u, log[1].periodsSounded);
}

TEST_F(ToneGeneratorTest, StopLeavesSoundsThatHavePlayedOutAlone) {
  tones.Sound(440, 1);
  tones.Sound(0, 0.3f);
  tones.WaitUntilIdle();
  // Zero ticks and StopAll are two ways to stop, and neither may mark a finished sound as cut.
  tones.Sound(0, 0);
  tones.StopAll();
  for (const SoundRecord& r : tones.Log()) EXPECT_FALSE(r.cut);
  EXPECT_TRUE(ToneGeneratorProbe::IsIdle(tones));
}

TEST_F(ToneGeneratorTest, AfterPlayingOutASoundStartsAFreshRun) {
  tones.Sound(440, 1);
  tones.WaitUntilIdle();
  clock.Advance(std::chrono::milliseconds(100));
  const int64_t idlePeriod = ToneGeneratorProbe::CurrentPeriod(tones);
  tones.Sound(440, 1);
  // Period numbers go on through the idle time and do not restart at 1 with the new run.
  EXPECT_EQ(idlePeriod + 1, tones.Log()[1].firstPeriod);
  ToneGenerator::RunView run;
  ASSERT_TRUE(tones.ReadRun(1, run));
  // The run starts at the moment of the call; its first sound comes one period later.
  EXPECT_EQ(clock.Now(), run.start);
  EXPECT_TRUE(run.open);
  // A run that has played out is neither open nor cut, which sets it apart from a stopped one.
  ASSERT_TRUE(tones.ReadRun(0, run));
  EXPECT_FALSE(run.open);
  EXPECT_FALSE(run.cut);
  EXPECT_FALSE(tones.ReadRun(2, run));
}

TEST_F(ToneGeneratorTest, ReadRunSeesTheCut) {
  tones.Sound(440, 5);
  clock.Advance(std::chrono::milliseconds(10));
  tones.StopAll();
  ToneGenerator::RunView run;
  ASSERT_TRUE(tones.ReadRun(0, run));
  EXPECT_TRUE(run.cut);
  EXPECT_FALSE(run.open);
  // The run began at moment zero, so the 10 ms advanced above are the whole time up to the cut.
  EXPECT_EQ(std::chrono::milliseconds(10), run.cutAfter);
  SoundRecord sound;
  ASSERT_TRUE(tones.ReadRunSound(0, 0, sound));
  EXPECT_EQ(2711, sound.divisor);
  // Asking for a sound past the last one of a run returns false.
  EXPECT_FALSE(tones.ReadRunSound(0, 1, sound));
}

TEST_F(ToneGeneratorTest, TheLogKeepsTheLatestSoundsOfAVeryLongSession) {
  const std::size_t total = ToneGenerator::kLogLimit + 100;
  // 0.05 ticks make one period, so sound i, counted from 0, holds period i + 1. The last of the
  // limit + 100 sounds thus begins in period limit + 100, and the oldest one kept in period 101.
  for (std::size_t i = 0; i < total; ++i) tones.Sound(i % 2 ? 0 : 440, 0.05f);
  const auto log = tones.Log();
  ASSERT_EQ(ToneGenerator::kLogLimit, log.size());
  EXPECT_EQ(static_cast<int64_t>(total), log.back().firstPeriod);  // 1-period sounds from period 1
  EXPECT_EQ(log.back().firstPeriod - static_cast<int64_t>(ToneGenerator::kLogLimit) + 1,
            log.front().firstPeriod);
}

// A clock whose sleeps end late, like a busy machine's: every wake-up comes `late` after the
// moment asked for.
class DrowsyClock : public Clock {
 public:
  explicit DrowsyClock(Duration late) : late_(late) {}
  Duration Now() override { return clock_.Now(); }
  void SleepUntil(Duration t) override { clock_.SleepUntil(t + late_); }
  int64_t LocalTimeOfDayUs() override { return clock_.LocalTimeOfDayUs(); }

 private:
  VirtualClock clock_;
  Duration late_;
};

// The late wake-up falls inside the 10-period rest, after the tone waited for has ended. The call
// must go by the moment it asked for: if it went on to wait for the rest as well, it would return
// later than three periods after the start of period 33.
TEST(ToneGeneratorWakeUps, AWakeUpThatMissesTheLastPeriodDoesNotWaitAFurtherSound) {
  // Three periods late: past the end of the sound whose last period the rule waited for.
  DrowsyClock clock(nanoseconds(static_cast<int64_t>(3 * kPeriodNs)));
  ToneGenerator tones(clock);
  tones.Sound(440, 1);
  tones.Sound(0, 0.3f);
  tones.Sound(880, 1);  // the rule holds in period 33; the wake-up comes in period 36
  EXPECT_EQ(ToneGeneratorProbe::TimeOfPeriod(tones, 33) + nanoseconds(static_cast<int64_t>(3 * kPeriodNs)),
            clock.Now());
  const auto log = tones.Log();
  ASSERT_EQ(3u, log.size());
  // The tone and the rest take 33 + 10 periods from period 1 on, so the next free period is 44,
  // however late the caller woke.
  EXPECT_EQ(44, log[2].firstPeriod) << "still gapless behind the rest";
}

}  // namespace
}  // namespace tunx
