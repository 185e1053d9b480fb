// SPDX-License-Identifier: MIT
#include "audio_choice.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/mode_output.h"
#include "services/printable.h"

namespace tunx {

// An empty result lets the caller go on. A value is the exit status from UsageError, so the mode
// should end with it.
std::optional<int> RefuseUnknownDevice(const AudioOptions& options) {
  if (options.device.empty()) return std::nullopt;
  const AudioDeviceList list = ListAudioDevices();
  // The name must match a listed one exactly, letter case included.
  if (std::find(list.names.begin(), list.names.end(), options.device) != list.names.end())
    return std::nullopt;
  std::string message = "no audio device is named \"" + Printable(options.device) + "\"";
  if (!list.bypassed.empty()) message += " (" + Printable(list.bypassed) + ")";
  // A listing that failed gives its own reason, while one that merely came back empty gets the
  // plain wording. Names and reasons go through Printable because they come from outside the
  // program.
  if (!list.problem.empty()) {
    message += "; there are none to choose from: " + Printable(list.problem);
  } else if (list.names.empty()) {
    message += "; there are none to choose from";
  } else {
    message += "; the devices are:";
    for (const std::string& name : list.names) message += "\n  " + Printable(name);
  }
  return UsageError(message);
}

std::string PlayedThroughNote(AudioBackend backend, const AudioStatus& status) {
  const std::string name(AudioBackendName(backend));
  // For this backend status.driver is left out of the note.
  if (backend == AudioBackend::kPulse) return "the sound played through a sound server (" + name + ")";
  return "the sound played through " + name + " (its " + Printable(status.driver) + " driver)";
}

}  // namespace tunx
