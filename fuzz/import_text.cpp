// SPDX-License-Identifier: MIT
// The text importers (RTTTL, GRUB, beep, MML, chosen by the first byte) and the tune song writer
// behind them: any bytes give a melody or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/importers.h"
#include "convert/tune_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  tunx::MelodyResult result;
  switch (data[0] % 8) {
    case 0:
      result = tunx::ImportRtttl(text, {data[0] / 8 % 3, 0});
      (void)tunx::RtttlTracks(text);
      break;
    case 1: result = tunx::ImportGrub(text); break;
    case 2: result = tunx::ImportBeep(text); break;
    case 4: result = tunx::ImportMml(text); break;
    default:
      (void)tunx::CopyTuneSong(std::string(text), {"fuzz", data[0] / 8 % 2 == 1});
      (void)tunx::DetectFormat("", text);
      return 0;
  }
  if (result.melody) (void)tunx::WriteTuneSongs(*result.melody, {"fuzz", data[0] / 8 % 2 == 1});
  return 0;
}
