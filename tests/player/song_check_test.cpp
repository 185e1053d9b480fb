// SPDX-License-Identifier: MIT
#include "player/song_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "services/printable.h"
#include "support/player_harness.h"
#include "virtual/virtual_services.h"

namespace tunx {
namespace {

using Severity = SongFinding::Severity;

// Checks the report on a song that is read without being played: what each line will do, the
// counts and playing time, the printed form, and the place where a Ctrl-Z cuts the file short.
// CheckSong builds a SongCheck, which DescribeFindings and DescribeSummary turn into text;
// ReportSong goes the whole way from a host path and adds what FindEarlyEnd tells. Two tables of
// cases, this one for single lines and EarlyEndCase for raw bytes, each feed one test body. The
// line under test stands between two good tones, so that a rest there is not a closing rest, which
// has a finding of its own.
struct LineCase {
  std::string name;  // what the line holds, as the test's name
  std::string line;  // the song's second line; the first is a plain tone, the third a tone
  Severity severity;
  std::string message;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay in the same one
// as LineCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << '"' << c.line << '"';
}

class SongCheckTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SongCheckTest, TellsWhatALineWillDo) {
  const LineCase& c = GetParam();
  PlayerHarness h;
  h.WriteSong("SONG.TN", {"TONE 440 50", c.line, "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "SONG.TN");
  const SongFinding expected{2, c.severity, c.message};
  // The finding only has to be among those reported, because one line can earn several. "WAIT
  // 12345 ; x" is an example: its digit 5 in column 10 belongs to the cut duration, and the text
  // after it gets a separate note.
  EXPECT_NE(std::find(check.findings.begin(), check.findings.end(), expected), check.findings.end())
      << c.line << "\n"
      << ::testing::PrintToString(DescribeFindings(check, "SONG.TN"));
}

// The messages follow from fixed columns, counted from 1. In "TONE 440 32767" the blank after the
// frequency is column 9 and four characters more reach column 13, which leaves 3276. In "TONE
// 4400" the number starts in column 12, so the limit at column 14 leaves 440. In "WAIT 9999999"
// columns 5 to 9 hold a blank and 9999. The blanks in these strings are therefore part of the
// case. The names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, SongCheckTest,
    ::testing::Values(
        LineCase{"ToneWithoutOperand", "TONE", Severity::kError,
                 "stops the player with \"Error #5 (Illegal function call)\": a TONE with no frequency and "
                 "duration"},
        LineCase{"ToneOfBlanksOnly", "TONE          ", Severity::kError,
                 "stops the player with \"Error #5 (Illegal function call)\": a TONE with no frequency and "
                 "duration"},
        LineCase{
            "TypeSuffixOnAFraction", "TONE 440 1.5%", Severity::kError,
            "stops the player with \"Error #13 (Type mismatch)\": the duration \"1.5%\": a \"%\" after a "
            "number needs a whole number from -32768 to 32767"},
        LineCase{
            "TypeSuffixOnTheFrequency", "TONE 4.4% 50", Severity::kError,
            "stops the player with \"Error #13 (Type mismatch)\": the frequency \"4.4% \": a \"%\" after "
            "a number needs a whole number from -32768 to 32767"},
        LineCase{
            "LongSuffixOnARest", "WAIT 1.5&", Severity::kError,
            "stops the player with \"Error #13 (Type mismatch)\": the duration \"1.5&\": a \"&\" after a "
            "number needs a whole number from -2147483648 to 2147483647"},
        LineCase{
            "FrequencyTooLargeToRead", "TONE 1E999 50", Severity::kError,
            "stops the player with \"Error #6 (Overflow)\": the frequency \"1E999 \" is too large a number "
            "to read"},
        LineCase{
            "ToneDurationOfFiveDigits", "TONE 440 32767", Severity::kWarning,
            "duration 32767 is read as 3276 hundredths: a tone's duration is read from the blank after its "
            "frequency and 4 characters more"},
        LineCase{
            "ToneDurationCutPastColumn14", "TONE 44 9999999", Severity::kWarning,
            "duration 9999999 is read as 9999 hundredths: a tone's duration is read from the blank after "
            "its frequency and 4 characters more"},
        LineCase{"FrequencyCutAtColumn14", "TONE       4400", Severity::kWarning,
                 "frequency 4400 is read as 440 Hz: a tone is read to column 14 alone"},
        LineCase{"FrequencyBelow37", "TONE 20 50", Severity::kWarning, "frequency 20 is raised to 37 Hz"},
        LineCase{"FrequencyAbove32767", "TONE 40000 50", Severity::kWarning,
                 "frequency 40000 is lowered to 32767 Hz"},
        LineCase{"ToneOfNoLength", "TONE 440", Severity::kWarning,
                 "a tone of no length: it sounds nothing and cuts short the sound before it"},
        LineCase{"RestOfNoLength", "WAIT", Severity::kWarning,
                 "a rest of no length: it sounds nothing and cuts short the sound before it"},
        LineCase{"TabsBetweenTheFields", "TONE\t440\t50", Severity::kWarning,
                 "a tab does not separate the fields: both numbers read as the frequency"},
        LineCase{"TextPastTheToneFields", "TONE 440 50   ; la", Severity::kNote,
                 "not read (past column 14): \"; la\""},
        LineCase{"TextPastTheRestField", "WAIT 50  and more", Severity::kNote,
                 "not read (past column 9): \"and more\""},
        LineCase{"DigitsPastTheRestField", "WAIT 9999999", Severity::kWarning,
                 "duration 9999999 is read as 9999 hundredths: a rest's duration is read from columns 5 to 9 "
                 "alone"},
        LineCase{"TextAfterDigitsPastTheRestField", "WAIT 12345 ; x", Severity::kNote,
                 "not read (past column 9): \" ; x\""},
        LineCase{"UnknownKeyword", "PLAY 440 50", Severity::kNote, "not a tone, rest or comment: ignored"}),
    [](const auto& row) { return row.param.name; });

// The four lines are each counted under one kind: 2 tones, 1 rest and 1 comment. A duration of 50
// makes 300 periods, six to the unit, and the 1220 periods in all last about 2.09 s. The rest
// counts in full because a tone follows it.
TEST(SongCheck, AGoodSongHasNoFindingsAndItsExactLength) {
  PlayerHarness h;
  h.WriteSong("GOOD.TN", {"; A tune", "TONE 440 50", "WAIT 100", "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "GOOD.TN");
  EXPECT_TRUE(check.findings.empty()) << ::testing::PrintToString(DescribeFindings(check, "SONG.TN"));
  EXPECT_EQ(check.lines, 4);
  EXPECT_EQ(check.tones, 2);
  EXPECT_EQ(check.rests, 1);
  EXPECT_EQ(check.comments, 1);
  // Two tones of 300 periods with their 10-period gaps, and a rest of 600 periods.
  EXPECT_DOUBLE_EQ(check.playingSeconds, (2 * 310 + 600) * 2048.0 / 1193180);
  EXPECT_FALSE(check.Stops());
}

// Only the first tone is timed, 300 periods and its gap of 10; the good tone after the bare TONE
// adds nothing.
TEST(SongCheck, TheLengthEndsAtTheLineThatStopsThePlayer) {
  PlayerHarness h;
  h.WriteSong("STOP.TN", {"TONE 440 50", "TONE", "TONE 440 50"});
  const SongCheck check = CheckSong(h.services, "STOP.TN");
  EXPECT_TRUE(check.Stops());
  EXPECT_DOUBLE_EQ(check.playingSeconds, 310 * 2048.0 / 1193180);
}

// The rest would add 600 periods, yet the length stays at the 310 of the tone. The finding names
// the rest's own line, 2.
TEST(SongCheck, AClosingRestIsNotCounted) {
  PlayerHarness h;
  h.WriteSong("END.TN", {"TONE 440 50", "WAIT 100"});
  const SongCheck check = CheckSong(h.services, "END.TN");
  EXPECT_DOUBLE_EQ(check.playingSeconds, 310 * 2048.0 / 1193180);
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].line, 2);
  EXPECT_EQ(check.findings[0].message, "a closing rest is waited out only when the song repeats");
}

TEST(SongCheck, LoneLineFeedsMakeOneLine) {
  PlayerHarness h;
  h.WriteFile("LF.TN", "TONE 440 50\nTONE 440 50\n");
  const SongCheck check = CheckSong(h.services, "LF.TN");
  // Only a carriage return ends a line, so the two tones and both line feeds are read as a single
  // line.
  EXPECT_EQ(check.lines, 1);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(
      check.findings[0].message,
      "a line feed without a carriage return does not end a line; tunx --import FILE FIXED.TN writes the "
      "song with CR LF line ends");
}

TEST(SongCheck, AnOverLongSongIsShortened) {
  PlayerHarness h;
  std::vector<std::string> lines(1200, "TONE 440 1");
  h.WriteSong("LONG.TN", lines);
  const SongCheck check = CheckSong(h.services, "LONG.TN");
  // The notice takes the place of a line, so 999 tones and the notice make up the 1000. The tone
  // read from the slot after the last is counted as a tone but not as a line, which is why tones
  // and comments together come to 1001.
  EXPECT_EQ(check.lines, 1000);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings[0].line, 0);
  EXPECT_EQ(check.findings[0].severity, Severity::kWarning);
  // 999 tones, the notice, and line 1001 from the slot after the last.
  EXPECT_EQ(check.tones, 1000);
  EXPECT_EQ(check.comments, 1);
}

// A file that cannot be opened comes back as a finding that stops the player, so the caller gets a
// SongCheck in this case too.
TEST(SongCheck, AMissingFileCannotBeRead) {
  PlayerHarness h;
  const SongCheck check = CheckSong(h.services, "NONE.TN");
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].message, "cannot be read: \"Error #53 (File not found)\"");
  EXPECT_TRUE(check.Stops());
}

