// SPDX-License-Identifier: MIT
// The manual page: well-formed for man(1), and in step with the program's options.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/command.h"

namespace tunx {
namespace {

// The page is read from the source tree, so both tests check the file that is edited and not an
// installed copy.
const std::string kManual = std::string(TUNX_SOURCE_DIR) + "/docs/tunx.1";

TEST(Manual, RendersWithoutAWarning) {
  // With -z groff formats the page but prints none of it, and -ww turns on every warning. Since
  // joinErrors puts standard error into out, what is left there is groff's complaints.
  const CommandOutcome groff = RunCommand({"groff", "-man", "-ww", "-z", kManual}, {.joinErrors = true});
  EXPECT_EQ(groff.status, 0) << groff.out;
  // groff can warn and still exit with 0, so the status alone would let a flawed page pass.
  EXPECT_EQ(groff.out, "");
}

TEST(Manual, HasEverySectionAndOption) {
  std::ifstream in(kManual);
  // A page that cannot be opened gives an empty text, and each search below then fails.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // These are matched as raw roff source: "\\-\\-check" here is \-\-check in the page, so an
  // option written there with plain hyphens is not found.
  for (const char* needed : {".SH NAME",        ".SH SYNOPSIS",
                             ".SH DESCRIPTION", ".SH OPTIONS",
                             ".SH KEYS",        ".SH FILES",
                             ".SH SONG FORMAT", ".SH ENVIRONMENT",
                             ".SH EXIT STATUS", ".SH EXAMPLES",
                             "SDL_AUDIODRIVER", "ESCDELAY",
                             ".B TERM",         ".B LANG",
                             "\\-\\-check",     "\\-\\-render",
                             "\\-\\-rate",      "\\-\\-help",
                             "\\-\\-version",   ".B /M",
                             ".B /N",           "/P=",
                             "80 x 25",         "~1",
                             "\\-\\-play",      "\\-\\-list",
                             "\\-\\-long",      "\\-\\-list\\-devices",
                             "\\-\\-volume",    "\\-\\-audio\\-device",
                             "\\-\\-repeat",    "\\-\\-trace",
                             "NO_COLOR",        "\\-\\-import",
                             "\\-\\-from",      "\\-\\-track",
                             "\\-\\-channel",   "\\-\\-list\\-tracks",
                             "\\-\\-split",     "\\-\\-format",
                             "\\-\\-directory", ".B \\-C"}) {
    // EXPECT lets the loop go on, so one run names each missing string.
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace tunx
