// SPDX-License-Identifier: MIT
#include "services/text.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "services/run_time_error.h"

namespace tunx {

namespace {

// All texts share this many bytes. A real song of 1000 lines of a few hundred bytes needs
// well under 1 MiB, so 4 MiB leaves room for the song store, the screens' temporaries and
// an unusually wordy song, while a hostile file of 1001 lines of 32767 bytes each stops with
// "Out of string space" instead of taking 32 MiB.
constexpr std::size_t kDefaultPoolBytes = 4u << 20;

std::atomic<std::size_t> poolInUse{0};
std::atomic<std::size_t> poolLimit{kDefaultPoolBytes};

void Reserve(std::size_t bytes) {
  if (bytes == 0) return;
  std::size_t used = poolInUse.load();
  do {
    if (used + bytes > poolLimit.load()) throw RunTimeError(err::kOutOfStringSpace);
  } while (!poolInUse.compare_exchange_weak(used, used + bytes));
}

void Release(std::size_t bytes) {
  poolInUse -= bytes;
}

std::string Checked(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kMaxTextLength)) throw RunTimeError(err::kIllegalFunctionCall);
  Reserve(bytes.size());
  return std::string(bytes);
}

void RequireNonNegative(int n) {
  if (n < 0) throw RunTimeError(err::kIllegalFunctionCall);
}

// A run longer than a text can hold is refused before its bytes are made: a count near the
// top of int would otherwise cost gigabytes just to be turned down.
void RequireRunLength(int n) {
  RequireNonNegative(n);
  if (n > kMaxTextLength) throw RunTimeError(err::kIllegalFunctionCall);
}

}  // namespace

Text::Text(std::string_view bytes) : bytes_(Checked(bytes)) {}
Text::Text(const char* bytes) : Text(std::string_view(bytes)) {}
Text::Text(const Text& other) : bytes_(Checked(other.bytes_)) {}
Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    Reserve(other.bytes_.size());
    Release(bytes_.size());
    bytes_ = other.bytes_;
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    Release(bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() {
  Release(bytes_.size());
}

std::strong_ordering operator<=>(const Text& a, const Text& b) {
  const std::size_t n = std::min(a.bytes_.size(), b.bytes_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a.bytes_[i]);
    const auto y = static_cast<unsigned char>(b.bytes_[i]);
    if (x != y) return x <=> y;
  }
  return a.bytes_.size() <=> b.bytes_.size();
}

Text operator+(const Text& a, const Text& b) {
  if (a.Length() + b.Length() > kMaxTextLength) throw RunTimeError(err::kIllegalFunctionCall);
  std::string joined(a.View());
  joined += b.View();
  return Text(joined);
}

Text MidText(const Text& text, int start, int count) {
  if (count < 0 || start < 1) throw RunTimeError(err::kIllegalFunctionCall);
  if (start > text.Length()) return Text();
  return Text(text.View().substr(start - 1, count));
}

Text MidText(const Text& text, int start) {
  return MidText(text, start, kMaxTextLength);
}

Text LeftText(const Text& text, int n) {
  RequireNonNegative(n);
  return Text(text.View().substr(0, n));
}

Text RightText(const Text& text, int n) {
  RequireNonNegative(n);
  const std::string_view v = text.View();
  return Text(v.substr(v.size() - std::min<std::size_t>(v.size(), n)));
}

int16_t FindText(const Text& text, const Text& pattern) {
  if (text.Empty()) return 0;
  const auto at = text.View().find(pattern.View());
  return at == std::string_view::npos ? 0 : static_cast<int16_t>(at + 1);
}

Text TrimLeft(const Text& text) {
  const auto first = text.View().find_first_not_of(' ');
  return first == std::string_view::npos ? Text() : Text(text.View().substr(first));
}

Text TrimRight(const Text& text) {
  const auto last = text.View().find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(text.View().substr(0, last + 1));
}

Text UpperCase(const Text& text) {
  std::string upper(text.View());
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Text(upper);
}

Text CharText(int code) {
  if (code < 0 || code > 255) throw RunTimeError(err::kIllegalFunctionCall);
  return Text(std::string(1, static_cast<char>(code)));
}

Text Blanks(int n) {
  RequireRunLength(n);
  return Text(std::string(n, ' '));
}

Text RepeatChar(int n, const Text& character) {
  if (character.Empty()) throw RunTimeError(err::kIllegalFunctionCall);
  RequireRunLength(n);
  return Text(std::string(n, static_cast<char>(character.At(1))));
}

std::size_t TextPoolInUse() {
  return poolInUse.load();
}
std::size_t TextPoolLimit() {
  return poolLimit.load();
}
void SetTextPoolLimit(std::size_t bytes) {
  poolLimit = bytes;
}

}  // namespace tunx
