// SPDX-License-Identifier: MIT
#include "platform/pulse_audio.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/ahead_renderer.h"
#include "platform/device_clock.h"
#include "platform/pulse_connect.h"
#include "platform/sample_time.h"
#include "platform/sound_server.h"

namespace tunx {

namespace {

constexpr int kRate = 48000;
constexpr int kBytesPerSample = sizeof(float);
constexpr Clock::Duration kConnectTimeout = std::chrono::seconds(2);
// A sink that cannot rewind has taken what it has read ahead of what is heard for good: up to
// its configured latency, which the stream asks to be kSinkLatency. From that much past what is
// heard (kReplaceable at least), and kTransit more for a write to reach the sink, the server
// takes a replacement in time. The player's clock leads what is heard by kMargin more, the time
// the main loop has to make the replacement: what the player does at a moment lands in samples
// that can still be replaced. A sink that another client runs at a longer latency moves both
// on, the lead no further than kMostLead.
constexpr Clock::Duration kSinkLatency = std::chrono::milliseconds(4);
constexpr Clock::Duration kReplaceable = std::chrono::milliseconds(4);
constexpr Clock::Duration kTransit = std::chrono::milliseconds(1);
constexpr Clock::Duration kMargin = std::chrono::milliseconds(3);
constexpr Clock::Duration kMostLead = std::chrono::milliseconds(40);
// With no forecast, what is written past the last sound queued is silence that the next sound
// must replace: only this much of it is written, and topped up once half of it is heard.
constexpr Clock::Duration kPastQueue = std::chrono::milliseconds(200);
// While the stream is corked it asks for requests this long, which lets the sink relax to
// (kTargetBuffer - 2 * kIdleRequest) / 2: a corked stream's latency still holds the sink to it.
constexpr Clock::Duration kIdleRequest = std::chrono::milliseconds(500);
static_assert(PulseAudio::kTargetBuffer - 2 * PulseAudio::kRequestSize == 2 * kSinkLatency,
              "ADJUST_LATENCY gives the sink half of what the buffer holds beyond two requests");
// The server's timing reports keep libpulse's interpolated playback clock true; one costs a
// wake-up for its answer, so they come soon after the start and then less and less often.
constexpr Clock::Duration kFirstReport = std::chrono::milliseconds(20);
constexpr Clock::Duration kReportEvery = std::chrono::milliseconds(1500);

// libpulse is loaded when a stream is first opened rather than linked, as SDL2 is: the modes
// that play no sound never pay for it, and a host without it plays through SDL2. It stays
// loaded for the life of the process.
// clang-format off
#define TUNX_PA_FUNCTIONS(X)       \
  X(threaded_mainloop_new)         \
  X(threaded_mainloop_free)        \
  X(threaded_mainloop_start)       \
  X(threaded_mainloop_stop)        \
  X(threaded_mainloop_lock)        \
  X(threaded_mainloop_unlock)      \
  X(threaded_mainloop_wait)        \
  X(threaded_mainloop_signal)      \
  X(threaded_mainloop_get_api)     \
  X(context_new)                   \
  X(context_unref)                 \
  X(context_connect)               \
  X(context_disconnect)            \
  X(context_get_state)             \
  X(context_set_state_callback)    \
  X(context_errno)                 \
  X(context_get_server)            \
  X(strerror)                      \
  X(stream_new)                    \
  X(stream_unref)                  \
  X(stream_connect_playback)       \
  X(stream_disconnect)             \
  X(stream_get_state)              \
  X(stream_set_state_callback)     \
  X(stream_set_write_callback)     \
  X(stream_begin_write)            \
  X(stream_write)                  \
  X(stream_cancel_write)           \
  X(stream_writable_size)          \
  X(stream_flush)                  \
  X(stream_cork)                   \
  X(stream_get_latency)            \
  X(stream_get_buffer_attr)        \
  X(stream_set_buffer_attr)        \
  X(stream_update_timing_info)     \
  X(stream_get_timing_info)        \
  X(operation_get_state)           \
  X(operation_unref)
// clang-format on

struct Pulse {
// `name` is the member's own name here, which parentheses would not leave a declaration.
#define TUNX_PA_POINTER(name) decltype(&::pa_##name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  TUNX_PA_FUNCTIONS(TUNX_PA_POINTER)
#undef TUNX_PA_POINTER
  std::string error;  // why it could not be loaded; the pointers are all set when empty
};

const Pulse& LoadPulse() {
  static const Pulse pulse = [] {
    Pulse p;
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      p.error = why ? why : "libpulse.so.0 not found";
      return p;
    }
#define TUNX_PA_LOOKUP(name)                                                      \
  p.name = reinterpret_cast<decltype(&::pa_##name)>(dlsym(library, "pa_" #name)); \
  if (!p.name && p.error.empty()) p.error = "libpulse has no pa_" #name;
    TUNX_PA_FUNCTIONS(TUNX_PA_LOOKUP)
#undef TUNX_PA_LOOKUP
    return p;
  }();
  return pulse;
}

uint32_t Bytes(Clock::Duration d) {
  return static_cast<uint32_t>(SamplesIn(d, kRate) * kBytesPerSample);
}

// Blocks until `done` holds or the stream is lost; `events` changes with every change that
// may make it hold.
template <typename Done>
void WaitUntil(const std::atomic<uint32_t>& events, const std::atomic<bool>& lost, Done done) {
  for (;;) {
    const uint32_t seen = events.load();
    if (done() || lost.load()) return;
    events.wait(seen);
  }
}

// What the player's thread asks of the main loop's (through the event descriptor).
constexpr unsigned kLook = 1;  // the timeline may have left what was rendered
constexpr unsigned kCut = 2;   // a stop: what follows it is silence

}  // namespace

// Everything here but the listener's two calls runs on libpulse's main-loop thread, or on the
// constructing thread with the main loop's lock held, so the stream's state needs no lock of
// its own. The listener is called with the generator's lock held, which the write callback
// takes too: it must not take the main loop's lock, so it only sets bits and writes to an
// event descriptor that the main loop watches.
struct PulseAudio::Stream final : ToneGenerator::RunListener {
  Stream(PulseAudio& o, ToneGenerator& t, Clock& host)
      : owner(o), tones(t), hostClock(host), timeline(host) {}

