// Which paths name a Windows device rather than a file. Every plug-in that
// opens what a script names, and the checker, refuse the same paths; pure
// logic over any code unit (UTF-16 on Windows, UTF-8 or UTF-16 elsewhere).
#pragma once

#include <initializer_list>

namespace device_paths_detail {

template <class Unit>
constexpr bool IsSeparator(Unit unit) {
  return unit == Unit('\\') || unit == Unit('/');
}

template <class Unit>
constexpr char32_t Upper(Unit unit) {
  const auto code = static_cast<char32_t>(unit);
  return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// Whether the units [begin, end) are name, ignoring ASCII case.
template <class Unit>
constexpr bool EqualsNoCase(const Unit* begin, const Unit* end, const char* name) {
  for (; begin != end; ++begin, ++name)
    if (*name == '\0' || Upper(*begin) != static_cast<char32_t>(*name)) return false;
  return *name == '\0';
}

// Digits that end COM and LPT device names: 1 to 9 and the superscripts one,
// two and three, which Windows takes for them too (U+00B9, U+00B2, U+00B3;
// in UTF-8 the two bytes C2 B9, C2 B2, C2 B3).
template <class Unit>
constexpr const Unit* DeviceDigitStart(const Unit* begin, const Unit* end) {
  if (end == begin) return nullptr;
  const auto last = static_cast<char32_t>(end[-1]);
  if (last >= '1' && last <= '9') return end - 1;
  if constexpr (sizeof(Unit) == 1) {
    const auto byte = static_cast<unsigned char>(end[-1]);
    if (end - begin >= 2 && static_cast<unsigned char>(end[-2]) == 0xC2 &&
        (byte == 0xB9 || byte == 0xB2 || byte == 0xB3))
      return end - 2;
    return nullptr;
  } else {
    return last == 0xB9 || last == 0xB2 || last == 0xB3 ? end - 1 : nullptr;
  }
}

// Whether the units from begin start with name, ignoring ASCII case.
template <class Unit>
constexpr bool StartsNoCase(const Unit* begin, const char* name) {
  for (; *name != '\0'; ++begin, ++name)
    if (*begin == 0 || Upper(*begin) != static_cast<char32_t>(*name)) return false;
  return true;
}

// Whether path starts a name in the device namespace: \\.\ or \\?\ with either
// separator (what follows goes to the object manager as it is), the system's
// own form \??\, or one of the namespace's roots alone (\\. or \\?).
template <class Unit>
constexpr const Unit* DeviceNamespaceRest(const Unit* path) {
  if (path[0] == Unit('\\') && path[1] == Unit('?') && path[2] == Unit('?') &&
      path[3] == Unit('\\'))
    return path + 4;
  if (path[0] != 0 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == Unit('.') || path[2] == Unit('?')))
    return IsSeparator(path[3]) ? path + 4 : path[3] == 0 ? path + 3 : nullptr;
  return nullptr;
}

// Whether rest, what follows a device-namespace prefix, goes back into the
// file system: a drive's root ("C:\") or a share ("UNC\").
template <class Unit>
constexpr bool IsFileSystemRoot(const Unit* rest) {
  const char32_t drive = Upper(rest[0]);
  if (drive >= 'A' && drive <= 'Z' && rest[1] == Unit(':') && IsSeparator(rest[2])) return true;
  return StartsNoCase(rest, "UNC") && IsSeparator(rest[3]);
}

}  // namespace device_paths_detail

// Whether the NUL-terminated path names a device rather than a file on a
// disk: it is in the device namespace (\\.\, \\?\, \??\; pipes, mailslots,
// volumes, every device by its own name) unless a drive's root or "UNC\"
// follows the prefix; or its last part is a device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$; any case, with an extension,
// blanks or dots after it, or a colon), which the system reads in the part
// before the first dot or colon, blanks at its end dropped. Under the
// prefix \\?\ the system would open a file of such a name; it is refused
// all the same, like the device it names everywhere else.
template <class Unit>
constexpr bool NamesDevice(const Unit* path) {
  using namespace device_paths_detail;
  if (const Unit* rest = DeviceNamespaceRest(path); rest != nullptr && !IsFileSystemRoot(rest))
    return true;
  const Unit* name = path;
  for (const Unit* unit = path; *unit != 0; ++unit)
    if (IsSeparator(*unit)) name = unit + 1;
  const Unit* end = name;
  while (*end != 0 && *end != Unit('.') && *end != Unit(':')) ++end;
  while (end != name && end[-1] == Unit(' ')) --end;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsNoCase(name, end, device)) return true;
  const Unit* digit = DeviceDigitStart(name, end);
  return digit != nullptr && digit - name == 3 &&
         (EqualsNoCase(name, digit, "COM") || EqualsNoCase(name, digit, "LPT"));
}
