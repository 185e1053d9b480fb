// SPDX-License-Identifier: MIT
// --list-devices: the audio output devices there are, by the names --audio-device takes.
#include <cstdio>
#include <string>
#include <vector>

#include "app/mode_output.h"
#include "app/modes.h"
#include "platform/audio_output.h"
#include "services/printable.h"

namespace tunx {

int ListDevicesMode() {
  const AudioDeviceList list = ListAudioDevices();
  if (!list.bypassed.empty()) std::fprintf(stderr, "tunx: %s\n", Printable(list.bypassed).c_str());
  if (!list.problem.empty()) return ReportFailure("audio", list.problem);
  for (const std::string& name : list.names) {
    const bool isDefault = !list.defaultName.empty() && name == list.defaultName;
    std::printf("%s%s\n", Printable(name).c_str(), isDefault ? " (default)" : "");
  }
  return FinishOutput(0);
}

}  // namespace tunx
