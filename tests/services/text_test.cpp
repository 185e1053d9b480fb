// SPDX-License-Identifier: MIT
#include "services/text.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "services/run_time_error.h"

namespace tunx {
namespace {

// Bytes with embedded codes 0 and above 127 need an explicit length.
Text Bytes(const char* bytes, std::size_t length) {
  return Text(std::string_view(bytes, length));
}

// Shrinks the shared pool for one test so that it is nearly full, and gives it back after.
class TextPool : public ::testing::Test {
 protected:
  // The room is counted from the bytes in use at the call, so texts a test needs as operands must
  // exist before it.
  void LeaveRoomFor(std::size_t bytes) { SetTextPoolLimit(TextPoolInUse() + bytes); }
  // Runs even after a failed assertion, when the test body's own texts are already gone, so a
  // small limit does not carry over into the next test.
  void TearDown() override { SetTextPoolLimit(savedLimit_); }

 private:
  // Read when the fixture is built, before the test body can change the limit.
  std::size_t savedLimit_ = TextPoolLimit();
};

TEST(Text, HoldsAnyBytesCountedUpTo32767) {
  const Text t = Bytes("a\0\xff", 3);
  EXPECT_EQ(3, t.Length());
  // Positions start at 1 and bytes are read unsigned: 0xff gives 255, not -1.
  EXPECT_EQ(0, t.At(2));
  EXPECT_EQ(255, t.At(3));
  EXPECT_EQ(32767, Text(std::string(32767, 'x')).Length());
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { Text(std::string(32768, 'x')); }));
}

TEST(Text, AssignmentCopies) {
  Text a("abc");
  Text b = a;
  a = Text("xyz");
  EXPECT_EQ(Text("abc"), b);
  b = a;
  // The source is also the target: the cut must be made before a's old bytes go, and b's own copy
  // must not change.
  a = MidText(a, 2);
  EXPECT_EQ(Text("xyz"), b);
  EXPECT_EQ(Text("yz"), a);
}

struct MidCase {
  const char* text;
  int start;
  int count;
  const char* result;
};

TEST(MidText, CutsFromAOneBasedStart) {
  // A start past the end gives an empty text and a count past the end is clipped: from position 2
  // of "abc", 10 characters give "bc".
  const MidCase cases[] = {
      {"abc", 4, 1, ""}, {"abc", 2, 10, "bc"}, {"abc", 1, 3, "abc"}, {"abc", 2, 1, "b"},
      {"abc", 3, 0, ""}, {"abc", 100, 5, ""},  {"", 1, 1, ""},       {"abc", 1, 32767, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.result), MidText(Text(c.text), c.start, c.count))
        << "MidText('" << c.text << "', " << c.start << ", " << c.count << ")";
  }
  EXPECT_EQ(Text("bc"), MidText(Text("abc"), 2));
  EXPECT_EQ(Text(""), MidText(Text("abc"), 4));
}

TEST(MidText, RaisesIllegalFunctionCallForBadArguments) {
  // A start of 0 is an error even for an empty text with count 0, so an empty result does not
  // excuse a bad argument.
  const MidCase cases[] = {{"abc", 0, 1, ""}, {"abc", -1, 1, ""}, {"abc", 1, -1, ""}, {"", 0, 0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([&] { MidText(Text(c.text), c.start, c.count); }))
        << "MidText('" << c.text << "', " << c.start << ", " << c.count << ")";
  }
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { MidText(Text("abc"), 0); }));
}

TEST(LeftAndRightText, TakeAtMostNCharacters) {
  struct Case {
    const char* text;
    int n;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"abc", 0, "", ""},       {"abc", 1, "a", "c"},     {"abc", 2, "ab", "bc"},
      {"abc", 3, "abc", "abc"}, {"abc", 5, "abc", "abc"}, {"", 2, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.left), LeftText(Text(c.text), c.n)) << "LeftText('" << c.text << "', " << c.n << ")";
    EXPECT_EQ(Text(c.right), RightText(Text(c.text), c.n)) << "RightText('" << c.text << "', " << c.n << ")";
  }
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { LeftText(Text("abc"), -1); }));
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { RightText(Text("abc"), -1); }));
}

