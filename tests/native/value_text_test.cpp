/*
 * Checks the text forms that carry values to and from the simulator. StringText writes a string as
 * a field free of tabs and line breaks: plain after "s:", escaped after "e:". ReadPlainText and
 * UnescapeText read those fields back. ParseFloat and ParseInteger take a number only when the
 * whole text is one that the type holds. ValueText prints an output so these readers return the
 * same value, and WindowsPath puts absolute Linux paths on the Z: drive.
 */
#include "value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using orvo_tools::ParseFloat;
using orvo_tools::ParseInteger;
using orvo_tools::ReadPlainText;
using orvo_tools::StringText;
using orvo_tools::UnescapeText;
using orvo_tools::ValueText;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// This is 2^-149. Half of it, about 7.0e-46, is where reading rounds to zero.
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();

// Same float, bit for bit (so -0 is not 0); any NaN matches any NaN.
void ExpectSameFloat(float actual, float expected, const std::string& text) {
  // NaN equals nothing, itself included, so it is matched by isnan alone. bit_cast tells -0 from
  // 0.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << text;
  else
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
        << text << " read as " << actual;
}

// The text of a string argument as StringText writes it, read back as the
// simulator reads an "s:" or "e:" argument.
std::string ReadBack(const std::string& written, std::string& text) {
  // The prefix picks the reader, which sees only what follows it.
  if (written.starts_with("s:")) return ReadPlainText(written.substr(2), text);
  if (written.starts_with("e:")) return UnescapeText(written.substr(2), text);
  return "neither s: nor e:";
}

// Each of the 256 byte values, alone and doubled inside x...y, must be written with no tab, CR or
// LF and read back unchanged.
TEST(StringText, EveryByteStaysOnOneFieldAndReadsBack) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Alone (a leading byte, where "@" is doubled), and between others.
    for (const std::string& text : {std::string(1, c), "x" + std::string(1, c) + c + "y"}) {
      const std::string written = StringText(text);
      EXPECT_EQ(written.find_first_of("\t\r\n"), std::string::npos) << "byte " << byte;
      std::string read;
      EXPECT_EQ(ReadBack(written, read), "") << "byte " << byte;
      EXPECT_EQ(read, text) << "byte " << byte;
    }
  }
}

// A backslash is a backslash, so Windows paths are written as typed; "e:"
// only for a text that a field cannot hold, and there alone the escapes.
TEST(StringText, WritesPathsAsTheyAreAndEscapesOnlyWhatAFieldCannotHold) {
  struct Case {
    std::string text;
    std::string written;
  };
  // A text holding a tab, CR or LF goes to "e:". There, backslashes are doubled and those three
  // become \t, \r and \n. Any other text goes to "s:" as is, NUL included, except that a leading @
  // is doubled: "@@" becomes "s:@@@".
  const Case kCases[] = {
      {"", "s:"},
      {"C:\\temp\\new.ini", "s:C:\\temp\\new.ini"},
      {"saves\\new.ini", "s:saves\\new.ini"},
      {"\\", "s:\\"},
      {"\\t", "s:\\t"},
      {"\t", "e:\\t"},
      {"\r", "e:\\r"},
      {"\n", "e:\\n"},
      {"1\tflag:0", "e:1\\tflag:0"},
      {"C:\\a\tb", "e:C:\\\\a\\tb"},
      {"line\r\nnext", "e:line\\r\\nnext"},
      {"@", "s:@@"},
      {"@home", "s:@@home"},
      {"@@", "s:@@@"},
      {"@1", "s:@@1"},
      {"mail@host", "s:mail@host"},
      {"@\t", "e:@\\t"},
      {std::string("a\0b", 3), std::string("s:a\0b", 5)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StringText(c.text), c.written);
    std::string read;
    EXPECT_EQ(ReadBack(c.written, read), "") << c.written;
    EXPECT_EQ(read, c.text) << c.written;
  }
}

