#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "services/text.h"

namespace tunx {

class DosFolder;
class TextScreen;
struct Services;

// The host file system seen as a DOS drive: drive C: is the folder the program started in,
// its current directory "\" at start. Names are the player's DOS names (upper case, "\"
// separators, an optional drive letter). Every failure raises a numbered run-time error.
class DosFiles {
 public:
  DosFiles(std::filesystem::path root, TextScreen& screen);
  // With `rootFolder`, the root folder as read once already (kept by the caller, and alive
  // as long as these files): names in the root are looked up in it instead of on the disk,
  // so that many files of one folder cost one reading of it. Opening still goes to the disk.
  DosFiles(std::filesystem::path root, TextScreen& screen, const DosFolder& rootFolder);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Writes the listing of the files matching the pattern through the screen.
  void ListFiles(const Text& pattern);
  void OpenForInput(const Text& name, int number);
  int16_t AtEndOfFile(int number);
  Text ReadTextLine(int number);
  void CloseFile(int number);
  void CloseAll();
  // -1 when the file can be opened for reading, 0 otherwise; leaves nothing open.
  int16_t FileExists(const Text& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ends the program: files closed, sound cut; returns the exit status (0) for PlayerMain to
// return. The screen stays as drawn.
int EndProgram(Services& services);
// The rest of the break ending after ReadLine has written "*Break*": files closed, the
// "Hit any key to return to system" message, a short pause, typed-ahead keys dropped, one
// key awaited (both skipped when the console is redirected), then as EndProgram.
int EndAfterBreak(Services& services);

}  // namespace tunx
