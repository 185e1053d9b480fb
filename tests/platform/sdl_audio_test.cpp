#include "platform/sdl_audio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/tone_renderer.h"
#include "platform/virtual_clock.h"

// libpulse keeps a small allocation for the life of the process; it is theirs, not ours, and
// the leak checker of the sanitizer build would otherwise fail the test that talks to a server.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

namespace tunx {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

fs::path MakeTempDir(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

std::vector<float> ReadFloats(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  return samples;
}

std::size_t FirstSound(const std::vector<float>& x) {
  return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) -
                                  x.begin());
}

// Plays the player's pattern (each tone followed by its 0.3-tick gap).
struct Note {
  int16_t frequency;
  float ticks;
};
void PlayPattern(ToneGenerator& tones, const std::vector<Note>& notes) {
  for (const Note& n : notes) {
    tones.Sound(n.frequency, n.ticks);
    tones.Sound(0, 0.3f);
  }
}

std::vector<Note> ShortTones(int count) {
  const int16_t pitches[] = {440, 587, 660, 880, 1000, 1320, 1760, 2000, 523, 740, 1175};
  const float lengths[] = {0.3f, 0.5f, 0.7f, 1.0f};
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) notes.push_back({pitches[i % 11], lengths[i % 4]});
  return notes;
}

// The same pattern rendered offline, as the timeline says it should sound.
std::vector<float> IdealRendering(const std::vector<Note>& notes, int rate, int64_t tailSamples) {
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, notes);
  tones.WaitUntilIdle();
  const SoundRecord last = tones.Log().back();
  const int64_t total = ToneRenderer::PeriodToSample(last.firstPeriod + last.periods, rate) + tailSamples;
  ToneRenderer renderer(tones, clock, rate, std::chrono::milliseconds(20));
  std::vector<float> out(total);
  renderer.Render(out.data(), static_cast<int>(total));
  return out;
}

TEST(SdlAudio, TheDiskDriverReceivesTheRenderedTimelineBitForBit) {
  const fs::path dir = MakeTempDir("tunx-disk");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), path("SDL_DISKAUDIOFILE", file.string()),
      delay("SDL_DISKAUDIODELAY", "0");

  // The whole timeline is laid down first, so the callback, however fast the disk driver
  // calls it, renders exactly what a renderer with no device would.
  const std::vector<Note> notes = ShortTones(30);
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, notes);
  tones.WaitUntilIdle();
  const std::vector<float> expected = IdealRendering(notes, 48000, 4800);
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    EXPECT_EQ("disk", audio.Status().driver);
    EXPECT_EQ(48000, audio.Status().sampleRate);
    EXPECT_EQ(512, audio.Status().bufferSamples);
    EXPECT_GE(audio.Status().latency, std::chrono::milliseconds(20));
    audio.WaitForSamples(static_cast<int64_t>(expected.size()));
  }
  const std::vector<float> got = ReadFloats(file);
  const std::size_t lead = FirstSound(got) - FirstSound(expected);
  EXPECT_EQ(0u, lead % 512) << "only whole buffers of SDL's own silence come first";
  ASSERT_GE(got.size(), lead + expected.size());
  const auto diff =
      std::mismatch(expected.begin(), expected.end(), got.begin() + lead).first - expected.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(expected.size()), diff);
  fs::remove_all(dir);
}

// Held still a quarter second after the generator falls silent, the device renders nothing;
// the next run lets it go, and is heard whole from silence, as if rendered on its own.
TEST(SdlAudio, AfterAnIdlePauseTheNextRunIsRenderedWhole) {
  const fs::path dir = MakeTempDir("tunx-disk");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), path("SDL_DISKAUDIOFILE", file.string()),
      delay("SDL_DISKAUDIODELAY", "0");
  const std::vector<Note> first = ShortTones(5);
  const std::vector<Note> second = {{1000, 1}, {523, 0.5f}, {2000, 0.3f}};
  VirtualClock clock;
  ToneGenerator tones(clock);
  PlayPattern(tones, first);
  tones.WaitUntilIdle();
  int64_t firstPause = 0, secondPause = 0;
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    audio.WaitForIdlePauses(1);
    firstPause = audio.SamplesRendered();
    // Time passes while the device is held; then a run, laid down whole before any sample
    // of it is due, so the renderer meets all of it in the past.
    clock.Advance(std::chrono::seconds(5));
    PlayPattern(tones, second);
    tones.WaitUntilIdle();
    clock.Advance(std::chrono::seconds(1));
    audio.WaitForIdlePauses(2);
    secondPause = audio.SamplesRendered();
    EXPECT_EQ(2, audio.IdlePauses());
  }
  const std::vector<float> got = ReadFloats(file);
  const std::vector<float> firstAlone = IdealRendering(first, 48000, 4800);
  const std::vector<float> secondAlone = IdealRendering(second, 48000, 4800);
  const std::size_t lead = FirstSound(got) - FirstSound(firstAlone);  // SDL's own silence
  ASSERT_GE(got.size(), lead + static_cast<std::size_t>(secondPause));

  // Before the pause: the first run, its tail rung out to exact 0, and a quarter second of
  // silence at least (counted from the end of the buffer in which the tail settled; how much
  // more depends on how soon the helper's thread wakes, and this driver does not wait).
  const auto firstDiff =
      std::mismatch(firstAlone.begin(), firstAlone.end(), got.begin() + lead).first - firstAlone.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(firstAlone.size()), firstDiff);
  int64_t lastSound = lead + firstPause - 1;
  while (lastSound > 0 && got[lastSound] == 0.0f) --lastSound;
  const int64_t quiet = 48000 * SdlAudio::kQuietBeforePause.count() / 1000000000;
  EXPECT_GE(static_cast<int64_t>(lead) + firstPause - (lastSound + 1), quiet);

  // After it: silence, then the second run sample for sample as rendered on its own.
  const auto afterPause = got.begin() + static_cast<std::ptrdiff_t>(lead + firstPause);
  const std::size_t onset = FirstSound(std::vector<float>(afterPause, got.end()));
  const std::size_t secondFirst = FirstSound(secondAlone);
  ASSERT_LT(onset, got.size());
  const auto secondDiff = std::mismatch(secondAlone.begin() + static_cast<std::ptrdiff_t>(secondFirst),
                                        secondAlone.end(), afterPause + static_cast<std::ptrdiff_t>(onset))
                              .first -
                          secondAlone.begin();
  EXPECT_EQ(static_cast<std::ptrdiff_t>(secondAlone.size()), secondDiff);
  fs::remove_all(dir);
}

