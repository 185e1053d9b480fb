// SPDX-License-Identifier: MIT
// Standard MIDI Files through libsmf and the voice chosen from them: any bytes give a melody
// or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/importers.h"
#include "convert/tune_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tunx::MelodyResult result = tunx::ImportMidi(bytes, {});
  if (result.melody) (void)tunx::WriteTuneSongs(*result.melody, {"fuzz", true});
  (void)tunx::MidiTracks(bytes);
  return 0;
}
