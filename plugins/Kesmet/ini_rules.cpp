/*
 * Implements the refusals and lock names declared in the header: HasAny scans a text for forbidden
 * units, IsBlank finds where a key's first significant character is, and IniLockName writes a
 * fixed-length name.
 */
#include "ini_rules.h"

#include <cstdint>

#include "device_paths.h"

namespace {

// True when any unit of the NUL-terminated text equals one of the ASCII bytes in units; an empty
// text gives false.
bool HasAny(const Utf16Unit* text, const char* units) {
  for (; *text != 0; ++text)
    for (const char* unit = units; *unit != '\0'; ++unit)
      if (*text == static_cast<Utf16Unit>(*unit)) return true;
  return false;
}

// The characters the platform may trim around names: Unicode's white space
// and 0x1A, the old end-of-file mark.
bool IsBlank(char32_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x1A || unit == 0x20 || unit == 0x85 ||
         unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
         unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

}  // namespace

bool IniWriteReadsBack(const Utf16Unit* section, const Utf16Unit* key, const Utf16Unit* value) {
  if (HasAny(section, "\r\n]") || HasAny(key, "\r\n=") || HasAny(value, "\r\n")) return false;
  // An empty or all-blank key leaves first on its terminator, which passes the test below.
  const Utf16Unit* first = key;
  while (*first != 0 && IsBlank(*first)) ++first;
  return *first != '[' && *first != ';';
}

bool IsIniFilePath(const Utf16Unit* path) { return *path != 0 && !NamesDevice(path); }

void IniLockName(IniLockKind kind, std::uint64_t index, Utf16Unit (&name)[kIniLockNameUnits]) {
  const char* prefix = kind == IniLockKind::kFolder ? "Local\\Kesmet-folder-" : "Local\\Kesmet-file-";
  Utf16Unit* out = name;
  while (*prefix != '\0') *out++ = static_cast<Utf16Unit>(*prefix++);
  // Sixteen digits, most significant first: index 0x1F gives "000000000000001f". The longer prefix
  // has 20 units, so 37 of the 40 are used.
  for (int shift = 60; shift >= 0; shift -= 4)
    *out++ = static_cast<Utf16Unit>("0123456789abcdef"[index >> shift & 0xF]);
  *out = 0;
}
