/*
 * Routes each call from the page: the open and save dialog calls go to the dialog service, which
 * answers through a callback, and any other name goes to the command dispatcher, whose result is
 * replied at once.
 */
#include "host/calls.h"

#include <utility>

#include "host/config.h"

namespace vantrel::host {

void CallRouter::call(std::string_view name, std::string_view args_json, const Reply& reply) {
  if (name != kOpenDialogCall && name != kSaveDialogCall) {
    reply(commands::dispatch(context_, name, args_json));
    return;
  }
  if (dialogs_ == nullptr) return reply(fail("the dialog service is not registered"));
  // The reply is captured by copy, so the callback does not depend on the caller's reference if
  // the answer comes after this method has returned.
  auto done = [reply](Result<DialogAnswer> answer) {
    if (!answer) return reply(fail(std::move(answer).error()));
    reply(write_answer(*answer));
  };
  if (name == kOpenDialogCall) {
    auto options = read_open_options(args_json);
    if (!options) return reply(fail(std::move(options).error()));
    dialogs_->open_file(*options, std::move(done));
  } else {
    auto options = read_save_options(args_json);
    if (!options) return reply(fail(std::move(options).error()));
    dialogs_->save_file(*options, std::move(done));
  }
}

commands::AppInfo configured_app_info(std::string data_dir) {
  // The fields are filled by position, so their order here must match the struct's declaration.
  return commands::AppInfo{std::string(config::kProductName), std::string(config::kVersion),
                           std::string(config::kIdentifier), std::move(data_dir),
                           commands::kDebugBuild};
}

}  // namespace vantrel::host
