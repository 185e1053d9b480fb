// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tunx {

// Bytes as a terminal may safely be sent them: a tab as "<Tab>", every other byte below 32 or
// from 127 up (C0 and C1 controls, escape sequences, bytes of other encodings) as "<XX>" in
// hex. Host names and anything read from a file go through this before they are printed.
std::string Printable(std::string_view bytes);

}  // namespace tunx
