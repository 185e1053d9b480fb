// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "services/dos_names.h"
#include "services/text.h"

namespace tunx {

class TextScreen;

// The host file system seen as a DOS drive: drive C: is the folder the program started in,
// its current directory "\" at start. Names are the player's DOS names (upper case, "\"
// separators, an optional drive letter). Every failure raises a numbered run-time error.
class DosFiles {
 public:
  // Where a name's folder is looked up when a file is opened or probed: a listing of the host
  // folder, or null to have it read afresh (as it is without one). A tool that goes through
  // many files of one folder hands out a single reading, so the folder is read once in all.
  using FolderListing =
      std::function<std::shared_ptr<const DosFolder>(const std::filesystem::path& hostFolder)>;

  DosFiles(const std::filesystem::path& root, TextScreen& screen, FolderListing listing = nullptr);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Writes the listing of the files matching the pattern through the screen.
  void ListFiles(const Text& pattern);
  // What a listing of the pattern shows, without the screen: each matching entry in the
  // listing's order. Returns the host folder listed; raises what the listing raises (53 when
  // nothing matches).
  using ListedEntry = std::function<void(std::string_view dosName, bool isDirectory)>;
  std::filesystem::path ListEntries(const Text& pattern, const ListedEntry& show);
  void OpenForInput(const Text& name, int number);
  // An input already open, read as a file opened by name is: a pipe's lines as they come,
  // each read waiting for the next. The file takes the descriptor over and closes it.
  void OpenDescriptorForInput(int fd, int number);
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

}  // namespace tunx
