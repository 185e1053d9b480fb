// SPDX-License-Identifier: MIT
// Render speed: seconds of audio made per second of CPU by `--render`'s path (the song played
// on virtual time, synthesised, written as 16-bit WAV), side by side in the same run with sox
// synthesising the same sounds (one `synth LEN square FREQ` a tone, `synth LEN sine 0` a
// rest, the effects chains concatenated with ":"), for the longest bundled song and a
// synthetic 10-minute one.
//
// Targets: faster than sox, and above 2000 times real time. Figures under their target are
// marked; the program fails only when a render or sox could not be run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sound_file.h"
#include "platform/timeline_render.h"
#include "player/song_check.h"
#include "player/unattended_play.h"
#include "support/temp_folder.h"
#include "virtual/virtual_services.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;
constexpr int kRepeats = 3;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rendered {
  double audioSeconds = 0;
  double cpuSeconds = 0;
  std::vector<tunx::SoundRecord> sounds;
};

// The whole of `--render SONG OUT.wav`, but for parsing the command line.
bool RenderSong(const fs::path& folder, const std::string& dosName, const fs::path& out, Rendered& result) {
  const double start = ProcessCpuSeconds();
  tunx::VirtualServices wiring(folder, tunx::VirtualServices::Keys::kUnattended);
  const tunx::UnattendedPlay play = tunx::PlayUnattended(wiring.services, tunx::Text(dosName));
  if (play.Stopped()) return false;
  tunx::TimelineRender render(wiring.tones, kRate);
  tunx::SoundFile file(out.string(), tunx::SoundFormat::kWav, kRate, render.MostSamples());
  std::vector<float> buffer(8192);
  int64_t samples = 0;
  while (const int n = render.Render(buffer.data(), static_cast<int>(buffer.size()))) {
    file.Write(buffer.data(), n);
    samples += n;
  }
  if (!file.Commit()) return false;
  result.cpuSeconds = ProcessCpuSeconds() - start;
  result.audioSeconds = static_cast<double>(samples) / kRate;
  result.sounds = wiring.tones.Log();
  return true;
}

// sox making the same sounds, each for as long as it was heard, into a WAV of the same kind.
bool RenderWithSox(const std::vector<tunx::SoundRecord>& sounds, const fs::path& out, double& cpuSeconds) {
  std::vector<std::string> arguments = {"sox", "-n", "-r", std::to_string(kRate), "-b",
                                        "16",  "-c", "1",  out.string()};
  bool first = true;
  for (const tunx::SoundRecord& sound : sounds) {
    if (sound.periodsSounded == 0) continue;
    if (!first) arguments.push_back(":");
    first = false;
    char length[32], frequency[32];
    std::snprintf(length, sizeof length, "%.6f", sound.periodsSounded * 2048.0 / 1193180);
    std::snprintf(frequency, sizeof frequency, "%.3f", 1193180.0 / sound.divisor);
    arguments.insert(arguments.end(), {"synth", length});
    if (sound.rest) {
      arguments.insert(arguments.end(), {"sine", "0"});
    } else {
      arguments.insert(arguments.end(), {"square", frequency});
    }
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double before = ChildrenCpuSeconds();
  // A full-scale square wave makes sox warn of clipping once a chain: not wanted here.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  cpuSeconds = ChildrenCpuSeconds() - before;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Compare(const std::string& label, const fs::path& folder, const std::string& dosName,
             const fs::path& scratch) {
  Rendered best;
  for (int i = 0; i < kRepeats; ++i) {
    Rendered r;
    if (!RenderSong(folder, dosName, scratch / "tunx.wav", r)) {
      std::printf("%s: the render failed\n", label.c_str());
      return false;
    }
    if (i == 0 || r.cpuSeconds < best.cpuSeconds) best = r;
  }
  double soxCpu = 0;
  for (int i = 0; i < kRepeats; ++i) {
    double cpu = 0;
    if (!RenderWithSox(best.sounds, scratch / "sox.wav", cpu)) {
      std::printf("%s: sox could not be run\n", label.c_str());
      return false;
    }
    if (i == 0 || cpu < soxCpu) soxCpu = cpu;
  }
  const double ours = best.audioSeconds / best.cpuSeconds;
  const double theirs = best.audioSeconds / std::max(soxCpu, 1e-9);
  std::printf(
      "%-34s %7.1f s of audio  tunx %8.0fx real time (%.4f s CPU)%s  sox %7.0fx (%.4f s CPU)  ratio %.2f%s\n",
      label.c_str(), best.audioSeconds, ours, best.cpuSeconds, ours > 2000 ? "" : " [under 2000x]", theirs,
      soxCpu, ours / theirs, ours > theirs ? "" : " [slower than sox]");
  return true;
}

}  // namespace

int main() {
  const tunx::TempFolder scratchFolder("tunx-bench-render");
  const fs::path& scratch = scratchFolder.path();

  // The longest bundled song by its playing time as checked.
  const fs::path songs = fs::path(TUNX_SOURCE_DIR) / "songs";
  std::string longest;
  double longestSeconds = -1;
  tunx::SongLocator locator;
  for (const auto& entry : fs::directory_iterator(songs)) {
    if (entry.path().extension() != ".TN") continue;
    tunx::VirtualServices wiring(songs);
    const tunx::SongCheck check =
        tunx::CheckSong(wiring.services, tunx::Text(entry.path().filename().string()));
    if (check.playingSeconds > longestSeconds) {
      longestSeconds = check.playingSeconds;
      longest = entry.path().filename().string();
    }
  }

  // Ten minutes of tones over four octaves in the player's pattern, 60 hundredths each.
  {
    std::ofstream song(scratch / "TENMIN.TN", std::ios::binary);
    const int pitches[] = {131, 147, 165, 175, 196, 220, 247, 262,  294,  330,  349,  392,  440,  494,
                           523, 587, 659, 698, 784, 880, 988, 1047, 1175, 1319, 1397, 1568, 1760, 1976};
    for (int i = 0; i < 945; ++i) song << "TONE " << pitches[(i * 7) % 28] << " 60\r\n";
  }

  bool ok = Compare("longest bundled song (" + longest + ")", songs, longest, scratch);
  ok = Compare("synthetic 10-minute song", scratch, "TENMIN.TN", scratch) && ok;
  return ok ? 0 : 1;
}
