/*
 * Exercises the host simulator's script reader, its command table and its PE check through gtest.
 * ScriptError feeds a script's bytes to SplitScript and then, only if splitting succeeds, to
 * ParseScript, so each case can compare one exact message, or "" for a script that is taken. The
 * table test checks each known command's input description. The parse tests check errors that name
 * the line, command and argument, and how texts, escapes, imports and references are read. PeHead
 * builds a minimal header byte by byte so that ClassifyPeImage can be tried on DLLs, programs,
 * other machines and bytes that are not a PE image.
 */
#include "action_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_table.h"
#include "pe_image.h"

namespace {

using orvo_tools::Action;
using orvo_tools::ParseScript;
using orvo_tools::ScriptLine;
using orvo_tools::SplitScript;

// The error ParseScript gives for a script's bytes ("" when it takes them).
std::string ScriptError(const std::string& input, std::vector<Action>* parsed = nullptr) {
  std::vector<ScriptLine> lines;
  std::string error = SplitScript(input, lines);
  // A split error returns before parsing, so parsed is left as it was.
  if (!error.empty()) return error;
  std::vector<Action> actions;
  error = ParseScript(lines, actions);
  // Whatever ParseScript left in actions is moved out even when it reports an error.
  if (parsed != nullptr) *parsed = std::move(actions);
  return error;
}

TEST(CommandTable, DescribesEachCommandsInputs) {
  struct Case {
    const char* command;
    const char* inputs;
  };
  // DescribeInputs lists the input names in order and then their kinds, counting a run of texts as
  // "3 texts".
  const Case kCases[] = {
      {"READ_INT_FROM_INI_FILE", "file, section, key (3 texts)"},
      {"WRITE_INT_TO_INI_FILE", "value, file, section, key (an integer, then 3 texts)"},
      {"WRITE_FLOAT_TO_INI_FILE", "value, file, section, key (a float, then 3 texts)"},
      {"WRITE_STRING_TO_INI_FILE", "value, file, section, key (4 texts)"},
      {"LOAD_DYNAMIC_LIBRARY", "library (a text)"},
      {"GET_DYNAMIC_LIBRARY_PROCEDURE", "procedure, handle (a text, then an integer)"},
      {"FREE_DYNAMIC_LIBRARY", "handle (an integer)"},
  };
  for (const Case& c : kCases) {
    const orvo_tools::CommandSignature* command = orvo_tools::FindCommand(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    EXPECT_EQ(orvo_tools::DescribeInputs(*command), c.inputs);
  }
  // The table holds two more commands than these cases; READ_STRING_FROM_INI_FILE, used below, is
  // one of them.
  EXPECT_EQ(orvo_tools::KnownCommands().size(), 9u);
  // ECHO is not in the table, yet scripts below parse it with any number of arguments; its
  // arguments are still checked for form and references.
  EXPECT_EQ(orvo_tools::FindCommand("ECHO"), nullptr);
}

// A script's mistakes, each named with its line, the command and the argument.
TEST(ParseScript, NamesTheScriptsMistakes) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case kCases[] = {
      {"\n\nREAD_INT_FROM_INI_FILE\ts:a\ts:b\n",
       "line 3: READ_INT_FROM_INI_FILE takes file, section, key (3 texts); got 2"},
      {"READ_INT_FROM_INI_FILE\ts:a\ts:b\ts:c\ts:d\n",
       "line 1: READ_INT_FROM_INI_FILE takes file, section, key (3 texts); got 4"},
      {"READ_INT_FROM_INI_FILE\ti:1\ts:b\ts:c\n",
       "line 1: READ_INT_FROM_INI_FILE takes file, section, key (3 texts); argument 1, file, is "
       "i:1, an integer"},
      {"WRITE_INT_TO_INI_FILE\ts:5\ts:a.ini\ts:s\ts:k\n",
       "line 1: WRITE_INT_TO_INI_FILE takes value, file, section, key (an integer, then 3 texts); "
       "argument 1, value, is s:5, a text"},
      {"FREE_DYNAMIC_LIBRARY\n", "line 1: FREE_DYNAMIC_LIBRARY takes handle (an integer); got 0"},
      // References the table can check: to no output, a missing one, another kind.
      {"WRITE_INT_TO_INI_FILE\ti:7\ts:a.ini\ts:s\ts:k\nFREE_DYNAMIC_LIBRARY\ti:@1\n",
       "line 2: i:@1: action 1 (WRITE_INT_TO_INI_FILE) has no outputs"},
      {"LOAD_DYNAMIC_LIBRARY\ts:k.dll\nFREE_DYNAMIC_LIBRARY\ti:@1.2\n",
       "line 2: i:@1.2: action 1 (LOAD_DYNAMIC_LIBRARY) has 1 output, not 2"},
      {"READ_INT_FROM_INI_FILE\ts:a\ts:b\ts:c\nLOAD_DYNAMIC_LIBRARY\ts:@1\n",
       "line 2: s:@1: output 1 of action 1 (READ_INT_FROM_INI_FILE) is an integer, not a text"},
      // A reference of the wrong kind for the argument, whatever it names.
      {"ECHO\ts:x\nFREE_DYNAMIC_LIBRARY\ts:@1\n",
       "line 2: FREE_DYNAMIC_LIBRARY takes handle (an integer); argument 1, handle, is s:@1, a "
       "text"},
      {"import\tx.fxt\nECHO\ts:@1\n",
       "line 2: reference \"s:@1\" names an import, which has no outputs"},
      {"ECHO\ts:@2\n", "line 1: reference \"s:@2\" names no earlier action"},
      {"ECHO\tx:1\n", "line 1: argument \"x:1\" is not i:, f:, s: or e:"},
      {"ECHO\te:a\\qb\n",
       "line 1: argument \"e:a\\qb\": unknown escape \\q; the escapes of e: are \\t, \\r, \\n and "
       "\\\\"},
      {"ECHO\ts:a\rb\n", "line 1: argument \"s:a\rb\": a text with a CR is written e:, with \\t, "
                         "\\r, \\n and \\\\"},
  };
  for (const Case& c : kCases) EXPECT_EQ(ScriptError(c.script), c.error) << c.script;
}

TEST(SplitScript, RefusesANulByteAndTakesWhatWindowsEditorsWrite) {
  // The length 21 keeps the embedded NUL; without it the string would end after "a". The first
  // line takes 10 bytes and the second 11.
  EXPECT_EQ(ScriptError(std::string("ECHO\ts:ok\nECHO\ts:a\0b\n", 21)),
            "line 2 holds a NUL byte, which would end its text for the host");
  std::vector<Action> actions;
  EXPECT_EQ(ScriptError("\xEF\xBB\xBFREAD_STRING_FROM_INI_FILE\ts:C:\\temp\\new.ini\ts:s\ts:k\r\n"
                        "\r\nWRITE_STRING_TO_INI_FILE\ts:@1\ts:saves\\new.ini\ts:s\ts:k\r\n",
                        &actions),
            "");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].arguments[0].text, "C:\\temp\\new.ini");
  EXPECT_EQ(actions[1].where, "line 3");
  // s:@1 becomes a reference holding the 1-based number of the action it names; 0 means no
  // reference.
  EXPECT_EQ(actions[1].arguments[0].action, 1);
  EXPECT_EQ(actions[1].arguments[1].text, "saves\\new.ini");
}

