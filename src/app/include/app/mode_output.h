// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "virtual/virtual_services.h"

namespace tunx {

// The exit statuses every mode shares.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "tunx: MESSAGE" and a pointer to --help on standard error; the usage error's status.
int UsageError(const std::string& message);

// Output on standard output counts only once it is written: a full disk turns success into
// failure, and a reader that has gone away ends the program as EndForGoneReader does.
int FinishOutput(int status);

// Sets SIGPIPE ignored, so that a reader that goes away shows as EPIPE where the output is
// written, and notes whether whoever started tunx had it ignored already.
void IgnorePipeSignal();
// The end for a standard output whose reader has gone (`tunx --render S.TN - | head -c 100`):
// quiet, as a filter's, by SIGPIPE, so that the shell sees status 141. Returns 1 (to exit
// with) when SIGPIPE was ignored by whoever started tunx, which then asked for no signal.
int EndForGoneReader();

// "tunx: WHAT: MESSAGE" on standard error (WHAT shown as Printable shows it); status 1.
int ReportFailure(const std::string& what, const std::string& message);
// The song at the host path `songPath`, played unattended as the player would on the virtual
// platform over its folder: `wiring`'s tones hold it, played out. Where it cannot be found or
// read or it stops the player, that is reported and `wiring` is empty, with `failure` the
// status to end with: nothing is made of a song in part.
struct PlayedSong {
  std::unique_ptr<VirtualServices> wiring;
  int failure = 0;
};
PlayedSong PlaySongOut(const std::string& songPath);

}  // namespace tunx