// The plain reader's message points to the e: form.
TEST(ReadPlainText, RefusesWhatOnlyEscapedTextHolds) {
  for (const char* written : {"a\tb", "\r", "a\nb", "C:\\x\t"}) {
    std::string read;
    EXPECT_NE(ReadPlainText(written, read).find("e:"), std::string::npos) << written;
  }
}

// Only \\, \t, \r and \n are known escapes. Any other escape, a trailing lone backslash (as in
// three in a row) and a raw tab, CR or LF fail. So C:\games must go as s:.
TEST(UnescapeText, RefusesUnknownEscapesATrailingBackslashAndRawBreaks) {
  for (const char* escaped :
       {"\\q", "a\\qb", "\\T", "\\N", "\\0", "\\x41", "\\ ", "\\@", "\\\t", "\\", "abc\\", "\\\\\\",
        "a\rb", "a\nb", "a\tb", "\r", "\n", "\\n\n", "C:\\games"}) {
    std::string read;
    EXPECT_NE(UnescapeText(escaped, read), "") << escaped;
  }
  std::string read;
  // The message quotes the refused escape.
  EXPECT_NE(UnescapeText("a\\qb", read).find("\\q"), std::string::npos);
}

// Decimal and hex text round to the nearest float; inf, infinity and nan are taken in any case and
// with a sign.
TEST(ParseFloat, TakesEveryValueAFloatHolds) {
  struct Case {
    const char* text;
    float value;
  };
  const Case kCases[] = {
      {"2.5", 2.5f},
      {"-1e3", -1000.0f},
      {"0x1p-3", 0.125f},
      {"0.1", 0.1f},
      {"3.4028235e38", FLT_MAX},
      {"-3.4028235e38", -FLT_MAX},
      // Just below halfway to the next power of two: still rounds to FLT_MAX.
      {"3.4028235677e38", FLT_MAX},
      {"0x1.fffffep127", FLT_MAX},
      {"1.17549435e-38", FLT_MIN},
      {"1e-40", 1e-40f},
      {"-1e-40", -1e-40f},
      {"1.4e-45", kDenormMin},
      // Above half the smallest denormal, so it rounds up to it.
      {"8e-46", kDenormMin},
      {"0x1p-149", kDenormMin},
      {"0", 0.0f},
      {"-0", -0.0f},
      {"0.000", 0.0f},
      {"0e999", 0.0f},
      {"-0e-999", -0.0f},
      {"0x0p3", 0.0f},
      {"inf", kInf},
      {"-inf", -kInf},
      {"Infinity", kInf},
      {"INF", kInf},
      {"nan", kNan},
      {"-nan", kNan},
  };
  for (const Case& c : kCases) {
    // The start value shows that a result was actually written.
    float value = 12345.0f;
    EXPECT_EQ(ParseFloat(c.text, value), "") << c.text;
    ExpectSameFloat(value, c.value, c.text);
  }
}

// A finite text that rounds to infinity, or a nonzero one that rounds to zero, is refused; inf and
// spelled zeros pass. 0x1p-150 is exactly half the smallest denormal, and the tie rounds to zero.
TEST(ParseFloat, RefusesWhatAFloatCannotHoldAndWhatIsNoNumber) {
  for (const char* text :
       {// Beyond the range: the float would be infinite.
        "1e40", "-1e40", "3.4028236e38", "3.40282357e38", "0x1p128", "1e999999",
        // Nonzero, but the float would hold 0.
        "1e-50", "-1e-50", "7e-46", "0x1p-150", "0.0001e-45", "1e-999999",
        // No number.
        "", " 1", "1 ", "\t1", "1\n", "1x", "x", "1,5", "0x", "1e", "--1", "in", "nanx", "f:1"}) {
    float value = 0;
    EXPECT_NE(ParseFloat(text, value), "") << text;
  }
}

