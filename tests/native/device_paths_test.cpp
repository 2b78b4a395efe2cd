/*
 * Checks that NamesDevice gives the same answer for a path passed as UTF-16 and as UTF-8. The
 * cases cover reserved device names, device and pipe namespaces, and ordinary file paths. Utf8
 * converts each path, so one table serves both forms.
 */
#include "device_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The UTF-8 form of a text of the Basic Multilingual Plane.
std::string Utf8(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    // Each unit becomes one, two or three bytes by its range. For example, U+00B2 is below 0x800
    // and becomes 0xC2 0xB2.
    if (unit < 0x80) {
      bytes += static_cast<char>(unit);
    } else if (unit < 0x800) {
      bytes += static_cast<char>(0xC0 | unit >> 6);
      bytes += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      bytes += static_cast<char>(0xE0 | unit >> 12);
      bytes += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return bytes;
}

// Each path in UTF-16 (as the plug-ins ask) and in UTF-8 (as the checker asks).
TEST(NamesDevice, SameAnswerInUtf16AndUtf8) {
  // A name counts as a device with any extension or trailing dots and blanks. It does not count
  // after a leading blank, with extra letters or digits, or as a folder.
  const struct {
    std::u16string path;
    bool device;
  } kCases[] = {
      {u"aux.txt", true},
      {u"C:\\dir\\AUX.TXT", true},
      {u"dir/Com1.fxt", true},
      {u"nul.txt", true},
      {u"aux.txt.", true},
      {u"aux .txt", true},
      {u"aux . . txt", true},
      {u"aux  ", true},
      {u"aux...", true},
      {u"lpt\u00b2.txt", true},
      {u"conout$.txt", true},
      {u"\\\\.\\pipe\\x.txt", true},
      {u"//./pipe/x.txt", true},
      {u"\\\\?\\pipe\\x.txt", true},
      {u"//?/pipe/x.txt", true},
      {u"\\??\\pipe\\x.txt", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Null", true},
      {u"\\\\?\\Volume{0}\\t.txt", true},
      {u"\\\\?\\aux", true},
      {u"\\\\?\\C:", true},
      {u"\\\\.", true},
      {u"\\\\?", true},
      {u"\\\\?\\C:\\dir\\aux.txt", true},
      {u"\\\\?\\UNC\\host\\share\\nul.txt", true},
      {u"\\\\?\\C:\\dir\\t.txt", false},
      {u"\\\\?\\c:/dir/t.txt", false},
      {u"\\\\.\\C:\\dir\\t.txt", false},
      {u"\\\\?\\unc\\host\\share\\t.txt", false},
      {u"\\??\\C:\\t.txt", false},
      {u"\\\\host\\share\\t.txt", false},
      {u"\\\\.host\\share\\t.txt", false},
      {u"auxiliary.txt", false},
      {u"aux1.txt", false},
      {u"com0.fxt", false},
      {u" aux.txt", false},
      {u"C:\\aux\\t.txt", false},
      {u"aux\\", false},
      {u"", false},
  };
  for (const auto& c : kCases) {
    const std::string utf8 = Utf8(c.path);
    // The char16_t pointer reaches the UTF-16 form and the char pointer reaches the UTF-8 form.
    EXPECT_EQ(NamesDevice(c.path.c_str()), c.device) << utf8;
    EXPECT_EQ(NamesDevice(utf8.c_str()), c.device) << utf8 << " (UTF-8)";
  }
}

}  // namespace