TEST(FindText, GivesTheFirstByteExactPosition) {
  struct Case {
    Text text;
    Text pattern;
    int position;
  };
  // An empty pattern is found at 1, except in an empty text, where the answer is 0. Matching is by
  // byte, so 0xe9 does not match 0xc9, and a 0 byte can be searched for.
  const Case cases[] = {
      {"abc", "", 1},
      {"", "", 0},
      {"", "a", 0},
      {"abc", "C", 0},
      {"abc", "c", 3},
      {"abcabc", "bc", 2},
      {"abc", "abcd", 0},
      {"a b", " ", 2},
      {Bytes("x\0y", 3), Bytes("\0", 1), 2},
      {"caf\xe9", "\xe9", 4},
      {"caf\xe9", "\xc9", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.position, FindText(c.text, c.pattern))
        << "FindText('" << c.text.Str() << "', '" << c.pattern.Str() << "')";
  }
}

TEST(Trim, RemovesBlanksOnly) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"  ab  ", "ab  ", "  ab"}, {"\tab\t", "\tab\t", "\tab\t"}, {"    ", "", ""}, {"", "", ""},
      {" a b ", "a b ", " a b"},  {"\xff ", "\xff ", "\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.left), TrimLeft(Text(c.text))) << "TrimLeft('" << c.text << "')";
    EXPECT_EQ(Text(c.right), TrimRight(Text(c.text))) << "TrimRight('" << c.text << "')";
  }
  // The 0 byte is not a blank, so trimming stops there, and the blank after it stays.
  EXPECT_EQ(Bytes("\0 ", 2), TrimLeft(Bytes(" \0 ", 3)));
}

TEST(UpperCase, ChangesOnlyAToZ) {
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  const Text upper = UpperCase(Text(all));
  ASSERT_EQ(256, upper.Length());
  for (int code = 0; code < 256; ++code) {
    // 'a' is 97 and becomes 65. Codes above 127 must come back as they went in, accented letters
    // included.
    const int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
    EXPECT_EQ(expected, upper.At(code + 1)) << "code " << code;
  }
}

TEST(CharText, MakesOneByteFromCodes0To255) {
  for (const int code : {0, 65, 127, 128, 255}) {
    const Text t = CharText(code);
    ASSERT_EQ(1, t.Length()) << "code " << code;
    EXPECT_EQ(code, t.At(1));
  }
  for (const int code : {-1, 256, 32767}) {
    EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([code] { CharText(code); })) << "code " << code;
  }
}

TEST(BlanksAndRepeatChar, MakeRunsOfOneCharacter) {
  EXPECT_EQ(Text(""), Blanks(0));
  EXPECT_EQ(Text("   "), Blanks(3));
  EXPECT_EQ(Text(""), RepeatChar(0, Text("x")));
  EXPECT_EQ(Text("xxxx"), RepeatChar(4, Text("xyz")));
  EXPECT_EQ(Text("\xc4\xc4"), RepeatChar(2, Text("\xc4")));
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { Blanks(-1); }));
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { RepeatChar(-1, Text("x")); }));
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { RepeatChar(3, Text("")); }));
  // The empty text is refused even for a count of 0, where no character would be needed.
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([] { RepeatChar(0, Text("")); }));
  EXPECT_EQ(32767, Blanks(32767).Length());
  for (const int n : {32768, std::numeric_limits<int>::max()}) {
    EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([n] { Blanks(n); })) << "Blanks(" << n << ")";
    EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([n] { RepeatChar(n, Text("x")); }))
        << "RepeatChar(" << n << ")";
  }
}

TEST(Join, PutsTheSecondAfterTheFirstUpTo32767) {
  EXPECT_EQ(Text("abcd"), Text("ab") + Text("cd"));
  EXPECT_EQ(Text("ab"), Text("ab") + Text(""));
  EXPECT_EQ(Bytes("\0\0", 2), Bytes("\0", 1) + Bytes("\0", 1));
  // 16384 + 16383 is exactly 32767, the longest text; two halves make 32768, one too many.
  const Text half(std::string(16384, 'a'));
  const Text rest(std::string(16383, 'b'));
  EXPECT_EQ(32767, (half + rest).Length());
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([&] { half + half; }));
  EXPECT_EQ(err::kIllegalFunctionCall, ErrorOf([&] { (half + rest) + Text("c"); }));
}

