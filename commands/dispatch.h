// The command surface: the fixed table of command names and the one
// dispatcher that the web-view bridge, the loopback harness and the tests call.
//
// dispatch() is a function of (state, name, JSON arguments) -> compact JSON
// reply or a one-line message. Plan commands run under the AppState lock for
// their whole run, save included; the file and host commands take no lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "commands/context.h"
#include "store/result.h"

namespace vantrel::commands {

// Runs command `name` with the argument object `args_json` (empty = `{}`).
// The reply is the compact JSON text of the result, or the error message.
// An exception escaping a handler is answered with an error message; if it
// escaped while the lock was held, the lock stays poisoned from then on.
Result<std::string> dispatch(Context& ctx, std::string_view name, std::string_view args_json);

// The names of all commands, in table order.
std::span<const std::string_view> command_names();

// One argument of a command, as its record declares it (arg_records.h).
struct Param {
  std::string_view key;
  ArgType type;
  Meaning meaning;
};

// A command and its arguments, in the order the command reads them.
struct Signature {
  std::string_view name;
  std::vector<Param> params;
};

// Every command with its arguments, in table order.
const std::vector<Signature>& command_signatures();

}  // namespace vantrel::commands
