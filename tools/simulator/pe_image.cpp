/*
 * Follows the DOS header's pointer at 0x3C to the PE signature, then reads the COFF machine and
 * characteristics words after it, all from the head bytes.
 */
#include "pe_image.h"

#include <cstdint>

namespace orvo_tools {

namespace {

// Reads size bytes little-endian, highest first: bytes 34 12 give 0x1234. Callers check the
// bounds.
uint32_t Little(std::string_view bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

}  // namespace

PeImage ClassifyPeImage(std::string_view head) {
  constexpr size_t kHeaderOffsetAt = 0x3C;
  constexpr size_t kFileHeaderSize = 4 + 20;  // "PE\0\0", then the COFF file header
  if (head.size() < kHeaderOffsetAt + 4 || !head.starts_with("MZ")) return PeImage::kNotPe;
  const size_t pe = Little(head, kHeaderOffsetAt, 4);
  // Written so that pe + 24 cannot overflow; passing it keeps the reads at pe + 4 and pe + 22
  // inside head.
  if (pe > head.size() || head.size() - pe < kFileHeaderSize ||
      head.substr(pe, 4) != std::string_view("PE\0\0", 4))
    return PeImage::kNotPe;
  const uint32_t machine = Little(head, pe + 4, 2);
  const uint32_t characteristics = Little(head, pe + 22, 2);
  constexpr uint32_t kImageFileDll = 0x2000;
  if ((characteristics & kImageFileDll) == 0) return PeImage::kProgram;
  if (machine == 0x14C) return PeImage::kDll32;
  if (machine == 0x8664) return PeImage::kDll64;
  return PeImage::kOtherMachine;
}

}  // namespace orvo_tools
