// SPDX-License-Identifier: MIT
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwchar>
#include <string>

namespace tunx {
namespace {

// Checks the conversions between code page 437 bytes and Unicode, UTF-8 and plain ASCII.
// Cp437ToUnicode is compared with literal glyphs and the system's iconv, and then serves as the
// reference for the UTF-8, column width and reverse mapping tests. Small tables pin chosen codes,
// while loops sweep the upper half or all 256 codes. The locale is process-wide state, so the two
// tests that decode or measure wide characters set it themselves.
TEST(Cp437, ShowsTheVideoGlyphsForTheControlCodes) {
  struct Case {
    uint8_t code;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
      {0x08, U'\u25D8'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x13, U'\u203C'},
      {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x18, U'\u2191'}, {0x1B, U'\u2190'}, {0x1C, U'\u221F'},
      {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
  };
  for (const Case& c : cases) {
    // The cast to int makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << "code 0x" << std::hex << int(c.code);
  }
}

TEST(Cp437, ShowsTheBoxPiecesTheScreenIsDrawnWith) {
  struct Case {
    uint8_t code;
    char32_t glyph;
  };
  const Case cases[] = {
      {179, U'\u2502'}, {191, U'\u2510'}, {192, U'\u2514'}, {196, U'\u2500'},
      {217, U'\u2518'}, {218, U'\u250C'}, {205, U'\u2550'}, {186, U'\u2551'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << "code " << int(c.code);
}

// The system's own converter is an independent record of the upper half.
TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
  // Naming the byte order keeps a byte order mark out of the output, so the four bytes written are
  // the code point itself on a little-endian host.
  iconv_t converter = iconv_open("UTF-32LE", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
  for (int code = 0x80; code <= 0xFF; ++code) {
    char in = static_cast<char>(code);
    char32_t out = 0;
    // iconv advances both pointers and lowers both counts, so they are set up afresh for each
    // byte.
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << code;
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(code)), out) << "code 0x" << std::hex << code;
  }
  iconv_close(converter);
}

TEST(Cp437, Utf8IsTheEncodingOfTheCodePoint) {
  EXPECT_EQ(Cp437Utf8(0x41), "A");
  EXPECT_EQ(Cp437Utf8(0x00), " ");
  EXPECT_EQ(Cp437Utf8(0x82), "\xC3\xA9");      // é
  EXPECT_EQ(Cp437Utf8(0xC4), "\xE2\x94\x80");  // ─
  EXPECT_EQ(Cp437Utf8(0xFF), "\xC2\xA0");      // no-break space
  std::setlocale(LC_ALL, "C.UTF-8");
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    const std::string_view bytes = Cp437Utf8(static_cast<uint8_t>(code));
    wchar_t decoded = 0;
    std::mbstate_t state{};
    // Consuming exactly the whole view proves one character with nothing after it: 0xC4 gives
    // three bytes, E2 94 80, which decode to U+2500.
    ASSERT_EQ(std::mbrtowc(&decoded, bytes.data(), bytes.size(), &state), bytes.size()) << code;
    EXPECT_EQ(static_cast<char32_t>(decoded), Cp437ToUnicode(static_cast<uint8_t>(code))) << code;
  }
}

// A glyph two columns wide would push the rest of its row one place right.
TEST(Cp437, EveryGlyphTakesOneColumn) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  for (int code = 0; code < 256; ++code) {
    // wcwidth gives 2 for wide, 0 for combining and -1 for unprintable characters, so 1 rules out
    // all three.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(code)))), 1)
        << "code 0x" << std::hex << code;
  }
}

TEST(Cp437, AsciiFallbackDrawsBoxesWithPlusMinusAndBar) {
  struct Case {
    uint8_t code;
    char ascii;
  };
  const Case cases[] = {
      {179, '|'}, {186, '|'}, {196, '-'},  {205, '-'},  {191, '+'},  {192, '+'},  {217, '+'},  {218, '+'},
      {197, '+'}, {206, '+'}, {0x82, 'e'}, {0x9A, 'U'}, {0x41, 'A'}, {0x00, ' '}, {0x18, '^'}, {0xFF, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Ascii(c.code), c.ascii) << "code " << int(c.code);
}

TEST(Cp437, AsciiFallbackIsAlwaysPrintable) {
  for (int code = 0; code < 256; ++code) {
    const char c = Cp437Ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "code " << code;
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirCodes) {
  EXPECT_EQ(UnicodeToCp437(U'a'), 'a');
  EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 0x82);
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), 0xFF);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro sign came later
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), std::nullopt);  // a glyph, but typed it is not Ctrl-A
  // Only the upper half round-trips: 0x00 and 0x20 both show a space, and the glyph of 0x01 maps
  // back to nothing.
  for (int code = 0x80; code <= 0xFF; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
}

}  // namespace
}  // namespace tunx
