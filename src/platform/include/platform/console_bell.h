// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ncurses_terminal.h"
#include "services/text_screen.h"
#include "services/tone_generator.h"

namespace tunx {

// The console's bell: it waits for the speaker to fall silent, then beeps the terminal.
class ConsoleBell : public Bell {
 public:
  ConsoleBell(ToneGenerator& tones, NcursesTerminal& terminal) : tones_(tones), terminal_(terminal) {}
  void Ring() override {
    tones_.WaitUntilIdle();
    terminal_.Beep();
  }

 private:
  ToneGenerator& tones_;
  NcursesTerminal& terminal_;
};

}  // namespace tunx
