// tunx: wires the real terminal, audio and clock to the player.
#include <cstdio>
#include <string>
#include <vector>

#include "player/player_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments[0] == "--version") {
    std::printf("tunx %s\n", TUNX_VERSION);
    return 0;
  }
  std::fprintf(stderr, "tunx: the player is not wired up in this build yet\n");
  return 1;
}
