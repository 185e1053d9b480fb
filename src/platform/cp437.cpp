// SPDX-License-Identifier: MIT
#include "platform/cp437.h"

#include <array>
#include <string>

namespace tunx {
namespace {

// Code points of codes 0x00-0x1F (the video glyphs; 0x00 a blank).
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHouse = 0x2302;  // 0x7F

// Code points of codes 0x80-0xFF.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// ASCII stand-ins, in the order of the tables above.
constexpr char kLowAscii[33] = " @@*****#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kHighAscii[129] =
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUcLYPf"   // 90-9F
    "aiounNao?--%%!<>"   // A0-AF
    "###|++++++|+++++"   // B0-BF
    "++++-++++++++-++"   // C0-CF
    "+++++++++++#####"   // D0-DF
    "aBGpSsutFTOd8fen"   // E0-EF
    "=+><()/~o..vn2# ";  // F0-FF
// A literal that is too short would still compile, with zeros filling the array's end; counting up
// to the first NUL catches that.
static_assert(std::char_traits<char>::length(kLowAscii) == 32);
static_assert(std::char_traits<char>::length(kHighAscii) == 128);

constexpr char32_t CodePoint(uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code == 0x7F) return kHouse;
  if (code >= 0x80) return kHigh[code - 0x80];
  return code;
}

// One encoded character. Only the first `size` bytes count; the rest stay zero.
struct Utf8 {
  std::array<char, 4> bytes{};
  uint8_t size = 0;
};

// Covers code points up to 0xFFFF, which is enough for the tables above; there is no four-byte
// form. 0xE9 becomes C3 A9, and 0x2588 becomes E2 96 88: the top 4 bits go into the lead byte,
// then 6 bits into each of the two that follow.
constexpr Utf8 Encode(char32_t c) {
  Utf8 u;
  if (c < 0x80) {
    u.bytes[0] = static_cast<char>(c);
    u.size = 1;
  } else if (c < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    u.size = 2;
  } else {
    u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    u.size = 3;
  }
  return u;
}

// Built at compile time so that the table can be read from a signal handler.
constexpr std::array<Utf8, 256> kUtf8 = [] {
  std::array<Utf8, 256> t{};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) t[code] = Encode(CodePoint(static_cast<uint8_t>(code)));
  return t;
}();

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  return CodePoint(code);
}

// The view points into the static table, so it stays valid for the whole run. Code 0xDB reads
// kHigh[0x5B], 0x2588, and gives three bytes; code 0 gives one space, not an empty view.
std::string_view Cp437Utf8(uint8_t code) {
  const Utf8& u = kUtf8[code];
  return std::string_view(u.bytes.data(), u.size);
}

// Gives one printable ASCII character for any code, so a cell keeps its width of one byte; 0x00
// and 0xFF become spaces.
char Cp437Ascii(uint8_t code) {
  if (code < 0x20) return kLowAscii[code];
  if (code == 0x7F) return '^';
  if (code < 0x80) return static_cast<char>(code);
  return kHighAscii[code - 0x80];
}

// Not a full inverse of Cp437ToUnicode: the glyphs of codes 0x00-0x1F and 0x7F are not looked up,
// so 0x263A gives nothing although code 1 maps to it. Control characters give nothing either. 0xE9
// is found at i = 2 and gives 0x82.
std::optional<uint8_t> UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace tunx
