#include "tools/devserver/harness.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "host/calls.h"
#include "host/documents.h"
#include "store/json_writer.h"
#include "tools/devserver/static_files.h"

namespace vantrel::devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request_parser<http::buffer_body>;
using Response = http::response<http::string_body>;

// With a charset parameter the reply says what it is; replies go out
// uncompressed (compressing large replies costs far more than it saves on
// loopback).
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr const char* kLoopback = "127.0.0.1";
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kLinger = std::chrono::seconds(1);
constexpr unsigned kThreads = 8;

struct Refusal {
  int status;
  std::string message;
};

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target: without its query, percent escapes decoded.
std::string target_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_value(target[i + 1]), lo = hex_value(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += target[i];
  }
  return out;
}

std::string_view header(const http::request_header<>& req, std::string_view name) {
  const auto it = req.find(beast::string_view(name.data(), name.size()));
  if (it == req.end()) return {};
  return std::string_view(it->value().data(), it->value().size());
}

bool has_header(const http::request_header<>& req, std::string_view name) {
  return req.find(beast::string_view(name.data(), name.size())) != req.end();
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

// The HTTP side: an acceptor on the loopback address and one coroutine per
// connection, on a pool of threads with an event loop each.
class Harness::Server {
 public:
  explicit Server(Harness& harness) : harness_(harness), io_(kThreads), acceptor_(io_[0]) {}

  Status bind(int port) {
    boost::system::error_code ec;
    const tcp::endpoint at(asio::ip::make_address(kLoopback), static_cast<unsigned short>(port));
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      return fail(port == 0 ? std::string("could not listen on 127.0.0.1")
                            : "could not listen on 127.0.0.1:" + std::to_string(port));
    }
    return {};
  }
  int port() const { return acceptor_.local_endpoint().port(); }

  void start(int port) {
    const std::string p = std::to_string(port);
    origin_ = std::string("http://") + kLoopback + ":" + p;
    hosts_[0] = std::string(kLoopback) + ":" + p;
    hosts_[1] = "localhost:" + p;
    asio::co_spawn(io_[0], accept(), asio::detached);
  }

  void run() {
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& io : io_) busy.push_back(asio::make_work_guard(io));
    for (auto& io : io_) threads.emplace_back([&io] { io.run(); });
    for (auto& t : threads) t.join();
  }
  void stop() {
    for (auto& io : io_) io.stop();
  }

 private:
  // A connection's socket with the deadline of its current read or write: a
  // timer that, when it fires first, cancels the operation and notes it.
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    bool timed_out = false;

    void arm(std::chrono::steady_clock::duration within, const std::shared_ptr<Connection>& self) {
      timed_out = false;
      timer.expires_after(within);
      timer.async_wait([self](boost::system::error_code ec) {
        if (ec) return;
        self->timed_out = true;
        boost::system::error_code ignored;
        self->socket.cancel(ignored);
      });
    }
    void disarm() { timer.cancel(); }
  };

  asio::awaitable<void> accept() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor_.async_accept(
          io_[next_++ % io_.size()], asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        continue;
      }
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serve(std::make_shared<Connection>(std::move(socket))),
                     asio::detached);
    }
  }

  // Every check is made on the request line and the headers, before a byte
  // of the body is read: Host and Origin for every request, then for a call
  // the token and the body's declared size. Only an authorised call gets its
  // body read; a refused request's body is read past and dropped, which
  // keeps the connection usable and the memory flat.
  std::optional<Refusal> refusal(const http::request_header<>& req, const std::string& path,
                                 std::optional<std::uint64_t> length) const {
    const std::string_view host = header(req, "Host");
    if (host != hosts_[0] && host != hosts_[1]) return Refusal{403, "unexpected Host header"};
    if (has_header(req, "Origin") && header(req, "Origin") != origin_) {
      return Refusal{403, "requests from another origin are refused"};
    }
    if (req.method() != http::verb::post) return std::nullopt;
    const bool call = path.starts_with("/ipc/") ||
                      (harness_.config_.test_dialogs && path == "/test/dialog-answers");
    if (!call) return Refusal{404, "not found"};
    if (!same_secret(header(req, kTokenHeader), harness_.token_)) {
      return Refusal{403, "missing or wrong " + std::string(kTokenHeader)};
    }
    if (length && *length > kMaxBodyBytes) {
      return Refusal{413, "request body too large: " + std::to_string(*length) +
                              " bytes, more than the limit of " + std::to_string(kMaxBodyBytes) +
                              " bytes"};
    }
    return std::nullopt;
  }

  static Response json_reply(int status, std::string body) {
    Response res{static_cast<http::status>(status), 11};
    res.set(http::field::content_type, beast::string_view(kJson.data(), kJson.size()));
    res.body() = std::move(body);
    return res;
  }
  static Response error_reply(int status, std::string_view message) {
    return json_reply(status, json::write_string(message));
  }

  asio::awaitable<bool> write(const std::shared_ptr<Connection>& c, Response res, bool keep) {
    res.keep_alive(keep);
    if (!res.has_content_length()) res.prepare_payload();  // a HEAD reply carries its own
    boost::system::error_code ec;
    c->arm(kWriteTimeout, c);
    co_await http::async_write(c->socket, res, asio::redirect_error(asio::use_awaitable, ec));
    c->disarm();
    co_return !ec && keep;
  }

  static Response line_too_long() {
    return error_reply(
        414, "request line too long: more than " + std::to_string(kMaxRequestLineBytes) + " bytes");
  }
  // Refuses a request whose head went past its bounds (what of it is held is
  // in `buffer`), and ends the connection.
  static Response head_too_large(const beast::flat_buffer& buffer) {
    const std::string_view held(static_cast<const char*>(buffer.data().data()),
                                buffer.data().size());
    const auto line_end = held.find('\n');
    if (line_end == std::string_view::npos || line_end > kMaxRequestLineBytes) {
      return line_too_long();
    }
    return error_reply(431, "request header fields too large: more than " +
                                std::to_string(kMaxHeaderBytes) + " bytes");
  }

  asio::awaitable<void> serve(std::shared_ptr<Connection> c) {
    boost::system::error_code ignored;
    c->socket.set_option(tcp::no_delay(true), ignored);
    // Holds the head of a request and what arrives with it; never more than
    // the bounds of a head, whatever the client sends.
    beast::flat_buffer buffer(kMaxHeaderBytes + 1);
    for (;;) {
      Request parser;
      parser.header_limit(kMaxHeaderBytes);
      // The limit is checked below, by what the body is for. (Boost 1.74 takes
      // boost::none for "no limit" as a limit below every length.)
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      boost::system::error_code ec;
      c->arm(kReadTimeout, c);
      co_await http::async_read_header(c->socket, buffer, parser,
                                       asio::redirect_error(asio::use_awaitable, ec));
      c->disarm();
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        co_await write(c, head_too_large(buffer), false);
        break;
      }
      if (ec == http::error::end_of_stream || c->timed_out || ec == asio::error::eof ||
          ec == asio::error::connection_reset) {
        break;
      }
      if (ec) {
        co_await write(c, error_reply(400, "bad request: " + ec.message()), false);
        break;
      }
      const http::request_header<>& req = parser.get().base();
      const std::size_t line = req.method_string().size() + 1 + req.target().size() + 9;
      if (line > kMaxRequestLineBytes) {
        co_await write(c, line_too_long(), false);
        break;
      }
      const std::string path =
          target_path(std::string_view(req.target().data(), req.target().size()));
      const std::optional<std::uint64_t> length =
          parser.content_length() ? std::optional<std::uint64_t>(*parser.content_length())
                                  : std::nullopt;
      const auto refused = refusal(req, path, length);
      const bool keep = parser.keep_alive();
      const http::verb method = req.method();

      // A client that waits for leave to send its body gets it, or the
      // refusal instead of it and the end of the connection.
      const bool expects_continue = beast::iequals(
          beast::string_view(header(req, "Expect").data(), header(req, "Expect").size()),
          "100-continue");
      if (expects_continue && refused) {
        co_await write(c, error_reply(refused->status, refused->message), false);
        break;
      }
      if (expects_continue && !parser.is_done()) {
        http::response<http::empty_body> go_on{http::status::continue_, 11};
        c->arm(kWriteTimeout, c);
        co_await http::async_write(c->socket, go_on, asio::redirect_error(asio::use_awaitable, ec));
        c->disarm();
        if (ec) break;
      }

      // The body: read into `body` for an authorised call, else dropped.
      const bool wanted = !refused && method == http::verb::post;
      std::string body;
      std::optional<Refusal> body_failure;
      char chunk[1 << 16];
      while (!parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        c->arm(kReadTimeout, c);
        co_await http::async_read(c->socket, buffer, parser,
                                  asio::redirect_error(asio::use_awaitable, ec));
        c->disarm();
        if (ec == http::error::need_buffer) ec = {};
        if (wanted) {
          body.append(chunk, sizeof chunk - parser.get().body().size);
          if (body.size() > kMaxBodyBytes) {
            body_failure = Refusal{413, "request body too large: more than the limit of " +
                                            std::to_string(kMaxBodyBytes) + " bytes"};
            break;
          }
        }
        if (c->timed_out) {
          body_failure = Refusal{408, "request body ended early: nothing more arrived within " +
                                          std::to_string(kReadTimeout.count()) + " seconds"};
          break;
        }
        if (ec == http::error::partial_message || ec == http::error::end_of_stream ||
            ec == asio::error::eof) {
          body_failure = Refusal{400, "request body ended early"};
          break;
        }
        if (ec) {
          body_failure = Refusal{400, "bad request body"};
          break;
        }
      }
      if (body_failure) {
        co_await write(c, error_reply(body_failure->status, body_failure->message), false);
        break;
      }
      if (refused) {
        if (!co_await write(c, error_reply(refused->status, refused->message), keep)) break;
        continue;
      }
      if (!co_await write(c, respond(method, path, std::move(body)), keep)) break;
    }
    // What the client still sends is read and dropped for a moment before
    // the socket closes: closing over unread bytes would reset the
    // connection, and the client could lose the reply that says why.
    c->socket.shutdown(tcp::socket::shutdown_send, ignored);
    c->arm(kLinger, c);
    for (;;) {
      char scratch[1 << 14];
      boost::system::error_code ec;
      co_await c->socket.async_read_some(asio::buffer(scratch),
                                         asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    c->disarm();
    c->socket.close(ignored);
  }

  Response respond(http::verb method, const std::string& path, std::string body) {
    if (method == http::verb::post) {
      const Harness::Reply reply = path == "/test/dialog-answers"
                                       ? harness_.add_dialog_answers(body)
                                       : harness_.call(path.substr(5), body);
      return json_reply(reply.status, reply.body);
    }
    if (method != http::verb::get && method != http::verb::head) {
      return error_reply(405, "method not allowed");
    }
    Response res{http::status::ok, 11};
    for (const auto& [name, value] : host::document_headers()) {
      res.set(beast::string_view(name.data(), name.size()),
              beast::string_view(value.data(), value.size()));
    }
    if (path.starts_with("/ipc/") || path.starts_with("/test/")) {
      res.result(http::status::not_found);
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      res.body() = "not found\n";
    } else {
      StaticReply reply = serve_static(harness_.config_.ui_dir, path);
      res.result(static_cast<http::status>(reply.status));
      res.set(http::field::cache_control, "no-cache");
      res.set(http::field::content_type, reply.content_type);
      res.body() = std::move(reply.body);
    }
    if (method == http::verb::head) {
      const std::size_t size = res.body().size();
      res.body().clear();
      res.prepare_payload();
      res.content_length(size);
    }
    return res;
  }

  Harness& harness_;
  // One event loop per thread, each connection kept to one of them (taken in
  // turn): a connection's reads and writes never hop between threads, which
  // kept a reused connection's call at about a millisecond more.
  std::vector<asio::io_context> io_;
  std::size_t next_ = 0;  // used by the accepting coroutine only
  tcp::acceptor acceptor_;
  std::string origin_;
  std::string hosts_[2];
};

