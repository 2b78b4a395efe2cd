// What a file's first bytes say it is, as far as loading it as a plug-in
// goes: a Windows DLL of which machine, or something else. No Windows calls.
#pragma once

#include <string_view>

namespace orvo_tools {

enum class PeImage {
  kNotPe,       // no Windows program or DLL at all
  kProgram,     // a Windows program, not a DLL
  kOtherMachine,  // a DLL for neither i386 nor x86-64
  kDll32,       // an i386 DLL
  kDll64,       // an x86-64 DLL
};

// The bytes needed: the DOS header and the PE headers it points to, which
// sit within the first 4 KiB of every image a linker writes.
inline constexpr size_t kPeHeadBytes = 4096;

// Classifies a file from its first bytes (up to kPeHeadBytes; fewer when
// the file is shorter).
PeImage ClassifyPeImage(std::string_view head);

}  // namespace orvo_tools
