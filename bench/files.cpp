// Figures for the file services: lines read per second, and what a name costs to resolve
// in folders of growing size (every component reads its host folder and assigns aliases).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scripted_keys.h"
#include "platform/virtual_clock.h"
#include "services/files.h"
#include "services/text_screen.h"

namespace {

namespace fs = std::filesystem;

struct Drive {
  Drive() {
    std::string templ = (fs::temp_directory_path() / "tunx-bench-files-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) abort();
    root = templ;
    files = std::make_unique<tunx::DosFiles>(root, screen);
  }
  ~Drive() {
    files.reset();
    fs::remove_all(root);
  }
  fs::path root;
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
  for (auto _ : state) {
    if (drive.files->FileExists("\\SONGSF~1\\OLDTUN~1\\X.TN") != -1) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_FileExistsInCrowdedFolders)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_ListFiles)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
