// SPDX-License-Identifier: MIT
// Keys as a user types them into the real program: typed ahead while a tone plays, pasted in
// a burst, and typed into a window too small to show the screen; and what the program does
// in place of sounds that cannot be heard.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_session.h"

namespace tunx {
namespace {

using std::chrono::milliseconds;

const std::string kPrompt(kSongPrompt);
// The time between two keys typed one after the other.
constexpr milliseconds kBetweenKeys(50);

// The real program, with SDL's silent audio driver (the tone generator keeps time all the
// same), in a folder holding the bundled scale and LONG.TN: a 3-second tone and two short ones,
// with a comment after the long tone that the player shows as soon as it has queued the tone.
class KeysEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.folder().File("LONG.TN",
                           "; one long tone\r\nTONE 440 300\r\n; the long tone sounds\r\nTONE 494 20\r\n"
                           "TONE 523 20\r\n");
  }

  PtyTerminal& Start(int rows = 25, std::vector<std::pair<std::string, std::string>> audio = {},
                     TerminalAnswers answers = TerminalAnswers::kDeviceAttributes) {
    PtyOptions options;
    options.rows = rows;
    options.answers = answers;
    options.environment = std::move(audio);
    return session_.Start({}, options);
  }

  // Starts LONG.TN without repeat and returns once its first tone has surely begun: the
  // player has shown the comment after it, and its next tone waits in the sound queue, for
  // most of 3 seconds, without reading keys.
  void PlayLongTone(PtyTerminal& t) {
    ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
    t.Write("long\r");
    ASSERT_TRUE(t.WaitForText("Repeat LONG until <Esc> is pressed (Y/[N])?")) << t.ScreenText();
    t.Write("\r");
    ASSERT_TRUE(t.WaitForText("Playing: LONG - <Esc> Aborts / <Space> Pauses")) << t.ScreenText();
    ASSERT_TRUE(t.WaitForText(" the long tone sounds")) << t.ScreenText();
  }

  bool Shows(const std::string& text) const { return session_.Shows(text); }

  ProgramSession session_{"tunx-keys", {"SCALE.TN"}};
};

// Both keys wait while the tone sounds; the Esc aborts, and the drain of the keys after it
// still meets the space, which pauses once before the summary.
TEST_F(KeysEndToEnd, EscAndSpaceTypedDuringALongToneAbortAndStillPauseOnce) {
  PtyTerminal& t = Start();
  PlayLongTone(t);
  t.Write("\x1b");
  // Typed as a person types them, one after the other. The player reads neither before the
  // tone has ended, and an Esc never joins the key after it, so the gap may be any length
  // within the tone.
  std::this_thread::sleep_for(kBetweenKeys);
  t.Write(" ");
  ASSERT_TRUE(t.WaitForText("<SONG PAUSED>")) << t.ScreenText();
  t.Settle();
  EXPECT_FALSE(Shows("Aborting LONG")) << t.ScreenText();
  t.Write("x");  // ends the pause
  ASSERT_TRUE(t.WaitForText("Press any key to continue ...")) << t.ScreenText();
  EXPECT_TRUE(Shows("Aborting LONG ...")) << t.ScreenText();
  EXPECT_FALSE(Shows("<SONG PAUSED>")) << t.ScreenText();
  t.Write("y");
  ASSERT_TRUE(t.WaitUntil([&] { return t.RowText(24).find(kPrompt) != std::string::npos; }))
      << t.ScreenText();
}

// The space pauses, and the Esc behind it is the key that ends the pause: playback goes on
// to the end of the song.
TEST_F(KeysEndToEnd, SpaceAndEscTypedDuringALongTonePauseAndResume) {
  PtyTerminal& t = Start();
  PlayLongTone(t);
  t.Write(" ");
  std::this_thread::sleep_for(kBetweenKeys);  // as above
  t.Write("\x1b");
  ASSERT_TRUE(t.WaitForText("Press any key to continue ...", milliseconds(10000))) << t.ScreenText();
  EXPECT_FALSE(Shows("Aborting LONG")) << t.ScreenText();
  EXPECT_FALSE(Shows("<SONG PAUSED>")) << t.ScreenText();
  EXPECT_TRUE(Shows("It took 0:0")) << t.ScreenText();
}

