#include "tools/devserver/harness.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "host/calls.h"
#include "host/documents.h"
#include "store/json_writer.h"
#include "tools/devserver/static_files.h"

namespace vantrel::devserver {
namespace {

// With a charset parameter the reply is not one of the types the HTTP
// library compresses: compressing large replies costs far more than it saves
// on loopback.
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr const char* kLoopback = "127.0.0.1";

void reply_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, std::string(kJson));
}

void reply_error(httplib::Response& res, int status, std::string_view message) {
  reply_json(res, status, json::write_string(message));
}

// The body length a request declares; 0 when it declares none.
std::uint64_t declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return 0;
  return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
}

bool carries_body(const httplib::Request& req) {
  return declared_length(req) > 0 || req.has_header("Transfer-Encoding");
}

// Whether the server reads the body of this request: only for these methods,
// and then through the handlers below.
bool reads_body(const httplib::Request& req) {
  return carries_body(req) && (req.method == "POST" || req.method == "PUT" ||
                               req.method == "PATCH" || req.method == "DELETE");
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

Result<commands::AppInfo> HarnessHost::app_info() { return host::configured_app_info(data_dir_); }

void QueuedDialogs::append(std::vector<host::DialogAnswer> answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& answer : answers) queue_.push_back(std::move(answer));
}

host::DialogAnswer QueuedDialogs::next() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (queue_.empty()) return std::monostate{};
  host::DialogAnswer answer = std::move(queue_.front());
  queue_.pop_front();
  return answer;
}

void QueuedDialogs::open_file(const host::OpenDialogOptions&, host::DialogDone done) {
  done(next());
}

void QueuedDialogs::save_file(const host::SaveDialogOptions&, host::DialogDone done) {
  done(next());
}

void NoDialogs::open_file(const host::OpenDialogOptions&, host::DialogDone done) {
  done(fail(std::string(kNoDialogsMessage)));
}

void NoDialogs::save_file(const host::SaveDialogOptions&, host::DialogDone done) {
  done(fail(std::string(kNoDialogsMessage)));
}

std::string random_token() {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  if (::getentropy(bytes, sizeof bytes) != 0) std::abort();  // the kernel always has entropy
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

Harness::Harness(Config config, AppState& state)
    : config_(std::move(config)),
      state_(state),
      host_(config_.data_dir),
      dialogs_(config_.test_dialogs ? static_cast<host::DialogService*>(&queued_) : &no_dialogs_),
      server_(std::make_unique<httplib::Server>()),
      token_(random_token()) {
  // Each reply goes out as soon as it is written: without this, a reply's
  // body waited for the acknowledgement of its header (about 40 ms) on every
  // request but the first of a reused connection.
  server_->set_tcp_nodelay(true);
  // A chunked body has no declared length; it is held to the same limit
  // while it is read.
  server_->set_payload_max_length(kMaxBodyBytes);
}

Harness::~Harness() = default;

Status Harness::bind(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port(kLoopback);
    if (port_ <= 0) return fail("could not listen on 127.0.0.1");
  } else {
    if (!server_->bind_to_port(kLoopback, port)) {
      return fail("could not listen on 127.0.0.1:" + std::to_string(port));
    }
    port_ = port;
  }
  add_routes();
  return {};
}

std::string Harness::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