TEST(SdlAudio, WithoutADeviceItSaysWhyAndTheGeneratorKeepsItsTime) {
  struct Case {
    const char* driver;
    const char* reasonHas;
  };
  const Case cases[] = {{"no-such-driver", "no audio driver could start"}, {"dummy", "dummy"}};
  for (const Case& c : cases) {
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    VirtualClock clock;
    ToneGenerator tones(clock);
    SdlAudio audio(tones, clock);
    EXPECT_FALSE(audio.Status().sounding) << c.driver;
    EXPECT_NE(std::string::npos, audio.Status().reason.find(c.reasonHas))
        << c.driver << ": " << audio.Status().reason;
    PlayPattern(tones, ShortTones(3));
    tones.WaitUntilIdle();
    EXPECT_EQ(tones.TimeOfPeriod(1 + 10 + 10 + 16 + 10 + 22 + 10), clock.Now()) << c.driver;
  }
}

// A PulseAudio server of our own, headless, with one null sink whose monitor we record.
class PulseServer {
 public:
  PulseServer() : dir_(MakeTempDir("tunx-pulse")) {}
  ~PulseServer() {
    if (recorder_ > 0) StopRecording();
    if (server_ > 0) kill(server_, SIGTERM);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Empty on success, else why the server could not start.
  std::string Start() {
    if (dir_.empty()) return "no temporary folder";
    const std::string socket = (dir_ / "native").string();
    // Root is warned, not refused, when not in system mode; the private runtime folder keeps
    // this server apart from any other on the machine.
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=yes",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=yes",
                                     "--log-target=file:" + (dir_ / "log").string(),
                                     "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                     "-L",
                                     "module-null-sink sink_name=testsink rate=48000 channels=1 "
                                     "format=float32le norewinds=1"};
    const int status = Run(args, {});
    if (status != 0) return "pulseaudio exited with status " + std::to_string(status) + "; " + Log();
    std::ifstream pidFile(dir_ / "pulse" / "pid");
    pidFile >> server_;
    if (server_ <= 0) return "pulseaudio left no pid file; " + Log();
    serverAddress_ = "unix:" + socket;
    return {};
  }

  const std::string& address() const { return serverAddress_; }

  // Starts parec on the sink's monitor and returns once it has written its first bytes.
  bool StartRecording() {
    capture_ = dir_ / "capture.raw";
    const int fd = open(capture_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, capture_.c_str(), IN_MODIFY);
    std::vector<std::string> args = {"parec",
                                     "--server=" + serverAddress_,
                                     "--device=testsink.monitor",
                                     "--format=float32le",
                                     "--rate=48000",
                                     "--channels=1",
                                     "--raw",
                                     "--latency-msec=20"};
    recorder_ = Spawn(args, fd);
    close(fd);
    pollfd p{watch, POLLIN, 0};
    const bool started = recorder_ > 0 && poll(&p, 1, 10000) == 1;
    close(watch);
    return started;
  }

  std::vector<float> StopRecording() {
    kill(recorder_, SIGINT);
    int status = 0;
    waitpid(recorder_, &status, 0);
    recorder_ = 0;
    return ReadFloats(capture_);
  }

