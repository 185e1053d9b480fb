// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the key decoder as curses hands them over from a UTF-8 terminal;
// a 0xFF byte (never part of UTF-8) stands for "nothing more came" (the end of the window). What must hold:
// keys and the terminal's answers come out the same however the characters are grouped into reads, never
// more keys and answers than characters, and nothing waits once the input has ended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

namespace {

using tunx::Key;
using tunx::KeyDecoder;
using tunx::TerminalAnswer;

void Feed(KeyDecoder& decoder, uint8_t byte) {
  if (byte == 0xFF) {
    decoder.EndOfInput();
  } else {
    decoder.FeedByte(byte);
  }
}

void TakeAll(KeyDecoder& decoder, std::vector<Key>& keys, std::vector<TerminalAnswer>& answers) {
  while (const auto key = decoder.Take()) keys.push_back(*key);
  while (const auto answer = decoder.TakeAnswer()) answers.push_back(*answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder whole;
  KeyDecoder oneByOne;
  std::vector<Key> wholeKeys;
  std::vector<Key> oneByOneKeys;
  std::vector<TerminalAnswer> wholeAnswers;
  std::vector<TerminalAnswer> oneByOneAnswers;
  for (size_t i = 0; i < size; ++i) {
    Feed(whole, data[i]);
    Feed(oneByOne, data[i]);
    TakeAll(oneByOne, oneByOneKeys, oneByOneAnswers);
  }
  whole.EndOfInput();
  oneByOne.EndOfInput();
  TakeAll(whole, wholeKeys, wholeAnswers);
  TakeAll(oneByOne, oneByOneKeys, oneByOneAnswers);
  if (wholeKeys != oneByOneKeys || wholeAnswers != oneByOneAnswers) std::abort();
  if (wholeKeys.size() + wholeAnswers.size() > size) std::abort();
  if (whole.State() != KeyDecoder::Waiting::kNothing) std::abort();
  for (const Key& key : wholeKeys) {
    if (key.isBreak) std::abort();
  }
  return 0;
}