// On a terminal that speaks the kitty keyboard protocol the Esc key comes as CSI 27 u, and
// aborts the song.
TEST_F(KeysEndToEnd, WithTheKeyboardProtocolEscAbortsTheSong) {
  PtyTerminal& t = Start(25, {{"SDL_AUDIODRIVER", "dummy"}}, TerminalAnswers::kKeyboardProtocol);
  PlayLongTone(t);
  ASSERT_EQ(t.KeyboardModes(true), std::vector<int>{1});
  t.Write("\x1b[27u");
  ASSERT_TRUE(t.WaitForText("Press any key to continue ...")) << t.ScreenText();
  EXPECT_TRUE(Shows("Aborting LONG ...")) << t.ScreenText();
}

// With the protocol, a key whose bytes come apart, as over a slow line, is still that key:
// Left moves back over the entry, where without the protocol its Esc would stand alone,
// erase the entry, and the rest be typed.
TEST_F(KeysEndToEnd, WithTheKeyboardProtocolASplitKeyAtThePromptStaysOneKey) {
  PtyTerminal& t = Start(25, {{"SDL_AUDIODRIVER", "dummy"}}, TerminalAnswers::kKeyboardProtocol);
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  t.HoldInput();
  t.Write("scale\x1b");
  // The program has taken the entry and the Esc in, and shown the entry.
  ASSERT_TRUE(t.WaitUntil([&] {
    return t.UnreadInputSize() == 0 && t.RowText(24).find("scale") != std::string::npos;
  })) << t.ScreenText();
  // The rest comes at least this much later: four times curses' escape delay (25 ms), after
  // which an Esc alone would be the Esc key without the protocol, and well within the second
  // the protocol waits for the rest of a sequence.
  std::this_thread::sleep_for(milliseconds(100));
  t.Write("[Dx");
  ASSERT_TRUE(t.WaitUntil([&] { return t.RowText(24).find("scalx") != std::string::npos; }))
      << t.ScreenText();
}

// Esc erases the entry and whatever follows it at once is typed after it, however the keys
// arrive: typed quickly, or pasted with 2 KB before the Esc (the entry takes 255 characters
// and refuses the rest with the bell).
TEST_F(KeysEndToEnd, EscThenMoreAtThePromptErasesTheEntryAndKeepsWhatFollows) {
  const std::string cases[] = {
      "nosuch\x1bscale\r",
      std::string(2040, 'z') + "\x1bscale\r",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.size());
    PtyTerminal& t = Start();
    ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
    t.Write(input);
    ASSERT_TRUE(t.WaitForText("Repeat SCALE until <Esc> is pressed (Y/[N])?")) << t.ScreenText();
    EXPECT_EQ(t.Bells() > 0, input.size() > 255);
    t.Signal(SIGTERM);
    ASSERT_TRUE(t.WaitForExit().has_value());
  }
}

// In a window of 80 x 24 nothing happens unseen: the entry and its Enter are refused with the
// bell, and once the window is big enough the prompt is there, empty.
TEST_F(KeysEndToEnd, ASmallWindowRefusesKeysUntilItIsBigEnough) {
  PtyTerminal& t = Start(24);
  ASSERT_TRUE(t.WaitForText("Please enlarge this window to 80 x 25. It is 80 x 24 now.")) << t.ScreenText();
  t.Write("scale\r\r");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Bells() > 0; })) << t.ScreenText();
  t.Settle();
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
  t.Settle();
  EXPECT_EQ(t.RowText(24).substr(0, kPrompt.size() + 1), kPrompt + " ") << t.ScreenText();
  EXPECT_EQ(t.RowText(24).find_first_not_of(' ', kPrompt.size()), std::string::npos) << t.ScreenText();
  EXPECT_FALSE(Shows("SCALE until")) << t.ScreenText();
}

