// SPDX-License-Identifier: MIT
// --import of a large MIDI file: the converter's own time in process, and the real program's
// time and peak resident memory from start to the songs written. Play strings and ringtones
// of as many notes, through their importers and the writer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "convert/importers.h"
#include "convert/tune_writer.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotes = 100000;

void PutVlq(std::string& out, uint32_t value) {
  char groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out += static_cast<char>(static_cast<uint8_t>(groups[n]) | (n > 0 ? 0x80 : 0));
}

void PutBe(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string Chunk(const std::string& events) {
  std::string chunk = "MTrk";
  PutBe(chunk, static_cast<uint32_t>(events.size()), 4);
  return chunk + events;
}

// Format 1: a tempo track with `tempos` tempos, and two tracks of `kNotes` / 2 notes each, a
// melody and a lower part an eighth behind it, so that notes overlap throughout. libsmf looks
// up the tempo of every event among all the tempos, so their number shows in the time.
std::string LargeMidi(int tempos) {
  std::string tempo;
  for (int i = 0; i < tempos; ++i) {
    PutVlq(tempo, i == 0 ? 0 : 96 * 32);
    const uint32_t us = 400000 + static_cast<uint32_t>(i % 5) * 50000;
    tempo += "\xFF\x51\x03";
    PutBe(tempo, us, 3);
  }
  tempo += std::string("\x00\xFF\x2F\x00", 4);
  std::string file = "MThd";
  PutBe(file, 6, 4);
  PutBe(file, 1, 2);
  PutBe(file, 3, 2);
  PutBe(file, 96, 2);
  file += Chunk(tempo);
  for (int part = 0; part < 2; ++part) {
    std::string events;
    if (part == 1) PutVlq(events, 48);
    for (int i = 0; i < kNotes / 2; ++i) {
      const int key = (part == 0 ? 60 : 48) + (i * 7) % 24;
      if (i > 0 || part == 0) PutVlq(events, 0);
      events += static_cast<char>(0x90 | part);
      events += static_cast<char>(key);
      events += static_cast<char>(100);
      PutVlq(events, 96);
      events += static_cast<char>(key);  // running status: note on, velocity 0
      events += static_cast<char>(0);
    }
    events += std::string("\x00\xFF\x2F\x00", 4);
    file += Chunk(events);
  }
  return file;
}

void BM_ImportMidi100kNotes(benchmark::State& state) {
  const std::string bytes = LargeMidi(static_cast<int>(state.range(0)));
  std::size_t songs = 0;
  for (auto _ : state) {
    const tunx::MelodyResult result = tunx::ImportMidi(bytes, {});
    if (!result.melody) {
      state.SkipWithError(result.error.message.c_str());
      return;
    }
    const tunx::TuneSongs written = tunx::WriteTuneSongs(*result.melody, {"large.mid", true});
    songs = written.songs.size();
    benchmark::DoNotOptimize(written);
  }
  state.counters["songs"] = static_cast<double>(songs);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
// One tempo, and a change every 64 notes.
BENCHMARK(BM_ImportMidi100kNotes)->Arg(1)->Arg(kNotes / 128)->Unit(benchmark::kMillisecond);

// `kNotes` notes of every kind a play string holds (lengths, dots, sharps and flats, numbered
// notes, rests, octave moves, tracking, each articulation), 40 commands a line.
std::string LargePlayString() {
  const char* const commands[] = {"C", "D+", "E-", "F#8", "G4.", "A16", "B8..", "N37", "P16", "> C <", "~"};
  const char* const modes[] = {"MN", "MS", "ML OL", "MN ON"};
  std::string text = "T180 L8 O3\n";
  for (int i = 0; i < kNotes; ++i) {
    if (i % 500 == 0) (text += modes[i / 500 % 4]) += ' ';
    (text += commands[i % 11]) += ' ';
    if (i % 40 == 39) text += '\n';
  }
  return text;
}

// One ringtone of `kNotes` notes in the variants collections hold, beside plain ones.
std::string LargeRingtone() {
  const char* const notes[] = {"8c", "8a_5", "16#f", "4.e6", "8h", "4b3.", "32p", "16d#7", "2g", "8c8"};
  std::string text = "Long one: :d=4,o=5,b=160:";
  for (int i = 0; i < kNotes; ++i) (text += notes[i % 10]) += ',';
  return text;
}

template <typename Import>
void ImportText(benchmark::State& state, const std::string& text, Import import) {
  std::size_t songs = 0;
  for (auto _ : state) {
    const tunx::MelodyResult result = import(text);
    if (!result.melody) {
      state.SkipWithError(result.error.message.c_str());
      return;
    }
    const tunx::TuneSongs written = tunx::WriteTuneSongs(*result.melody, {"large", true});
    songs = written.songs.size();
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["songs"] = static_cast<double>(songs);
}

void BM_ImportMml100kNotes(benchmark::State& state) {
  ImportText(state, LargePlayString(), [](const std::string& text) { return tunx::ImportMml(text); });
}
BENCHMARK(BM_ImportMml100kNotes)->Unit(benchmark::kMillisecond);

void BM_ImportRtttl100kNotes(benchmark::State& state) {
  ImportText(state, LargeRingtone(), [](const std::string& text) { return tunx::ImportRtttl(text, {}); });
}
BENCHMARK(BM_ImportRtttl100kNotes)->Unit(benchmark::kMillisecond);

// The real program: `tunx --import --split large.mid OUT.TN`, from exec to exit.
void BM_ImportMidiProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.mid", LargeMidi(kNotes / 128));
  std::vector<std::string> argv = {TUNX_BINARY, "--import", "--split", (folder / "large.mid").string(),
                                   (folder / "OUT.TN").string()};
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the import failed");
    }
    state.counters["s"] = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
}
BENCHMARK(BM_ImportMidiProgram)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
