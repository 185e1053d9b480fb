// SPDX-License-Identifier: MIT
// --render: the song played once on virtual time, then what the speaker sounded written to a
// sound file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "platform/sound_file.h"
#include "platform/timeline_render.h"
#include "services/printable.h"
#include "virtual/virtual_services.h"

namespace tunx {

namespace {

// A progress line on a terminal, for a render that takes long enough to wonder about.
class RenderProgress {
 public:
  explicit RenderProgress(int sampleRate) : rate_(sampleRate), shown_(isatty(STDERR_FILENO) != 0) {}
  ~RenderProgress() {
    // Runs when the inner block of RenderMode ends, before Commit, so a failure message starts on
    // a clean line instead of after a leftover percentage.
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  RenderProgress(const RenderProgress&) = delete;
  RenderProgress& operator=(const RenderProgress&) = delete;
  void Update(int64_t done, int64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing is drawn in the first half second, so a short render shows no progress at all; after
    // that, redraws are at least 100 ms apart. The first limit also keeps elapsed at 0.5 s or
    // more, so the speed division below cannot divide by zero.
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double doneSeconds = static_cast<double>(done) / rate_;
    // Only the percentage is capped: at rate 48000, 96000 samples done of 48000 print as 100%, but
    // still as 2.0 s of 1.0 s. A total of zero counts as complete.
    const double percent =
        total > 0 ? 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total) : 100;
    std::fprintf(stderr, "\rtunx: rendering %3.0f%%, %.1f s of %.1f s, %.0fx real time\033[K", percent,
                 doneSeconds, static_cast<double>(total) / rate_, doneSeconds / elapsed);
    drawn_ = true;
  }

 private:
  int rate_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int RenderMode(const RenderRequest& request) {
  const std::string& songPath = request.song;
  const std::string& outPath = request.out;
  const int rate = request.sampleRate;
  std::optional<SoundFormat> format;
  // A format given by name wins over the file's extension, and an unknown one is a usage error,
  // with no falling back to the extension.
  if (!request.format.empty()) {
    format = SoundFormatNamed(request.format);
    if (!format)
      return UsageError("--format for --render is wav, flac or ogg, not " + Printable(request.format));
  } else {
    format = SoundFormatOf(outPath);
  }
  if (!format) {
    return ReportFailure(outPath,
                         "unknown kind of sound file: the name must end in .wav, .flac or .ogg, or --format "
                         "must name one");
  }

  // Samples sent to a terminal would reach it as a stream of control sequences.
  if (outPath == "-" && isatty(STDOUT_FILENO) != 0) {
    return ReportFailure("standard output", "is a terminal: give a file name, or a pipe to a player");
  }

  // The song is played to its end before the output is opened, so a song that fails here returns
  // its own status with no SoundFile constructed.
  const PlayedSong played = PlaySongOut(songPath);
  if (!played.wiring) return played.failure;

  TimelineRender render(played.wiring->tones, rate, request.volumePercent);
  SoundFile out(outPath, *format, rate, render.MostSamples());
  {
    RenderProgress progress(rate);
    std::vector<float> buffer(8192);
    int n = 0;
    // ok() is tested first, so a failed write ends the loop before another block is rendered.
    while (out.ok() && (n = render.Render(buffer.data(), static_cast<int>(buffer.size()))) > 0) {
      out.Write(buffer.data(), n);
      progress.Update(render.SamplesDone(), render.SoundSamples());
    }
  }
  // Reached after a failed write too, so both kinds of failure are reported here. A reader that
  // went away is told apart first, as it gets its own ending and not an error message.
  if (!out.Commit()) {
    if (out.readerGone()) return EndForGoneReader();
    return ReportFailure(outPath == "-" ? "standard output" : outPath, out.problem());
  }
  return 0;
}

}  // namespace tunx
