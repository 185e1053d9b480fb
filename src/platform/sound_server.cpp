// SPDX-License-Identifier: MIT
#include "platform/sound_server.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace tunx {

namespace {

// The server asked for: PULSE_SERVER's value, or nothing for libpulse's defaults.
std::optional<std::string> Requested() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server == nullptr) return std::nullopt;
  return std::string(server);
}

struct Verdicts {
  std::mutex lock;
  std::map<std::optional<std::string>, std::string> unanswered;  // where each was found
  bool alsaSteered = false;                                      // PULSE_INTERNAL is ours
};

Verdicts& Known() {
  static Verdicts verdicts;
  return verdicts;
}

}  // namespace

void MarkServerUnanswered(const std::string& address) {
  Verdicts& known = Known();
  const std::lock_guard<std::mutex> hold(known.lock);
  known.unanswered.insert_or_assign(Requested(), address);
}

std::optional<std::string> UnansweredServer() {
  Verdicts& known = Known();
  const std::lock_guard<std::mutex> hold(known.lock);
  const auto found = known.unanswered.find(Requested());
  if (found == known.unanswered.end()) return std::nullopt;
  return found->second;
}

std::string UnansweredReason(const std::string& address) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kServerAnswerTime).count();
  const std::string where = address.empty() ? "the sound server" : "the sound server at " + address;
  return where + " did not answer within " + std::to_string(seconds) + " s";
}

bool SteerClearOfUnansweredServer() {
  const bool unanswered = UnansweredServer().has_value();
  Verdicts& known = Known();
  const std::lock_guard<std::mutex> hold(known.lock);
  // ALSA's configuration makes the sound server its default device when one is running: its
  // hook connects to the server to see, and would wait on one that does not answer. The hook
  // stands aside where PULSE_INTERNAL is set, as it is inside the server itself; the default
  // device is then the sound card's.
  if (unanswered && std::getenv("PULSE_INTERNAL") == nullptr) {
    setenv("PULSE_INTERNAL", "1", 1);
    known.alsaSteered = true;
  } else if (!unanswered && known.alsaSteered) {
    unsetenv("PULSE_INTERNAL");
    known.alsaSteered = false;
  }
  return unanswered;
}

}  // namespace tunx
