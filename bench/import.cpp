// SPDX-License-Identifier: MIT
// --import of large inputs: the converter's own time in process (many notes under many tempos,
// many tracks; play strings, ringtones and an ABC tune of as many notes), and the real
// program's time and peak resident memory from start to the songs written, for the largest
// files it reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "convert/importers.h"
#include "convert/midi_bytes.h"
#include "convert/tune_writer.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotes = 100000;

using tunx::PutBe;
using tunx::PutVlq;

std::string Chunk(const std::string& events) {
  std::string chunk = "MTrk";
  PutBe(chunk, static_cast<uint32_t>(events.size()), 4);
  return chunk + events;
}

// Format 1: a tempo track with `tempos` tempos, and two tracks of `kNotes` / 2 notes each, a
// melody and a lower part an eighth behind it, so that notes overlap throughout. The tempos
// are spread over the notes: a timing that searched the tempo map for each note would show
// their number in the time.
std::string LargeMidi(int tempos) {
  std::string tempo;
  const auto spacing = static_cast<uint32_t>(96 * (kNotes / 2) / tempos);  // spread over the notes
  for (int i = 0; i < tempos; ++i) {
    PutVlq(tempo, i == 0 ? 0 : spacing);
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
// One tempo, a change every 64 notes, and 12,500 changes (one every 8 notes' time).
BENCHMARK(BM_ImportMidi100kNotes)->Arg(1)->Arg(kNotes / 128)->Arg(12500)->Unit(benchmark::kMillisecond);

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

// An ABC tune of `bars` bars of eighths, each eight bars a repeated section with two endings,
// with triplets, broken rhythm, chords, grace notes and accidentals throughout.
std::string LargeAbc(int bars) {
  static const char* const kBars[] = {"GAB^c d2B2",   "(3cBA G>F {g}E2D2", "[DFA]2 _B2 c/d/e/f/ g2",
                                      "f>ed<c B2 A2", "=c2 [ceg]2 d>cB<A", "G2 {ab}g2 (3fed c2"};
  std::string abc = "X:1\nT:Large\nM:4/4\nL:1/8\nQ:1/4=140\nK:D\n";
  for (int bar = 0; bar < bars; ++bar) {
    if (bar % 8 == 0) abc += "|:";
    abc += kBars[bar % 6];
    abc += bar % 8 == 6 ? "|1 " : bar % 8 == 7 ? ":|2 D8|" : "|";
    if (bar % 4 == 3) abc += "\n";
  }
  return abc;
}

// ABC import alone (the writer's time is measured above) of a tune of 8,000 bars, some
// 100,000 notes as played: the reading is linear in the text and in the notes played.
void BM_ImportAbc(benchmark::State& state) {
  const std::string text = LargeAbc(8000);
  std::size_t notes = 0;
  for (auto _ : state) {
    const tunx::MelodyResult result = tunx::ImportAbc(text, {});
    if (!result.melody) {
      state.SkipWithError(result.error.message.c_str());
      return;
    }
    notes = result.melody->notes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["file_kB"] = static_cast<double>(text.size()) / 1e3;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * notes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ImportAbc)->Unit(benchmark::kMillisecond);

// Format 1 with `tracks` tracks of one short note each, one after another.
std::string ManyTracks(int tracks) {
  std::string file = "MThd";
  PutBe(file, 6, 4);
  PutBe(file, 1, 2);
  PutBe(file, static_cast<uint32_t>(tracks), 2);
  PutBe(file, 96, 2);
  for (int t = 0; t < tracks; ++t) {
    std::string events;
    PutVlq(events, static_cast<uint32_t>(t) * 24);
    events += "\x90\x3C\x64";
    PutVlq(events, 24);
    events += std::string("\x80\x3C\x00\x00\xFF\x2F\x00", 7);
    file += Chunk(events);
  }
  return file;
}

void BM_ImportMidiManyTracks(benchmark::State& state) {
  const std::string bytes = ManyTracks(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const tunx::MelodyResult result = tunx::ImportMidi(bytes, {});
    if (!result.melody) {
      state.SkipWithError(result.error.message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ImportMidiManyTracks)->Arg(1024)->Arg(65535)->Unit(benchmark::kMillisecond);

// The real program on `argv`, from exec to exit: its time and peak resident memory.
void RunProgram(benchmark::State& state, std::vector<std::string> argv) {
  // The memory of the inputs made is handed back first: the child counts what it shares
  // with its parent until it execs.
  malloc_trim(0);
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

// Inputs near the 64 MiB that --import reads at most: a MIDI file of one track of notes,
// RTTTL of one long ringtone, a play string, ABC tunes, GRUB and beep tunes and a tune song.
// Peak memory must stay under 64 MiB for each.
// The file is made and let go before the program starts: a child shares its parent's pages
// until it execs, and would count them as its own.
std::string LargestMidi() {
  std::string events;
  const auto notes = static_cast<int>((60u << 20) / 7);  // 7 bytes a note
  events.reserve(static_cast<std::size_t>(notes) * 7 + 4);
  for (int i = 0; i < notes; ++i) {
    const int key = 48 + (i * 7) % 36;
    PutVlq(events, 0);
    events += static_cast<char>(0x90);
    events += static_cast<char>(key);
    events += static_cast<char>(100);
    PutVlq(events, 12);
    events += static_cast<char>(key);
    events += static_cast<char>(0);
  }
  events += std::string("\x00\xFF\x2F\x00", 4);
  std::string file = "MThd";
  PutBe(file, 6, 4);
  PutBe(file, 0, 2);
  PutBe(file, 1, 2);
  PutBe(file, 96, 2);
  return file + Chunk(events);
}

void BM_ImportLargestMidiProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.mid", LargestMidi());
  RunProgram(state, {TUNX_BINARY, "--import", "--split", (folder / "large.mid").string(),
                     (folder / "OUT.TN").string()});
}
BENCHMARK(BM_ImportLargestMidiProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string LargestRtttl() {
  std::string text = "Long:d=8,o=5,b=200:";
  const char* notes[] = {"c,", "d,", "e,", "f,", "g,", "a,", "b,", "p,"};
  for (std::size_t i = 0; text.size() < 60000000; ++i) text += notes[i % 8];
  return text + "c\n";
}

void BM_ImportLargestRtttlProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.rtttl", LargestRtttl());
  RunProgram(state, {TUNX_BINARY, "--import", "--split", (folder / "large.rtttl").string(),
                     (folder / "OUT.TN").string()});
}
BENCHMARK(BM_ImportLargestRtttlProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// A play string of some 960,000 notes over 60 MB, under the million it may hold: each line
// sets the tempo, length, octave and articulation again, then sounds one note.
std::string LargestPlayString() {
  const std::string line = "T120 L8 O4 ML C" + std::string(47, ' ') + "\n";
  std::string text;
  text.reserve(line.size() * 960000);
  while (text.size() + line.size() < 60500000) text += line;
  return text;
}

void BM_ImportLargestMmlProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.mml", LargestPlayString());
  RunProgram(state, {TUNX_BINARY, "--import", "--split", (folder / "large.mml").string(),
                     (folder / "OUT.TN").string()});
}
BENCHMARK(BM_ImportLargestMmlProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// An ABC tune of 60 MB: 40,000 bars as above, under the million notes and bar lines a tune
// may hold, each line after a long comment.
std::string LargestAbc() {
  std::string abc = LargeAbc(40000);
  std::string text;
  const std::string comment = "%" + std::string(5900, '-') + "\n";
  for (std::size_t start = 0; start < abc.size();) {
    const std::size_t end = std::min(abc.find('\n', start), abc.size());
    if (start > 0 && start < abc.size() - 1) text += comment;
    text.append(abc, start, end + 1 - start);
    start = end + 1;
  }
  return text;
}

void BM_ImportLargestAbcProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.abc", LargestAbc());
  RunProgram(state, {TUNX_BINARY, "--import", "--split", (folder / "large.abc").string(),
                     (folder / "OUT.TN").string()});
}
BENCHMARK(BM_ImportLargestAbcProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same for the other formats and for the ABC inputs that would grow with what they play.
// The program imports `bytes`, written to a file and let go first, with `extra` before IN.
void ImportLargest(benchmark::State& state, const char* name, std::string bytes,
                   const std::vector<std::string>& extra = {}) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File(name, bytes);
  std::string().swap(bytes);
  std::vector<std::string> argv{TUNX_BINARY, "--import", "--split"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back((folder / name).string());
  argv.push_back((folder / "OUT.TN").string());
  RunProgram(state, argv);
}

// A GRUB tune of some 10 million notes on one line.
std::string LargestGrub() {
  std::string text = "GRUB_INIT_TUNE=\"480";
  for (int i = 0; text.size() < 60000000; ++i) text += " " + std::to_string(220 + (i * 37) % 880) + " 1";
  return text + "\"\n";
}

// A beep script of 950,000 notes under the million it may hold, a command a line joined by
// "&&", each padded with blanks to 63 bytes.
std::string LargestBeep() {
  std::string text = "#!/bin/sh\n";
  text.reserve(63 * 950000 + 64);
  for (int i = 0; i < 950000; ++i) {
    std::string line = "beep -f " + std::to_string(220 + (i * 37) % 880) + " -l 10";
    line.resize(58, ' ');
    text += line + " && \\\n";
  }
  return text + "beep -f 440 -l 10\n";
}

// A tune song of some 2.7 million lines, copied into parts of 1,000 lines each.
std::string LargestTuneSong() {
  std::string text;
  text.reserve(60000000 + 32);
  while (text.size() < 60000000) text += "TONE 440 50\r\nWAIT 10\r\n";
  return text;
}

// A collection of some 85,000 tunes of 48 bars each (of the 100,000 a file may hold), the
// last one asked for: every tune before it is passed over.
std::string LargestAbcCollection(int& last) {
  std::string text;
  for (last = 1; text.size() < 60000000; ++last) {
    std::string tune = LargeAbc(48);
    tune.replace(0, 3, "X:" + std::to_string(last));
    text += tune + "\n\n";
  }
  --last;
  return text;
}

// A tune of two repeated parts played 36,000 times by its part order (some 580,000 notes as
// played), the rest of the 60 MB comments.
std::string LargestAbcParts() {
  std::string text = "X:1\nT:Parts\nM:4/4\nL:1/8\nQ:1/4=140\nP:";
  for (int i = 0; i < 2000; ++i) text += "(AB)9";
  text += "\nK:D\nP:A\n|:CDEF GABc:|\nP:B\n|:cBAG FEDC:|\n";
  const std::string comment = "%" + std::string(1000, '-') + "\n";
  while (text.size() + comment.size() < 60000000) text += comment;
  return text;
}

// Near the most an ABC tune may hold as written: 985,000 notes and bar lines, tied, broken
// and halved, each line of music after a long comment to make 60 MB.
std::string DensestAbc() {
  std::string text = "X:1\nT:Dense\nL:1/8\nK:C\n";
  std::string line;
  for (int i = 0; i < 123; ++i) line += "C>DE-EF/GAB";  // 8 notes
  line += "|\n";
  const std::string comment = "%" + std::string(59000, '-') + "\n";
  for (int i = 0; i < 1000; ++i) text += comment + line;
  return text;
}

void BM_ImportDensestAbcProgram(benchmark::State& state) {
  ImportLargest(state, "dense.abc", DensestAbc());
}
BENCHMARK(BM_ImportDensestAbcProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportLargestGrubProgram(benchmark::State& state) {
  ImportLargest(state, "large.grub", LargestGrub());
}
BENCHMARK(BM_ImportLargestGrubProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportLargestBeepProgram(benchmark::State& state) {
  ImportLargest(state, "large.beep", LargestBeep());
}
BENCHMARK(BM_ImportLargestBeepProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportLargestTuneSongProgram(benchmark::State& state) {
  ImportLargest(state, "large.tn", LargestTuneSong());
}
BENCHMARK(BM_ImportLargestTuneSongProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportLargestAbcCollectionProgram(benchmark::State& state) {
  int last = 0;
  std::string tunes = LargestAbcCollection(last);
  ImportLargest(state, "tunes.abc", std::move(tunes), {"--track", std::to_string(last)});
}
BENCHMARK(BM_ImportLargestAbcCollectionProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportLargestAbcPartsProgram(benchmark::State& state) {
  ImportLargest(state, "parts.abc", LargestAbcParts());
}
BENCHMARK(BM_ImportLargestAbcPartsProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// The real program: `tunx --import --split large.mid OUT.TN`, from exec to exit.
void BM_ImportMidiProgram(benchmark::State& state) {
  const tunx::TempFolder folder{"tunx-bench-import"};
  folder.File("large.mid", LargeMidi(kNotes / 128));
  RunProgram(state, {TUNX_BINARY, "--import", "--split", (folder / "large.mid").string(),
                     (folder / "OUT.TN").string()});
}
BENCHMARK(BM_ImportMidiProgram)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
