/*
 * Builds a TypeScript declaration and its source map for a table. TableKeys gets the keys and
 * values from QuorletJson, then pairs each with the position of the last entry line that holds its
 * key. TableTypings writes one readonly property per key, with the value shown as a doc comment
 * through AppendShownValue, and three mappings per property. NullTableTypings writes the
 * declaration for a table that does not load. Both end the declaration with MapComment and build
 * the map with MapText, so the two files always name each other.
 */
#include "table_typings.h"

#include <cstdio>
#include <algorithm>

#include "fxt_json.h"
#include "fxt_lines.h"
#include "loader_result.h"
#include "utf8.h"

namespace {

// The text around each property's name; their lengths fix the mapped columns: the name starts at
// column 11, and ": string;" adds 9 more.
constexpr std::string_view kPropertyIndent = "  readonly ";
constexpr std::string_view kPropertyType = ": string;";

// The part after the last slash or backslash, or the whole path when there is none: "a/b\\c.fxt"
// gives "c.fxt".
std::string_view FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The UTF-8 length of the character that starts with this byte.
std::size_t CharacterLength(unsigned char lead) {
  // Bytes below 0xC0, which include stray continuation bytes, count as one character, so malformed
  // text still moves forward; 0xE2 gives 3.
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

void AppendUnicodeEscape(unsigned code, std::string& out) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", code);
  out += escape;
}

// The file name as the sourceMappingURL comment may hold it: a character
// that would end the comment's line written %XX, so the line stays one.
std::string UrlOfName(std::string_view name) {
  std::string url;
  for (std::size_t i = 0; i != name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029 in UTF-8; substr yields an empty view past the
    // end, so a lone E2 at the end never matches.
    const bool separator = byte == 0xE2 && name.substr(i + 1, 1) == "\x80" && i + 2 < name.size() &&
                           (name[i + 2] == '\xA8' || name[i + 2] == '\xA9');
    if (byte < 0x20 || byte == 0x7F || separator) {
      // Every byte of a separator is written, so U+2028 becomes "%E2%80%A8"; the loop's ++i plus
      // length - 1 steps past all of them.
      const std::size_t length = separator ? 3 : 1;
      for (std::size_t j = i; j != i + length; ++j) {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(name[j]));
        url += escape;
      }
      i += length - 1;
    } else {
      url += name[i];
    }
  }
  return url;
}

// Grows out by exactly JsonStringLength bytes and lets WriteJsonString fill that tail in place, so
// the two must agree on the length.
void AppendJsonString(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + JsonStringLength(text));
  WriteJsonString(text, out.data() + start);
}

}  // namespace

std::string TypingsPathFor(std::string_view tablePath) {
  return std::string(tablePath) + ".d.ts";
}

std::string TypingsMapPathFor(std::string_view tablePath) {
  return std::string(tablePath) + ".d.ts.map";
}

std::string TypeScriptString(std::string_view text) {
  std::string literal = "\"";
  for (std::size_t i = 0; i != text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      literal += '\\';
      literal += text[i];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      // A control byte becomes \x and two lowercase hex digits: a tab gives "\x09".
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      literal += escape;
    } else if (byte == 0xE2 && text.substr(i + 1, 1) == "\x80" && i + 2 < text.size() &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older script syntax.
      literal += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // With the loop's ++i, this skips all three bytes of the separator.
      i += 2;
    } else {
      // Other bytes, including the rest of multi-byte UTF-8, are copied unchanged.
      literal += text[i];
    }
  }
  return literal + "\"";
}

