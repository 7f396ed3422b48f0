#include "host/startup.h"

#include <utility>

namespace vantrel::host {

std::string setup_failure_text(std::string_view message) {
  std::string text(kSetupFailurePrefix);
  text += message;
  return text;
}

Result<std::unique_ptr<AppState>> open_app_state(const PathService& paths) {
  auto plan_path = storage_path(paths);
  if (!plan_path) return fail(std::move(plan_path).error());
  auto store = Store::open(std::make_unique<JsonFileStore>(std::move(*plan_path)));
  if (!store) return fail(std::move(store).error());
  return std::make_unique<AppState>(std::move(*store));
}

}  // namespace vantrel::host
