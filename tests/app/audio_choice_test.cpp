// SPDX-License-Identifier: MIT
#include "audio_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/audio_output.h"

namespace tunx {
namespace {

// The closing note names the backend that played; only SDL2's names the driver under it.
TEST(PlayedThroughNote, NamesTheBackendAndSdlsDriver) {
  struct Case {
    AudioBackend backend;
    std::string driver;
    std::string note;
  };
  const Case cases[] = {
      {AudioBackend::kPulse, "libpulse", "the sound played through a sound server (libpulse)"},
      {AudioBackend::kSdl, "disk", "the sound played through SDL2 (its disk driver)"},
      {AudioBackend::kSdl, "alsa", "the sound played through SDL2 (its alsa driver)"},
  };
  for (const Case& c : cases) {
    AudioStatus status;
    status.sounding = true;
    status.driver = c.driver;
    EXPECT_EQ(c.note, PlayedThroughNote(c.backend, status)) << c.driver;
  }
}

}  // namespace
}  // namespace tunx
