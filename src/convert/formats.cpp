// SPDX-License-Identifier: MIT
// Which format a file is in: --from, else its extension, else its first bytes.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "convert/importers.h"

namespace tunx {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The first line that holds more than blanks, without its leading blanks.
std::string_view FirstLine(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') return line.substr(first);
    start = end + 1;
  }
  return {};
}

}  // namespace

std::optional<SourceFormat> FormatNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "rtttl") return SourceFormat::kRtttl;
  if (lower == "midi") return SourceFormat::kMidi;
  if (lower == "grub") return SourceFormat::kGrub;
  if (lower == "beep") return SourceFormat::kBeep;
  if (lower == "tn") return SourceFormat::kTuneSong;
  if (lower == "mml") return SourceFormat::kMml;
  return std::nullopt;
}

std::optional<SourceFormat> DetectFormat(std::string_view fileName, std::string_view bytes) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext = Lower(fileName.substr(dot + 1));
    if (ext == "rtttl" || ext == "rtx") return SourceFormat::kRtttl;
    if (ext == "mid" || ext == "midi" || ext == "smf") return SourceFormat::kMidi;
    if (ext == "grub") return SourceFormat::kGrub;
    if (ext == "beep") return SourceFormat::kBeep;
    if (ext == "tn") return SourceFormat::kTuneSong;
    // Play strings are not told by their content: "CDE" or "T120" could open other things.
    if (ext == "mml") return SourceFormat::kMml;
  }
  if (bytes.substr(0, 4) == "MThd") return SourceFormat::kMidi;
  const std::string_view line = FirstLine(bytes);
  const std::string head = Lower(line.substr(0, 5));
  if (head == "tone " || head.substr(0, 4) == "wait" || head.substr(0, 4) == "tone" ||
      (!line.empty() && line[0] == ';')) {
    return SourceFormat::kTuneSong;
  }
  if (line.rfind("GRUB_INIT_TUNE=", 0) == 0 || line.rfind("play ", 0) == 0) return SourceFormat::kGrub;
  // A beep script may open with a pause: --export writes a song's opening silence as a sleep.
  if (line.rfind("beep", 0) == 0 || line.rfind("sleep ", 0) == 0 || line.rfind("-f", 0) == 0 ||
      line.rfind("-l", 0) == 0)
    return SourceFormat::kBeep;
  // "name:d=4,o=5,b=100:notes": two colons, the second after the defaults, which a wrapped
  // ringtone may put on one of the next two lines.
  if (line.find(':') != std::string_view::npos) {
    const std::size_t from = static_cast<std::size_t>(line.data() - bytes.data());
    std::size_t end = from;
    for (int n = 0; n < 3 && end < bytes.size(); ++n) {
      end = std::min(bytes.find_first_of("\r\n", end), bytes.size());
      end = std::min(bytes.find_first_not_of("\r\n", end), bytes.size());
    }
    const std::string_view opening = bytes.substr(from, end - from);
    if (std::count(opening.begin(), opening.end(), ':') >= 2) return SourceFormat::kRtttl;
  }
  // A line of whole numbers alone is a GRUB tune.
  if (!line.empty() && line.find_first_not_of("0123456789 \t") == std::string_view::npos)
    return SourceFormat::kGrub;
  return std::nullopt;
}

}  // namespace tunx