 private:
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string()};
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    return env;
  }

  pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) const {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto env = Environment();
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  int Run(const std::vector<std::string>& args, std::optional<int> stdoutFd) const {
    const pid_t pid = Spawn(args, stdoutFd.value_or(-1));
    if (pid < 0) return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  std::string Log() const {
    std::ifstream in(dir_ / "log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  fs::path capture_;
  std::string serverAddress_;
  pid_t server_ = 0;
  pid_t recorder_ = 0;
};

// A tone as found in a recording: from the first sample above a threshold after a quiet
// stretch to the last one before the next quiet stretch.
struct FoundTone {
  int64_t onset, end;
  double hz;
};

std::vector<FoundTone> FindTones(const std::vector<float>& x, int rate) {
  constexpr float kThreshold = 0.02f;
  constexpr int kQuiet = 240;  // 5 ms below the threshold separates two tones
  std::vector<FoundTone> tones;
  int64_t lastLoud = -1;
  for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i) {
    if (std::abs(x[i]) < kThreshold) continue;
    if (lastLoud < 0 || i - lastLoud > kQuiet) {
      if (!tones.empty()) tones.back().end = lastLoud;
      tones.push_back({i, i, 0});
    }
    lastLoud = i;
  }
  if (!tones.empty()) tones.back().end = lastLoud;
  // Pitch from the rising zero crossings inside each tone, leaving out its first 2 ms and
  // last 1 ms, where the speaker's filters are still taking up or giving back the step.
  for (FoundTone& t : tones) {
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t i = t.onset + rate / 500; i <= t.end - rate / 1000; ++i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    t.hz = crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
  }
  return tones;
}

TEST(SdlAudio, ThroughARealSoundServerEveryToneAndGapKeepsItsLength) {
  PulseServer pulse;
  if (const std::string why = pulse.Start(); !why.empty())
    GTEST_SKIP() << "PulseAudio would not start: " << why;
  ASSERT_TRUE(pulse.StartRecording()) << "parec did not start recording the null sink";
  ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio"), server("PULSE_SERVER", pulse.address()),
      sink("PULSE_SINK", "testsink");

  const std::vector<Note> notes = ShortTones(200);
  HostClock clock;
  ToneGenerator tones(clock);
  {
    SdlAudio audio(tones, clock);
    ASSERT_TRUE(audio.Status().sounding) << audio.Status().reason;
    ASSERT_EQ(48000, audio.Status().sampleRate);
    PlayPattern(tones, notes);
    tones.WaitUntilIdle();
    // The device is held still only once the last tone has rung out and a quarter second of
    // silence followed it, which has long gone through the server by then.
    audio.WaitForIdlePauses(1);
  }
  const std::vector<float> captured = pulse.StopRecording();
  ToneGenerator::RunView run;
  EXPECT_FALSE(tones.ReadRun(1, run)) << "the generator ran dry and started over";

  const auto ideal = FindTones(IdealRendering(notes, 48000, 4800), 48000);
  const auto heard = FindTones(captured, 48000);
  ASSERT_EQ(notes.size(), ideal.size());
  ASSERT_EQ(notes.size(), heard.size()) << "tones found in the recording";
  // Each tone's length, the gap after it and the step to the next tone's start, against the
  // ideal rendering. (Where in the recording the song as a whole lies is the server's
  // business; a renderer keeping pace with a drifting device may also move it by a sample
  // in a rest now and then.)
  const int64_t shift = heard[0].onset - ideal[0].onset;
  int64_t worst = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    worst = std::max(worst, std::abs(heard[i].onset - shift - ideal[i].onset));
    const int64_t length = heard[i].end - heard[i].onset, idealLength = ideal[i].end - ideal[i].onset;
    EXPECT_LE(std::abs(length - idealLength), 2)
        << "tone " << i << ": " << length << " samples, not " << idealLength;
    if (i + 1 < notes.size()) {
      const int64_t gap = heard[i + 1].onset - heard[i].end, idealGap = ideal[i + 1].onset - ideal[i].end;
      EXPECT_LE(std::abs(gap - idealGap), 2)
          << "gap after tone " << i << ": " << gap << " samples, not " << idealGap;
      const int64_t step = heard[i + 1].onset - heard[i].onset,
                    idealStep = ideal[i + 1].onset - ideal[i].onset;
      EXPECT_LE(std::abs(step - idealStep), 2)
          << "tone " << i + 1 << " starts " << step - idealStep << " samples off";
    }
    // A few cycles give only a rough estimate, so it is held to the same estimate on the
    // ideal rendering, and more loosely to the nominal pitch.
    const double hz = 1193180.0 / (1193180 / notes[i].frequency);
    EXPECT_NEAR(ideal[i].hz, heard[i].hz, hz * 0.002) << "tone " << i;
    EXPECT_NEAR(hz, heard[i].hz, hz * 0.015) << "tone " << i;
  }
  RecordProperty("worst_deviation_samples", std::to_string(worst));
  const auto idealSamples = IdealRendering(notes, 48000, 4800);
  double worstSample = 0;
  for (std::size_t k = 0; k < idealSamples.size() && k + shift < captured.size(); ++k) {
    worstSample = std::max(worstSample, static_cast<double>(std::abs(captured[k + shift] - idealSamples[k])));
  }
  RecordProperty("worst_sample_difference", std::to_string(worstSample));
}

}  // namespace
}  // namespace tunx
