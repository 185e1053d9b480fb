// SPDX-License-Identifier: MIT
// Figures for the file services: lines read per second, what a name costs to resolve in
// folders of growing size (every component reads its host folder and assigns aliases), and
// the real program's peak resident memory and time on the largest inputs it takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/text.h"
#include "services/text_screen.h"
#include "support/program_session.h"
#include "support/temp_folder.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

namespace {

namespace fs = std::filesystem;

struct Drive {
  Drive() { files = std::make_unique<tunx::DosFiles>(root, screen); }
  ~Drive() { files.reset(); }
  tunx::TempFolder folder{"tunx-bench-files"};
  fs::path root = folder.path();
  tunx::VirtualClock clock;
  tunx::ScriptedKeys keys{clock};
  tunx::Display display;
  tunx::Bell bell;
  tunx::TextScreen screen{display, keys, bell};
  std::unique_ptr<tunx::DosFiles> files;
};

// A song of `lines` typical lines, read from start to end as loading reads it.
void BM_ReadSong(benchmark::State& state) {
  Drive drive;
  const auto lines = state.range(0);
  std::ofstream out(drive.root / "song.tn", std::ios::binary);
  std::size_t bytes = 0;
  for (int64_t i = 0; i < lines; ++i) {
    const std::string line = (i % 10 == 0) ? "; a comment line of the song\r\n" : "TONE 440 25\r\n";
    out << line;
    bytes += line.size();
  }
  out.close();
  for (auto _ : state) {
    drive.files->OpenForInput("SONG.TN", 1);
    int64_t read = 0;
    while (drive.files->AtEndOfFile(1) == 0) {
      benchmark::DoNotOptimize(drive.files->ReadTextLine(1));
      ++read;
    }
    drive.files->CloseFile(1);
    if (read != lines) state.SkipWithError("wrong line count");
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadSong)->Arg(1000)->Arg(100000);

// Sets a folder's modification time ten seconds back, so that what is read of it may be kept
// (the name cache trusts only a folder left alone for a while).
void Settle(const fs::path& folder) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 10, 0}};
  if (utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0) abort();
}

// Probes `name` in a loop: cold (second argument 0) with file services made afresh for each
// probe, so that nothing read before is known; warm (1) in settled folders, after one probe
// or listing (`warmUp`) has been made outside the timing.
void ProbeLoop(benchmark::State& state, Drive& drive, const tunx::Text& name,
               const std::function<void()>& warmUp) {
  const bool warm = state.range(1) == 1;
  if (warm) warmUp();
  for (auto _ : state) {
    if (!warm) drive.files = std::make_unique<tunx::DosFiles>(drive.root, drive.screen);
    if (drive.files->FileExists(name) != -1) state.SkipWithError("not found");
  }
}

