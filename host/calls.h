// The one router of bridge calls: a call's name and argument text in, its
// reply out. The application's bridge and the loopback harness both hand
// every call to it, so the two transports decide nothing of their own.
//
// The dialog calls ("dialog_open", "dialog_save", see dialogs.h) go to the
// dialog service; every other name goes to the command dispatcher, which
// answers "Command {} not found" for a name outside its table.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "host/dialogs.h"
#include "store/result.h"

namespace vantrel::host {

// Answers one call: with the compact JSON text of the value, or with the
// message that rejects the page's promise.
using Reply = std::function<void(Result<std::string>)>;

class CallRouter {
 public:
  // `dialogs` may be null: the dialog calls then fail.
  CallRouter(commands::Context& context, DialogService* dialogs)
      : context_(context), dialogs_(dialogs) {}

  // Calls `reply` exactly once: before returning for a command, and when the
  // user has answered for a dialog (on the dialog service's thread).
  void call(std::string_view name, std::string_view args_json, const Reply& reply);

 private:
  commands::Context& context_;
  DialogService* dialogs_;
};

// The application information of this build's configuration, for the
// per-application data directory `data_dir`.
commands::AppInfo configured_app_info(std::string data_dir);

}  // namespace vantrel::host
