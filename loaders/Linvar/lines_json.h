// The JSON array of a text's lines, written straight into the host's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_lines.h"

// The part of the JSON array's length counted so far: the bytes of the text
// before counted. The text's blocks are counted as it arrives from the file,
// while they are still in the cache, which spares a second pass over a large
// text.
struct LinesJsonCount {
  std::uint64_t bytes;
  std::size_t counted;
};

// Counts on into textSoFar, a longer part of the text that count has counted.
void CountLinesJson(LinesJsonCount& count, std::string_view textSoFar);

// Counts into the LinesJsonCount at context as ReadTextModeText reads.
inline TextArrival CountingArrival(LinesJsonCount& count) {
  return {[](void* context, std::string_view textSoFar) {
            CountLinesJson(*static_cast<LinesJsonCount*>(context), textSoFar);
          },
          &count};
}

// Exact length of the JSON array of the text's lines (text already cut at
// 0x1A): "[", each line as a string (quotation marks around the line with
// the loaders' escapes), commas between them, "]". Counts on from count,
// which counted a part of this text.
std::uint64_t LinesJsonLength(std::string_view text, LinesJsonCount count = {});

// Asks allocateBlock once for the array's length plus one and writes the
// array and a NUL into the block, in one pass over the text; count is what
// was counted of this text as it arrived. Null, without asking, when the
// array would not fit in a host block; null when allocateBlock gives null.
char* LinesJsonBlock(std::string_view text, void* (*allocateBlock)(std::uint32_t size),
                     LinesJsonCount count = {});
