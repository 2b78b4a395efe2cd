/*
 * Turns byte offsets in a table into source map positions and encodes them as the "mappings" text.
 * SourcePositions keeps its line and line start between calls, so offsets must be asked for in
 * increasing order. MappingsWriter writes each segment as deltas from the last one, so segments
 * must be added in the generated text's order.
 */
#include "source_map.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A number as a base-64 VLQ: the sign in the lowest bit, five bits a digit,
// the lowest first, the sixth bit set on every digit but the last.
void AppendVlq(long long value, std::string& out) {
  // For -3, rest is (3 << 1) | 1 = 7, one digit "H"; for 16, rest is 32, giving digit 0 with the
  // continuation bit, "g", then 1, "B": "gB".
  unsigned long long rest =
      value < 0 ? (static_cast<unsigned long long>(-value) << 1) | 1 : static_cast<unsigned long long>(value) << 1;
  do {
    unsigned digit = rest & 31;
    rest >>= 5;
    if (rest != 0) digit |= 32;
    out += kBase64[digit];
  } while (rest != 0);
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A lead byte of 0xF0 or more starts a character beyond U+FFFF, a surrogate pair in UTF-16:
    // "é😀" gives 1 + 2 = 3.
    if (!IsContinuation(byte)) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

SourcePosition SourcePositions::At(std::size_t offset) {
  for (; offset_ < offset; ++offset_) {
    const char byte = text_[offset_];
    bool ends = false;
    if (byte == '\n') {
      ends = true;
    } else if (byte == '\r') {
      // A CR ends a line only when no LF follows, so CR LF is counted once, at its LF.
      ends = offset_ + 1 == text_.size() || text_[offset_ + 1] != '\n';
    } else if (byte == '\xE2' && offset_ + 2 < text_.size() && text_[offset_ + 1] == '\x80' &&
               (text_[offset_ + 2] == '\xA8' || text_[offset_ + 2] == '\xA9')) {
      // Skipping the separator's last two bytes puts lineStart_ just past all three.
      offset_ += 2;  // U+2028, U+2029
      ends = true;
    }
    if (ends) {
      ++line_;
      lineStart_ = offset_ + 1;
    }
  }
  return {line_, Utf16Length(text_.substr(lineStart_, offset - lineStart_))};
}

void MappingsWriter::Add(SourcePosition generated, SourcePosition source) {
  // Each ';' starts a new generated line, where the format restarts the column delta from 0; the
  // source line and column deltas carry on across lines.
  for (; line_ < generated.line; ++line_) {
    text_ += ';';
    lineHasSegment_ = false;
    column_ = 0;
  }
  if (lineHasSegment_) text_ += ',';
  lineHasSegment_ = true;
  const auto column = static_cast<long long>(generated.column);
  const auto sourceLine = static_cast<long long>(source.line);
  const auto sourceColumn = static_cast<long long>(source.column);
  AppendVlq(column - column_, text_);
  AppendVlq(0, text_);  // the one source
  AppendVlq(sourceLine - sourceLine_, text_);
  AppendVlq(sourceColumn - sourceColumn_, text_);
  column_ = column;
  sourceLine_ = sourceLine;
  sourceColumn_ = sourceColumn;
}
