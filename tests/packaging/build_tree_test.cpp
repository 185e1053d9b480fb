// SPDX-License-Identifier: MIT
// What the Makefile configures: a tree that `make run` or `make install` sets up builds the
// program alone with warnings left as warnings; the gates' targets build everything with
// warnings as errors, and a tree they have set up keeps that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/command.h"
#include "support/temp_folder.h"

namespace tunx {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BuildTree : public testing::Test {
 protected:
  // Configures the scratch tree as the Makefile's target does (nothing is built).
  void Configure(const std::string& target) const {
    const CommandOutcome out =
        RunCommand({"make", "-s", "-C", TUNX_SOURCE_DIR, target, "BUILD=" + tree_.path().string()},
                   {.unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}, .joinErrors = true});
    ASSERT_EQ(out.status, 0) << target << "\n" << out.out;
  }
  std::string Cache() const { return Read(tree_ / "CMakeCache.txt"); }
  std::string Rules() const { return Read(tree_ / "build.ninja"); }

  TempFolder tree_{"tunx-tree"};
};

TEST_F(BuildTree, TheProgramsTreeHasNoTestsAndNoWarningsAsErrors) {
  Configure("configure-program");
  EXPECT_NE(Cache().find("TUNX_WERROR:BOOL=OFF"), std::string::npos);
  EXPECT_NE(Cache().find("TUNX_TESTS:BOOL=OFF"), std::string::npos);
  const std::string rules = Rules();
  EXPECT_NE(rules.find("build tunx:"), std::string::npos);
  EXPECT_EQ(rules.find("-Werror"), std::string::npos);
  EXPECT_EQ(rules.find("tunx_services_tests"), std::string::npos);
  EXPECT_EQ(rules.find("bench_"), std::string::npos);
}

TEST_F(BuildTree, TheGatesHoldWarningsAsErrorsAndTheProgramsTargetsKeepThat) {
  Configure("configure-program");
  Configure("configure");
  const auto gated = [this] {
    EXPECT_NE(Cache().find("TUNX_WERROR:BOOL=ON"), std::string::npos);
    EXPECT_NE(Cache().find("TUNX_TESTS:BOOL=ON"), std::string::npos);
    const std::string rules = Rules();
    EXPECT_NE(rules.find("-Werror"), std::string::npos);
    EXPECT_NE(rules.find("tunx_services_tests"), std::string::npos);
  };
  gated();
  // Switching to `make run` then rebuilds nothing.
  Configure("configure-program");
  gated();
}

}  // namespace
}  // namespace tunx
