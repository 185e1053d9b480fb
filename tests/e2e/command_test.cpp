// SPDX-License-Identifier: MIT
// The command runner the end-to-end and packaging tests stand on: what it passes to a
// command and what it gives back of it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

// Pins down RunCommand with small standard tools whose behaviour is known, so that a mismatch
// points at the runner. Arguments and options go in, and a CommandOutcome comes back with the exit
// status, the ending signal and the captured outputs. A status of -1 covers two cases that the
// signal tells apart: nonzero for a command that was killed, 0 for one that could not start. The
// last test does a version query through RunTunx.
TEST(RunCommand, KeepsTheExitStatusAndEachOutputApart) {
  const CommandOutcome outcome = RunCommand({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, "out");
  EXPECT_EQ(outcome.err, "err");
}

TEST(RunCommand, JoinsTheOutputsInTheOrderWrittenWhenAsked) {
  // Two streams captured separately would hold no order between them, so this result needs both
  // outputs to share one destination, which leaves err empty.
  const CommandOutcome outcome =
      RunCommand({"sh", "-c", "echo one; echo two >&2; echo three"}, {.joinErrors = true});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "one\ntwo\nthree\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(RunCommand, TellsTheSignalThatEndedTheCommand) {
  // $$ is the shell's own process id, so sh itself dies of the signal and has no exit status to
  // give.
  const CommandOutcome outcome = RunCommand({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(outcome.status, -1);
  EXPECT_EQ(outcome.signal, SIGTERM);
}

TEST(RunCommand, PassesEachArgumentAsItIsWithNoShellBetween) {
  // printf reuses its format for each argument left, so the brackets show where one argument ends;
  // a shell in between would have expanded $HOME and tripped on the lone quote.
  const CommandOutcome outcome = RunCommand({"printf", "[%s]", "a b", "$HOME", "'", "*"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "[a b][$HOME]['][*]");
}

TEST(RunCommand, GivesTheInputOrNothingOnStandardInput) {
  EXPECT_EQ(RunCommand({"cat"}, {.input = "line\r\n\x1a"}).out, "line\r\n\x1a");
  // With no input given, cat must still meet end of file, or this call would not return.
  const CommandOutcome none = RunCommand({"cat"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

TEST(RunCommand, SetsReplacesAndTakesAwayVariables) {
  ASSERT_EQ(::setenv("TUNX_COMMAND_KEPT", "kept", 1), 0);
  ASSERT_EQ(::setenv("TUNX_COMMAND_REPLACED", "old", 1), 0);
  ASSERT_EQ(::setenv("TUNX_COMMAND_GONE", "here", 1), 0);
  const CommandOutcome outcome =
      RunCommand({"sh", "-c", "env | grep '^TUNX_COMMAND_' | sort"},
                 {.environment = {{"TUNX_COMMAND_REPLACED", "new"}, {"TUNX_COMMAND_ADDED", "a=b"}},
                  .unset = {"TUNX_COMMAND_GONE"}});
  ::unsetenv("TUNX_COMMAND_KEPT");
  ::unsetenv("TUNX_COMMAND_REPLACED");
  ::unsetenv("TUNX_COMMAND_GONE");
  // GONE is absent, KEPT is inherited from the test's own process, and a=b shows that an equals
  // sign inside a value survives.
  EXPECT_EQ(outcome.out, "TUNX_COMMAND_ADDED=a=b\nTUNX_COMMAND_KEPT=kept\nTUNX_COMMAND_REPLACED=new\n");
}

TEST(RunCommand, RunsInTheFolderNamedAndWritesTheOutputFileNamed) {
  const TempFolder folder("tunx-command-test");
  folder.File("here.txt");
  const CommandOutcome outcome = RunCommand(
      {"ls"}, {.workingFolder = folder.path().string(), .outputFile = (folder / "listing").string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  std::ifstream in(folder / "listing");
  // The listing names itself because the output file already exists in the folder when ls reads
  // it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "here.txt\nlisting\n");
}

TEST(RunCommand, SaysWhyACommandCouldNotStart) {
  const CommandOutcome missing = RunCommand({"tunx-no-such-command"});
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.signal, 0);
  EXPECT_EQ(missing.err, "cannot start tunx-no-such-command: No such file or directory");
  const CommandOutcome nowhere = RunCommand({"true"}, {.workingFolder = "/no/such/folder"});
  EXPECT_EQ(nowhere.status, -1);
  EXPECT_NE(nowhere.err.find("cannot start true: "), std::string::npos) << nowhere.err;
}

TEST(RunTunx, RunsTheProgramUnderTest) {
  const CommandOutcome outcome = RunTunx({"--version"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.rfind("tunx ", 0), 0u) << outcome.out;
}

}  // namespace
}  // namespace tunx
