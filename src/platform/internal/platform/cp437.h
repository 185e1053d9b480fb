// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tunx {

// The glyph a code page 437 code shows on a PC's colour text screen, as a Unicode code point.
// 0x01-0x1F and 0x7F are the video glyphs (smileys, card suits, arrows, ...), not controls;
// 0x00 shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The glyph as UTF-8 (1 to 3 bytes), for terminals in a UTF-8 locale.
std::string_view Cp437Utf8(uint8_t code);

// A close printable ASCII character for terminals that cannot show the glyph: box pieces
// become '+', '-' and '|', accented letters their base letter, and so on.
char Cp437Ascii(uint8_t code);

// The code whose glyph is `c`, for keys typed as Unicode characters; nullopt when no code
// shows it. Codes 0x00-0x1F and 0x7F are never returned: typed as keys they are controls.
std::optional<uint8_t> UnicodeToCp437(char32_t c);

}  // namespace tunx
