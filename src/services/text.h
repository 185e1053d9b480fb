#pragma once

#include <compare>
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

// The shared pool that every Text counts against.
std::size_t TextPoolInUse();
std::size_t TextPoolLimit();
void SetTextPoolLimit(std::size_t bytes);

}  // namespace tunx