void Harness::add_routes() {
  const std::string port = std::to_string(port_);
  const std::string origin = std::string("http://") + kLoopback + ":" + port;
  const std::string hosts[] = {std::string(kLoopback) + ":" + port, "localhost:" + port};

  // Every check is made on the request line and the headers, before a byte
  // of the body is read: Host and Origin for every request, then for a call
  // the token and the body's declared size. Only an authorised call gets its
  // body read; a refused request's body is read past and dropped, which
  // keeps the connection usable and the memory flat.
  const auto refusal = [=, this](const httplib::Request& req) -> std::optional<Refusal> {
    const std::string host = req.get_header_value("Host");
    if (host != hosts[0] && host != hosts[1]) return Refusal{403, "unexpected Host header"};
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
      return Refusal{403, "requests from another origin are refused"};
    }
    if (req.method != "POST") return std::nullopt;
    const bool call = req.path.starts_with("/ipc/") ||
                      (config_.test_dialogs && req.path == "/test/dialog-answers");
    if (!call) return Refusal{404, "not found"};
    if (!same_secret(req.get_header_value(std::string(kTokenHeader).c_str()), token_)) {
      return Refusal{403, "missing or wrong " + std::string(kTokenHeader)};
    }
    if (const std::uint64_t length = declared_length(req); length > kMaxBodyBytes) {
      return Refusal{413, "request body too large: " + std::to_string(length) +
                              " bytes, more than the limit of " + std::to_string(kMaxBodyBytes) +
                              " bytes"};
    }
    return std::nullopt;
  };

  // Requests without a body are refused here; a body the server reads only
  // for the methods below, so a refused one is read past there.
  server_->set_pre_routing_handler([=](const httplib::Request& req, httplib::Response& res) {
    if (reads_body(req)) return httplib::Server::HandlerResponse::Unhandled;
    auto refused = refusal(req);
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    reply_error(res, refused->status, refused->message);
    if (carries_body(req)) res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Post("/.*", [=, this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& content) {
    if (auto refused = refusal(req)) {
      content([](const char*, std::size_t) { return true; });
      return reply_error(res, refused->status, refused->message);
    }
    std::string body;
    if (!content([&](const char* data, std::size_t size) {
          body.append(data, size);
          return body.size() <= kMaxBodyBytes;
        })) {
      return reply_error(res, 413,
                         "request body too large: more than the limit of " +
                             std::to_string(kMaxBodyBytes) + " bytes");
    }
    if (req.path == "/test/dialog-answers") return add_dialog_answers(body, res);
    call(req.path.substr(5), body, res);
  });
  const httplib::Server::HandlerWithContentReader other =
      [=](const httplib::Request& req, httplib::Response& res,
          const httplib::ContentReader& content) {
        content([](const char*, std::size_t) { return true; });
        auto refused = refusal(req);
        if (refused) return reply_error(res, refused->status, refused->message);
        reply_error(res, 405, "method not allowed");
      };
  server_->Put("/.*", other);
  server_->Patch("/.*", other);
  server_->Delete("/.*", other);

  server_->Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
    for (const auto& [name, value] : host::document_headers()) {
      res.set_header(std::string(name).c_str(), std::string(value));
    }
    if (req.path.starts_with("/ipc/") || req.path.starts_with("/test/")) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    StaticReply reply = serve_static(config_.ui_dir, req.path);
    res.status = reply.status;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(reply.body), reply.content_type);
  });
}

void Harness::call(const std::string& name, const std::string& body, httplib::Response& res) {
  // The one router of the application's bridge; a dialog's answer may come
  // from another thread, so the request waits for it.
  commands::Context ctx{state_, host_, {}};
  std::promise<Result<std::string>> promise;
  auto answered = promise.get_future();
  host::CallRouter(ctx, dialogs_).call(name, body, [&promise](Result<std::string> r) {
    promise.set_value(std::move(r));
  });
  auto reply = answered.get();
  if (!reply) return reply_error(res, 400, reply.error());
  reply_json(res, 200, *reply);
}

void Harness::add_dialog_answers(const std::string& body, httplib::Response& res) {
  auto answers = host::read_answers(body);
  if (!answers) return reply_error(res, 400, answers.error());
  queued_.append(std::move(*answers));
  reply_json(res, 200, "null");
}

bool Harness::serve_until(const sigset_t& signals) {
  std::atomic<bool> finished = false;
  bool ok = true;
  std::thread serving([&] {
    ok = server_->listen_after_bind();
    finished = true;
  });
  const timespec tick{0, 100'000'000};
  while (!finished) {
    if (::sigtimedwait(&signals, nullptr, &tick) > 0) break;
  }
  // stop() only takes effect once the server runs: wait for that, then stop once.
  while (!finished && !server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!finished) server_->stop();
  serving.join();
  return ok;
}

}  // namespace vantrel::devserver
