// SPDX-License-Identifier: MIT
// CPU use of the real program, per second of wall time, while it plays a bundled song and
// while it waits (at the prompt, paused, at the summary, in the exit screen's wait). The
// program runs in a pseudo-terminal with the bundled songs; its CPU time is read from the
// kernel's per-thread run-time counters, audio thread included.
//
// Targets: under 2% of one core while playing, under 0.1% while waiting. Figures over their
// target are marked; the program fails only when a session could not be driven.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/pulse_server.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Seconds on a CPU so far, summed over the process's threads.
double CpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

struct Figure {
  std::string what;
  double percent;
  double target;
};

std::vector<Figure> figures;

// Long enough for the longest note of AMAZING.TN to end and the sound to be held still.
constexpr milliseconds kSoundEnded{2500};

// Takes the terminal's output in for `window` while the program runs on, from `settle` after
// the last step, and records the share of one core it used meanwhile.
void Measure(tunx::PtyTerminal& t, const std::string& what, milliseconds window, double target,
             milliseconds settle = milliseconds(300)) {
  t.Pump(settle);
  const double cpuBefore = CpuSeconds(t.Pid());
  const auto start = SteadyClock::now();
  const auto end = start + window;
  while (SteadyClock::now() < end) {
    t.Pump(std::chrono::duration_cast<milliseconds>(end - SteadyClock::now()));
  }
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const double cpu = CpuSeconds(t.Pid()) - cpuBefore;
  figures.push_back({what, 100 * cpu / wall, target});
}

bool Expect(bool ok, tunx::PtyTerminal& t, const char* step) {
  if (!ok)
    std::fprintf(stderr, "bench_player: %s did not happen; the screen:\n%s\n", step, t.ScreenText().c_str());
  return ok;
}

// Extra variables for the program: none for the host's own audio, or SDL's "disk" driver,
// which pulls the samples through the whole audio path at the real rate where a machine has
// no sound device.
std::vector<std::pair<std::string, std::string>> audioEnvironment;

std::unique_ptr<tunx::PtyTerminal> Start(const std::vector<std::string>& switches) {
  std::vector<std::string> argv = {TUNX_BINARY};
  argv.insert(argv.end(), switches.begin(), switches.end());
  tunx::PtyOptions options;
  options.workingDirectory = (fs::path(TUNX_SOURCE_DIR) / "songs").string();
  options.environment = audioEnvironment;
  return tunx::PtyTerminal::Exec(argv, options);
}

bool PlainSession(std::string& audio) {
  const auto t = Start({});
  if (!Expect(t->WaitForText("(N)otes ON, (Q)uit?"), *t, "the prompt")) return false;
  Measure(*t, "waiting at the prompt", milliseconds(5000), 0.1);

  t->Write("amazing\r\r");
  if (!Expect(t->WaitForText("Playing: AMAZING - <Esc> Aborts / <Space> Pauses"), *t, "playing"))
    return false;
  Measure(*t, "playing AMAZING.TN", milliseconds(5000), 2);

  t->Write(" ");
  if (!Expect(t->WaitForText("<SONG PAUSED>"), *t, "the pause")) return false;
  // A pause, an Esc and the exit screen come while a note still sounds: the player lets the
  // note under way play out, and the sound is held still 250 ms after the last one. What a
  // wait costs is measured from then on.
  Measure(*t, "paused", milliseconds(3000), 0.1, kSoundEnded);

  t->Write("x\x1b");
  if (!Expect(t->WaitForText("Press any key to continue ..."), *t, "the summary")) return false;
  Measure(*t, "waiting at the summary", milliseconds(3000), 0.1, kSoundEnded);

  // Ends through the break, which returns normally and says whether there was sound.
  t->Write("x");
  if (!Expect(t->WaitForText("(N)otes ON, (Q)uit?"), *t, "the prompt again")) return false;
  t->Write("\x03");
  if (!Expect(t->WaitForText("Hit any key to return to system"), *t, "the break ending")) return false;
  std::optional<int> status;
  for (int i = 0; i < 20 && !status; ++i) {
    t->Write("x");
    status = t->WaitForExit(milliseconds(250));
  }
  // The closing note says which backend played, or why there was no sound.
  const std::string& output = t->Output();
  const std::size_t note = output.rfind("tunx: ");
  if (note == std::string::npos) {
    audio = "not said";
  } else {
    const std::string said = output.substr(note + 6);
    audio = said.substr(0, said.find_first_of("\r\n"));
  }
  return true;
}

bool TraceSession() {
  const auto t = Start({"/N"});
  if (!Expect(t->WaitForText("(N)otes OFF, (Q)uit?"), *t, "the prompt")) return false;
  t->Write("amazing\r\r");
  if (!Expect(t->WaitForText("TONE: Frequency ="), *t, "the trace")) return false;
  Measure(*t, "playing AMAZING.TN with the trace on", milliseconds(5000), 2);

  t->Write("\x1b");
  if (!Expect(t->WaitForText("Press any key to continue ..."), *t, "the summary")) return false;
  t->Write("x");
  if (!Expect(t->WaitForText("(N)otes OFF, (Q)uit?"), *t, "the prompt again")) return false;
  t->Write("q\r");
  if (!Expect(t->WaitForText("Reading author's announcement (30 secs) ."), *t, "the exit wait")) return false;
  Measure(*t, "in the exit screen's 30-second wait", milliseconds(3000), 0.1, kSoundEnded);
  t->Signal(SIGTERM);
  t->WaitForExit();
  return true;
}

// One round of both sessions; false when a step of them did not happen.
bool Round(const std::string& title) {
  std::string audio = "unknown";
  figures.clear();
  const bool ok = PlainSession(audio) && TraceSession();
  std::printf("tunx CPU use per second of wall time, %s (sound: %s)\n", title.c_str(), audio.c_str());
  for (const Figure& f : figures) {
    std::printf("  %-40s %7.3f%% of one core  (target under %.1f%%)%s\n", f.what.c_str(), f.percent, f.target,
                f.percent < f.target ? "" : "  OVER");
  }
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main() {
  audioEnvironment = {};
  bool ok = Round("as started");
  audioEnvironment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
  ok = Round("through SDL's disk audio driver") && ok;
  // A sound server of the bench's own, as a desktop would have: its null sink plays in real
  // time, as a sound card does.
  // Our own client of it first (as the program chooses when a server answers), then SDL2's.
  tunx::PulseServer pulse;
  if (const std::string why = pulse.Start(); why.empty()) {
    audioEnvironment = {{"PULSE_SERVER", pulse.address()}, {"PULSE_SINK", "testsink"}};
    ok = Round("through a PulseAudio server of its own, by libpulse") && ok;
    audioEnvironment = {
        {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", pulse.address()}, {"PULSE_SINK", "testsink"}};
    ok = Round("through a PulseAudio server of its own, by SDL2") && ok;
  } else {
    std::printf("tunx CPU use through PulseAudio: no server (%s)\n", why.c_str());
  }
  return ok ? 0 : 1;
}
