// SPDX-License-Identifier: MIT
#pragma once

#include <pulse/pulseaudio.h>
#include <sys/time.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/sound_server.h"

namespace tunx {

// How connecting a context to its sound server ended.
struct ServerAnswer {
  bool ready = false;
  std::string reason;  // why not, when not ready
};

// Connects `context` to the sound server libpulse is sent to (none is ever started for us) and
// waits until the server has taken it in or refused it, or has said nothing for
// kServerAnswerTime: that server is then marked as not answering, and one marked so before is
// not asked again. The wait blocks on the main loop, woken by the context's state callback,
// which must signal `loop`, or by a timer on the loop. Called with the loop running and its
// lock held. `Pulse` is the table of libpulse's functions.
template <typename Pulse>
ServerAnswer ConnectToServer(const Pulse& pa, pa_threaded_mainloop* loop, pa_context* context) {
  if (const std::optional<std::string> address = UnansweredServer())
    return {false, UnansweredReason(*address)};
  const auto refused = [&] {
    return ServerAnswer{
        false, std::string("no sound server answered (") + pa.strerror(pa.context_errno(context)) + ")"};
  };
  if (pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return refused();

  struct Alarm {
    const Pulse& pa;
    pa_threaded_mainloop* loop;
    bool rang = false;
  } alarm{pa, loop};
  const auto ring = [](pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/,
                       void* self) {
    auto* a = static_cast<Alarm*>(self);
    a->rang = true;
    a->pa.threaded_mainloop_signal(a->loop, 0);
  };
  timeval deadline{};
  gettimeofday(&deadline, nullptr);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(kServerAnswerTime).count() + deadline.tv_usec;
  deadline.tv_sec += static_cast<time_t>(micros / 1000000);
  deadline.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  pa_mainloop_api* api = pa.threaded_mainloop_get_api(loop);
  pa_time_event* timer = api->time_new(api, &deadline, ring, &alarm);
  pa_context_state_t state = pa.context_get_state(context);
  while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !alarm.rang) {
    pa.threaded_mainloop_wait(loop);
    state = pa.context_get_state(context);
  }
  api->time_free(timer);
  if (state == PA_CONTEXT_READY) return {true, {}};
  if (!PA_CONTEXT_IS_GOOD(state)) return refused();
  // Where libpulse went: the server asked for, or the one of its defaults that took the
  // connection.
  const char* server = pa.context_get_server(context);
  const std::string address = server != nullptr ? server : "";
  MarkServerUnanswered(address);
  return {false, UnansweredReason(address)};
}

}  // namespace tunx