  void RunStarted() noexcept override {}
  void RunCut() noexcept override {
    ahead->Cut();
    Ask(kCut);
  }
  void Queued(int64_t run, int32_t index, const SoundRecord& sound) noexcept override {
    if (ahead->Queued(run, index, sound)) Ask(kLook);
  }

  void Ask(unsigned what) noexcept {
    pending.fetch_or(what);
    const uint64_t one = 1;
    // Fails only when the counter is about to overflow, when a wake-up is already due.
    [[maybe_unused]] const ssize_t sent = write(eventFd, &one, sizeof one);
  }

  void Changed() noexcept {
    owner.events_.fetch_add(1);
    owner.events_.notify_all();
  }

  void MarkLost() noexcept {
    if (!ready || owner.lost_.load()) return;
    owner.lost_.store(true);
    // The player keeps its time on the host's rate from here on.
    timeline.Steer(Clock::Duration{});
    Changed();
  }

  void Drop(pa_operation* operation) const {
    if (operation) pa->operation_unref(operation);
  }

  // The sample being heard now: what was written less what the server says it still holds
  // (its buffer and the sink's), as libpulse interpolates it between the server's timing
  // reports. Before playback has begun, a sample before the first; nothing before the first
  // report.
  std::optional<int64_t> Heard() {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa->stream_get_latency(stream, &usec, &negative) < 0) return std::nullopt;
    const int64_t held = SamplesIn(std::chrono::microseconds(static_cast<int64_t>(usec)), kRate);
    return negative ? written + held : written - held;
  }

  // How far past what is heard a replacement is still taken in time, from the sink's latency as
  // the last timing report gives it.
  Clock::Duration Replaceable() const { return std::max(kReplaceable, SinkLatency()) + kTransit; }

  Clock::Duration SinkLatency() const {
    const pa_timing_info* timing = pa->stream_get_timing_info(stream);
    return timing ? std::chrono::microseconds(static_cast<int64_t>(timing->configured_sink_usec))
                  : kSinkLatency;
  }

  // Keeps the player's clock `lead` ahead of what is heard.
  void Steer(int64_t heard) {
    const Clock::Duration due = origin + DurationOf(heard, kRate) + lead;
    timeline.Steer(due - timeline.Now());
  }