Harness::Harness(Config config, AppState& state)
    : config_(std::move(config)),
      state_(state),
      host_(config_.data_dir),
      dialogs_(config_.test_dialogs ? static_cast<host::DialogService*>(&queued_) : &no_dialogs_),
      server_(std::make_unique<Server>(*this)),
      token_(random_token()) {}

Harness::~Harness() = default;

Status Harness::bind(int port) {
  if (auto bound = server_->bind(port); !bound) return bound;
  port_ = server_->port();
  server_->start(port_);
  return {};
}

std::string Harness::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

Harness::Reply Harness::call(const std::string& name, const std::string& body) {
  // The one router of the application's bridge; a dialog's answer may come
  // from another thread, so the request waits for it.
  commands::Context ctx{state_, host_, {}};
  std::promise<Result<std::string>> promise;
  auto answered = promise.get_future();
  host::CallRouter(ctx, dialogs_).call(name, body, [&promise](Result<std::string> r) {
    promise.set_value(std::move(r));
  });
  auto reply = answered.get();
  if (!reply) return {400, json::write_string(reply.error())};
  return {200, std::move(*reply)};
}

Harness::Reply Harness::add_dialog_answers(const std::string& body) {
  auto answers = host::read_answers(body);
  if (!answers) return {400, json::write_string(answers.error())};
  queued_.append(std::move(*answers));
  return {200, "null"};
}

bool Harness::serve_until(const sigset_t& signals) {
  std::thread serving([this] { server_->run(); });
  const timespec tick{0, 100'000'000};
  while (::sigtimedwait(&signals, nullptr, &tick) <= 0) {
  }
  server_->stop();
  serving.join();
  return true;
}

}  // namespace vantrel::devserver
