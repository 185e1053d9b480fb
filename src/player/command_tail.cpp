// SPDX-License-Identifier: MIT
#include "player/command_tail.h"

#include <cstddef>
#include <string>

namespace tunx {

namespace {
// DOS hands a program at most this much of its command line.
constexpr std::size_t kDosTailLimit = 126;
}  // namespace

std::string DosTailFromArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  if (tail.size() > kDosTailLimit) tail.resize(kDosTailLimit);
  return tail;
}

Text CommandTail(std::string_view dosTail) {
  std::size_t at = 0;
  while (at < dosTail.size() && dosTail[at] == ' ') ++at;
  std::string tail;
  for (; at < dosTail.size() && dosTail[at] != '\r' && dosTail[at] != '\0'; ++at) {
    char c = dosTail[at];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    tail += c;
  }
  return Text(tail);
}

}  // namespace tunx