  // Replaces what the server holds from where the timeline left it, and fills its buffer up.
  void Fill() {
    if (!ahead || owner.lost_.load()) return;
    owner.wakes_.fetch_add(1);
    const size_t writable = pa->stream_writable_size(stream);
    if (writable == static_cast<size_t>(-1)) return;
    const std::optional<int64_t> told = Heard();
    // Without a report yet, all that was written is taken for still to come.
    const int64_t heard =
        corked ? told.value_or(corkedAt) : told.value_or(std::max<int64_t>(written - aheadSamples, 0));
    if (told && !corked) Steer(heard);
    const int64_t replaceable = SamplesIn(Replaceable(), kRate);
    int64_t floor = heard + replaceable;
    const int64_t target = std::max(
        ahead->cursor(),
        std::min(heard + aheadSamples, ahead->cursor() + static_cast<int64_t>(writable / kBytesPerSample)));
    // Where the server stopped is known only to a millisecond or so, and that is where it goes
    // on from: what is written at the uncork is placed from there (sample corkedAt, written at
    // the read index), and the clock, which ran on the host's while corked, is put where that
    // sample is heard, a sink latency after the uncork. What the player queues now is then heard
    // when its timing says.
    bool fromRead = false;
    if (corked) {
      origin = timeline.Now() + SinkLatency() - lead - DurationOf(corkedAt, kRate);
      ahead->SetOrigin(origin);
      ahead->Replan(corkedAt, target);
      if (ahead->SoundEnd() == corkedEnd) {
        cutPending = false;
        Changed();
        return;
      }
      ahead->RewindTo(corkedAt);
      floor = corkedAt;
      fromRead = true;
    }
    const bool foreseen = ahead->Foreseen();
    const std::optional<int64_t> pastEnd =
        foreseen ? std::nullopt : std::optional<int64_t>(SamplesIn(kPastQueue, kRate));
    bool failed = false;
    std::optional<int64_t> first;
    const bool replaced =
        ahead->Serve(floor, target, pastEnd, [&](int64_t at, const float* samples, int count) {
          if (!first) first = at;
          const auto offset = static_cast<int64_t>(at - (fromRead ? corkedAt : written)) * kBytesPerSample;
          const pa_seek_mode_t seek = fromRead ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
          fromRead = false;
          if (failed || pa->stream_write(stream, samples, static_cast<size_t>(count) * kBytesPerSample,
                                         nullptr, offset, seek) < 0) {
            failed = true;
            return;
          }
          written = at + count;
          owner.rendered_.fetch_add(count);
        });
    if (replaced && cutPending) owner.flushes_.fetch_add(1);
    if (corked) Uncork();
    // A replacement that left only once what it replaces was being heard (this thread held up
    // on a busy machine) came too late as well.
    if (replaced && first) {
      const std::optional<int64_t> now = Heard();
      if (now && *now + replaceable > *first) ++lateWrites;
    }
    owner.starved_.store(ahead->late() + lateWrites);
    cutPending = false;
    AskForReport();
    // Quiet for a while after the last sound: counted, for those who wait on the sound to end.
    const int64_t quietFrom = ahead->SoundEnd() + quietSamples;
    if (ahead->SoundEnd() > quietCounted && heard >= quietFrom) {
      quietCounted = ahead->SoundEnd();
      owner.pauses_.fetch_add(1);
      Cork(heard);
    }
    Changed();
    if (corked) return;
    // Look again once it will have been quiet long enough (or sooner, at the server's asking).
    if (ahead->SoundEnd() > quietCounted) WakeIn(quietTimer, quietFrom - heard);
    if (pastEnd) WakeIn(topUpTimer, written - *pastEnd / 2 - heard);
  }

  // Nothing is to sound until the player queues again: the server is spared pulling silence and
  // this thread the requests and timers that keep it fed, until the next sound (Uncork).
  void Cork(int64_t heard) {
    corked = true;
    corkedAt = heard;
    corkedEnd = ahead->SoundEnd();
    timeline.Steer(Clock::Duration{});
    pa_buffer_attr idle = asked;
    idle.minreq = Bytes(kIdleRequest);
    Drop(pa->stream_set_buffer_attr(stream, &idle, nullptr, nullptr));
    Drop(pa->stream_cork(stream, 1, nullptr, nullptr));
    if (topUpTimer) api->time_restart(topUpTimer, nullptr);
    if (quietTimer) api->time_restart(quietTimer, nullptr);
    owner.corks_.fetch_add(1);
  }

