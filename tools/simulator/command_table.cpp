/*
 * Holds the fixed table of known commands, each with its named, kinded inputs and a string of
 * output kinds, and turns kinds into the words messages use. FindCommand matches a name exactly;
 * DescribeInputs groups runs of one kind.
 */
#include "command_table.h"

#include <algorithm>

namespace orvo_tools {

namespace {

constexpr CommandInput kIniLocation[] = {{"file", 's'}, {"section", 's'}, {"key", 's'}};
constexpr CommandInput kWriteInt[] = {{"value", 'i'}, {"file", 's'}, {"section", 's'}, {"key", 's'}};
constexpr CommandInput kWriteFloat[] = {{"value", 'f'}, {"file", 's'}, {"section", 's'}, {"key", 's'}};
constexpr CommandInput kWriteString[] = {
    {"value", 's'}, {"file", 's'}, {"section", 's'}, {"key", 's'}};
constexpr CommandInput kLibrary[] = {{"library", 's'}};
constexpr CommandInput kProcedure[] = {{"procedure", 's'}, {"handle", 'i'}};
constexpr CommandInput kHandle[] = {{"handle", 'i'}};

// Input arrays are shared between entries: the three READ commands all use kIniLocation.
constexpr CommandSignature kCommands[] = {
    {"READ_INT_FROM_INI_FILE", kIniLocation, "i"},
    {"WRITE_INT_TO_INI_FILE", kWriteInt, ""},
    {"READ_FLOAT_FROM_INI_FILE", kIniLocation, "f"},
    {"WRITE_FLOAT_TO_INI_FILE", kWriteFloat, ""},
    {"READ_STRING_FROM_INI_FILE", kIniLocation, "s"},
    {"WRITE_STRING_TO_INI_FILE", kWriteString, ""},
    {"LOAD_DYNAMIC_LIBRARY", kLibrary, "i"},
    {"GET_DYNAMIC_LIBRARY_PROCEDURE", kProcedure, "i"},
    {"FREE_DYNAMIC_LIBRARY", kHandle, ""},
};

// "integer", "float", "text", with "s" for more than one.
std::string KindNoun(char kind, size_t count) {
  // Any kind other than 'i' or 'f' is named "text".
  const std::string noun = kind == 'i' ? "integer" : kind == 'f' ? "float" : "text";
  return count == 1 ? noun : noun + "s";
}

}  // namespace

std::span<const CommandSignature> KnownCommands() {
  return kCommands;
}

const CommandSignature* FindCommand(std::string_view name) {
  // The comparison is exact, case included: "read_int_from_ini_file" is not found.
  const auto found = std::ranges::find(kCommands, name, &CommandSignature::name);
  return found == std::end(kCommands) ? nullptr : &*found;
}

std::string KindName(char kind) {
  return (kind == 'i' ? "an " : "a ") + KindNoun(kind, 1);
}

std::string DescribeInputs(const CommandSignature& command) {
  std::string names;
  std::string kinds;
  for (size_t i = 0; i < command.inputs.size();) {
    const char kind = command.inputs[i].kind;
    size_t run = 0;
    // Consecutive inputs of one kind form a run: kWriteInt gives an 'i' run of 1 and an 's' run of
    // 3, so "value, file, section, key (an integer, then 3 texts)".
    for (; i < command.inputs.size() && command.inputs[i].kind == kind; ++i, ++run)
      names += (names.empty() ? "" : ", ") + std::string(command.inputs[i].name);
    kinds += kinds.empty() ? "" : ", then ";
    kinds += run == 1 ? KindName(kind) : std::to_string(run) + " " + KindNoun(kind, run);
  }
  return names + " (" + kinds + ")";
}

}  // namespace orvo_tools
