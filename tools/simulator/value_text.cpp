/*
 * Turns command values into one-field texts and back. ValueText tags each kind, and StringText
 * picks the plain s: form or the escaped e: form. ReadPlainText and UnescapeText undo these, and
 * like the number parsers they return an error text, empty on success.
 */
#include "value_text.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvo_tools {

namespace {

// What no field of an action line can hold.
constexpr std::string_view kFieldBreakers = "\t\r\n";

}  // namespace

std::string ValueText(const TeskValue& value) {
  if (value.kind == 'i') return "i:" + std::to_string(value.i);
  if (value.kind == 'f') {
    char text[64];
    // to_chars without a format gives the shortest text that reads back as the same float, well
    // within 64 chars.
    const auto end = std::to_chars(text, text + sizeof text, value.f).ptr;
    return "f:" + std::string(text, end);
  }
  return StringText(value.s);
}

std::string StringText(std::string_view text) {
  if (text.find_first_of(kFieldBreakers) != text.npos) return "e:" + EscapeText(text);
  // Text @N becomes s:@@N, which ReadPlainText reads back as @N.
  return (text.starts_with('@') ? "s:@" : "s:") + std::string(text);
}

std::string ReadPlainText(std::string_view written, std::string& text) {
  const size_t breaker = written.find_first_of(kFieldBreakers);
  if (breaker != written.npos) {
    const char* name = written[breaker] == '\t' ? "tab" : written[breaker] == '\r' ? "CR" : "LF";
    return std::string("a text with a ") + name + " is written e:, with \\t, \\r, \\n and \\\\";
  }
  // Undoes StringText's doubling: @@x reads as @x, and a single @ stays.
  if (written.starts_with("@@")) written.remove_prefix(1);
  text.assign(written);
  return {};
}

std::string EscapeText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeText(std::string_view escaped, std::string& text) {
  text.clear();
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\t' || c == '\r' || c == '\n')
      return "a raw tab or line break inside an e: text; write \\t, \\r or \\n";
    if (c != '\\') {
      text += c;
      continue;
    }
    // Moves the index to the escaped letter; a trailing lone backslash has none.
    if (++i == escaped.size()) return "a backslash at the end; write \\\\ for a backslash";
    switch (escaped[i]) {
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        return std::string("unknown escape \\") + escaped[i] +
               "; the escapes of e: are \\t, \\r, \\n and \\\\";
    }
  }
  return {};
}

namespace {

// Whether the digits before the exponent, of a text that strtof read whole,
// hold anything but zeros: "0.000", "-0e9" and "0x0p3" do not.
bool SignificandIsNonzero(const std::string& text) {
  size_t start = text.find_first_not_of("+-");
  // Hex digits run to p or P, decimal digits to e or E. With no exponent, end is npos and substr
  // takes the rest.
  const bool hex = text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0;
  if (hex) start += 2;
  const size_t end = text.find_first_of(hex ? "pP" : "eE", start);
  const std::string_view digits = std::string_view(text).substr(start, end - start);
  return digits.find_first_of(hex ? "123456789abcdefABCDEF" : "123456789") != digits.npos;
}

}  // namespace

std::string ParseFloat(const std::string& text, float& value) {
  // strtof skips leading whitespace itself, so any whitespace is refused before it runs.
  if (text.empty() || text.find_first_of(" \t\n\v\f\r") != std::string::npos)
    return "is not a number";
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  if (*end != '\0') return "is not a number";
  if (std::isnan(value)) return {};
  if (std::isinf(value))
    return text.find_first_of("iI") != std::string::npos ? "" : "is beyond the 32-bit float range";
  // A zero from a text whose digits are not all zero is an underflow, as with 1e-50.
  if (value == 0 && SignificandIsNonzero(text))
    return "is too small for a 32-bit float, which would hold 0";
  return {};
}

std::string ParseInteger(const std::string& text, int32_t& value) {
  // Only a leading space needs this check: strtoll skips it, while a trailing space already leaves
  // end short.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return "is not a 32-bit integer";
  char* end = nullptr;
  // errno is cleared so that strtoll's ERANGE is seen. The bounds then narrow long long to 32
  // bits, so 3000000000 fails.
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
    return "is not a 32-bit integer";
  value = static_cast<int32_t>(number);
  return {};
}

std::string WindowsPath(std::string path) {
  // Empty and relative paths pass unchanged; /home/a becomes Z:\home\a.
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

}  // namespace orvo_tools
