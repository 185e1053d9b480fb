// SPDX-License-Identifier: MIT
#include "app/mode_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/printable.h"

namespace tunx {

// Reports on standard error and hands back the matching exit status, so that a mode can end with a
// single return statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tunx: %s\nTry 'tunx --help' for more.\n", message.c_str());
  return kExitUsage;
}

int FinishOutput(int status) {
  // The flush brings out failures still hidden in the buffer; ferror also catches a write that
  // failed earlier.
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  std::fprintf(stderr, "tunx: cannot write standard output: %s\n", std::strerror(errno));
  return kExitFailure;
}

int ReportFailure(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "tunx: %s: %s\n", Printable(what).c_str(), message.c_str());
  return kExitFailure;
}

}  // namespace tunx
