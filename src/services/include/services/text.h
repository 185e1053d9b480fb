// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tunx {

inline constexpr int kMaxTextLength = 32767;

// A counted byte string of 0 to 32767 bytes, any byte value, 1-based positions. Texts are
// values: assignment copies. Every byte held by a Text is counted against one shared pool;
// making a text that does not fit raises run-time error 14.
class Text {
 public:
  Text() = default;
  Text(std::string_view bytes);  // NOLINT: texts are made from literals everywhere
  Text(const char* bytes);       // NOLINT
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  int16_t Length() const { return static_cast<int16_t>(bytes_.size()); }
  bool Empty() const { return bytes_.empty(); }
  // Byte at a 1-based position; the position must lie in 1..Length().
  unsigned char At(int position) const { return static_cast<unsigned char>(bytes_[position - 1]); }
  std::string_view View() const { return bytes_; }
  const std::string& Str() const { return bytes_; }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  // Byte-wise as unsigned codes; a shorter text that agrees with the start of a longer one is less.
  friend std::strong_ordering operator<=>(const Text& a, const Text& b);

 private:
  std::string bytes_;
};

// Join: raises 5 when the lengths add up to more than 32767.
Text operator+(const Text& a, const Text& b);

// Text operations. Positions and counts are 1-based; each raises 5 for the out-of-range
// arguments listed beside it, and any of them can raise 14 when the text pool is full.
Text MidText(const Text& text, int start, int count);  // count < 0 or start < 1: 5
Text MidText(const Text& text, int start);             // from start to the end
Text LeftText(const Text& text, int n);                // n < 0: 5
Text RightText(const Text& text, int n);               // n < 0: 5
int16_t FindText(const Text& text, const Text& pattern);
Text TrimLeft(const Text& text);                // blanks (32) only
Text TrimRight(const Text& text);               // blanks (32) only
Text UpperCase(const Text& text);               // a-z only
Text CharText(int code);                        // 0..255, else 5
Text Blanks(int n);                             // n < 0: 5
Text RepeatChar(int n, const Text& character);  // first character of the text; empty or n < 0: 5

// The shared pool that every Text counts against.
std::size_t TextPoolInUse();
std::size_t TextPoolLimit();
void SetTextPoolLimit(std::size_t bytes);

}  // namespace tunx
