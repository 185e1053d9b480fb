// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/key_decoder.h"
#include "services/clock.h"
#include "services/key_source.h"

namespace tunx {

class TerminalGuard;

// The real terminal's keyboard: takes what curses hands over from standard input, decodes it
// into PC keys and waits for more with poll() on the terminal and the guard's wake-up pipe,
// never spinning. Bytes that arrive while nobody reads wait in the terminal's queue, so keys
// come out in the order they were typed however the bytes are grouped when read. Runs on
// curses' current screen, which must outlive it.
class TerminalInput {
 public:
  // What reading needs of the screen side.
  class Screen {
   public:
    // Curses has seen the window change size.
    virtual void Resized() = 0;
    // While the window is too small to show the screen, keys are refused with the bell
    // rather than acted on unseen.
    virtual bool TooSmall() const = 0;
    // Brings the screen up to `now` (the program's own blinking) and says when it will next
    // change by itself, if it will.
    virtual std::optional<Clock::Duration> KeepUp(Clock::Duration now) = 0;
    // The program goes on after a stop, during which the shell had the terminal: the screen
    // takes it back and draws itself whole.
    virtual void Resumed() = 0;

   protected:
    ~Screen() = default;
  };

  // `utf8`: the terminal's characters come in UTF-8, else one byte each in the locale's
  // character set.
  TerminalInput(Clock& clock, TerminalGuard& guard, Screen& screen, bool utf8);
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // As KeySource::NextKey. SIGINT is the break key. Ctrl-Z is no key: it stops the program's
  // job, and once the job goes on the screen and the keyboard protocol are taken back.
  std::optional<Key> NextKey(std::optional<Clock::Duration> deadline);
  // As KeySource::DropTypedAhead. The program drops typed-ahead keys only on its way out
  // after a break, and the key wait there must take any key, so from here on no key is
  // refused for a small window: a user can always leave.
  void DropTypedAhead();
  // From now on a wait for a key also ends, with no key, once `fd` is readable: a mode that
  // waits on more than the keyboard waits in one place. Reading it is the caller's.
  void WakeOn(int fd) { wakeFds_.push_back(fd); }

  // The terminal has hung up: no key will ever come again, and NextKey returns nothing at once.
  bool HungUp() const { return hungUp_; }

  // Asks whether the terminal speaks the kitty keyboard protocol, and turns on its
  // disambiguation of escape codes where it does, so that the Esc key comes as a sequence of
  // its own and no longer has to wait out curses' escape delay. The question is followed by
  // one on the device attributes, which every terminal answers: this waits for the first
  // answer, and at most kProtocolWait on a terminal that gives neither. Keys typed meanwhile
  // are kept, in order; SIGINT stays the break key, and a hang-up ends the wait. An answer that
  // comes later still counts. Once, before the first NextKey; the restore takes the protocol
  // back on every ending (terminal_restore).
  void AskForKeyboardProtocol();
  // Whether the protocol is on.
  bool KeyboardProtocol() const { return protocol_ == Protocol::kOn; }
  static constexpr Clock::Duration kProtocolWait = std::chrono::milliseconds(50);

  // A sequence's first bytes commit it ("Esc [" comes from no typing: curses hands Esc over
  // alone unless the next byte follows within its escape delay); the rest may come this much
  // later, in another read, and still make the key. So may the rest of a UTF-8 character.
  static constexpr Clock::Duration kSequenceWindow = std::chrono::seconds(1);

 private:
  enum class Protocol { kNotAsked, kAsked, kOn, kOff };

  bool ReadOne();
  bool ReadOneDirectly();
  void Fed();
  std::optional<Clock::Duration> Patience() const;
  void TakeAnswers();
  bool Accept(const Key& key);
  void WaitForInput(std::optional<Clock::Duration> until);

  Clock& clock_;
  TerminalGuard& guard_;
  Screen& screen_;
  const bool utf8_;
  KeyDecoder decoder_;
  std::optional<Clock::Duration> sequenceStart_;  // while an Esc, sequence or character waits
  Protocol protocol_ = Protocol::kNotAsked;
  bool escPastCurses_ = false;  // the Esc waiting was read past curses, which never delayed it
  bool refusedSinceBell_ = false;
  bool takeAnyKey_ = false;
  bool hungUp_ = false;
  std::vector<int> wakeFds_;
  bool woken_ = false;  // one of wakeFds_ became readable
};

}  // namespace tunx
