// The host's AllocMem takes a 32-bit size.
#pragma once

#include <cstdint>

// True when a result text of this length fits, with its terminating NUL, in
// one AllocMem block. The loaders and the checker take it as the one rule of
// a result's size; the length is 64-bit so that no length is cut before it is
// tested, in a 32-bit build too.
constexpr bool FitsHostBlock(std::uint64_t textLength) {
  return textLength < UINT32_MAX;
}
