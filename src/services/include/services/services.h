// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <utility>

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

// The services over one display, key source and bell, with the screen and drive C: (`root`)
// they need: the one way they are wired, so that the screen and the player wait on the same
// keys and the files tell their errors on the player's screen.
struct ServiceWiring {
  ServiceWiring(Display& display, KeySource& keys, Bell& bell, ToneGenerator& tones, Clock& clock,
                const std::filesystem::path& root, bool consoleRedirected,
                DosFiles::FolderListing listing = nullptr)
      : screen(display, keys, bell),
        files(root, screen, std::move(listing)),
        services{screen, tones, files, clock, keys, consoleRedirected} {}
  ServiceWiring(const ServiceWiring&) = delete;
  ServiceWiring& operator=(const ServiceWiring&) = delete;

  TextScreen screen;
  DosFiles files;
  Services services;
};

}  // namespace tunx
