// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace tunx {

// Each mode of the command line, given what the command line asked of it; each returns the
// program's exit status. The command line (app/command_line.h) has been read and checked before
// main() hands over to one of these.

// The full-screen player over the real terminal, audio and clock, with the DOS command tail.
int FullScreenMode(const std::vector<std::string>& tail, const AudioOptions& audio);

// Checks each song file (a host path) as the player would read and play it.
int CheckMode(const std::vector<std::string>& songs);

// Writes what the speaker sounds during one playback of `song` to `out`.
struct RenderRequest {
  std::string song;
  std::string out;
  int sampleRate = 48000;
  int volumePercent = 100;
  std::string format;  // "wav", "flac" or "ogg"; empty: told by OUT's extension
};
int RenderMode(const RenderRequest& request);

// Plays each song (a host path, or "-" for standard input) in turn through the audio device,
// with nothing drawn on the 80 x 25 screen.
struct UnattendedPlayRequest {
  std::vector<std::string> songs;
  bool repeat = false;
  bool trace = false;
  bool quiet = false;  // no status line, no closing note
  AudioOptions audio;
};
int UnattendedPlayMode(const UnattendedPlayRequest& request);

// The songs the player would list for a search path, one a line.
struct ListRequest {
  std::string path;  // empty: the current folder
  bool withHostNames = false;
};
int ListMode(const ListRequest& request);

// The audio output devices there are, the default marked.
int ListDevicesMode();

}  // namespace tunx
