// The interpreter's command-line parser, for the options the workers define: long
// options that take one value (optionally one of fixed choices), flags that store true,
// required options and flags, a description,
// per-option help texts and the standard -h/--help option. Parsing, help text, usage
// lines and error messages follow the interpreter's parser exactly, so a worker answers
// the same command line the same way whichever side parses it.
//
// Arguments are byte strings (the file-system encoded form of the interpreter's
// strings). Lengths used for wrapping count characters the way the interpreter counts
// them: UTF-8 sequences count one, every byte that is not part of a valid sequence
// counts one on its own.
//
// Where the interpreter consults its full character database, this layer uses a smaller
// rule: in the quoted argument of "ignored explicit argument" the characters escaped
// are the control, separator, formatting, private-use and surrogate ones it knows (an
// unassigned code point is written as it is), and for wrapping every character outside
// Latin-1 that is not white space counts as a letter. Help texts and descriptions are
// literal: they may not hold the interpreter's "%" substitutions. The help text is
// written as bytes; errors on standard error escape bytes that are not UTF-8 as the
// interpreter does.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessaloom::common::argparse {

// The value the interpreter stores for an option written "--name=--": the "--" is
// removed from the option's arguments and an empty list is left. Nothing else parses
// to it.
struct EmptyList {
  bool operator==(const EmptyList&) const = default;
};

// A stored value: absent (an option that takes a value and was not given), a flag's
// truth, the string given, or the empty list above.
using Value = std::variant<std::monostate, bool, std::string, EmptyList>;

// The string a value holds; null when it holds something else.
const std::string* as_text(const Value& value) noexcept;

struct Option {
  std::string name;       // the long option, "--request"
  bool flag = false;      // stores true when present, false when absent; takes no value
  bool required = false;  // a required flag must be present on the command line
  std::string help;       // empty: no help text
  // The destination; empty means the name without its dashes, "-" becoming "_".
  std::string dest;
  // For an option that takes a value: the values it admits, in the order shown in the
  // usage ("{a,b}" as its metavar); empty admits any value. Each is printable ASCII
  // without blanks, brackets, parentheses or commas.
  std::vector<std::string> choices;
};

// The parsed values, in the order the options were defined.
class Namespace {
 public:
  const Value& get(std::string_view dest) const;  // throws std::out_of_range if unknown
  const std::vector<std::pair<std::string, Value>>& items() const noexcept { return items_; }

 private:
  friend class ArgumentParser;
  Value& slot(std::string_view dest);
  std::vector<std::pair<std::string, Value>> items_;
};

// Called with the parser's message in place of the standard error report. It must not
// return normally (the raising mode throws its own error).
using ErrorReport = std::function<void(const std::string& message)>;

class ArgumentParser {
 public:
  // `columns` fixes the terminal width the help text is wrapped for; without it the
  // width is taken the interpreter's way each time a text is formatted: the COLUMNS
  // environment variable when it holds a positive integer, otherwise the terminal on
  // standard output, otherwise 80.
  ArgumentParser(std::string prog, std::string description, std::optional<int> columns = std::nullopt);

  // Options are defined in order after the help option. The name must begin with "--"
  // and be ASCII.
  void add_option(Option option);

  // The raising mode: parse faults go to `report` and nothing is written.
  void set_error_report(ErrorReport report) { report_ = std::move(report); }
  // Where help, usage and errors are written; standard output and error by default.
  void set_streams(std::ostream& out, std::ostream& err) {
    out_ = &out;
    err_ = &err;
  }

  const std::string& prog() const noexcept { return prog_; }

  // Parses `args` (the arguments after the program name). The help option writes the
  // help text to the output stream and throws common::Interruption(0). A parse fault is
  // reported through error().
  Namespace parse_args(const std::vector<std::string>& args) const;

  std::string format_usage() const;
  std::string format_help() const;

  // The default mode writes the usage and "<prog>: error: <message>" to the error stream
  // and throws common::Interruption(2); the raising mode hands the message to the report
  // (should the report return, the default mode's report follows).
  [[noreturn]] void error(const std::string& message) const;

 private:
  struct Action {
    std::vector<std::string> option_strings;
    std::string dest;
    bool takes_value = false;
    bool required = false;
    bool is_help = false;
    std::string help;
    std::vector<std::string> choices;
  };

  int width() const;
  std::string usage_text(int width) const;
  std::string action_invocation(const Action& action) const;
  std::string metavar(const Action& action) const;
  const Action* lookup(std::string_view option_string) const;

  std::string prog_;
  std::string description_;
  std::optional<int> columns_;
  std::vector<Action> actions_;
  ErrorReport report_;
  std::ostream* out_;
  std::ostream* err_;
};

}  // namespace tessaloom::common::argparse