  // What was written while corked goes out with the stream's start; libpulse's clock starts
  // again from where it stood, and is trued by reports that come soon again.
  void Uncork() {
    corked = false;
    // The server takes the two in order: the sink is short again before the stream runs.
    Drop(pa->stream_set_buffer_attr(stream, &asked, nullptr, nullptr));
    Drop(pa->stream_cork(stream, 0, nullptr, nullptr));
    reportInterval = kFirstReport;
    nextReport = hostClock.Now();
  }

  // Sets `timer` to fill again once `samples` more have been heard.
  void WakeIn(pa_time_event*& timer, int64_t samples) {
    timeval when{};
    gettimeofday(&when, nullptr);
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                           DurationOf(std::max<int64_t>(samples, 0), kRate))
                           .count() +
                       when.tv_usec + 1000;
    when.tv_sec += us / 1000000;
    when.tv_usec = static_cast<suseconds_t>(us % 1000000);
    if (timer) {
      api->time_restart(timer, &when);
    } else {
      timer = api->time_new(api, &when, &Stream::OnTimer, this);
    }
  }

  void AskForReport() {
    const Clock::Duration now = hostClock.Now();
    if (now < nextReport) return;
    Drop(pa->stream_update_timing_info(stream, nullptr, nullptr));
    nextReport = now + reportInterval;
    reportInterval = std::min(2 * reportInterval, kReportEvery);
  }

  void Serve() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(eventFd, &count, sizeof count);
    const unsigned what = pending.exchange(0);
    if (owner.lost_.load()) return;
    if (what & kCut) cutPending = true;
    Fill();
  }

  static void OnTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/, void* self) {
    static_cast<Stream*>(self)->Fill();
  }

  static void OnContext(pa_context* /*context*/, void* self) {
    auto* s = static_cast<Stream*>(self);
    const pa_context_state_t state = s->pa->context_get_state(s->context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) s->MarkLost();
    s->pa->threaded_mainloop_signal(s->loop, 0);
  }
  static void OnStream(pa_stream* /*stream*/, void* self) {
    auto* s = static_cast<Stream*>(self);
    const pa_stream_state_t state = s->pa->stream_get_state(s->stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) s->MarkLost();
    s->pa->threaded_mainloop_signal(s->loop, 0);
  }
  static void OnDone(pa_stream* /*stream*/, int /*success*/, void* self) {
    auto* s = static_cast<Stream*>(self);
    s->pa->threaded_mainloop_signal(s->loop, 0);
  }
  static void OnWrite(pa_stream* /*stream*/, size_t /*bytes*/, void* self) {
    static_cast<Stream*>(self)->Fill();
  }
  static void OnEvent(pa_mainloop_api* /*api*/, pa_io_event* /*event*/, int /*fd*/,
                      pa_io_event_flags_t /*flags*/, void* self) {
    static_cast<Stream*>(self)->Serve();
  }
  static void OnTimeout(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/,
                        void* self) {
    auto* s = static_cast<Stream*>(self);
    s->timedOut = true;
    s->pa->threaded_mainloop_signal(s->loop, 0);
  }

  // Waits, with the lock held, until `done` holds or opening has taken too long.
  template <typename Done>
  bool WaitFor(Done done) {
    timedOut = false;
    timeval deadline{};
    gettimeofday(&deadline, nullptr);
    deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kConnectTimeout).count();
    pa_time_event* timer = api->time_new(api, &deadline, &Stream::OnTimeout, this);
    bool ok = false;
    for (;;) {
      const int result = done();
      if (result != 0) {
        ok = result > 0;
        break;
      }
      if (timedOut) break;
      pa->threaded_mainloop_wait(loop);
    }
    api->time_free(timer);
    return ok;
  }

  // Ends the stream, the connection and the main loop, whatever of them was set up; the lock
  // is not held.
  void Close() {
    if (ready) tones.SetRunListener(nullptr);
    if (loop) {
      pa->threaded_mainloop_lock(loop);
      if (event) api->io_free(event);
      if (quietTimer) api->time_free(quietTimer);
      if (topUpTimer) api->time_free(topUpTimer);
      if (stream) {
        // Whatever the server still holds is cut off with the stream.
        if (ready && !owner.lost_.load()) Drop(pa->stream_flush(stream, nullptr, nullptr));
        pa->stream_set_state_callback(stream, nullptr, nullptr);
        pa->stream_set_write_callback(stream, nullptr, nullptr);
        pa->stream_disconnect(stream);
        pa->stream_unref(stream);
      }
      if (context) {
        pa->context_set_state_callback(context, nullptr, nullptr);
        pa->context_disconnect(context);
        pa->context_unref(context);
      }
      pa->threaded_mainloop_unlock(loop);
      pa->threaded_mainloop_stop(loop);
      pa->threaded_mainloop_free(loop);
    }
    if (eventFd >= 0) close(eventFd);
    if (ready) tones.UseClock(hostClock);
    loop = nullptr;
    event = nullptr;
    quietTimer = nullptr;
    topUpTimer = nullptr;
    stream = nullptr;
    context = nullptr;
    eventFd = -1;
    ready = false;
  }

  PulseAudio& owner;
  const Pulse* pa = nullptr;
  ToneGenerator& tones;
  Clock& hostClock;
  // The generator's clock while the stream is open, steered to keep step with the server.
  DeviceClock timeline;
  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_io_event* event = nullptr;
  int eventFd = -1;
  std::atomic<unsigned> pending{0};
  bool ready = false;  // the stream has been playing: from here on a failure is a loss
  bool timedOut = false;
  bool cutPending = false;  // a stop came: the next replacement is the one it made
  pa_buffer_attr asked{};   // the buffering asked for while sound is to come
  bool corked = false;
  int64_t corkedAt = 0;          // the sample heard when the stream was corked
  int64_t corkedEnd = 0;         // the plan's last sound end then: a later one uncorks
  Clock::Duration nextReport{};  // host clock time at which the next timing report is due
  Clock::Duration reportInterval = kFirstReport;
  pa_time_event* quietTimer = nullptr;
  pa_time_event* topUpTimer = nullptr;
  Clock::Duration lead = kSinkLatency + kTransit + kMargin;  // the player's clock over what is heard
  Clock::Duration origin{};                                  // the player's clock at sample 0, less the lead
  int64_t written = 0;                                       // the server's write index, in samples
  int64_t aheadSamples = 0;  // how far ahead of what is heard the buffer is kept full
  int64_t quietSamples = 0;  // kQuietBeforePause in samples
  int64_t quietCounted = 0;  // the sound end whose quiet was last counted
  int64_t lateWrites = 0;    // replacements that left too late to be heard
  std::unique_ptr<AheadRenderer> ahead;
};

