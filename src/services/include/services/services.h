// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "services/clock.h"
#include "services/files.h"
#include "services/key_source.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {

// Everything the player may call, wired once at start-up to real or virtual backends.
struct Services {
  TextScreen& screen;
  ToneGenerator& tones;
  DosFiles& files;
  Clock& clock;
  KeySource& keys;
  // Standard input or output is not a console (the break ending then skips its key wait).
  bool consoleRedirected = false;
  // Called as the player sounds a warning (the error buzz, the siren), so that a backend
  // whose sound cannot be heard can warn another way, at once. Empty: the sound is all.
  std::function<void()> warnUnheard{};
  // Called as a song starts to play, with a way to play it again from there on other services
  // (on virtual time, with no key pressed), for a sound output that renders ahead of the
  // player; called with nothing once the song has ended. Empty: nobody asks.
  std::function<void(std::function<void(Services&)> twin)> foresee{};
};

}  // namespace tunx