namespace {

// ShownValue, appended to shown.
void AppendShownValue(std::string_view value, std::string& shown) {
  // Documentation skips white space before a tag's "@".
  const std::size_t firstVisible = value.size() - [&] {
    // The view is stripped for as long as LeadingWhiteSpaceLength finds white space, and its size
    // is subtracted from the value's, so "  @x" gives firstVisible 2. A value that is all white
    // space gives its own size, and no "@" sits there.
    std::string_view rest = value;
    while (const std::size_t length = LeadingWhiteSpaceLength(rest)) rest.remove_prefix(length);
    return rest.size();
  }();
  std::size_t characters = 0, i = 0;
  // Counts characters rather than bytes, up to kShownValueCharacters.
  for (; i < value.size() && characters < kShownValueCharacters; ++characters) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // Clamped so that a sequence cut off by the end of the value keeps substr and i in range.
    const std::size_t length = std::min(CharacterLength(byte), value.size() - i);
    const std::string_view character = value.substr(i, length);
    if (byte < 0x20) {
      // U+2400 plus the byte is E2 90 followed by 0x80 plus the byte: a tab (0x09) gives E2 90 89,
      // which is U+2409.
      shown += "\xE2\x90";
      shown += static_cast<char>(0x80 + byte);
    } else if (byte == 0x7F) {
      shown += "\xE2\x90\xA1";
    } else if (byte == 0xC2 && length == 2 && static_cast<unsigned char>(value[i + 1]) < 0xA0) {
      AppendUnicodeEscape(static_cast<unsigned char>(value[i + 1]), shown);  // C1 control
    } else if (character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9") {
      AppendUnicodeEscape(character == "\xE2\x80\xA8" ? 0x2028 : 0x2029, shown);
    } else if (byte == '/' && i != 0 && value[i - 1] == '*') {
      shown += "\\/";
    } else if (byte == '@' && (i == firstVisible || (i != 0 && value[i - 1] == '{'))) {
      shown += "\\@";
    } else {
      shown += character;
    }
    i += length;
  }
  if (i < value.size()) {
    std::size_t more = 0;
    // Counts what was left out by lead-byte lengths: 305 ASCII characters show 300, then " [… 5
    // more characters]".
    for (; i < value.size(); i += CharacterLength(static_cast<unsigned char>(value[i]))) ++more;
    shown += " [\xE2\x80\xA6 " + std::to_string(more) +
             (more == 1 ? " more character]" : " more characters]");
  }
}

}  // namespace

std::string ShownValue(std::string_view value) {
  std::string shown;
  AppendShownValue(value, shown);
  return shown;
}

std::optional<std::vector<TableKey>> TableKeys(std::string_view tableBytes) {
  // No JSON means the loader gives null for this table, and the caller then has no keys.
  const std::optional<std::string> json = QuorletJson(tableBytes);
  if (!json) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> members = JsonObjectMembers(*json);

  // Where each key's last line holds it: the loader's line rules, walked in
  // file order, then the entry lines sorted by key, stably, so that the
  // last of a key's lines is the last of its run; the keys then come in the
  // loader's order, and each member finds its place in one pass.
  struct Place {
    // key points into tableBytes, so the places are valid only while the table's bytes are.
    std::string_view key;
    SourcePosition keyStart, keyEnd, valueEnd;
  };
  std::vector<Place> places;
  places.reserve(members.size());
  SourcePositions positions(tableBytes);
  ForEachFxtLine(tableBytes, [&](const FxtLine& line) {
    // Only entry lines hold a key; every other kind of line is skipped.
    if (line.kind != FxtLineKind::kEntry) return;
    // Offsets come from pointer differences, so line.key and line.value must point into
    // tableBytes.
    const auto keyOffset = static_cast<std::size_t>(line.key.data() - tableBytes.data());
    const auto valueEnd = static_cast<std::size_t>(line.value.data() - tableBytes.data()) +
                          line.value.size();
    Place place{line.key, positions.At(keyOffset), {}, {}};
    place.keyEnd = positions.At(keyOffset + line.key.size());
    place.valueEnd = positions.At(valueEnd);
    places.push_back(place);
  });
  // Sorting compares bytes; stable, so a key's lines keep their file order.
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.key < b.key; });

  std::vector<TableKey> keys;
  keys.reserve(members.size());
  auto place = places.begin();
  for (auto& [key, value] : members) {
    // The last line of the key's run.
    while (place + 1 != places.end() && place->key != key) ++place;
    while (place + 1 != places.end() && place[1].key == key) ++place;
    // The moves happen after the comparisons above, and members is not read again.
    keys.push_back({std::move(key), std::move(value), place->keyStart, place->keyEnd,
                    place->valueEnd});
  }
  return keys;
}

