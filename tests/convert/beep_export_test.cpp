// SPDX-License-Identifier: MIT
#include "convert/beep_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/song_playback.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// Runs songs through SongPlayback and compares the shell script ExportBeep makes of the sounded
// result, whole for short songs and by command and note counts for a long one.
constexpr const char* kHeader = "#!/bin/sh\n# Written by tunx --export: the song as the player sounds it.\n";

TEST(ExportBeep, WritesEachToneWithTheSilenceAfterItAsItsDelay) {
  struct Case {
    const char* what;
    std::vector<std::string> song;
    std::string script;
  };
  // Span boundaries are rounded to milliseconds, not lengths, so equal gaps can differ: the
  // closing 10 periods run from 1060 to 1070 in the first case, 1819 to 1837 ms, hence 18, but
  // from 900 to 910 in the second, 1545 to 1562 ms, hence 17.
  const Case cases[] = {
      {"tones, a rest joined to a gap, the closing gap",
       {"TONE 440 50", "WAIT 100", "TONE 494 25"},
       "beep -f 440 -l 515 -D 1047 \\\n  -n -f 494 -l 257 -D 18\n"},
      {"a song that opens with a rest",
       {"WAIT 100", "TONE 440 50"},
       "sleep 1.030 &&\nbeep -f 440 -l 515 -D 17\n"},
      {"a tone beep cannot sound is silence",
       {"TONE 440 50", "TONE 30000 50"},
       "beep -f 440 -l 515 -D 549\n"},
      {"a silence longer than one delay goes on in a sleep",
       {"TONE 440 50", "WAIT 9999", "WAIT 9999", "TONE 440 50"},
       // The silence after the tone: 10 + 2 * 60054 periods, 206173 ms.
       "beep -f 440 -l 515 -D 30000 &&\nsleep 30.000 &&\nsleep 30.000 &&\nsleep 30.000 &&\nsleep 30.000 &&\n"
       "sleep 30.000 &&\nsleep 26.173 &&\nbeep -f 440 -l 515 -D 17\n"},
      {"a song that sounds nothing", {"; nothing"}, ""},
  };
  for (const Case& c : cases) {
    SongPlayback play(SongFile(c.song));
    EXPECT_EQ(ExportBeep(play.sounded).text, kHeader + c.script) << c.what;
  }
}

TEST(ExportBeep, SplitsALongSongIntoCommandsTheShellAccepts) {
  // 250 tones: three beep commands of 100, 100 and 50 notes, a valid script.
  SongPlayback play(SongFile(std::vector<std::string>(250, "TONE 440 1")));
  const std::string text = ExportBeep(play.sounded).text;
  std::size_t commands = 0, notes = 0;
  // Later notes of a command follow -n, so "beep -f" matches only where a command starts; ++at
  // steps past each match, or find would return it forever.
  for (std::size_t at = 0; (at = text.find("beep -f", at)) != std::string::npos; ++at) ++commands;
  for (std::size_t at = 0; (at = text.find("-f 440", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(commands, 3u);
  EXPECT_EQ(notes, 250u);
  const TempFolder folder("tunx-beep");
  folder.File("song.sh", text);
  // With -n the shell parses the script without running it, so nothing sounds and beep need not be
  // installed.
  const std::string check = "sh -n '" + (folder / "song.sh").string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << text;
}

}  // namespace
}  // namespace tunx
