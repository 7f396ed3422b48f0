// The loopback bridge harness: the real command layer and the built UI served
// over HTTP on 127.0.0.1, for browser tests and UI development.
//
//   POST /ipc/<command>      body: the argument object; header X-Vantrel-Token
//                            200 + the compact JSON reply, or 400 + the error
//                            message as a JSON string
//                            (every command of the table, arguments as
//                            the bridge carries them: the reads' `since`
//                            and the record lists' `delta`, see read_part
//                            and read_list in commands/handlers.h)
//   POST /ipc/dialog_open, /ipc/dialog_save
//                            the dialog service (see host/dialogs.h)
//   POST /test/dialog-answers  (only with test dialogs) appends a JSON array of
//                            answers to the dialog queue
//   GET  /, /<asset>         the UI, by the application scheme's path rules
//
// Every request must name this server in its Host header (127.0.0.1:PORT or
// localhost:PORT), which keeps pages of other sites from reaching it through a
// rebound DNS name; a request with an Origin other than http://127.0.0.1:PORT
// is refused, and so is an /ipc or /test call without the run's token. All of
// this is checked on the headers, before any body is read, and so is the
// body's size (kMaxBodyBytes); a body sent anywhere else is refused unread.
// Every GET reply carries the document headers of host/documents.h.
//
// The request line is bounded (kMaxRequestLineBytes, else 414) and so is the
// header block (kMaxHeaderBytes, else 431); either refusal closes the
// connection, so no request grows the process past those bounds before its
// body. A body that ends before its declared length is 400 "request body
// ended early", or 408 when nothing more arrives for kReadTimeout.
//
// Requests are served on a pool of threads; dispatch serialises plan commands
// with the AppState lock.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "host/dialogs.h"
#include "store/result.h"
#include "store/store.h"

namespace vantrel::devserver {

inline constexpr std::string_view kTokenHeader = "X-Vantrel-Token";
// The largest request body read. The largest plan the benchmarks use (5,000
// nodes, 100 full snapshots) is a 185 MB file and a 203 MB import_plan body
// (the text inside a JSON string); this leaves room above that.
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{256} << 20;
// The request line ("POST /ipc/... HTTP/1.1") and the whole header block.
inline constexpr std::size_t kMaxRequestLineBytes = 8 << 10;
inline constexpr std::size_t kMaxHeaderBytes = 64 << 10;
// How long a read waits for the next bytes of a request.
inline constexpr std::chrono::seconds kReadTimeout{5};
inline constexpr std::string_view kNoDialogsMessage =
    "dialogs are not available in the harness without --test-dialogs";

// The host as the harness presents it: the built-in configuration, the given
// data directory, and developer tools that do nothing.
class HarnessHost final : public commands::HostServices {
 public:
  explicit HarnessHost(std::string data_dir) : data_dir_(std::move(data_dir)) {}
  Result<commands::AppInfo> app_info() override;
  void toggle_devtools() override {}

 private:
  std::string data_dir_;
};

// Dialogs that answer from a queue, in order; an empty queue answers "cancelled".
class QueuedDialogs final : public host::DialogService {
 public:
  void append(std::vector<host::DialogAnswer> answers);
  void open_file(const host::OpenDialogOptions& options, host::DialogDone done) override;
  void save_file(const host::SaveDialogOptions& options, host::DialogDone done) override;

 private:
  host::DialogAnswer next();
  std::mutex mutex_;
  std::deque<host::DialogAnswer> queue_;  // guarded by mutex_
};

// Dialogs that are not there: every call fails with kNoDialogsMessage.
class NoDialogs final : public host::DialogService {
 public:
  void open_file(const host::OpenDialogOptions&, host::DialogDone done) override;
  void save_file(const host::SaveDialogOptions&, host::DialogDone done) override;
};

// 32 hexadecimal digits from the system's random source.
std::string random_token();

class Harness {
 public:
  struct Config {
    std::string data_dir;
    std::filesystem::path ui_dir;
    bool test_dialogs = false;
  };

  Harness(Config config, AppState& state);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Binds 127.0.0.1:`port` (0: an ephemeral port); the message on failure.
  Status bind(int port);
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // http://127.0.0.1:PORT/#token=TOKEN
  std::string url() const;

  // Serves until one of `signals` arrives (the caller has blocked them in
  // every thread) or the server fails; false on failure.
  bool serve_until(const sigset_t& signals);

 private:
  class Server;
  friend class Server;

  struct Reply {
    int status;
    std::string body;  // JSON
  };

  // Runs the call `name` (a command or a dialog) with its argument text.
  Reply call(const std::string& name, const std::string& body);
  Reply add_dialog_answers(const std::string& body);

  Config config_;
  AppState& state_;
  HarnessHost host_;
  QueuedDialogs queued_;
  NoDialogs no_dialogs_;
  host::DialogService* dialogs_;  // &queued_ with test dialogs, else &no_dialogs_
  std::unique_ptr<Server> server_;
  std::string token_;
  int port_ = 0;
};

}  // namespace vantrel::devserver
