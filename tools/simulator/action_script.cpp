/*
 * Turns a script's bytes into checked actions: SplitScript cuts them into numbered, tab-split
 * lines, and ParseScript parses each line against the actions before it. ParseArgument reads a
 * literal or an @N.M reference. A known command's arguments are compared with its table entry, and
 * a reference to an earlier known command is checked against that entry's output kinds. A
 * reference to a command not in the table waits for ReferenceProblem once its outputs exist; the
 * first error stops parsing.
 */
#include "action_script.h"

#include <optional>

#include "value_text.h"

namespace orvo_tools {

namespace {

// Digits only, at least one, value from 1 up.
std::optional<int> PositiveNumber(std::string_view text) {
  // At most nine digits keeps the value below 1,000,000,000, so stoi cannot overflow an int;
  // leading zeros pass, so "007" gives 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  const int value = std::stoi(std::string(text));
  if (value == 0) return std::nullopt;
  return value;
}

// Parses "i:INT", "f:FLOAT", "s:TEXT", "e:ESCAPED" or "K:@N[.M]"; earlier
// are the actions already parsed, so N must name one of them. Returns an
// error text.
std::string ParseArgument(const std::string& field, const std::vector<Action>& earlier,
                          Argument& argument) {
  if (field.size() < 2 || field[1] != ':' || std::string_view("ifse").find(field[0]) == std::string_view::npos)
    return "argument \"" + field + "\" is not i:, f:, s: or e:";
  argument.kind = field[0] == 'e' ? 's' : field[0];
  argument.field = field;
  const std::string text = field.substr(2);
  // A leading "@@" is no reference and falls through to the literal parse, and e: fields never are
  // references. For "@3.2", dot is 2, so the action is "3" and the output "2"; with no dot the
  // count dot - 1 is huge, substr takes the rest, and the output stays 1.
  if (field[0] != 'e' && text.starts_with('@') && !text.starts_with("@@")) {
    const size_t dot = text.find('.');
    const std::optional<int> action = PositiveNumber(std::string_view(text).substr(1, dot - 1));
    const std::optional<int> output =
        dot == std::string::npos ? 1 : PositiveNumber(std::string_view(text).substr(dot + 1));
    if (!action || !output) return "reference \"" + field + "\" is not @N or @N.M";
    // Only actions parsed before this one are in earlier, so a reference to itself or a later line
    // fails here.
    if (*action > static_cast<int>(earlier.size()))
      return "reference \"" + field + "\" names no earlier action";
    const Action& source = earlier[*action - 1];
    if (source.isImport) return "reference \"" + field + "\" names an import, which has no outputs";
    argument.action = *action;
    argument.output = *output;
    if (source.known == nullptr) return {};  // its outputs are known once it ran
    const std::string problem = ReferenceProblem(argument, source, source.known->outputs);
    return problem.empty() ? problem : field + ": " + problem;
  }
  std::string error;
  if (field[0] == 'e')
    error = UnescapeText(text, argument.text);
  else if (field[0] == 's')
    error = ReadPlainText(text, argument.text);
  else if (field[0] == 'f')
    error = ParseFloat(text, argument.f);
  else
    error = ParseInteger(text, argument.i);
  if (error.empty()) return error;
  return "argument \"" + field + (field[0] == 'e' || field[0] == 's' ? "\": " : "\" ") + error;
}

// Why a known command's arguments are not those it takes; empty when they are.
std::string SignatureProblem(const Action& action) {
  const CommandSignature& command = *action.known;
  const std::string takes = std::string(command.name) + " takes " + DescribeInputs(command);
  // The count is checked first, then the first argument whose written kind differs, references
  // included, since "i:@1" is an 'i'. E.g. WRITE_INT_TO_INI_FILE given three texts yields "...
  // takes value, file, section, key (an integer, then 3 texts); got 3".
  if (action.arguments.size() != command.inputs.size())
    return takes + "; got " + std::to_string(action.arguments.size());
  for (size_t i = 0; i < command.inputs.size(); ++i) {
    const Argument& argument = action.arguments[i];
    if (argument.kind != command.inputs[i].kind)
      return takes + "; argument " + std::to_string(i + 1) + ", " +
             std::string(command.inputs[i].name) + ", is " + argument.field + ", " +
             KindName(argument.kind);
  }
  return {};
}

// Parses one line's fields; returns an error text.
std::string ParseAction(const std::vector<std::string>& fields, const std::vector<Action>& earlier,
                        Action& action) {
  // fields is never empty: SplitTabs always yields at least one field.
  if (fields[0] == "import") {
    if (fields.size() != 2) return "import takes one path";
    action.isImport = true;
    action.path = fields[1];
    action.label = "import " + fields[1];
    return {};
  }
  action.command = action.label = fields[0];
  action.known = FindCommand(action.command);
  for (size_t i = 1; i < fields.size(); ++i) {
    Argument argument;
    const std::string error = ParseArgument(fields[i], earlier, argument);
    if (!error.empty()) return error;
    action.arguments.push_back(std::move(argument));
  }
  // A command not in the table takes any arguments here; its name is checked only later, against
  // what the loaded plug-ins registered.
  return action.known == nullptr ? "" : SignatureProblem(action);
}

}  // namespace

// Empty fields are kept: "a\t\tb" gives "a", "", "b", and a trailing tab gives a last empty field.
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != line.npos; start = tab + 1)
    fields.emplace_back(line.substr(start, tab - start));
  fields.emplace_back(line.substr(start));
  return fields;
}

std::string SplitScript(std::string_view input, std::vector<ScriptLine>& lines) {
  lines.clear();
  size_t start = input.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // number counts every line, empty ones too, so messages match an editor's numbering; a final LF
  // ends the loop without an extra line.
  for (int number = 1; start < input.size(); ++number) {
    size_t end = input.find('\n', start);
    if (end == input.npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\0') != line.npos)
      return "line " + std::to_string(number) +
             " holds a NUL byte, which would end its text for the host";
    if (!line.empty()) lines.push_back({number, SplitTabs(line)});
    start = end + 1;
  }
  return {};
}

std::string ParseScript(const std::vector<ScriptLine>& lines, std::vector<Action>& actions) {
  actions.clear();
  for (const ScriptLine& line : lines) {
    Action action;
    // Each line is parsed against the actions accepted so far, so references only point backward.
    action.where = line.number == 0 ? "the action after --" : "line " + std::to_string(line.number);
    const std::string error = ParseAction(line.fields, actions, action);
    if (!error.empty()) return action.where + ": " + error;
    actions.push_back(std::move(action));
  }
  return {};
}

std::string ReferenceProblem(const Argument& argument, const Action& source,
                             std::string_view outputKinds) {
  const std::string action =
      "action " + std::to_string(argument.action) + " (" + source.command + ")";
  const std::string output = std::to_string(argument.output);
  // outputKinds comes from the table when parsing, or from the outputs actually given when
  // running. E.g. "s:@2" against READ_INT_FROM_INI_FILE's "i" yields "output 1 of action 2
  // (READ_INT_FROM_INI_FILE) is an integer, not a text".
  if (outputKinds.empty()) return action + " has no outputs";
  if (argument.output > static_cast<int>(outputKinds.size()))
    return action + " has " + std::to_string(outputKinds.size()) +
           (outputKinds.size() == 1 ? " output" : " outputs") + ", not " + output;
  const char kind = outputKinds[argument.output - 1];
  if (kind != argument.kind)
    return "output " + output + " of " + action + " is " + KindName(kind) + ", not " +
           KindName(argument.kind);
  return {};
}

}  // namespace orvo_tools
