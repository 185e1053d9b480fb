// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/convert_modes.h"
#include "app/export_mode.h"
#include "app/modes.h"
#include "app/watch_mode.h"
#include "platform/audio_output.h"

namespace tunx {

// What the command line asks for, read and checked: the request of one mode, the help or the
// version text, or a usage error. Each mode's own request is in the header of its mode; these
// are the ones that need no more than a few words.
struct HelpRequest {};
struct VersionRequest {};
struct FullScreenRequest {
  std::vector<std::string> tail;  // the DOS command tail, a word each
  AudioOptions audio;
};
struct CheckRequest {
  std::vector<std::string> songs;
};
struct ListDevicesRequest {};
// A command line that asks for nothing tunx does, with what is wrong with it.
struct UsageProblem {
  std::string message;
};
using Request = std::variant<UsageProblem, HelpRequest, VersionRequest, FullScreenRequest, CheckRequest,
                             RenderRequest, UnattendedPlayRequest, ListRequest, ListDevicesRequest,
                             ExportRequest, ImportRequest, WatchRequest>;

struct Command {
  // -C DIR, in order, each entered from the one before, before the request is carried out.
  // An option that cannot be read, --help and --version come first: none for them.
  std::vector<std::string> directories;
  Request request;
};

// The words after the program's name, read as GNU programs read them: options anywhere,
// "--opt=value" or "--opt value", unique abbreviations, "--" ending the options; words keep
// their order. Each option is checked against the mode it goes with, and each value against
// its range. Writes nothing.
Command ReadCommandLine(const std::vector<std::string>& words);

}  // namespace tunx
