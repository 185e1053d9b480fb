// SPDX-License-Identifier: MIT
#include "app/usage.h"

namespace tunx {

namespace {

// At most 79 columns a line, so that an 80-column window never wraps it, and a screenful.
constexpr std::string_view kUsage = R"(Usage: tunx [OPTION]... [/M] [/N] [/P=path]   the full-screen player
       tunx --check SONG...                    what will not play as written
       tunx --play [--repeat] [--trace] SONG...  play with no screen
       tunx --render [--rate N] SONG OUT       the sound as .wav, .flac, .ogg
       tunx --export SONG OUT                  as .mid, .grub or a .sh script
       tunx --import [--from FORMAT] IN [OUT]  a tune song from another format
       tunx --list [--long] [PATH]             the songs the player lists
       tunx --list-devices                     the audio outputs there are
       tunx --watch [--from-start] SONG        replay SONG on every save
       tunx --help | -h | --version            this text; the version

Plays tune song files (*.TN: "TONE freq dur", "WAIT dur" and ";" comments,
durations in hundredths of a second, CR LF line ends) in an 80 x 25 window.
A SONG is a host path ("-": standard input for --play); the player's names
are DOS names on drive C:, the folder tunx starts in.

Options (a value follows as --rate N or --rate=N):
  -C, --directory DIR  start in DIR: it is drive C: (as make -C has it)
  --format FORMAT      the format of an OUT whose name has no extension (a
                       device, a FIFO, "-"): wav, flac, ogg, mid, grub or sh
  --audio-device NAME  the output of the player and --play (see --list-devices)
  --volume N           0 to 100 percent (the player, --play, --render)
  --rate N             --render's sample rate, 8000 to 192000 (48000)
  --repeat  --trace    --play: each song until Esc; a line for each note
  -q, --quiet          --play: no status line and no closing note
  --long               --list gives host names beside the DOS names
  --from FORMAT        --import's IN: rtttl, midi, abc, mml, grub, beep or tn
  --track N, --channel N  --import: a ringtone, MIDI track or channel, ABC X:N
  --voice ID           --import: the ABC voice V:ID (default: the first)
  --list-tracks --split   --import: list them; cut a long song into OUT-N.TN
  --transpose N --tempo P  --import, --export: N semitones up, P% of the tempo
  /M monochrome (also NO_COLOR set), /N note trace, /P=path search path

At the prompt: a song's name, N (trace), P=path or Q; Ctrl-C leaves at once.
While a song plays: Space pauses, Esc aborts.

Exit status: 0 all went well; 1 a song stops the player, a file cannot be read
or written, or the player cannot start; 2 a usage error; 141 stdout closed.

The whole reference: man tunx
)";

}  // namespace

// The view refers to a string literal, which lives as long as the program: a caller may keep it,
// and nothing is copied or freed. Print it as data, never as a printf format: it holds a bare
// percent sign, and "P% of the tempo" would be read as a conversion that takes an argument.
std::string_view UsageText() {
  // The literal is raw, so quotes, backslashes and line breaks come out just as typed, and an
  // escape such as \n would show as two characters. It ends at the first closing parenthesis
  // directly followed by a double quote, so new text must not contain that pair, as a quoted word
  // ending in a parenthesis would. The text starts right after the opening parenthesis, which
  // avoids a blank first line, and its last line already ends in a line break.
  return kUsage;
}

}  // namespace tunx
