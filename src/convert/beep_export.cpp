// SPDX-License-Identifier: MIT
#include "convert/beep_export.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tunx {

namespace {

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace

TextExport ExportBeep(const SoundedSong& song) {
  const MillisecondSong steps = InMilliseconds(song, kBeepHighestHertz, kBeepLongestMs);
  TextExport out;
  out.tonesSilenced = steps.silenced;
  out.text = "#!/bin/sh\n# Written by tunx --export: the song as the player sounds it.\n";
  std::string script;
  int notes = 0;           // in the beep command being written; 0 when none is
  bool delayable = false;  // the last thing written is a note without a delay after it
  const auto next = [&script](const char* command) {
    if (!script.empty()) script += " &&\n";
    script += command;
  };
  for (const MillisecondStep& step : steps.steps) {
    if (step.hertz == 0) {
      if (delayable) {
        script += " -D " + std::to_string(step.lengthMs);
      } else {
        // Nothing to hang the delay on: the song opens with silence, or a silence too long
        // for one delay goes on.
        next("sleep ");
        script += Seconds(step.lengthMs);
        notes = 0;
      }
      delayable = false;
      continue;
    }
    if (notes == 0 || notes == kBeepNotesPerCommand) {
      next("beep");
      notes = 0;
    } else {
      script += " \\\n  -n";
    }
    script += " -f " + std::to_string(step.hertz) + " -l " + std::to_string(step.lengthMs);
    ++notes;
    delayable = true;
  }
  if (!script.empty()) out.text += script + "\n";
  return out;
}

}  // namespace tunx