PulseAudio::PulseAudio(ToneGenerator& tones, Clock& clock, int volumePercent)
    : stream_(std::make_unique<Stream>(*this, tones, clock)) {
  Stream& s = *stream_;
  const Pulse& pa = LoadPulse();
  if (!pa.error.empty()) {
    status_.reason = "the libpulse library could not be loaded (" + pa.error + ")";
    return;
  }
  s.pa = &pa;
  s.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s.loop = pa.threaded_mainloop_new();
  if (s.eventFd < 0 || !s.loop) {
    status_.reason = "libpulse's main loop could not start";
    s.Close();
    return;
  }
  s.api = pa.threaded_mainloop_get_api(s.loop);
  s.context = pa.context_new(s.api, "tunx");
  pa.context_set_state_callback(s.context, &Stream::OnContext, &s);
  pa.threaded_mainloop_lock(s.loop);
  pa.threaded_mainloop_start(s.loop);
  // A server is used where one answers in time.
  const ServerAnswer answer = ConnectToServer(pa, s.loop, s.context);
  if (!answer.ready) {
    status_.reason = answer.reason;
    pa.threaded_mainloop_unlock(s.loop);
    s.Close();
    return;
  }
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
  s.stream = pa.stream_new(s.context, "tunx", &format, nullptr);
  // The stream holds kTargetBuffer, asked for in large pieces, so that the client wakes rarely.
  // With ADJUST_LATENCY the buffer is the whole latency, and the sink takes half of what lies
  // beyond two requests: kSinkLatency, short, because a sink that cannot rewind (PipeWire, a
  // null sink) holds that much past what is heard beyond reach of a replacement, and a change
  // comes to the sink by replacing what the server holds. Playback starts with the first write.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = Bytes(kTargetBuffer);
  attr.prebuf = 0;
  attr.minreq = Bytes(kRequestSize);
  attr.fragsize = static_cast<uint32_t>(-1);
  bool playing = false;
  if (s.stream) {
    pa.stream_set_state_callback(s.stream, &Stream::OnStream, &s);
    pa.stream_set_write_callback(s.stream, &Stream::OnWrite, &s);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
    if (pa.stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) == 0) {
      playing = s.WaitFor([&] {
        const pa_stream_state_t state = pa.stream_get_state(s.stream);
        if (state == PA_STREAM_READY) return 1;
        return PA_STREAM_IS_GOOD(state) ? 0 : -1;
      });
    }
  }
  if (!playing) {
    status_.reason = std::string("the sound server would not play a stream (") +
                     pa.strerror(pa.context_errno(s.context)) + ")";
    pa.threaded_mainloop_unlock(s.loop);
    s.Close();
    return;
  }
  s.asked = attr;
  const pa_buffer_attr* granted = pa.stream_get_buffer_attr(s.stream);
  const uint32_t held = granted ? granted->tlength : attr.tlength;
  status_.sounding = true;
  status_.driver = "libpulse";
  status_.sampleRate = kRate;
  status_.bufferSamples = static_cast<int>((granted ? granted->minreq : attr.minreq) / kBytesPerSample);
  s.ahead = std::make_unique<AheadRenderer>(tones, kRate, volumePercent / 100.0);
  s.aheadSamples = static_cast<int64_t>(held / kBytesPerSample);
  s.quietSamples = SamplesIn(kQuietBeforePause, kRate);
  s.origin = s.timeline.Now() - s.lead;
  s.ahead->SetOrigin(s.origin);
  s.ready = true;
  s.Fill();
  // The clock's reading from here on is what is heard, the lead on, from where the server says
  // playback is once it has begun and how far its sink reads ahead.
  if (pa_operation* report = pa.stream_update_timing_info(s.stream, &Stream::OnDone, &s)) {
    s.WaitFor([&] { return pa.operation_get_state(report) == PA_OPERATION_RUNNING ? 0 : 1; });
    pa.operation_unref(report);
  }
  s.lead = std::min(s.Replaceable() + kMargin, kMostLead);
  status_.latency = s.lead;
  s.origin = s.timeline.Now() - s.lead - DurationOf(s.Heard().value_or(0), kRate);
  s.ahead->SetOrigin(s.origin);
  s.event = s.api->io_new(s.api, s.eventFd, PA_IO_EVENT_INPUT, &Stream::OnEvent, &s);
  tones.SetRunListener(&s);
  tones.UseClock(s.timeline);
  pa.threaded_mainloop_unlock(s.loop);
}

