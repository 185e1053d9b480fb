// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "services/clock.h"

namespace tunx {

// How long a sound server has to take a new client in. A server on this machine needs a few
// milliseconds; one that has taken the connection and says nothing for this long is stopped or
// hung, and would keep each client waiting for libpulse's own 30 s timeout.
inline constexpr Clock::Duration kServerAnswerTime = std::chrono::seconds(2);

// What this process has found of the sound server libpulse is sent to now (by PULSE_SERVER, or
// by libpulse's own defaults where that is unset). A server that did not answer in time is
// asked nothing more by anything in the process: not by our libpulse stream, not by SDL2's
// pulseaudio driver, not by ALSA's default device.
//
// Marks that server as not answering; `address` is where libpulse found it (empty when it did
// not say).
void MarkServerUnanswered(const std::string& address);
// The address of that server when it did not answer before, or nothing.
std::optional<std::string> UnansweredServer();
// Why that server is not used: "the sound server at ADDRESS did not answer within 2 s".
std::string UnansweredReason(const std::string& address);
// Connects to that server once, as our libpulse stream does, unless it is known not to answer,
// and disconnects: for a start of SDL2 that may take its pulseaudio driver without our stream
// having tried the server first. (Defined with the stream, whose table of libpulse's functions
// it shares.)
void ProbeSoundServer();
// Called before SDL2's audio starts. Where that server did not answer, keeps ALSA from making
// it its default device, and says that SDL2 must keep off its pulseaudio driver; else undoes
// the first, if it was done here.
bool SteerClearOfUnansweredServer();

}  // namespace tunx