// Texts as written: backslashes stay, "@@" is one "@", "e:" takes the escapes
// and never names a reference; an import's path is taken as written too.
TEST(ParseScript, ReadsTextsAsWritten) {
  std::vector<Action> actions;
  ASSERT_EQ(ScriptError("ECHO\ts:examples\\settings.ini\ts:@@home\te:a\\tb\\\\c\te:@1\n"
                        "import\tC:\\games\\strings.fxt\n",
                        &actions),
            "");
  const std::vector<orvo_tools::Argument>& arguments = actions[0].arguments;
  EXPECT_EQ(arguments[0].text, "examples\\settings.ini");
  EXPECT_EQ(arguments[1].text, "@home");
  // In the script this is e:a\tb\\c, which unescapes to a, tab, b, one backslash, c.
  EXPECT_EQ(arguments[2].text, "a\tb\\c");
  EXPECT_EQ(arguments[3].text, "@1");
  // An e: text never names a reference, so "@1" stays plain text and action stays 0.
  EXPECT_EQ(arguments[3].action, 0);
  EXPECT_EQ(actions[1].path, "C:\\games\\strings.fxt");
}

// The first bytes of a file: a DOS header whose offset 0x3C points to "PE\0\0"
// and the COFF header's machine and characteristics.
std::string PeHead(uint16_t machine, uint16_t characteristics, size_t peAt = 0x80) {
  // The size peAt + 24 covers the 4-byte signature and the 20-byte COFF header: machine at +4,
  // characteristics at +22.
  std::string head(peAt + 24, '\0');
  head[0] = 'M';
  head[1] = 'Z';
  // The offset at 0x3C is little-endian; only its low two bytes are written, and the rest stay
  // zero.
  head[0x3C] = static_cast<char>(peAt & 0xFF);
  head[0x3D] = static_cast<char>(peAt >> 8);
  head.replace(peAt, 4, std::string("PE\0\0", 4));
  head[peAt + 4] = static_cast<char>(machine & 0xFF);
  head[peAt + 5] = static_cast<char>(machine >> 8);
  head[peAt + 22] = static_cast<char>(characteristics & 0xFF);
  head[peAt + 23] = static_cast<char>(characteristics >> 8);
  return head;
}

TEST(ClassifyPeImage, TellsDllsOfEachMachineFromEverythingElse) {
  using orvo_tools::ClassifyPeImage;
  using orvo_tools::PeImage;
  // 0x14C is i386 and 0x8664 is AMD64. 0x2102 and 0x2022 carry the DLL flag 0x2000, while 0x0102
  // lacks it and is read as a program.
  EXPECT_EQ(ClassifyPeImage(PeHead(0x14C, 0x2102)), PeImage::kDll32);
  EXPECT_EQ(ClassifyPeImage(PeHead(0x8664, 0x2022)), PeImage::kDll64);
  EXPECT_EQ(ClassifyPeImage(PeHead(0x14C, 0x0102)), PeImage::kProgram);
  EXPECT_EQ(ClassifyPeImage(PeHead(0xAA64, 0x2022)), PeImage::kOtherMachine);
  EXPECT_EQ(ClassifyPeImage("[display]\r\nwidth=1280\r\n"), PeImage::kNotPe);
  EXPECT_EQ(ClassifyPeImage(""), PeImage::kNotPe);
  EXPECT_EQ(ClassifyPeImage("MZ"), PeImage::kNotPe);
  std::string cut = PeHead(0x14C, 0x2102);
  // One byte short of the 152 bytes that peAt 0x80 plus 24 needs.
  cut.resize(cut.size() - 1);  // the header runs past the bytes given
  EXPECT_EQ(ClassifyPeImage(cut), PeImage::kNotPe);
  std::string far = PeHead(0x14C, 0x2102);
  // An offset of 0xFFFF points well past the 152 bytes given.
  far[0x3C] = far[0x3D] = '\xFF';  // an offset beyond the bytes given
  EXPECT_EQ(ClassifyPeImage(far), PeImage::kNotPe);
}

}  // namespace
