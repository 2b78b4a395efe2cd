/*
 * Turns the arguments into Options, or into an error message as the string alternative. Arguments
 * starting with "-" are options until "--". Every other argument is a folder or a file a loader
 * reads, and the allowed option combinations are checked at the end.
 */
#include "command_line.h"

#include <algorithm>

#include "file_check.h"

std::variant<Options, std::string> ParseCommandLine(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::string&)>& isFolder) {
  Options options;
  bool optionsEnd = false;
  for (const std::string& argument : arguments) {
    // A lone "-" is taken as a name, not an option.
    if (!optionsEnd && argument.starts_with("-") && argument != "-") {
      if (argument == "--") {
        optionsEnd = true;
      } else if (argument == "--strict") {
        options.strict = true;
      } else if (argument == "--json") {
        options.json = true;
      } else if (argument == "--typings") {
        options.typings = true;
      } else if (argument == "--check") {
        options.check = true;
      } else if (argument == "--watch") {
        options.watch = true;
      } else if (argument == "--help" || argument == "-h") {
        options.help = true;
      } else {
        return "unknown option " + argument;
      }
      continue;
    }
    // A name that a script could import is what the loader would read,
    // folder or not.
    if (!LoaderFor(argument) && isFolder(argument)) {
      // A folder goes into both lists; the check below skips it by finding it among the folders.
      options.folders.push_back(argument);
      options.files.push_back(argument);
      continue;
    }
    const std::optional<Loader> loader = LoaderFor(argument);
    if (!loader) return argument + ": no loader reads it (.fxt, .txt, .text)";
    options.files.push_back(argument);
  }
  // Help returns before the combination checks and before a file is required.
  if (options.help) return options;
  if (options.check && !options.typings) return "--check goes with --typings";
  if (options.watch && !options.typings) return "--watch goes with --typings";
  if (options.watch && options.check) return "--watch does not go with --check";
  if (options.strict && options.typings) return "--strict does not go with --typings";
  if (options.files.empty()) return "no file given";
  for (const std::string& file : options.files) {
    if (std::find(options.folders.begin(), options.folders.end(), file) != options.folders.end())
      continue;
    // Every non-folder must map to Loader::kQuorlet to be accepted with --typings.
    if (options.typings && LoaderFor(file) != Loader::kQuorlet)
      return file + ": --typings takes FXT tables (.fxt)";
  }
  return options;
}
