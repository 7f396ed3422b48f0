// vantrel-devserver: the loopback bridge harness (see harness.h).
#include <signal.h>

#include <cstdio>
#include <span>
#include <string>

#include "host/startup.h"
#include "store/file_store.h"
#include "tools/devserver/harness.h"
#include "tools/devserver/options.h"

int main(int argc, char** argv) {
  using namespace vantrel;

  auto options = devserver::parse_options(std::span<const char* const>(argv + 1, argc - 1),
                                          VANTREL_DEFAULT_UI_DIR);
  if (!options) {
    std::fprintf(stderr, "vantrel-devserver: %s\n%s\n", options.error().c_str(),
                 std::string(devserver::kUsage).c_str());
    return 2;
  }

  // The same start-up as the application, with DIR as the data directory.
  auto state = host::open_app_state(FixedPathService(options->data_dir));
  if (!state) {
    std::fprintf(stderr, "%s\n", host::setup_failure_text(state.error()).c_str());
    return 1;
  }

  // Termination signals are taken by serve_until; block them before any
  // thread starts so that every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  devserver::Harness harness({options->data_dir, options->ui_dir, options->test_dialogs}, **state);
  if (auto bound = harness.bind(options->port); !bound) {
    std::fprintf(stderr, "vantrel-devserver: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("listening on %s\n", harness.url().c_str());
  std::fflush(stdout);
  return harness.serve_until(signals) ? 0 : 1;
}