TEST(SongCheck, FindingsAndSummaryComeInTheEditorsForm) {
  SongCheck check;
  check.lines = 3;
  check.tones = 1;
  check.rests = 2;
  check.comments = 0;
  check.playingSeconds = 1.234;
  // The lines are out of order on purpose: DescribeFindings keeps the order it is given, and 0,
  // 12, 3 come out as 0, 12, 3.
  check.findings = {
      {0, Severity::kWarning, "whole"}, {12, Severity::kError, "stops"}, {3, Severity::kNote, "n"}};
  EXPECT_EQ(DescribeFindings(check, "dir/A.TN"),
            (std::vector<std::string>{"dir/A.TN: warning: whole", "dir/A.TN:12: error: stops",
                                      "dir/A.TN:3: note: n"}));
  // A count of 1 takes the singular while 0 takes the plural, and 1.234 s is shown with two
  // decimals.
  EXPECT_EQ(DescribeSummary(check, "dir/A.TN"),
            "dir/A.TN: 3 lines, 1 tone, 2 rests, 0 comments; plays for 1.23 s");
  // A name that would drive the terminal is shown, not obeyed.
  EXPECT_EQ(DescribeFindings(check, "\x1b]0;X\x07.TN")[1], "<1B>]0;X<07>.TN:12: error: stops");
}

