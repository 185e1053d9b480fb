// SPDX-License-Identifier: MIT
#include "player/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunx {
namespace {

// Checks how the raw text after the program's name becomes the player's command tail, and how a
// list of arguments is first joined into such a text.
struct TailCase {
  std::string dosTail;
  std::string commandTail;
};

TEST(CommandTail, SkipsLeadingBlanksCutsAtCrOrNulAndUpperCases) {
  // The length given with "/m\0/n" keeps the NUL inside the string; without it the text would end
  // at "/m" and the cut would go untested.
  const std::vector<TailCase> cases = {
      {"  /n /p=c:\\songs ", "/N /P=C:\\SONGS "},
      {"", ""},
      {"   ", ""},
      {"\t/m", "\t/M"},  // only code 32 is skipped
      {"/p=a:\\x\r/n", "/P=A:\\X"},
      {std::string("/m\0/n", 5), "/M"},
      {"caf\xe9 z", "CAF\xe9 Z"},  // bytes above 127 unchanged
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(CommandTail(c.dosTail).Str(), c.commandTail) << "tail '" << c.dosTail << "'";
  }
}

TEST(CommandTail, ArgumentsJoinWithSingleBlanksAndStopAt126Characters) {
  EXPECT_EQ(DosTailFromArguments({}), "");
  EXPECT_EQ(DosTailFromArguments({"/N", "/P=C:\\SONGS"}), "/N /P=C:\\SONGS");
  EXPECT_EQ(DosTailFromArguments({"/p=", " x"}), "/p=  x");
  // The joining blank counts towards the limit: 100 + 1 + 25 = 126, so the second argument is cut
  // in its middle.
  const std::string tail = DosTailFromArguments({std::string(100, 'a'), std::string(100, 'b')});
  EXPECT_EQ(tail.size(), 126u);
  EXPECT_EQ(tail, std::string(100, 'a') + " " + std::string(25, 'b'));
}

}  // namespace
}  // namespace tunx