// Ctrl-C ends the program from the prompt at any size, and the key wait of that ending takes
// any key, so a user who cannot see the screen can still leave.
TEST_F(KeysEndToEnd, CtrlCInASmallWindowStillEndsTheProgram) {
  PtyTerminal& t = Start(24);
  ASSERT_TRUE(t.WaitForText("Please enlarge this window")) << t.ScreenText();
  t.Write("ab\x03");
  session_.TypeUntilExit();
  EXPECT_TRUE(session_.ExitsWith(0));
}

// The break ending shows its lines below the request to enlarge the window, before its key
// wait: the user sees why the program is waiting.
TEST_F(KeysEndToEnd, CtrlCInASmallWindowShowsTheBreakBeforeItsKeyWait) {
  PtyTerminal& t = Start(24);
  ASSERT_TRUE(t.WaitForText("Please enlarge this window")) << t.ScreenText();
  t.Write("ab\x03");
  ASSERT_TRUE(t.WaitForText("Hit any key to return to system")) << t.ScreenText();
  // The typed keys were refused, so "*Break*" follows the prompt itself.
  EXPECT_TRUE(Shows("(Q)uit? *Break*")) << t.ScreenText();
  EXPECT_TRUE(Shows("Please enlarge this window")) << t.ScreenText();
  session_.TypeUntilExit();
  EXPECT_TRUE(session_.ExitsWith(0));
}

// A song under way when the window shrinks plays on (Esc is refused with the rest), and its
// output is all there once the window is big enough again.
TEST_F(KeysEndToEnd, PlaybackUnderWayGoesOnInASmallWindow) {
  PtyTerminal& t = Start();
  PlayLongTone(t);
  t.Resize(24, 80);
  ASSERT_TRUE(t.WaitForText("Please enlarge this window")) << t.ScreenText();
  t.Write("\x1b");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Bells() > 0; }, milliseconds(10000))) << t.ScreenText();
  t.Resize(25, 80);
  // The small window shows the cursor's line below its request too, so the summary's key
  // wait counts only once the whole screen is back.
  ASSERT_TRUE(t.WaitUntil([&] { return !Shows("Please enlarge") && Shows("Press any key to continue ..."); },
                          milliseconds(10000)))
      << t.ScreenText();
  EXPECT_TRUE(Shows("It took 0:0")) << t.ScreenText();
  EXPECT_FALSE(Shows("Aborting LONG")) << t.ScreenText();
}

// Without sound the error buzz rings the terminal's bell, and the closing note says what
// became of the sound: never opened, or lost on the way (the disk driver writing to a full
// disk fails as a sound server that ends does). With sound there is no bell, and the note says
// which backend played.
TEST_F(KeysEndToEnd, WithoutSoundTheBuzzRingsTheBellAndTheClosingNoteSaysWhy) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> audio;
    std::string note;
    bool sound = false;  // sound throughout
  };
  const Case cases[] = {
      {{{"SDL_AUDIODRIVER", "dummy"}}, "tunx: only SDL's silent dummy audio driver is available"},
      {{{"SDL_AUDIODRIVER", "no-such-driver"}}, "tunx: no audio driver could start ("},
      {{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/full"}, {"SDL_DISKAUDIODELAY", "0"}},
       "tunx: the audio device went away; the player went on silently, in time"},
      {{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (session_.folder() / "sound.raw").string()}},
       "tunx: the sound played through SDL2 (its disk driver)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    PtyTerminal& t = Start(25, c.audio);
    ASSERT_TRUE(t.WaitForText(kPrompt)) << t.ScreenText();
    // An empty entry is refused with the buzz. (The disk driver fails within its first few
    // buffers, soon after the start: until then the buzz is heard, or would be.)
    bool rang = false;
    for (int i = 0; i < 8 && !rang; ++i) {
      t.Write("\r");
      rang = t.WaitUntil([&] { return t.Bells() > 0; }, milliseconds(250));
    }
    EXPECT_EQ(rang, !c.sound) << "the buzz";
    t.Write("\x03");
    ASSERT_TRUE(session_.TypeUntilExit().has_value()) << t.ScreenText();
    EXPECT_TRUE(Shows("Hit any key to return to system")) << t.ScreenText();
    EXPECT_TRUE(Shows(c.note)) << t.ScreenText();
  }
}

}  // namespace
}  // namespace tunx
