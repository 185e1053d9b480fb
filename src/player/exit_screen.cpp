// SPDX-License-Identifier: MIT
#include "player/exit_screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "player/program_end.h"
#include "player/screen_layout.h"
#include "services/conversions.h"
#include "services/run_time_error.h"
#include "services/text.h"
#include "services/text_screen.h"
#include "services/time_of_day.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr std::array<std::string_view, 3> kNotice{
    " If you use this program on a regular basis, send me something, anything.  Send",
    " money, computer equipment (new or used), or even a simple THANK YOU!!  A thank",
    " you still goes a long way, even in today's world.",
};
constexpr std::array<std::string_view, 4> kAddress{
    "                            Orville T. Pennywhistle",
    "                            c/o Tunesmithwerk Software",
    "                            4417 Fermata Lane",
    "                            Cadenza Falls, OH  45999",
};
constexpr std::array<std::string_view, 2> kTelephones{
    "                 Voice:  (555) 555-0142  (evenings and weekends)",
    "                 BBS:    (555) 555-0187  1200/2400 BPS, 8-N-1, 24 hours",
};

// Each sweep climbs in steps of 50 Hz; five sweeps of six pitches queue 30 sounds.
constexpr std::array<int16_t, 6> kSirenSweep{750, 800, 850, 900, 950, 1000};
constexpr int kSirenSweeps = 5;
constexpr int kAnnouncementSeconds = 30;

template <std::size_t kLines>
void PrintBlock(TextScreen& screen, const std::array<std::string_view, kLines>& lines) {
  for (const std::string_view line : lines) screen.PrintLine(Text(line));
  screen.PrintLine("");
}

void ClearExitArea(Services& services, const PlayerState& state) {
  SetPlayerColor(services, state, palette::kLightGrey, palette::kBlack);
  services.screen.ClearViewport();
  services.screen.MoveCursor(kWorkAreaTop, 1);
  services.screen.PrintLine("");
}

// Expects errNum and errText as TrapError left them. It clears the area again after the key, so
// that the notice starts on an empty one.
void ReportError(Services& services, const PlayerState& state) {
  TextScreen& screen = services.screen;
  SetPlayerColor(services, state, palette::kYellow + palette::kBlink, palette::kBlack);
  screen.PrintText("Whoops!  Error #");
  // Trimmed so that the number stands right behind the sign, as in "#7".
  screen.PrintText(TrimLeft(NumberToText(state.errNum)));
  screen.PrintText(" (");
  screen.PrintText(state.errText);
  screen.PrintLine(") has occured!");
  screen.PrintLine("");
  SetPlayerColor(services, state, palette::kLightRed + palette::kBlink, palette::kBlack);
  screen.PrintLine("Aborting operations.");
  screen.PrintLine("");

  // The hook is optional, and it runs before the first siren tone is queued.
  if (services.warnUnheard) services.warnUnheard();
  for (int sweep = 0; sweep < kSirenSweeps; ++sweep) {
    for (const int16_t hertz : kSirenSweep) services.tones.Sound(hertz, 1);
  }

  SetPlayerColor(services, state, palette::kLightCyan, palette::kBlack);
  screen.PrintText("Press any key to continue ...");
  screen.WaitForKey();
  ClearExitArea(services, state);
}

}  // namespace

// Only records the error and prints nothing; ShowExitScreen reports it later, when it finds
// errorFlag at 1. The song's lines must be emptied before errText is assigned, because the message
// needs room in the same pool.
void TrapError(PlayerState& state, int number) {
  // No song plays after an error, so its lines give their room to the exit screen's texts:
  // an "Out of string space" while loading may have left the shared pool full.
  for (Text& line : state.songStore.lines) line = Text();
  state.songStore.lineCount = 0;
  // The song's lines are gone, so no name may claim that it is still loaded.
  state.lastLoaded = Text();
  state.errNum = static_cast<int16_t>(number);
  state.errText = ErrorText(state.errNum);
  state.errorFlag = 1;
}

// Sets the viewport first, since ClearExitArea clears whatever viewport is current. A trapped
// error is shown and acknowledged with a key before the notice appears; both ways then go through
// the same texts, the same wait and EndProgram.
int ShowExitScreen(Services& services, PlayerState& state) {
  TextScreen& screen = services.screen;
  // The work area and the status line together; the banner stays above.
  screen.SetViewport(kWorkAreaTop, kStatusRow);
  ClearExitArea(services, state);

  if (state.errorFlag == 1) ReportError(services, state);

  SetPlayerColor(services, state, palette::kLightCyan, palette::kBlack);
  PrintBlock(screen, kNotice);
  SetPlayerColor(services, state, palette::kYellow, palette::kBlack);
  screen.PrintLine(" Send appreciations to ...");
  screen.PrintLine("");
  SetPlayerColor(services, state, palette::kLightGreen, palette::kBlack);
  PrintBlock(screen, kAddress);
  SetPlayerColor(services, state, palette::kYellow, palette::kBlack);
  screen.PrintLine(" Or call ...");
  screen.PrintLine("");
  SetPlayerColor(services, state, palette::kLightRed, palette::kBlack);
  PrintBlock(screen, kTelephones);

  // The keyboard is not read during this wait: thirty changes of the time of day, between
  // 29 and 30 seconds.
  SetPlayerColor(services, state, palette::kLightMagenta, palette::kBlack);
  screen.PrintText("Reading author's announcement (30 secs) ");
  // The wait compares against this text, so the first change comes after only the rest of the
  // current second. Started at 0.7 seconds past, it takes 0.3 seconds, and the 29 full seconds
  // that follow make 29.3 in all.
  Text t = TimeOfDay(services.clock);
  for (int second = 0; second < kAnnouncementSeconds; ++second) {
    // The dot is printed before its wait, so the first shows at once. The prompt's 40 characters
    // and the 30 dots reach column 70; a longer text or wait has to keep within the row.
    screen.PrintText(".");
    WaitForTimeOfDayChange(services.clock, t);
    // Read afresh each time; with the old text the next wait would find the time already changed
    // and end immediately.
    t = TimeOfDay(services.clock);
  }
  EraseToColumnOne(screen);

  SetPlayerColor(services, state, palette::kLightGrey, palette::kBlack);
  // EndProgram is called after an error too; only the status it returns is replaced then.
  const int status = EndProgram(services);
  // A run that a run-time error cut short did not go well, whatever the screen says after it.
  return state.errorFlag == 1 ? kTrappedErrorStatus : status;
}

}  // namespace tunx