namespace {

std::string MapText(std::string_view tableName, const MappingsWriter& mappings) {
  // version 3, file set to the declaration's bare name, sources set to the table's bare name, and
  // no names; both names are written without folders, so the map works when it sits beside the
  // table.
  std::string map = std::string(kMapFirstLine) + "\"version\":3,\"file\":";
  AppendJsonString(TypingsPathFor(FileNameOf(tableName)), map);
  map += ",\"sources\":[";
  AppendJsonString(FileNameOf(tableName), map);
  return map + "],\"names\":[],\"mappings\":\"" + mappings.Text() + "\"}\n";
}

std::string MapComment(std::string_view tableName) {
  // "strings.fxt" gives "//# sourceMappingURL=strings.fxt.d.ts.map".
  return "//# sourceMappingURL=" + UrlOfName(TypingsMapPathFor(FileNameOf(tableName))) + "\n";
}

}  // namespace

TypingsFiles NullTableTypings(std::string_view tableName, std::string_view reason) {
  TypingsFiles files;
  // ShownValue keeps the reason on one line, so the // comment holds all of it.
  files.declaration = std::string(kDeclarationFirstLine) + "// The table does not load (" +
                      ShownValue(reason) +
                      "): scripts get null for it.\n"
                      "declare const table: null;\n"
                      "export default table;\n" +
                      MapComment(tableName);
  MappingsWriter mappings;
  for (const std::size_t column : {0, 14, 19}) mappings.Add({2, column}, {});
  files.map = MapText(tableName, mappings);
  return files;
}

TypingsFiles TableTypings(std::string_view tableName, const std::vector<TableKey>& keys) {
  TypingsFiles files;
  std::string& text = files.declaration;
  text = std::string(kDeclarationFirstLine) +
         "// Run it again when the table changes (orvo-check --typings --check tells).\n"
         "declare const table: {\n";
  // The default export, and its name, map to the table's start.
  MappingsWriter mappings;
  constexpr std::size_t kExportLine = 2;
  for (const std::size_t column : {0, 14, 19}) mappings.Add({kExportLine, column}, {});
  std::size_t line = 3;
  // Grown once: a large table's text would otherwise be copied many times.
  std::size_t size = 0;
  // Only an estimate: 48 bytes per key for the fixed text; if escapes make the text longer,
  // appending still grows it.
  for (const TableKey& key : keys) size += key.key.size() + key.value.size() + 48;
  text.reserve(size + 256);
  for (const TableKey& key : keys) {
    const std::string name = TypeScriptString(key.key);
    // Columns are counted in UTF-16 units. For key ab the name is "\"ab\"", so the three mappings
    // fall at columns 11, 15 and 24.
    const std::size_t nameStart = Utf16Length(kPropertyIndent);
    const std::size_t nameEnd = nameStart + Utf16Length(name);
    text += "  /** ";
    AppendShownValue(key.value, text);
    text += " */\n";
    text += kPropertyIndent;
    text += name;
    text += kPropertyType;
    text += '\n';
    ++line;
    // The name's start maps to keyStart, its end to keyEnd, and the end of ": string;" to
    // valueEnd.
    mappings.Add({line, nameStart}, key.keyStart);
    mappings.Add({line, nameEnd}, key.keyEnd);
    mappings.Add({line, nameEnd + kPropertyType.size()}, key.valueEnd);
    ++line;
  }
  text += "};\nexport default table;\n" + MapComment(tableName);
  files.map = MapText(tableName, mappings);
  return files;
}
