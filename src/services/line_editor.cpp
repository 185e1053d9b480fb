// SPDX-License-Identifier: MIT
#include "services/line_editor.h"

namespace tunx {

namespace {

// Edits one typed line in memory, key by key. Apply sorts each key: break and Ctrl-C first, then
// extended keys through ApplyExtended, then control codes and typed characters. Some control codes
// reuse the extended-key branches, so both forms act alike. Text, cursor and insert mode are the
// only state, and every edit keeps the cursor between 0 and the text's length.
constexpr uint8_t kCtrlB = 2, kCtrlC = 3, kCtrlE = 5, kCtrlF = 6, kBackspace = 8, kTab = 9, kCtrlJ = 10,
                  kCtrlK = 11, kEnter = 13, kCtrlN = 14, kCtrlR = 18, kCtrlU = 21, kEsc = 27;

// Codes below 32 that are typed as characters; the others are commands or refused.
bool IsTypedControl(uint8_t code) {
  switch (code) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: return true;
    default: return false;
  }
}

// Bytes from 128 up fail every range, so accented letters separate words as punctuation does.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsFunctionKey(uint8_t scan) {
  return (scan >= scan::kF1 && scan <= scan::kF1 + 9) || scan == scan::kF11 || scan == scan::kF12;
}

}  // namespace

// Apply does not filter these keys but answers kRefused, so a caller that wants them ignored
// silently must test here first.
bool IsDroppedKey(const Key& key) {
  if (key.isBreak || key.code != 0) return false;
  switch (key.scan) {
    case scan::kCtrlUp:
    case scan::kCtrlDown:
    case scan::kAltUp:
    case scan::kAltLeft:
    case scan::kAltRight:
    case scan::kAltDown: return true;
    default: return false;
  }
}

LineEditor::Outcome LineEditor::Apply(const Key& key) {
  // Tested before the code 0 branch, because Key::Break also has code 0 and would be refused there
  // as scan 0.
  if (key.isBreak || (key.code == kCtrlC)) {
    position_ = Length();
    insert_ = false;
    return Outcome::kBroken;
  }
  if (key.code == 0) return ApplyExtended(key.scan);
  switch (key.code) {
    case kEnter: insert_ = false; return Outcome::kAccepted;
    case kBackspace: Backspace(); return Outcome::kEditing;
    case kTab: {
      // Fills to the next multiple of 8: position 3 takes 5 blanks, position 8 takes 8. At the end
      // of a 250-character line only 5 of the 6 fit, and they stay when the Tab is refused.
      const int blanks = 8 - position_ % 8;
      for (int i = 0; i < blanks; ++i) {
        if (!Type(' ')) return Outcome::kRefused;
      }
      return Outcome::kEditing;
    }
    case kEsc:
    case kCtrlU:
      line_.clear();
      position_ = 0;
      insert_ = false;
      return Outcome::kEditing;
    case kCtrlE:
      line_.erase(position_);
      insert_ = false;
      return Outcome::kEditing;
    case kCtrlJ: insert_ = false; return Outcome::kEditing;
    case kCtrlR: insert_ = !insert_; return Outcome::kEditing;
    case kCtrlK: return ApplyExtended(scan::kHome);
    case kCtrlN: return ApplyExtended(scan::kEnd);
    case kCtrlB: return ApplyExtended(scan::kCtrlLeft);
    case kCtrlF: return ApplyExtended(scan::kCtrlRight);
    default: break;
  }
  if (key.code >= 32 || IsTypedControl(key.code)) {
    return Type(static_cast<char>(key.code)) ? Outcome::kEditing : Outcome::kRefused;
  }
  // Ctrl-T could show a row of function-key labels, but the program defines none, so it is
  // refused like the remaining control keys.
  return Outcome::kRefused;
}

LineEditor::Outcome LineEditor::ApplyExtended(uint8_t scan) {
  switch (scan) {
    case scan::kLeft:
      if (position_ > 0) --position_;
      break;
    case scan::kRight:
      if (position_ == Length()) {
        // Right at the end appends a blank; past the limit it is refused like a typed one.
        if (Length() >= kMaxLineLength) return Outcome::kRefused;
        line_ += ' ';
      }
      ++position_;
      break;
    case scan::kHome: position_ = 0; break;
    case scan::kEnd: position_ = Length(); break;
    case scan::kCtrlLeft: WordLeft(); break;
    case scan::kCtrlRight: WordRight(); break;
    case scan::kDel:
      if (position_ < Length()) line_.erase(position_, 1);
      return Outcome::kEditing;
    // Unlike Ctrl-E, this leaves insert mode as it was.
    case scan::kCtrlEnd: line_.erase(position_); return Outcome::kEditing;
    case scan::kIns: insert_ = !insert_; return Outcome::kEditing;
    default:
      if (IsFunctionKey(scan)) return Outcome::kEditing;
      return Outcome::kRefused;
  }
  insert_ = false;  // every movement ends insert mode
  return Outcome::kEditing;
}

bool LineEditor::Type(char c) {
  // Only growth is limited: overwriting inside a full line still works.
  if (insert_ || position_ == Length()) {
    if (Length() >= kMaxLineLength) return false;
    line_.insert(line_.begin() + position_, c);
  } else {
    line_[position_] = c;
  }
  ++position_;
  return true;
}

void LineEditor::Backspace() {
  if (position_ > 0) {
    line_.erase(--position_, 1);
  } else if (!line_.empty()) {
    // At the start of the line the first character goes instead, and the cursor stays at 0.
    line_.erase(0, 1);
  }
}

// Skips separators, then the word before them: in "ab, cd" position 4 goes to 0, position 5 to 4.
void LineEditor::WordLeft() {
  int i = position_;
  while (i > 0 && !IsWordChar(line_[i - 1])) --i;
  while (i > 0 && IsWordChar(line_[i - 1])) --i;
  position_ = i;
}

// Skips the rest of the current word, then separators: in "ab, cd" position 0 goes to 4. With no
// later word it stops at the end.
void LineEditor::WordRight() {
  int i = position_;
  while (i < Length() && IsWordChar(line_[i])) ++i;
  while (i < Length() && !IsWordChar(line_[i])) ++i;
  position_ = i;
}

}  // namespace tunx
