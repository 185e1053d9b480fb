// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "services/files.h"
#include "services/key_source.h"
#include "services/services.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"
#include "virtual/scripted_keys.h"
#include "virtual/virtual_clock.h"

// The virtual platform (library tunx_virtual): the tests' doubles, and also what the program
// itself runs on where no one watches or listens: --check, --render, --import and --export
// play a song on a virtual clock, with scripted keys, over a screen nobody sees.
namespace tunx {

// Keys for a run that nobody watches: nothing is ever typed ahead, so polls find no key, and
// every wait for a key with no deadline is answered at once by Enter. The repeat question so
// takes its default "no", and a pause ends the moment it begins.
class UnattendedKeys : public KeySource {
 public:
  explicit UnattendedKeys(Clock& clock) : clock_(clock) {}

  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline) override {
    if (!deadline) return Key::Char(13);
    clock_.SleepUntil(*deadline);
    return std::nullopt;
  }
  void DropTypedAhead() override {}

 private:
  Clock& clock_;
};

// The player's services on virtual time, with nothing shown and nothing heard: the tone
// generator's log and runs are the sound, and drive C: is `root`. A song's whole playback
// then takes no real time at all.
class VirtualServices {
 public:
  enum class Keys {
    kScripted,    // from `keys`: a wait for a key the script lacks raises ScriptExhausted
    kUnattended,  // as UnattendedKeys
  };
  // `listing` as DosFiles takes it: a reading of folders to use instead of reading them again.
  explicit VirtualServices(const std::filesystem::path& root, Keys keySource = Keys::kScripted,
                           DosFiles::FolderListing listing = nullptr)
      : source_(keySource),
        wired_(display, KeysInUse(), bell, tones, clock, root, true, std::move(listing)) {}
  VirtualServices(const VirtualServices&) = delete;
  VirtualServices& operator=(const VirtualServices&) = delete;

 private:
  Keys source_;  // first: the members below are built with it

 public:
  VirtualClock clock;
  ScriptedKeys keys{clock};
  UnattendedKeys unattended{clock};
  Display display;
  Bell bell;
  ToneGenerator tones{clock};

 private:
  ServiceWiring wired_;  // over the parts above

 public:
  TextScreen& screen = wired_.screen;
  DosFiles& files = wired_.files;
  Services& services = wired_.services;

 private:
  KeySource& KeysInUse() { return source_ == Keys::kUnattended ? static_cast<KeySource&>(unattended) : keys; }
};

}  // namespace tunx