TEST(TextOrder, ComparesUnsignedBytesThenLength) {
  struct Case {
    Text a;
    Text b;
    int order;  // the sign of a compared with b
  };
  // "\x80" against "z" shows the unsigned comparison: 128 is above 122, while as a signed byte it
  // would be -128 and come first. When one text begins the other, the longer is greater, even if
  // its extra byte is 0.
  const Case cases[] = {
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"", "a", -1},
      {"", Bytes("\0", 1), -1},
      {"a", "A", 1},
      {"\x80", "z", 1},
      {"\xff", "\x7f", 1},
      {"z\xe9", "z\x41", 1},
      {"abc", "abc", 0},
      {"abc ", "abc", 1},
      {Bytes("a\0", 2), "a", 1},
  };
  for (const auto& c : cases) {
    const auto order = c.a <=> c.b;
    const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(c.order, sign) << "'" << c.a.Str() << "' against '" << c.b.Str() << "'";
    // == and < are checked against the same table, so that they agree with <=> on each pair.
    EXPECT_EQ(c.order == 0, c.a == c.b) << "'" << c.a.Str() << "' == '" << c.b.Str() << "'";
    EXPECT_EQ(c.order < 0, c.a < c.b) << "'" << c.a.Str() << "' < '" << c.b.Str() << "'";
  }
  EXPECT_NE(Text("abc"), Text("ABC"));
}

TEST_F(TextPool, CountsEveryByteHeldAndGivesItBack) {
  // Other texts may already be held, so the checks use differences from this count.
  const std::size_t before = TextPoolInUse();
  {
    Text a("hello");
    EXPECT_EQ(before + 5, TextPoolInUse());
    Text b = a;
    EXPECT_EQ(before + 10, TextPoolInUse());
    Text c = std::move(a);
    EXPECT_EQ(before + 10, TextPoolInUse()) << "a move takes the bytes along";
    // b goes from 5 bytes to 2: with c's 5 that makes 7. The temporary "hi" adds nothing, as it is
    // gone by the end of the statement.
    b = Text("hi");
    EXPECT_EQ(before + 7, TextPoolInUse());
    const Text& same = c;  // through a reference, as a caller's own alias would
    c = same;
    EXPECT_EQ(before + 7, TextPoolInUse()) << "assigning a text to itself";
  }
  EXPECT_EQ(before, TextPoolInUse());
}

TEST_F(TextPool, RaisesOutOfStringSpaceWhenFull) {
  const Text ten("0123456789");
  Text small("ab");
  // ten and small must be made before the limit drops, so that the 10 bytes of room are all left
  // for copy.
  LeaveRoomFor(10);
  Text copy = ten;  // exactly fills the pool
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // With no byte left, each of these must fail, since each makes at least one new byte. TrimLeft
  // and TrimRight find nothing to cut from ten, yet their results are still new texts of 10 bytes.
  const Case cases[] = {
      {"literal", [] { Text("x"); }},
      {"copy", [&] { Text t = ten; }},
      {"copy assignment",
       [&] {
         // An empty text needs no room, so the error can come only from the assignment after it.
         Text t;
         t = ten;
       }},
      {"MidText", [&] { MidText(ten, 2, 3); }},
      {"LeftText", [&] { LeftText(ten, 1); }},
      {"RightText", [&] { RightText(ten, 1); }},
      {"TrimLeft", [&] { TrimLeft(ten); }},
      {"TrimRight", [&] { TrimRight(ten); }},
      {"UpperCase", [&] { UpperCase(ten); }},
      {"CharText", [] { CharText(65); }},
      {"Blanks", [] { Blanks(1); }},
      {"RepeatChar", [&] { RepeatChar(2, ten); }},
      {"join", [&] { ten + ten; }},
  };
  for (const auto& c : cases) EXPECT_EQ(err::kOutOfStringSpace, ErrorOf(c.make)) << c.what;

  // A failed assignment leaves the target as it was; freeing a text makes room again.
  EXPECT_EQ(err::kOutOfStringSpace, ErrorOf([&] { small = ten; }));
  // Frees copy's 10 bytes. That is just enough for small to take its new 10 even while its old 2
  // are still counted.
  copy = Text();
  EXPECT_EQ(Text("ab"), small);
  // ErrorOf gives 0 when nothing was raised.
  EXPECT_EQ(0, ErrorOf([&] { small = ten; }));
  EXPECT_EQ(ten, small);
}

}  // namespace
}  // namespace tunx
