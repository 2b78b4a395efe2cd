// Source maps (version 3) from a declaration to the table it was made from.
// Pure logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A place in a text as source map readers count it, both from 0: lines end
// at LF, CR, CR LF, U+2028 and U+2029, columns count UTF-16 code units.
struct SourcePosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The positions of byte offsets in a UTF-8 text, asked for in increasing
// order, in one pass over the text however many are asked for.
class SourcePositions {
 public:
  explicit SourcePositions(std::string_view text) : text_(text) {}
  // offset must not be less than the last one asked for.
  SourcePosition At(std::size_t offset);

 private:
  std::string_view text_;
  std::size_t offset_ = 0;     // how far the walk has got
  std::size_t lineStart_ = 0;  // where the line of offset_ starts
  std::size_t line_ = 0;
};

// The UTF-16 code units of a UTF-8 text: one for each character, two for
// one beyond U+FFFF.
std::size_t Utf16Length(std::string_view text);

// The "mappings" field: segments of a generated position and the position
// in the one source it maps to, added in the generated text's order.
class MappingsWriter {
 public:
  void Add(SourcePosition generated, SourcePosition source);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::size_t line_ = 0;  // the generated line the text has reached
  bool lineHasSegment_ = false;
  long long column_ = 0, sourceLine_ = 0, sourceColumn_ = 0;  // the last segment's, to delta from
};
