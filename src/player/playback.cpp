// SPDX-License-Identifier: MIT
#include "player/playback.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "player/screen_layout.h"
#include "services/conversions.h"
#include "services/key_source.h"
#include "services/print_formatted.h"
#include "services/text_screen.h"
#include "services/time_of_day.h"
#include "services/tone_generator.h"

namespace tunx {

namespace {

constexpr int kEsc = 27;

// Hundredths of a second as ticks, limited to what a sound may last.
float DurationTicks(const Text& durationText) {
  const double ticks = ParseNumber(durationText) / kTickDivisor;
  return StoreSingle(std::clamp(ticks, 0.0, kTickCeiling));
}

// The blinking marker, shown until any key arrives (that key is consumed), then erased.
void PauseWithMarker(Services& services, const PlayerState& state, const char* marker) {
  TextScreen& screen = services.screen;
  SetPlayerForeground(services, state, palette::kBrightWhite + palette::kBlink);
  screen.PrintText(marker);
  screen.WaitForKey();
  SetPlayerForeground(services, state, palette::kBrightWhite);
  EraseToColumnOne(screen);
}

// Every key typed so far: Esc stops the sound at once and ends the song after the line
// about to be fetched; a space pauses; anything else is dropped.
void DrainKeys(Services& services, PlayerState& state) {
  // A terminal that has gone away stops the song as Esc does; the prompt then ends the
  // program, and a repeating song does not play on for nobody.
  if (services.keys.Gone()) {
    state.abortFlag = 1;
    services.tones.Sound(0, 0);
    return;
  }
  for (;;) {
    const Text key = services.screen.PollKey();
    if (key.Empty()) return;
    if (key == CharText(kEsc)) {
      state.abortFlag = 1;
      services.tones.Sound(0, 0);
    } else if (key == " ") {
      PauseWithMarker(services, state, "<SONG PAUSED>");
    }
  }
}

void ShowComment(Services& services, PlayerState& state, const Text& line, PlaybackEcho* echo) {
  if (state.commentLines >= kPageLines) {
    PauseWithMarker(services, state, "<SCREEN PAUSE>");
    state.commentLines = 0;
  }
  state.commentLines = StoreSingle(state.commentLines + 1.0L);
  const Text shown = MidText(line, 2);
  services.screen.PrintLine(shown);
  if (echo != nullptr) echo->Comment(shown);
}

void PlayRest(Services& services, PlayerState& state, const Text& line, PlaybackEcho* echo) {
  state.skipComments = 0;
  state.commentLines = 0;
  // A closing rest is never waited out, unless the song is about to start again.
  if (state.lineIndex == state.songStore.lineCount && state.repeatOn == 0) return;
  const NoteFields rest = ReadRestFields(line);
  const Text traced =
      state.notesOn == 1 ? TraceNote(services, NoteKind::kRest, 0, rest.durationText, rest.ticks) : Text();
  services.tones.Sound(0, rest.ticks);
  if (state.notesOn == 1 && echo != nullptr) echo->Trace(traced);
}

void PlayTone(Services& services, PlayerState& state, const Text& line, PlaybackEcho* echo) {
  state.skipComments = 0;
  state.commentLines = 0;
  const NoteFields tone = ReadToneFields(line);
  const Text traced =
      state.notesOn == 1 ? TraceNote(services, NoteKind::kTone, tone.frequency, tone.durationText, tone.ticks)
                         : Text();
  services.tones.Sound(tone.frequency, tone.ticks);
  if (state.notesOn == 1 && echo != nullptr) echo->Trace(traced);
  services.tones.Sound(0, kGapTicks);
}

// The song's lines from the present one to its end or Esc, once the repeat question has been
// answered and the screen set for playing.
void PlayLines(Services& services, PlayerState& state, PlaybackEcho* echo, SongStream* stream) {
  TextScreen& screen = services.screen;
  SongStore& store = state.songStore;
  // Without repeat the slot after the last line is executed too; it is empty unless an
  // over-long song left its 1001st line there.
  while (state.abortFlag == 0 && state.lineIndex <= store.lineCount + 1.0L) {
    // At most one second is counted per line, however long the line took.
    if (!(TimeOfDay(services.clock) == state.lastTime)) {
      state.seconds = StoreSingle(state.seconds + 1.0L);
      state.lastTime = TimeOfDay(services.clock);
    }
    DrainKeys(services, state);

    const Text line = store.lines[static_cast<int>(state.lineIndex)];
    const SongLineKind kind = ClassifySongLine(line);
    if (kind == SongLineKind::kComment && state.skipComments == 0) ShowComment(services, state, line, echo);
    if (kind == SongLineKind::kRest) PlayRest(services, state, line, echo);
    if (kind == SongLineKind::kTone) PlayTone(services, state, line, echo);

    state.lineIndex = StoreSingle(state.lineIndex + 1.0L);
    if (stream != nullptr) stream->Reach(static_cast<int>(state.lineIndex));
    if (state.lineIndex > store.lineCount && state.repeatOn == 1) {
      screen.PrintLine("");
      screen.PrintText("<REPEATING ");
      screen.PrintText(state.namePart);
      screen.PrintText(" - Replay #");
      screen.PrintText(TrimLeft(NumberToText(StoreSingle(state.replays + 1.0L))));
      screen.PrintLine(">");
      screen.PrintLine("");
      state.lineIndex = 1;
      state.skipComments = 1;
      state.replays = StoreSingle(state.replays + 1.0L);
      if (echo != nullptr) echo->Replay(static_cast<int>(state.replays));
    }
  }
}

}  // namespace

SongLineKind ClassifySongLine(const Text& line) {
  if (LeftText(line, 1) == ";") return SongLineKind::kComment;
  const Text keyword = UpperCase(LeftText(line, 4));
  if (keyword == "WAIT") return SongLineKind::kRest;
  if (keyword == "TONE") return SongLineKind::kTone;
  return SongLineKind::kOther;
}

NoteFields ReadRestFields(const Text& line) {
  NoteFields rest;
  rest.durationText = MidText(line, 5, 5);
  rest.ticks = DurationTicks(rest.durationText);
  return rest;
}

ToneFieldTexts CutToneFields(const Text& line) {
  ToneFieldTexts fields;
  fields.operand = TrimLeft(MidText(line, 5, 10));
  int b = FindText(fields.operand, " ");
  if (b == 0) b = fields.operand.Length();
  fields.frequencyText = MidText(fields.operand, 1, b);
  // With an empty operand b is 0 here, and the duration text cannot be taken (error 5). The
  // frequency text is then empty and reads 0 without an error, so cutting both before reading
  // either raises what the player raises.
  fields.durationText = MidText(fields.operand, b, 5);
  fields.durationStart = b;
  return fields;
}

NoteFields ReadToneFields(const Text& line) {
  const ToneFieldTexts texts = CutToneFields(line);
  NoteFields tone;
  tone.rawFrequency = ParseNumber(texts.frequencyText);
  tone.frequency = RoundToInteger(std::clamp(tone.rawFrequency, kFrequencyFloor, kFrequencyCeiling));
  tone.durationText = texts.durationText;
  tone.ticks = DurationTicks(tone.durationText);
  return tone;
}

Text TraceNote(Services& services, NoteKind kind, int16_t frequency, const Text& durationText, float ticks) {
  TextScreen& screen = services.screen;
  // The line and its scroll go to the terminal as one update: over a slow link the pieces
  // would each cost a colour change and a cursor move.
  const TextScreen::FrameHold oneFrame(screen);
  // Each piece is printed as it is (labels under the fitting rule, fields as they stand) and
  // kept, so that the line handed back is the screen's own text.
  std::string traced;
  const auto label = [&](std::string_view text) {
    screen.PrintText(Text(text));
    traced += text;
  };
  const auto field = [&](std::string_view templ, auto x) {
    screen.PrintFormatted(templ, x);
    traced += FormatField(templ, x, std::is_same_v<decltype(x), float> ? 'E' : 'D');
  };
  const double raw = ParseNumber(durationText);
  if (kind == NoteKind::kRest) {
    label("WAIT: Frequency =     0  Duration = [TN] ");
  } else {
    label("TONE: Frequency = ");
    field("#####", static_cast<float>(frequency));
    label("  Duration = [TN] ");
  }
  field("#####", raw);
  label(", [BS] ");
  field("#####.###", ticks);
  label(", [RT] ");
  field("#####.###", raw / 100);
  screen.PrintLine("");
  return Text(traced);
}

PlayOutcome PlaySong(Services& services, PlayerState& state, PlaybackEcho* echo, SongStream* stream) {
  TextScreen& screen = services.screen;

  SetPlayerColor(services, state, palette::kBrightWhite, palette::kBlue);
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText("Repeat ");
  screen.PrintText(state.namePart);
  screen.PrintText(" until <Esc> is pressed (Y/[N])? ");
  const std::optional<Text> answer = screen.ReadLine();
  if (!answer) return PlayOutcome::kBreak;
  state.repeatOn = LeftText(UpperCase(*answer), 1) == "Y" ? 1 : 0;

  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText(Blanks(kScreenColumns));
  screen.MoveCursor(kStatusRow, 1);
  screen.PrintText("Playing: ");
  screen.PrintText(state.namePart);
  screen.PrintText(" ");
  if (state.repeatOn == 1) screen.PrintText("(Repeat) ");
  screen.PrintText("- <Esc> Aborts / <Space> Pauses");

  screen.SetViewport(kWorkAreaTop, kWorkAreaBottom);
  screen.MoveCursor(static_cast<int>(state.savedRow), static_cast<int>(state.savedCol));
  SetPlayerColor(services, state, palette::kBrightWhite, palette::kRed);
  screen.PrintLine("");
  screen.PrintLine("");

  state.skipComments = 0;
  state.abortFlag = 0;
  state.lineIndex = 1;
  state.seconds = 0;
  state.minutes = 0;
  state.lastTime = TimeOfDay(services.clock);
  if (stream != nullptr) stream->Reach(1);

  if (services.foresee && stream == nullptr) {
    // A twin of this playback, on whatever services it is given, from this same state: the
    // sounds it queues are this song's unless a key changes it. A song still arriving line by
    // line has no future to foresee.
    services.foresee([twin = state](Services& on) mutable { PlayLines(on, twin, nullptr, nullptr); });
  }
  try {
    PlayLines(services, state, echo, stream);
  } catch (...) {
    if (services.foresee) services.foresee(nullptr);
    throw;
  }
  if (services.foresee) services.foresee(nullptr);
  return PlayOutcome::kPlayed;
}

}  // namespace tunx