// Plain decimal with an optional sign and any leading zeros, over the full int32 range.
TEST(ParseInteger, TakesDecimalIntegersOfThe32BitRange) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  static constexpr Case kCases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+3", 3},
      {"-0", 0},
      {"010", 10},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (const Case& c : kCases) {
    std::int32_t value = 12345;
    EXPECT_EQ(ParseInteger(c.text, value), "") << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Whitespace, a lone sign, fractions, exponents, hex and anything one past either end of the range
// all fail.
TEST(ParseInteger, RefusesAnythingElse) {
  for (const char* text :
       {"12x", "", " 1", "1 ", "\t1", "1\n", "-", "+", "--1", "1.0", "1e3", "0x10", "2147483648",
        "-2147483649", "4294967296", "99999999999999999999", "-99999999999999999999"}) {
    std::int32_t value = 0;
    EXPECT_NE(ParseInteger(text, value), "") << text;
  }
}

// An output, as printed, reads back as an argument holding the same value.
TEST(ValueText, PrintsOutputsThatReadBackAsArguments) {
  struct Case {
    TeskValue value;
    const char* text;
  };
  const Case kCases[] = {
      {{'i', 42, 0, nullptr}, "i:42"},
      {{'i', INT32_MIN, 0, nullptr}, "i:-2147483648"},
      {{'i', INT32_MAX, 0, nullptr}, "i:2147483647"},
      {{'f', 0, 2.5f, nullptr}, "f:2.5"},
      {{'f', 0, 0.1f, nullptr}, "f:0.1"},
      {{'f', 0, -0.0f, nullptr}, "f:-0"},
      {{'f', 0, FLT_MAX, nullptr}, "f:3.4028235e+38"},
      {{'f', 0, -FLT_MAX, nullptr}, "f:-3.4028235e+38"},
      {{'f', 0, FLT_MIN, nullptr}, "f:1.1754944e-38"},
      {{'f', 0, kDenormMin, nullptr}, "f:1e-45"},
      {{'f', 0, kInf, nullptr}, "f:inf"},
      {{'f', 0, -kInf, nullptr}, "f:-inf"},
      {{'f', 0, kNan, nullptr}, "f:nan"},
      {{'s', 0, 0, ""}, "s:"},
      {{'s', 0, 0, "1\tflag:0"}, "e:1\\tflag:0"},
      {{'s', 0, 0, "@home"}, "s:@@home"},
      {{'s', 0, 0, "C:\\a"}, "s:C:\\a"},
      {{'s', 0, 0, "C:\\a\r\n"}, "e:C:\\\\a\\r\\n"},
  };
  for (const Case& c : kCases) {
    const std::string text = ValueText(c.value);
    EXPECT_EQ(text, c.text);
    // Numbers drop the two-byte prefix; strings keep it for ReadBack.
    const std::string argument = text.substr(2);
    if (c.value.kind == 'i') {
      std::int32_t i = 0;
      EXPECT_EQ(ParseInteger(argument, i), "") << text;
      EXPECT_EQ(i, c.value.i) << text;
    } else if (c.value.kind == 'f') {
      float f = 12345.0f;
      EXPECT_EQ(ParseFloat(argument, f), "") << text;
      ExpectSameFloat(f, c.value.f, text);
    } else {
      std::string s;
      EXPECT_EQ(ReadBack(text, s), "") << text;
      EXPECT_EQ(s, c.value.s) << text;
    }
  }
}

// An absolute path becomes Z: with backslashes. Relative, drive-letter and empty paths come back
// as given.
TEST(WindowsPath, NamesLinuxAbsolutePathsThroughTheZDrive) {
  struct Case {
    const char* path;
    const char* windows;
  };
  static constexpr Case kCases[] = {
      {"/", "Z:\\"},
      {"/tmp/a b/x.fxt", "Z:\\tmp\\a b\\x.fxt"},
      {"relative/x.fxt", "relative/x.fxt"},
      {"C:\\dir\\x.fxt", "C:\\dir\\x.fxt"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(orvo_tools::WindowsPath(c.path), c.windows) << c.path;
}

}  // namespace
