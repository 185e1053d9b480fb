// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "services/text.h"

namespace tunx {

// The numbered run-time errors that operations raise.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

// The player's own message for a run-time error number; "Unprintable error" for any number
// it does not know.
Text ErrorText(int16_t number);
// The error as the player names it on its exit screen, and every mode that tells of one:
// "Error #5 (Illegal function call)".
std::string ErrorReport(int number);

// A run-time error: thrown where the failure arises, from any depth, and caught only where a
// trap of the player's stands:
// - the general trap (player_main.cpp), which ends in the exit screen, and the listing's own
//   trap around the directory listing (screen_layout.cpp);
// - the modes' stand-ins for those two traps, which play or list as the player would but have
//   no exit screen to go to: a playback without a screen (unattended_play.cpp, for --render
//   and --export, and unattended_play_mode.cpp, which goes on with the next song), the checker
//   (song_check.cpp), which tells which line stops the player, and --list (list_mode.cpp),
//   which gives the listing's error text.
// Nothing else in the program signals failure by exception: a terminal or sound device that
// cannot be had is an ordinary value (NcursesTerminal::StartFailure, AudioStatus).
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "tunx run-time error"; }

 private:
  int number_;
};

}  // namespace tunx
