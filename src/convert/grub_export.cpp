// SPDX-License-Identifier: MIT
#include "convert/grub_export.h"

#include <string>
#include <vector>

namespace tunx {

TextExport ExportGrub(const SoundedSong& song) {
  const MillisecondSong steps = InMilliseconds(song, kGrubHighestHertz, kGrubLongestBeats);
  TextExport out;
  out.tonesSilenced = steps.silenced;
  out.text = "GRUB_INIT_TUNE=\"" + std::to_string(kGrubTempo);
  for (const MillisecondStep& step : steps.steps) {
    out.text += ' ' + std::to_string(step.hertz) + ' ' + std::to_string(step.lengthMs);
  }
  // A tempo alone would be read as the name of a tune file: a song that sounds nothing is one
  // rest of no length.
  if (steps.steps.empty()) out.text += " 0 0";
  out.text += "\"\n";
  return out;
}

}  // namespace tunx
