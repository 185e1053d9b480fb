// The binary's own options, which work without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome RunTunx(const std::string& arguments) {
  Outcome outcome;
  const std::string command = std::string(TUNX_BINARY) + " " + arguments + " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tunx-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST_F(CommandLine, HelpAndVersionNeedNoTerminal) {
  const Outcome help = RunTunx("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("/P=path"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--check"), std::string::npos) << help.out;
  const Outcome version = RunTunx("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tunx ", 0), 0u) << version.out;
}

TEST_F(CommandLine, WithoutATerminalThePlayerSaysWhyAndFails) {
  const Outcome outcome = RunTunx("/N");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.rfind("tunx: ", 0), 0u) << outcome.out;
}

TEST_F(CommandLine, CheckReportsEachSongAndFailsOnOneThatStopsThePlayer) {
  const std::string good = Write("Good.tn", "; fine\r\nTONE 440 50\r\n");
  const std::string bad = Write("BAD.TN", "TONE 440 50\r\nTONE\r\n");
  const Outcome fine = RunTunx("--check " + good);
  EXPECT_EQ(fine.status, 0) << fine.out;
  EXPECT_NE(fine.out.find("2 lines, 1 tone, 0 rests, 1 comment; plays for 0.53 s"), std::string::npos)
      << fine.out;

  const Outcome stops = RunTunx("--check " + good + " " + bad);
  EXPECT_EQ(stops.status, 1) << stops.out;
  EXPECT_NE(stops.out.find(bad + ":2: error: stops the player with \"Error #5 (Illegal function call)\"\n" +
                           bad + ": 2 lines, 2 tones, 0 rests, 0 comments; plays for 0.53 s\n"),
            std::string::npos)
      << stops.out;
}

TEST_F(CommandLine, CheckWithoutFilesIsAUsageError) {
  EXPECT_EQ(RunTunx("--check").status, 2);
  EXPECT_EQ(RunTunx("--check " + (folder_ / "missing.tn").string()).status, 1);
}

}  // namespace