TEST(Printable, LeavesNoByteATerminalActsOn) {
  struct Case {
    std::string bytes, shown;
  };
  // Bytes from 0x80 up are shown in hexadecimal as well, because a terminal may take 0x9B for the
  // start of a control sequence; the price is that a UTF-8 letter appears as its separate bytes.
  // The literal is split after \x9b since the 2 would otherwise be read as part of the escape. The
  // last case gives its length because a plain C string would end at the NUL.
  const Case cases[] = {
      {"plain/name.TN", "plain/name.TN"},
      {"\x1b]0;PWNED\x07", "<1B>]0;PWNED<07>"},
      {"tab\there", "tab<Tab>here"},
      {"c1 \x9b"
       "2J and \x85",
       "c1 <9B>2J and <85>"},
      {"del \x7f", "del <7F>"},
      {"caf\xc3\xa9", "caf<C3><A9>"},
      {std::string("nul\0", 4), "nul<00>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.bytes), c.shown) << c.shown;
}

struct EarlyEndCase {
  std::string name;
  std::string bytes;
  int linesHeld;
  int line;  // 0: no finding
  // The bytes after the Ctrl-Z itself, line ends included.
  int unread;
};

class EarlyEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEndTest, SaysWhereACtrlZEndsReadingAndWhatIsLeft) {
  const EarlyEndCase& c = GetParam();
  std::istringstream bytes(c.bytes);
  const auto finding = FindEarlyEnd(bytes, c.linesHeld);
  if (c.line == 0) {
    // The message is streamed only when the check fails, that is, when there is a finding to read
    // it from.
    EXPECT_FALSE(finding) << finding->message;
    return;
  }
  ASSERT_TRUE(finding);
  EXPECT_EQ(finding->line, c.line);
  EXPECT_EQ(finding->severity, Severity::kWarning);
  const std::string count =
      std::to_string(c.unread) + (c.unread == 1 ? " byte after it is" : " bytes after it are");
  EXPECT_EQ(finding->message, "a Ctrl-Z ends the song here: the " + count + " never read");
}

INSTANTIATE_TEST_SUITE_P(
    Files, EarlyEndTest,
    ::testing::Values(EarlyEndCase{"NoCtrlZ", "TONE 440 50\r\nWAIT 5\r\n", 2, 0, 0},
                      EarlyEndCase{"AsTheLastByte", "TONE 440 50\r\n\x1a", 1, 0, 0},
                      EarlyEndCase{"InsideALine", "TONE 440 50\r\nWA\x1aIT 5\r\n", 2, 2, 6},
                      EarlyEndCase{"AtTheStartOfALine", "A\r\nB\r\n\x1aX", 2, 3, 1},
                      EarlyEndCase{"CrAloneEndsALine", "A\rB\rC\x1aXY", 3, 3, 2},
                      EarlyEndCase{"LoneLineFeedsDoNot", "A\nB\nC\x1aXY", 1, 1, 2},
                      EarlyEndCase{"AReturnAfterALineFeedDoesNot", "A\n\rB\r\nC\x1aXY", 2, 2, 2},
                      EarlyEndCase{"NulsAreDropped", std::string("A\0\r\0\nB\r\n\x1aXYZ", 12), 2, 3, 3},
                      EarlyEndCase{"PastTheLinesRead", "A\r\nB\r\nC\r\n\x1aX", 1, 0, 0}),
    [](const auto& row) { return row.param.name; });

TEST(ReportSong, FindingsInLineOrderThenTheSummary) {
  PlayerHarness h;
  h.WriteFile("Z.TN", "TONE 440 50\r\nPLAY\r\nWAIT 5\x1a TONE 440 50\r\n");
  SongLocator locator;
  // Declared outside the callbacks because they return a reference into it, which has to stay
  // valid while ReportSong uses the services.
  std::optional<VirtualServices> wiring;
  const std::string path = (h.Root() / "Z.TN").string();
  const SongReport report = ReportSong(locator, path, [&](const std::filesystem::path& folder) -> Services& {
    wiring.emplace(folder);
    return wiring->services;
  });
  EXPECT_FALSE(report.failed);
  EXPECT_EQ(report.lines,
            (std::vector<std::string>{
                path + ":2: note: not a tone, rest or comment: ignored",
                path + ":3: note: a closing rest is waited out only when the song repeats",
                path + ":3: warning: a Ctrl-Z ends the song here: the 14 bytes after it are never read",
                path + ": 3 lines, 1 tone, 1 rest, 0 comments; plays for 0.53 s",
            }));
  // An early Ctrl-Z is told beside a line that stops the player, not only once that is mended.
  h.WriteFile("E.TN", "TONE\r\nTONE 440 50\r\n\x1aXY");
  const std::string stops = (h.Root() / "E.TN").string();
  SongLocator later;  // the first has read the folder before E.TN was there
  const SongReport both = ReportSong(later, stops, [&](const std::filesystem::path& folder) -> Services& {
    wiring.emplace(folder);
    return wiring->services;
  });
  EXPECT_TRUE(both.failed);
  ASSERT_GE(both.lines.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the wording of the error to the line cases.
  EXPECT_EQ(both.lines[0].rfind(stops + ":1: error: ", 0), 0u) << both.lines[0];
  EXPECT_EQ(both.lines[1],
            stops + ":3: warning: a Ctrl-Z ends the song here: the 2 bytes after it are never read");
  // The services are asked for only once the song has been found. The callback still has to return
  // something after recording the failure, and wiring holds the services of the report before.
  const SongReport missing = ReportSong(locator, path + "X", [&](const std::filesystem::path&) -> Services& {
    ADD_FAILURE() << "no song to check";
    return wiring->services;
  });
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(missing.lines, std::vector<std::string>{path + "X: error: no such file"});
}

}  // namespace
}  // namespace tunx
