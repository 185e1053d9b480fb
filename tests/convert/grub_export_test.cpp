// SPDX-License-Identifier: MIT
#include "convert/grub_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/song_playback.h"

namespace tunx {
namespace {

// Feeds short songs through playback into the GRUB export and compares the whole text: a tempo of
// 60000 makes a beat one millisecond, and pitch and length pairs follow, pitch 0 being silence.
TEST(ExportGrub, WritesEveryToneAndSilenceInMillisecondBeats) {
  struct Case {
    const char* what;
    std::vector<std::string> song;
    std::string text;
    int silenced;
  };
  // Lengths are differences of rounded boundaries, so rounding errors don't add up: the first
  // closing gap is 1837 - 1819 = 18, though 17.16 ms alone would round to 17.
  const Case cases[] = {
      // Boundaries at 0, 300, 910, 1060 and 1070 periods: 0, 514.93, 1561.94, 1819.41 and
      // 1836.57 ms, each to its nearest millisecond.
      {"tones, a rest joined to a gap, the closing gap",
       {"TONE 440 50", "WAIT 100", "TONE 494 25"},
       "GRUB_INIT_TUNE=\"60000 440 515 0 1047 494 257 0 18\"\n",
       0},
      {"a song that opens with a rest",
       {"WAIT 100", "TONE 440 50"},
       "GRUB_INIT_TUNE=\"60000 0 1030 440 515 0 17\"\n",
       0},
      {"a tone GRUB cannot sound is a rest",
       {"TONE 440 50", "TONE 30000 50"},
       "GRUB_INIT_TUNE=\"60000 440 515 0 549\"\n",
       1},
      {"a song that sounds nothing", {"; nothing"}, "GRUB_INIT_TUNE=\"60000 0 0\"\n", 0},
  };
  for (const Case& c : cases) {
    SongPlayback play(SongFile(c.song));
    const TextExport grub = ExportGrub(play.sounded);
    EXPECT_EQ(grub.text, c.text) << c.what;
    // Only a tone turned into silence counts; written rests and gaps leave this at 0.
    EXPECT_EQ(grub.tonesSilenced, c.silenced) << c.what;
  }
}

TEST(ExportGrub, SplitsASoundLongerThanANoteHolds) {
  // 9999 hundredths: 60054 periods, 103077.8 ms.
  SongPlayback play(SongFile({"TONE 440 9999"}));
  // The pieces repeat the pitch with no rest between, and 3 * 30000 + 13078 keeps the full 103078
  // ms.
  EXPECT_EQ(ExportGrub(play.sounded).text,
            "GRUB_INIT_TUNE=\"60000 440 30000 440 30000 440 30000 440 13078 0 17\"\n");
}

}  // namespace
}  // namespace tunx
