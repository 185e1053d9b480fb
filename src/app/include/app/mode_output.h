// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tunx {

// The exit statuses every mode shares.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "tunx: MESSAGE" and a pointer to --help on standard error; the usage error's status.
int UsageError(const std::string& message);

// Output on standard output counts only once it is written: a full disk or a closed pipe
// turns success into failure.
int FinishOutput(int status);

// "tunx: WHAT: MESSAGE" on standard error (WHAT shown as Printable shows it); status 1.
int ReportFailure(const std::string& what, const std::string& message);

}  // namespace tunx