PulseAudio::~PulseAudio() {
  stream_->Close();
}

Clock& PulseAudio::timeline() {
  return status_.sounding ? stream_->timeline : stream_->hostClock;
}

void PulseAudio::Foresee(const std::shared_ptr<const std::vector<SoundRecord>>& sounds) {
  if (!stream_->ahead) return;
  stream_->ahead->Foresee(sounds);
  stream_->Ask(kLook);
}

void PulseAudio::Hold() {
  if (!stream_->ahead) return;
  stream_->ahead->Hold();
  stream_->Ask(kLook);
}

void PulseAudio::WaitForSamples(int64_t count) const {
  WaitUntil(events_, lost_, [&] { return rendered_.load() >= count; });
}

void PulseAudio::WaitForIdlePauses(int64_t count) const {
  WaitUntil(events_, lost_, [&] { return pauses_.load() >= count; });
}

void ProbeSoundServer() {
  if (UnansweredServer()) return;
  const Pulse& pa = LoadPulse();
  if (!pa.error.empty()) return;
  pa_threaded_mainloop* loop = pa.threaded_mainloop_new();
  if (loop == nullptr) return;
  struct Waker {
    const Pulse& pa;
    pa_threaded_mainloop* loop;
  } waker{pa, loop};
  const auto wake = [](pa_context* /*context*/, void* self) {
    auto* w = static_cast<Waker*>(self);
    w->pa.threaded_mainloop_signal(w->loop, 0);
  };
  pa.threaded_mainloop_lock(loop);
  if (pa_context* context = pa.context_new(pa.threaded_mainloop_get_api(loop), "tunx")) {
    pa.context_set_state_callback(context, wake, &waker);
    pa.threaded_mainloop_start(loop);
    ConnectToServer(pa, loop, context);
    pa.context_set_state_callback(context, nullptr, nullptr);
    pa.context_disconnect(context);
    pa.context_unref(context);
  }
  pa.threaded_mainloop_unlock(loop);
  pa.threaded_mainloop_stop(loop);
  pa.threaded_mainloop_free(loop);
}

}  // namespace tunx
