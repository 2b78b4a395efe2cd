// Declaration files that give a table's import its exact keys, each with the
// key's value as its documentation, and their maps back to the table's
// lines. Pure logic.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_map.h"

// The declaration file beside a table, the name the TypeScript compiler looks
// for when a script imports the table by its own name ("./strings.fxt"):
// "strings.fxt.d.ts". It needs no compiler option and overrides the
// "*.fxt" module of quorlet.d.ts for this one file.
std::string TypingsPathFor(std::string_view tablePath);
// Its map: "strings.fxt.d.ts.map".
std::string TypingsMapPathFor(std::string_view tablePath);

// The first lines of the two files, by which orvo-check knows the files it
// wrote: it replaces or removes no other file.
inline constexpr std::string_view kDeclarationFirstLine =
    "// The keys of the table beside this file, written by orvo-check --typings.\n";
inline constexpr std::string_view kMapFirstLine =
    "{\"x_comment\":\"The declaration map of the table beside this file, written by orvo-check "
    "--typings.\",\n";

// A TypeScript string literal, in double quotes, that holds exactly the
// UTF-8 text: quote and backslash escaped, control characters and the line
// and paragraph separators (U+2028, U+2029) as escapes, the rest unchanged.
std::string TypeScriptString(std::string_view text);

// The most characters of a value that its documentation shows.
inline constexpr std::size_t kShownValueCharacters = 300;

// A key's value as its documentation comment shows it: the text, except
// that a control character shows as its picture (U+2400 to U+241F, U+2421
// for DEL: a tab as U+2409), a C1 control and U+2028, U+2029 as \uXXXX,
// "*/" as "*\/", an "@" first in the text or after "{" as "\@" (where the
// documentation would take it for a tag), and a value longer than
// kShownValueCharacters characters as that many and " [… N more
// characters]". The result holds no line end and cannot end the comment.
std::string ShownValue(std::string_view value);

// A key of a table, its value as the loader gives it, and where the last
// line that has the key holds it (keyStart, keyEnd) and where that line's
// value ends.
struct TableKey {
  std::string key, value;
  SourcePosition keyStart, keyEnd, valueEnd;
};

// The table's keys in the loader's order, from its own core function and
// line rules; nullopt where the loader gives null.
std::optional<std::vector<TableKey>> TableKeys(std::string_view tableBytes);

struct TypingsFiles {
  std::string declaration, map;
};

// The declaration of the table named tableName (the file's name, without a
// folder) and its map: the default export as an object type with one
// readonly string property per key, in the given order, each with its value
// as documentation and its name mapped to the key in the table. LF line
// ends.
TypingsFiles TableTypings(std::string_view tableName, const std::vector<TableKey>& keys);

// What --watch keeps for a table that does not load, so that scripts see
// what they get at run time: the default export declared null, the reason
// (shown as a value is) in a comment, and a map to the table's start.
TypingsFiles NullTableTypings(std::string_view tableName, std::string_view reason);
