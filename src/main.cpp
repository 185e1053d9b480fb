// SPDX-License-Identifier: MIT
// tunx: reads the command line and hands over to the mode it asks for.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/convert_modes.h"
#include "app/export_mode.h"
#include "app/mode_output.h"
#include "app/modes.h"
#include "app/usage.h"
#include "app/version.h"
#include "app/watch_mode.h"

namespace {

int Run(const tunx::UsageProblem& problem) {
  return tunx::UsageError(problem.message);
}
int Run(const tunx::HelpRequest&) {
  const std::string_view usage = tunx::UsageText();
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  return tunx::FinishOutput(0);
}
int Run(const tunx::VersionRequest&) {
  std::fputs(tunx::VersionText().c_str(), stdout);
  return tunx::FinishOutput(0);
}
int Run(const tunx::FullScreenRequest& request) {
  return tunx::FullScreenMode(request.tail, request.audio);
}
int Run(const tunx::CheckRequest& request) {
  return tunx::CheckMode(request.songs);
}
int Run(const tunx::RenderRequest& request) {
  return tunx::RenderMode(request);
}
int Run(const tunx::UnattendedPlayRequest& request) {
  return tunx::UnattendedPlayMode(request);
}
int Run(const tunx::ListRequest& request) {
  return tunx::ListMode(request);
}
int Run(const tunx::ListDevicesRequest&) {
  return tunx::ListDevicesMode();
}
int Run(const tunx::ExportRequest& request) {
  return tunx::ExportMode(request);
}
int Run(const tunx::ImportRequest& request) {
  return tunx::ImportMode(request);
}
int Run(const tunx::WatchRequest& request) {
  return tunx::WatchMode(request);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away (`tunx --check ... | head`, a sound server's socket) shows as
  // EPIPE where the output is written, not as a signal that ends the program mid-screen.
  tunx::IgnorePipeSignal();
  const tunx::Command command = tunx::ReadCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
  // As make -C and git -C: everything after is as if tunx had been started in DIR.
  for (const std::string& directory : command.directories) {
    if (chdir(directory.c_str()) != 0) {
      return tunx::ReportFailure(directory, std::string("cannot start in it: ") + std::strerror(errno));
    }
  }
  return std::visit([](const auto& request) { return Run(request); }, command.request);
}