// FileExists of a name two folders deep, each folder holding `entries` long host names that
// all need aliases.
void BM_FileExistsInCrowdedFolders(benchmark::State& state) {
  Drive drive;
  const auto entries = state.range(0);
  fs::create_directories(drive.root / "Songs Folder" / "Old Tunes");
  for (int64_t i = 0; i < entries; ++i) {
    std::ofstream(drive.root / ("long host name " + std::to_string(i) + ".tune"));
    std::ofstream(drive.root / "Songs Folder" / ("another long name " + std::to_string(i) + ".tune"));
  }
  std::ofstream(drive.root / "Songs Folder" / "Old Tunes" / "x.tn");
  for (const auto& folder :
       {drive.root, drive.root / "Songs Folder", drive.root / "Songs Folder" / "Old Tunes"}) {
    Settle(folder);
  }
  const tunx::Text name = "\\SONGSF~1\\OLDTUN~1\\X.TN";
  ProbeLoop(state, drive, name, [&] { drive.files->FileExists(name); });
}
BENCHMARK(BM_FileExistsInCrowdedFolders)
    ->ArgsProduct({{10, 100, 1000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// FileExists of an alias in one folder of `entries` long host names with the same first
// words and extension: the alias of a name among them (third argument 1), which only giving
// the whole crowd its aliases settles, or of the one name outside the crowd (0). Warm probes
// follow the listing, as the player's do.
void BM_FileExistsInOneCrowdedFolder(benchmark::State& state) {
  Drive drive;
  const auto entries = state.range(0);
  for (int64_t i = 0; i < entries; ++i)
    std::ofstream(drive.root / ("long host name " + std::to_string(i) + ".tune"));
  std::ofstream(drive.root / "x song.tn");
  Settle(drive.root);
  const tunx::Text name = state.range(2) == 1 ? "LONGH~50.TUN" : "XSONG~1.TN";
  ProbeLoop(state, drive, name, [&] { drive.files->ListFiles("*.*"); });
}
BENCHMARK(BM_FileExistsInOneCrowdedFolder)
    ->ArgsProduct({{1000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// FileExists of a plain 8.3 name in a folder of `entries` song files.
void BM_FileExistsInAFolderOfSongs(benchmark::State& state) {
  Drive drive;
  const auto entries = state.range(0);
  for (int64_t i = 0; i < entries; ++i) std::ofstream(drive.root / ("S" + std::to_string(i) + ".TN"));
  for (auto _ : state) {
    if (drive.files->FileExists("S7.TN") != -1) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_FileExistsInAFolderOfSongs)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The directory view's listing of a folder of `entries` song files.
void BM_ListFiles(benchmark::State& state) {
  Drive drive;
  const auto entries = state.range(0);
  for (int64_t i = 0; i < entries; ++i) std::ofstream(drive.root / ("S" + std::to_string(i) + ".TN"));
  for (auto _ : state) {
    drive.screen.ClearScreen();
    drive.files->ListFiles("*.TN");
  }
}
BENCHMARK(BM_ListFiles)->Arg(20)->Arg(500)->Arg(100000)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::milliseconds(120000);

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The high-water mark of a running process's resident memory, in MiB.
double PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long kib = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1) return static_cast<double>(kib) / 1024.0;
  }
  return -1;
}

const std::string kPrompt(tunx::kSongPrompt);

// The name of the i-th song of a benchmark folder: an 8.3 name (kind 0), a long name that
// shares its first words with every other (kind 1: all of them need aliases from the same
// few stems), or a long name of 20 to 40 random letters, digits and blanks (kind 2: aliases
// too, but they seldom collide).
std::string SongName(int64_t i, int64_t kind, std::mt19937& random) {
  if (kind == 0) return "S" + std::to_string(i) + ".TN";
  if (kind == 1) return "a song with a long name " + std::to_string(i) + ".tn";
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789 ";
  std::string name(20 + random() % 21, ' ');
  for (char& c : name) c = kChars[random() % kChars.size()];
  name[0] = kChars[random() % 26];  // never a leading blank
  return name + " " + std::to_string(i) + ".tn";
}

// Start-up to the prompt over a folder of `songs` song files, named as SongName's kind
// (second argument) says: the directory view lists them all.
void BM_PlayerListingPeakMemory(benchmark::State& state) {
  tunx::ProgramSession session{"tunx-bench-run"};
  const auto songs = state.range(0);
  std::mt19937 random(1);
  for (int64_t i = 0; i < songs; ++i) std::ofstream(session.folder() / SongName(i, state.range(1), random));
  for (auto _ : state) {
    const auto start = Clock::now();
    tunx::PtyTerminal& terminal = session.Start();
    if (!terminal.WaitForText(kPrompt, kPatience)) state.SkipWithError("no prompt");
    state.counters["s_to_prompt"] = Seconds(Clock::now() - start);
    state.counters["peak_MiB"] = PeakResidentMiB(terminal.Pid());
    session.Stop();
  }
}
BENCHMARK(BM_PlayerListingPeakMemory)
    ->Args({1, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The largest song the player takes: 1001 lines (all that loading reads), together as long
// as the string space holds less a little room for the screens' own texts, each a tone
// padded with blanks.
void BM_PlayerLargestSongPeakMemory(benchmark::State& state) {
  tunx::ProgramSession session{"tunx-bench-run"};
  constexpr int kLines = 1001;
  constexpr std::size_t kRoomForScreens = 32 * 1024;
  const std::size_t lineBytes = (tunx::TextPoolLimit() - kRoomForScreens) / kLines - 2;
  {
    std::ofstream song(session.folder() / "BIG.TN", std::ios::binary);
    std::string line = "TONE 440 1";
    line.resize(lineBytes, ' ');
    for (int i = 0; i < kLines; ++i) song << line << "\r\n";
  }
  for (auto _ : state) {
    tunx::PtyTerminal& terminal = session.Start();
    auto play = [&] {
      if (!terminal.WaitForText(kPrompt, kPatience)) return false;
      terminal.Write("BIG\r");
      if (!terminal.WaitForText("until <Esc> is pressed", kPatience)) return false;
      terminal.Write("\r");
      return terminal.WaitForText("Playing: BIG", kPatience);
    };
    const bool playing = play();
    if (!playing) state.SkipWithError("the song did not play");
    state.counters["song_MB"] = static_cast<double>(kLines * (lineBytes + 2)) / 1e6;
    state.counters["peak_MiB"] = PeakResidentMiB(terminal.Pid());
    session.Stop();
  }
}
BENCHMARK(BM_PlayerLargestSongPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// `tunx --check` over `songs` song files of one folder, every one named on the command line.
void BM_CheckPeakMemory(benchmark::State& state) {
  tunx::TempFolder folder{"tunx-bench-run"};
  const auto songs = state.range(0);
  std::vector<std::string> argv = {TUNX_BINARY, "--check"};
  for (int64_t i = 0; i < songs; ++i) {
    const fs::path path = folder / ("S" + std::to_string(i) + ".TN");
    std::ofstream(path) << "; song " << i << "\r\nTONE 440 10\r\nWAIT 5\r\n";
    argv.push_back(path.string());
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
      state.SkipWithError("check did not run");
    }
    state.counters["s"] = Seconds(Clock::now() - start);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
}
BENCHMARK(BM_CheckPeakMemory)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// `tunx --check` of a 2 GB sparse song file (2 GB of NULs, which the player refuses as soon
// as its first line passes what a line may take), bare or after one good line: the check
// gives the player's verdict in about the player's time, reading no more than it does.
void BM_CheckSparseSong(benchmark::State& state) {
  tunx::TempFolder folder{"tunx-bench-sparse"};
  const fs::path song = folder / "SPARSE.TN";
  {
    std::ofstream out(song, std::ios::binary);
    if (state.range(0) != 0) out << "TONE 440 50\r\n";
  }
  fs::resize_file(song, fs::file_size(song) + (std::uintmax_t{2} << 30));
  double total = 0, kernel = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      execl(TUNX_BINARY, TUNX_BINARY, "--check", song.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Status 1: the song stops the player, as it should.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 1) {
      state.SkipWithError("check did not refuse the song");
    }
    total += Seconds(Clock::now() - start);
    kernel += static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["ms"] = 1000 * total / runs;
  state.counters["kernel_ms"] = 1000 * kernel / runs;
}
BENCHMARK(BM_CheckSparseSong)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
