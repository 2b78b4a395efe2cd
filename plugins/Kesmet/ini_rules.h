// What Kesmet refuses before it calls the platform, and the names of the
// locks that serialise its calls on one file; no heap, no platform calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ini_text.h"

// Whether the platform's reader gives back what a write stores: no CR or LF
// in section, key or text (they would start lines of their own), no '=' in
// the key (the line is split at its first one), no key whose first character
// after the blanks the platform trims is '[' (a section line) or ';' (a
// comment to the platform's listings), no ']' in the section (it ends the
// section line). Blanks at the ends and quotes around the text, which the
// platform only drops, are allowed.
bool IniWriteReadsBack(const Utf16Unit* section, const Utf16Unit* key, const Utf16Unit* value);

// Whether path can name an INI file: it is not empty and names no device
// (NamesDevice).
bool IsIniFilePath(const Utf16Unit* path);

// The locks that serialise Kesmet's calls on one file, named after the file
// system's index of a folder or of a file, which every spelling of a path
// shares: "Local\Kesmet-folder-" or "Local\Kesmet-file-" and the index in 16
// hexadecimal digits. The two kinds never share a name, so a call that holds
// a folder's lock and waits for a file's never waits for one held by a
// call that waits for a folder's.
enum class IniLockKind { kFolder, kFile };
constexpr std::size_t kIniLockNameUnits = 40;
void IniLockName(IniLockKind kind, std::uint64_t index, Utf16Unit (&name)[kIniLockNameUnits]);
