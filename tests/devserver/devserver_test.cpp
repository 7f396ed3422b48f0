// The loopback harness as a browser test sees it: the real executable in a
// child process, spoken to over HTTP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.h"
#include "host/documents.h"
#include "store/file_store.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "tests/support/command_fixture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

using testing::read_all;
using testing::TempDir;
using testing::write_all;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(20);  // bound on every wait for the child
constexpr std::string_view kFatal = "Failed to setup app: error encountered during setup hook: ";

// Appends what is readable on `fd` to `out` until a line feed is in it, the
// fd reaches its end, or `deadline` passes. False on end of file or timeout.
bool read_until(int fd, std::string& out, Clock::time_point deadline, bool whole) {
  for (;;) {
    if (!whole && out.find('\n') != std::string::npos) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return whole;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// A vantrel-devserver child with its standard output and error on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> words = {VANTREL_DEVSERVER_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line of standard output, without its line feed; nullopt when
  // the child ends or stays silent.
  std::optional<std::string> first_line() {
    if (!read_until(out_, out_text_, Clock::now() + kWait, false)) return std::nullopt;
    const auto end = out_text_.find('\n');
    std::string line = out_text_.substr(0, end);
    out_text_.erase(0, end + 1);
    return line;
  }

  // Sends `signal` (0: none) and waits for the end; the exit status, or -1
  // when the child was killed by a signal or did not end in time.
  int finish(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) ::kill(pid_, signal);
    const auto deadline = Clock::now() + kWait;
    read_until(out_, out_text_, deadline, true);
    read_until(err_, err_text_, deadline, true);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;  // the destructor kills it
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What the child wrote and nobody has read yet.
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;
};

// A started harness: its port and token, and a client.
class Devserver {
 public:
  explicit Devserver(std::vector<std::string> args) : child_(args) {
    auto line = child_.first_line();
    if (!line) return;
    announce = *line;
    // listening on http://127.0.0.1:PORT/#token=TOKEN (32 lower-case hex digits)
    static constexpr std::string_view kStart = "listening on http://127.0.0.1:";
    static constexpr std::string_view kMiddle = "/#token=";
    std::string_view rest = announce;
    if (!rest.starts_with(kStart)) return;
    rest.remove_prefix(kStart.size());
    const auto middle = rest.find(kMiddle);
    if (middle == std::string_view::npos || middle == 0 || middle > 5) return;
    const std::string_view digits = rest.substr(0, middle);
    const std::string_view secret = rest.substr(middle + kMiddle.size());
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
    if (!std::all_of(digits.begin(), digits.end(), is_digit) || secret.size() != 32 ||
        !std::all_of(secret.begin(), secret.end(), is_hex)) {
      return;
    }
    port = std::stoi(std::string(digits));
    token = std::string(secret);
  }

  bool started() const { return port > 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  Reply post(const std::string& path, const std::string& body,
             std::optional<std::string> with_token = std::nullopt, httplib::Headers headers = {}) {
    headers.emplace("X-Vantrel-Token", with_token.value_or(token));
    if (with_token && with_token->empty()) headers.erase("X-Vantrel-Token");
    return done(client().Post(path.c_str(), headers, body, "application/json"));
  }
  Reply call(const std::string& command, const std::string& args = "{}") {
    return post("/ipc/" + command, args);
  }
  Reply get(const std::string& path, httplib::Headers headers = {}) {
    return done(client().Get(path.c_str(), headers));
  }

  // SIGTERM, then the exit status.
  int stop() { return child_.finish(SIGTERM); }
  Child& child() { return child_; }

  std::string announce;
  int port = 0;
  std::string token;
  httplib::Headers last_headers;  // of the last reply

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(10);
    c.set_read_timeout(20);
    c.set_write_timeout(20);
    return c;
  }
  Reply done(const httplib::Result& r) {
    if (!r) return Reply{-1, "transport error " + httplib::to_string(r.error()), ""};
    last_headers = r->headers;
    return Reply{r->status, r->body, r->get_header_value("Content-Type")};
  }

 private:
  Child child_;
};

std::string compact_app_info(const std::string& data_dir) {
  return "{\"name\":\"Vantrel\",\"version\":\"0.1.0\",\"identifier\":\"io.vantrel.app\",\"data_"
         "dir\":" +
         json::write_string(data_dir) +
         ",\"debug_build\":" + (commands::kDebugBuild ? "true" : "false") + "}";
}

TEST(DevserverTest, AnnouncesItselfAndGuardsTheBridge) {
  TempDir tmp;
  const std::string dir = (tmp / "data").string();
  Devserver server({"--data-dir", dir, "--port", "0"});
  ASSERT_TRUE(server.started()) << "announce: " << server.announce
                                << "\nstderr: " << server.child().err();
  EXPECT_TRUE(std::filesystem::is_directory(dir));

  const std::string json = "application/json; charset=utf-8";
  struct Case {
    std::string name;
    std::optional<std::string> token;  // nullopt: the right one; "": none
    httplib::Headers headers;
    std::string path;
    std::string body;
    Reply expected;
  };
  const std::string wrong = std::string(32, '0');
  const std::string other_host = "127.0.0.1.nip.io:" + std::to_string(server.port);
  const Case cases[] = {
      {"no token",
       "",
       {},
       "/ipc/app_info",
       "",
       {403, "\"missing or wrong X-Vantrel-Token\"", json}},
      {"wrong token",
       wrong,
       {},
       "/ipc/app_info",
       "",
       {403, "\"missing or wrong X-Vantrel-Token\"", json}},
      {"foreign origin",
       {},
       {{"Origin", "http://evil.example"}},
       "/ipc/app_info",
       "",
       {403, "\"requests from another origin are refused\"", json}},
      {"same host on another port",
       {},
       {{"Origin", "http://127.0.0.1:1"}},
       "/ipc/app_info",
       "",
       {403, "\"requests from another origin are refused\"", json}},
      {"foreign Host header",
       {},
       {{"Host", other_host}},
       "/ipc/app_info",
       "",
       {403, "\"unexpected Host header\"", json}},
      {"own origin",
       {},
       {{"Origin", server.origin()}},
       "/ipc/app_info",
       "",
       {200, compact_app_info(dir), json}},
      {"localhost by name",
       {},
       {{"Host", "localhost:" + std::to_string(server.port)}},
       "/ipc/app_info",
       "{}",
       {200, compact_app_info(dir), json}},
      {"unknown command", {}, {}, "/ipc/nope", "{}", {400, "\"Command nope not found\"", json}},
      {"argument error",
       {},
       {},
       "/ipc/delete_node",
       "",
       {400,
        "\"invalid args `id` for command `delete_node`: command delete_node missing required key "
        "id\"",
        json}},
      {"developer tools", {}, {}, "/ipc/toggle_devtools", "", {200, "null", json}},
      {"edit menu labels",
       {},
       {},
       "/ipc/set_edit_menu_state",
       "{\"undoLabel\":\"Undo\",\"redoLabel\":null}",
       {200, "null", json}},
      {"range of a missing node",
       {},
       {},
       "/ipc/set_node_range",
       "{\"id\":7,\"lowDays\":1,\"highDays\":3}",
       {400, "\"no node with id 7\"", json}},
      {"nothing to undo", {}, {}, "/ipc/undo", "", {400, "\"nothing to undo\"", json}},
      {"nothing to insert",
       {},
       {},
       "/ipc/insert_nodes",
       "{\"nodes\":[]}",
       {400,
        "\"invalid args `nodes` for command `insert_nodes`: invalid length 0, expected at least "
        "one node\"",
        json}},
      {"no dialogs",
       {},
       {},
       "/ipc/dialog_open",
       "{\"multiple\":false}",
       {400, "\"dialogs are not available in the harness without --test-dialogs\"", json}},
      {"no test routes", {}, {}, "/test/dialog-answers", "[null]", {404, "\"not found\"", json}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = server.post(c.path, c.body, c.token, c.headers);
    EXPECT_EQ(r.status, c.expected.status);
    EXPECT_EQ(r.body, c.expected.body);
    EXPECT_EQ(r.content_type, c.expected.content_type);
  }

  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.child().out(), "");  // nothing after the one line
  EXPECT_EQ(server.child().err(), "");
}

TEST(DevserverTest, ThePlanSurvivesARestartOnTheSameDirectory) {
  TempDir tmp;
  const std::string dir = (tmp / "data").string();
  const std::string node =
      "{\"id\":1,\"parent_id\":null,\"order\":0,\"title\":\"Design\",\"roles\":[],"
      "\"guesstimate_days\":null,\"note\":null,\"placed_at\":null}";
  std::string first_token;
  {
    Devserver server({"--data-dir", dir});
    ASSERT_TRUE(server.started()) << server.child().err();
    first_token = server.token;
    const Reply created = server.call("create_node", "{\"title\":\"  Design \"}");
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.body, node);
    EXPECT_EQ(server.stop(), 0);
  }
  Devserver again({"--data-dir", dir});
  ASSERT_TRUE(again.started()) << again.child().err();
  EXPECT_NE(again.token, first_token);
  const Reply listed = again.call("list_nodes");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, "[" + node + "]");
  EXPECT_EQ(again.post("/ipc/list_nodes", "", first_token).status, 403);  // the old token is dead

  // Replies go out as they are, even to a client that accepts compression:
  // compressing a large plan on loopback costs far more than it saves.
  httplib::Client raw("127.0.0.1", again.port);
  raw.set_decompress(false);
  const auto plain = raw.Post("/ipc/list_nodes",
                              {{"X-Vantrel-Token", again.token}, {"Accept-Encoding", "gzip, br"}},
                              "{}", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, "[" + node + "]");
  EXPECT_EQ(again.stop(), 0);
}

// A pasted forest goes in whole or not at all, is saved with the plan and
// is one step to take back; ids are never handed out twice.
TEST(DevserverTest, InsertNodesIsAllOrNothingAndOneStep) {
  TempDir tmp;
  const std::filesystem::path dir = tmp / "data";
  Devserver server({"--data-dir", dir.string()});
  ASSERT_TRUE(server.started()) << server.child().err();
  ASSERT_EQ(server.call("create_node", "{\"title\":\"Backend\"}").status, 200);
  const std::string one = read_all(dir / "plan.json");
  const std::string listed = server.call("list_nodes").body;

  const Reply refused = server.call(
      "insert_nodes",
      R"({"parentId":1,"nodes":[{"title":"API"},{"title":"DB","children":[{"title":"  "}]}]})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"title must not be empty\"");
  EXPECT_EQ(read_all(dir / "plan.json"), one);
  EXPECT_EQ(server.call("list_nodes").body, listed);

  const std::string forest = R"({"parentId":1,"nodes":[{"title":"API","guesstimateDays":2},)"
                             R"({"title":"DB","children":[{"title":"Schema","roles":["dba"]}]}]})";
  const Reply inserted = server.call("insert_nodes", forest);
  ASSERT_EQ(inserted.status, 200) << inserted.body;
  EXPECT_EQ(inserted.body, server.call("list_nodes").body);
  for (const char* part : {R"("id":2,"parent_id":1,"order":0,"title":"API")",
                           R"("id":3,"parent_id":1,"order":1,"title":"DB")",
                           R"("id":4,"parent_id":3,"order":0,"title":"Schema","roles":["dba"])"}) {
    EXPECT_NE(inserted.body.find(part), std::string::npos) << part;
  }
  const std::string saved = read_all(dir / "plan.json");
  EXPECT_NE(saved.find("\"title\": \"Schema\""), std::string::npos);
  EXPECT_EQ(server.call("get_undo_state").body,
            R"({"canUndo":true,"canRedo":false,"undoLabel":{"step":2,"command":"insert_nodes",)"
            R"("title":"API","count":3},"redoLabel":null})");

  ASSERT_EQ(server.call("undo").status, 200);
  EXPECT_EQ(server.call("list_nodes").body, listed);
  const Reply again = server.call("insert_nodes", R"({"nodes":[{"title":"Later"}]})");
  EXPECT_NE(again.body.find(R"("id":5,"parent_id":null,"order":1,"title":"Later")"),
            std::string::npos)
      << again.body;
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevserverTest, AFailedStartUpPrintsTheFatalTextAndTouchesNothing) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "corrupt");
  const auto plan = tmp / "corrupt" / "plan.json";
  const std::string text = "{\"nodes\": 5}";
  write_all(plan, text);
  write_all(tmp / "file", "x");

  struct Case {
    std::string data_dir;
    std::string message;
  };
  const Case cases[] = {
      {(tmp / "corrupt").string(),
       quote_path(plan) +
           " is corrupt: invalid type: integer `5`, expected an array at line 1 column 11"},
      {(tmp / "file" / "data").string(),
       "could not create " + quote_path(tmp / "file" / "data") + ": Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_dir);
    Child child({"--data-dir", c.data_dir});
    EXPECT_EQ(child.finish(0), 1);
    EXPECT_EQ(child.out(), "");
    EXPECT_EQ(child.err(), std::string(kFatal) + c.message + "\n");
  }
  EXPECT_EQ(read_all(plan), text);
  EXPECT_EQ(std::filesystem::directory_iterator(tmp / "corrupt")->path(),
            plan);  // nothing beside it
}

TEST(DevserverTest, TestDialogsAnswerFromTheQueueInOrderThenCancel) {
  TempDir tmp;
  Devserver server({"--data-dir", (tmp / "data").string(), "--test-dialogs"});
  ASSERT_TRUE(server.started()) << server.child().err();
  const std::string filters = "\"filters\":[{\"name\":\"Vantrel plan\",\"extensions\":[\"json\"]}]";
  const std::string open = "{\"multiple\":false," + filters + "}";
  const std::string save = "{\"defaultPath\":\"plan.json\"," + filters + "}";

  EXPECT_EQ(server.post("/test/dialog-answers", "[\"/x\"]", "").status, 403);
  const Reply queued = server.post("/test/dialog-answers", "[\"/home/u/plan.json\", null]");
  EXPECT_EQ(queued.status, 200);
  EXPECT_EQ(server.post("/test/dialog-answers", "[[\"/a.json\",\"/b.json\"]]").status, 200);

  struct Step {
    std::string call;
    std::string args;
    Reply expected;
  };
  const std::string json = "application/json; charset=utf-8";
  const Step steps[] = {
      {"dialog_save", save, {200, "\"/home/u/plan.json\"", json}},
      {"dialog_open", open, {200, "null", json}},
      {"dialog_open", "{\"multiple\":true}", {200, "[\"/a.json\",\"/b.json\"]", json}},
      {"dialog_open", open, {200, "null", json}},  // the queue is empty
      {"dialog_save", "", {200, "null", json}},
      {"dialog_open",
       "{\"multiple\":1}",
       {400, "\"invalid options for `dialog_open`: `multiple` must be a boolean\"", json}},
      {"dialog_save",
       "{\"filters\":[{\"name\":\"x\"}]}",
       {400,
        "\"invalid options for `dialog_save`: `filters` must be an array of {name, extensions}\"",
        json}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.call + " " + s.args);
    const Reply r = server.call(s.call, s.args);
    EXPECT_EQ(r.status, s.expected.status);
    EXPECT_EQ(r.body, s.expected.body);
    EXPECT_EQ(r.content_type, s.expected.content_type);
  }
  const Reply bad = server.post("/test/dialog-answers", "[1]");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "\"dialog answers must be a JSON array of paths, lists of paths or nulls\"");
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevserverTest, ServesTheBuiltUiAndNothingOutsideIt) {
  TempDir tmp;
  const auto ui = tmp / "ui";
  std::filesystem::create_directories(ui / "assets");
  std::filesystem::create_directories(ui / "help" / "en" / "images");
  const std::string index = "<!doctype html><title>index</title>";
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  write_all(ui / "index.html", index);
  write_all(ui / "about.html", "<p>about</p>");
  write_all(ui / "assets" / "index-3f2a.js", "export const a = 1;\n");
  write_all(ui / "assets" / "index-9c1d.css", "body{margin:0}");
  write_all(ui / "help" / "en" / "images" / "tree-overview.png", png);
  write_all(tmp / "secret.txt", "secret");
  std::filesystem::create_symlink(tmp / "secret.txt", ui / "leak.txt");

  Devserver server({"--data-dir", (tmp / "data").string(), "--ui", ui.string()});
  ASSERT_TRUE(server.started()) << server.child().err();

  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  struct Case {
    std::string path;
    Reply expected;
  };
  const Case cases[] = {
      {"/", {200, index, html}},
      {"/index.html", {200, index, html}},
      {"/assets/index-3f2a.js", {200, "export const a = 1;\n", "text/javascript; charset=utf-8"}},
      {"/assets/index-9c1d.css", {200, "body{margin:0}", "text/css; charset=utf-8"}},
      {"/help/en/images/tree-overview.png", {200, png, "image/png"}},
      {"/about", {200, "<p>about</p>", html}},
      {"/help/en/images/tree-overveiw.png", {200, index, html}},
      {"/assets", {200, index, html}},
      {"/../secret.txt", {403, "forbidden path\n", text}},
      {"/assets/%2e%2e/%2E%2E/secret.txt", {403, "forbidden path\n", text}},
      {"/leak.txt", {403, "forbidden path\n", text}},
      {"/ipc/app_info", {404, "not found\n", text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply r = server.get(c.path);
    EXPECT_EQ(r.status, c.expected.status);
    EXPECT_EQ(r.body, c.expected.body);
    EXPECT_EQ(r.content_type, c.expected.content_type);
    // Every document, and every refusal in its place, carries the policy.
    for (const auto& [name, value] : host::document_headers()) {
      const auto [from, to] = server.last_headers.equal_range(std::string(name));
      ASSERT_EQ(std::distance(from, to), 1) << name;
      EXPECT_EQ(from->second, value) << name;
    }
  }
  EXPECT_EQ(server.stop(), 0);

  Devserver unbuilt({"--data-dir", (tmp / "data").string(), "--ui", (tmp / "no-ui").string()});
  ASSERT_TRUE(unbuilt.started()) << unbuilt.child().err();
  const Reply r = unbuilt.get("/");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "the UI is not built: no directory " + quote_path(tmp / "no-ui") + "\n");
  EXPECT_EQ(unbuilt.stop(), 0);
}

// One harness serves a data directory: a second one on it stops at start-up
// with the fatal text and leaves the plan alone; the first goes on serving.
TEST(DevserverTest, ASecondHarnessOnTheSameDirectoryIsRefused) {
  TempDir tmp;
  const auto dir = tmp / "data";
  Devserver first({"--data-dir", dir.string()});
  ASSERT_TRUE(first.started()) << first.child().err();
  EXPECT_EQ(first.call("create_node", "{\"title\":\"Design\"}").status, 200);
  const std::string before = read_all(dir / "plan.json");

  Child second({"--data-dir", dir.string()});
  EXPECT_EQ(second.finish(0), 1);
  EXPECT_EQ(second.out(), "");
  EXPECT_EQ(second.err(),
            std::string(kFatal) + quote_path(dir) + " is in use by another Vantrel process\n");
  EXPECT_EQ(read_all(dir / "plan.json"), before);
  EXPECT_EQ(first.call("list_nodes").status, 200);
  EXPECT_EQ(first.stop(), 0);

  Devserver after({"--data-dir", dir.string()});  // the lock ended with the first
  EXPECT_TRUE(after.started()) << after.child().err();
  EXPECT_EQ(after.stop(), 0);
}

// Token, origin and host are checked before the body is read; a refused
// body is read past and dropped (the server's memory under such a flood is
// a figure of tools/bench/harness_bench.mjs), and the connection still
// serves the next call. An authorised body larger than the limit is refused.
TEST(DevserverTest, RefusesBodiesBeforeReadingThem) {
  TempDir tmp;
  Devserver server({"--data-dir", (tmp / "data").string()});
  ASSERT_TRUE(server.started()) << server.child().err();
  const std::string large(64 << 20, ' ');
  const std::string host = "127.0.0.1:" + std::to_string(server.port);
  const std::string json = "application/json; charset=utf-8";

  struct Case {
    std::string name;
    httplib::Headers headers;
    Reply expected;
  };
  const Case cases[] = {
      {"no token", {{"Host", host}}, {403, "\"missing or wrong X-Vantrel-Token\"", json}},
      {"foreign origin",
       {{"Host", host}, {"X-Vantrel-Token", server.token}, {"Origin", "http://evil.example"}},
       {403, "\"requests from another origin are refused\"", json}},
      {"foreign host",
       {{"Host", "evil.example"}, {"X-Vantrel-Token", server.token}},
       {403, "\"unexpected Host header\"", json}},
  };
  httplib::Client client = server.client();
  client.set_keep_alive(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = client.Post("/ipc/import_plan", c.headers, large, "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.expected.status);
    EXPECT_EQ(r->body, c.expected.body);
    EXPECT_EQ(r->get_header_value("Content-Type"), c.expected.content_type);
    // The same connection answers the next call.
    auto next = client.Post("/ipc/get_plan_note", {{"X-Vantrel-Token", server.token}}, "{}",
                            "application/json");
    ASSERT_TRUE(next) << httplib::to_string(next.error());
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, "\"\"");
  }

  const std::size_t over = (std::size_t{256} << 20) + 1;
  auto r = client.Post(
      "/ipc/import_plan", {{"X-Vantrel-Token", server.token}}, over,
      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        static const std::string zeros(1 << 20, '0');
        (void)offset;
        sink.write(zeros.data(), std::min(length, zeros.size()));
        return true;
      },
      "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(r->body,
            "\"request body too large: 268435457 bytes, more than the limit of 268435456 bytes\"");
  EXPECT_EQ(server.stop(), 0);
}

// The whole answer to `request` sent on a fresh connection, read until the
// server closes it; `half_close` ends the sending side after the request.
// Empty when nothing came back within the wait.
std::string exchange(int port, const std::string& request, bool half_close) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    for (std::size_t at = 0; at < request.size();) {
      const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server stopped reading: its answer says why
      at += static_cast<std::size_t>(n);
    }
    if (half_close) ::shutdown(fd, SHUT_WR);
    read_until(fd, answer, Clock::now() + kWait, true);
  }
  ::close(fd);
  return answer;
}

// The status line and the body of an answer.
std::string status_and_body(const std::string& answer) {
  const auto line = answer.find("\r\n");
  const auto body = answer.find("\r\n\r\n");
  if (line == std::string::npos || body == std::string::npos) return "no answer: " + answer;
  return answer.substr(0, line) + " " + answer.substr(body + 4);
}

// A body that ends before its declared length is answered as such (at its
// end, or once nothing more comes), and only a body over the limit as too
// large. A request line past 8 KiB and a header block past 64 KiB are
// refused as soon as the bound is passed, and the connection ends; heads
// within the bounds are served.
TEST(DevserverTest, ShortBodiesAndOversizedHeadsAreToldApart) {
  TempDir tmp;
  Devserver server({"--data-dir", (tmp / "data").string()});
  ASSERT_TRUE(server.started()) << server.child().err();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";
  const std::string token = "X-Vantrel-Token: " + server.token + "\r\n";
  const auto post = [&](const std::string& target, const std::string& headers) {
    return "POST " + target + " HTTP/1.1\r\n" + host + token + headers;
  };
  std::string many_headers;
  for (int i = 0; i < 100000; ++i) many_headers += "X-Filler: " + std::to_string(i) + "\r\n";
  std::string near_headers;
  while (near_headers.size() < 56000) near_headers += "X-Filler: 0123456789abcdef\r\n";

  struct Case {
    std::string name;
    std::string request;
    bool half_close;
    std::string expected;  // status line, a space, the body
  };
  const std::string ended = "\"request body ended early\"";
  const Case cases[] = {
      {"a body that ends early",
       post("/ipc/set_plan_note", "Content-Length: 100\r\n\r\n") + "{\"note\":\"x", true,
       "HTTP/1.1 400 Bad Request " + ended},
      {"a body that stops coming",
       post("/ipc/set_plan_note", "Content-Length: 100\r\n\r\n") + "{\"note\":\"x", false,
       "HTTP/1.1 408 Request Timeout \"request body ended early: nothing more arrived within "
       "5 seconds\""},
      {"a chunked body that ends early",
       post("/ipc/set_plan_note", "Transfer-Encoding: chunked\r\n\r\n") + "5\r\n{\"not", true,
       "HTTP/1.1 400 Bad Request " + ended},
      {"a request line past 8 KiB",
       post("/ipc/app_info?" + std::string(9000, 'a'), "Connection: close\r\n\r\n"), false,
       "HTTP/1.1 414 URI Too Long \"request line too long: more than 8192 bytes\""},
      {"a line that never ends", std::string(20 << 20, 'a'), false,
       "HTTP/1.1 414 URI Too Long \"request line too long: more than 8192 bytes\""},
      {"a header block past 64 KiB", post("/ipc/app_info", many_headers), false,
       "HTTP/1.1 431 Request Header Fields Too Large \"request header fields too large: more "
       "than 65536 bytes\""},
      {"a long line and many headers within the bounds",
       post("/ipc/get_plan_note?" + std::string(8000, 'a'),
            near_headers + "Connection: close\r\n\r\n"),
       false, "HTTP/1.1 200 OK \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_and_body(exchange(server.port, c.request, c.half_close)), c.expected);
  }
  // Nothing of the cut bodies was taken as a call.
  EXPECT_EQ(server.call("get_plan_note").body, "\"\"");
  EXPECT_EQ(server.stop(), 0);
}

// What stands at the plan file's name, if not a regular file, stops
// start-up at once with the fatal text naming the path and what it is; a
// FIFO is not opened for a writer, a device not read, a huge file not read.
TEST(DevserverTest, APlanFileThatIsNotARegularFileStopsStartUpAtOnce) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> plant;
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       " is a FIFO, not a regular file"},
      {"link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       " is a character device, not a regular file"},
      {"sparse file of 2 GiB",
       [](const std::filesystem::path& p) {
         write_all(p, "");
         std::filesystem::resize_file(p, std::uint64_t{2} << 30);
       },
       " is too large to read: 2147483648 bytes, more than the limit of 1073741824 bytes"},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       " is a directory, not a regular file"},
      {"socket",
       [](const std::filesystem::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       " is a socket, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::filesystem::create_directory(tmp / "data");
    const auto plan = tmp / "data" / "plan.json";
    c.plant(plan);
    Child child({"--data-dir", (tmp / "data").string()});
    EXPECT_EQ(child.finish(0), 1);
    EXPECT_EQ(child.out(), "");
    EXPECT_EQ(child.err(), std::string(kFatal) + quote_path(plan) + c.reason + "\n");
    EXPECT_EQ(std::filesystem::directory_iterator(tmp / "data")->path(), plan);
  }
}

// Whatever is planted at the temporary name, a save answers at once and
// lands, the file it led to is left as it was, and the saves after it work
// too. A directory with something in it is refused by name until it goes.
TEST(DevserverTest, WhatIsPlantedAtTheTemporaryNameNeverStopsASave) {
  TempDir tmp;
  const auto dir = tmp / "data";
  const auto temp = dir / ".plan.json.tmp";
  const auto outside = tmp / "outside.txt";
  Devserver server({"--data-dir", dir.string()});
  ASSERT_TRUE(server.started()) << server.child().err();
  write_all(outside, "not the plan");
  ::chmod(outside.c_str(), 0640);
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
      {"hard link", [&] { std::filesystem::create_hard_link(outside, temp); }},
      {"symbolic link", [&] { std::filesystem::create_symlink(outside, temp); }},
      {"empty directory", [&] { std::filesystem::create_directory(temp); }},
      {"file left by a crash", [&] { write_all(temp, std::string(5000, '{')); }},
  };
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const Reply r = server.call("create_node", "{\"title\":\"" + c.name + "\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    ++saved;
    EXPECT_NE(read_all(dir / "plan.json").find("\"title\": \"" + c.name + "\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    EXPECT_EQ(read_all(outside), "not the plan");
    EXPECT_EQ(std::filesystem::status(outside).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
  }

  std::filesystem::create_directory(temp);
  write_all(temp / "kept", "kept");
  const Reply refused = server.call("create_node", "{\"title\":\"refused\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, json::write_string("could not create " + quote_path(temp) +
                                             ": a directory that is not empty stands at that "
                                             "name"));
  EXPECT_EQ(read_all(temp / "kept"), "kept");
  std::filesystem::remove_all(temp);
  EXPECT_EQ(server.call("create_node", "{\"title\":\"after\"}").status, 200);
  const std::string plan = read_all(dir / "plan.json");
  EXPECT_NE(plan.find("\"title\": \"refused\""), std::string::npos);  // kept in memory, saved now
  EXPECT_EQ(server.stop(), 0);
}

// A harness whose data directory is moved away refuses to save, rather than
// write into the directory now at the path, which another process may
// serve; what was saved before stays with the moved directory.
TEST(DevserverTest, ASaveRefusesOnceTheDataDirectoryIsMoved) {
  TempDir tmp;
  const auto dir = tmp / "data";
  Devserver first({"--data-dir", dir.string()});
  ASSERT_TRUE(first.started()) << first.child().err();
  ASSERT_EQ(first.call("create_node", "{\"title\":\"first\"}").status, 200);
  const std::string saved = read_all(dir / "plan.json");

  std::filesystem::rename(dir, tmp / "moved");
  Devserver second({"--data-dir", dir.string()});  // a new directory at the old path
  ASSERT_TRUE(second.started()) << second.child().err();
  ASSERT_EQ(second.call("create_node", "{\"title\":\"second\"}").status, 200);
  const std::string theirs = read_all(dir / "plan.json");

  const Reply refused = first.call("create_node", "{\"title\":\"lost?\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, json::write_string("not saved: the data directory " + quote_path(dir) +
                                             " was moved or replaced while this plan was open"));
  EXPECT_EQ(read_all(dir / "plan.json"), theirs);
  EXPECT_EQ(read_all(tmp / "moved" / "plan.json"), saved);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(second.stop(), 0);
}

// A path that holds a NUL is refused wherever a path comes in, and the file
// that the path's first part names is neither read nor written.
TEST(DevserverTest, RefusesPathsThatHoldANul) {
  TempDir tmp;
  write_all(tmp / "notes", "the notes");
  Devserver server({"--data-dir", (tmp / "data").string(), "--test-dialogs"});
  ASSERT_TRUE(server.started()) << server.child().err();
  const auto with_nul = [&](const std::string& name, const std::string& rest) {
    return json::write_string((tmp / name).string() + std::string(1, '\0') + rest);
  };
  const auto refused = [&](const std::string& name, const std::string& rest) {
    return "invalid path " + quote_path((tmp / name).string() + std::string(1, '\0') + rest) +
           ": a path cannot hold a NUL character";
  };
  struct Case {
    std::string path;
    std::string body;
    Reply expected;
  };
  const std::string json = "application/json; charset=utf-8";
  const Case cases[] = {
      {"/ipc/read_text_file",
       "{\"path\":" + with_nul("notes", ".json") + "}",
       {400, json::write_string(refused("notes", ".json")), json}},
      {"/ipc/write_text_file",
       "{\"path\":" + with_nul("plan-a", "b.json") + ",\"contents\":\"x\"}",
       {400, json::write_string(refused("plan-a", "b.json")), json}},
      {"/ipc/dialog_save",
       "{\"defaultPath\":" + with_nul("plan-a", "b.json") + "}",
       {400,
        json::write_string("invalid options for `dialog_save`: " + refused("plan-a", "b.json")),
        json}},
      {"/test/dialog-answers",
       "[" + with_nul("notes", ".json") + "]",
       {400, json::write_string(refused("notes", ".json")), json}},
      {"/test/dialog-answers",
       "[[\"/a.json\"," + with_nul("notes", ".json") + "]]",
       {400, json::write_string(refused("notes", ".json")), json}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    const Reply r = server.post(c.path, c.body);
    EXPECT_EQ(r.status, c.expected.status);
    EXPECT_EQ(r.body, c.expected.body);
    EXPECT_EQ(r.content_type, c.expected.content_type);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "plan-a"));
  EXPECT_EQ(read_all(tmp / "notes"), "the notes");
  // No answer was queued: the dialog answers "cancelled".
  EXPECT_EQ(server.call("dialog_open", "{}").body, "null");
  EXPECT_EQ(server.stop(), 0);
}

// A reply, or "error: " and the message, for tables of cases.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

// `depth` arrays, each inside the one before.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every reader of JSON text refuses a value nested past the limit, in the
// usual form of its path and at the bracket that goes past it, and takes one
// within it. Each text below nests `depth` levels in all, in a key that the
// reader skips or in a record that it reads.
TEST(DevserverTest, EveryReaderRefusesNestingPastTheLimit) {
  ASSERT_EQ(json::kMaxDepth, 1024u);
  // "nesting deeper ..." for a text whose `prefix` opens `open` levels before
  // the nesting: the bracket past the limit is its (1025 - open)th `[`.
  const auto too_deep = [](std::string_view prefix, std::size_t open) {
    return "nesting deeper than 1024 levels of arrays and objects at line 1 column " +
           std::to_string(prefix.size() + (1024 - open) + 1);
  };
  // A plan whose unknown key holds the nesting.
  const std::string junk = "{\"junk\":";
  const auto plan = [&](std::size_t depth) { return junk + nested(depth - 1) + "}"; };
  const std::string plan_refused = too_deep(junk, 1);
  const auto import_args = [&](std::size_t depth) {
    return "{\"json\":" + json::write_string(plan(depth)) + "}";
  };
  // Command arguments: an unknown key of the argument object, and an unknown
  // key of a record inside it.
  const std::string extra = "{\"id\":1,\"x\":";
  const std::string tier = "{\"tiers\":[{\"name\":\"A\",\"x\":";

  TempDir tmp;
  testing::CommandFixture f;
  Devserver server({"--data-dir", (tmp / "served").string()});
  ASSERT_TRUE(server.started()) << server.child().err();

  struct Path {
    std::string name;
    std::function<std::string(std::size_t)> run;      // the outcome for a text of that depth
    std::string accepted;                             // the outcome within the limit
    std::function<std::string(std::size_t)> refused;  // the outcome past it
  };
  const std::vector<Path> paths = {
      {"plan reader",
       [&](std::size_t d) {
         return json::read_contents(plan(d)) ? "read"
                                             : "error: " + json::read_contents(plan(d)).error();
       },
       "read", [&](std::size_t) { return "error: " + plan_refused; }},
      {"plan file at start-up",
       [&](std::size_t d) {
         const auto dir = tmp / ("start-" + std::to_string(d));
         std::filesystem::create_directory(dir);
         write_all(dir / "plan.json", plan(d));
         Child child({"--data-dir", dir.string()});
         if (child.first_line()) {
           child.finish(SIGTERM);
           return std::string("started");
         }
         const int status = child.finish(0);
         return "status " + std::to_string(status) + ": " + child.err();
       },
       "started",
       [&](std::size_t d) {
         return "status 1: " + std::string(kFatal) +
                quote_path(tmp / ("start-" + std::to_string(d)) / "plan.json") +
                " is corrupt: " + plan_refused + "\n";
       }},
      {"import_plan", [&](std::size_t d) { return outcome(f.call("import_plan", import_args(d))); },
       "null", [&](std::size_t) { return "error: not a valid plan file: " + plan_refused; }},
      {"import_plan over HTTP",
       [&](std::size_t d) {
         const Reply r = server.call("import_plan", import_args(d));
         return std::to_string(r.status) + " " + r.body;
       },
       "200 null",
       [&](std::size_t) {
         return "400 " + json::write_string("not a valid plan file: " + plan_refused);
       }},
      {"command arguments",
       [&](std::size_t d) { return outcome(f.call("delete_node", extra + nested(d - 1) + "}")); },
       "error: no node with id 1",
       [&](std::size_t) {
         return "error: invalid args `id` for command `delete_node`: " + too_deep(extra, 1);
       }},
      {"a record in the arguments",
       [&](std::size_t d) { return outcome(f.call("set_tiers", tier + nested(d - 3) + "}]}")); },
       "[{\"name\":\"A\",\"short\":\"\",\"note\":\"\"}]",
       [&](std::size_t) {
         return "error: invalid args `tiers` for command `set_tiers`: " + too_deep(tier, 3);
       }},
  };
  for (const std::size_t depth :
       {std::size_t{10}, std::size_t{1024}, std::size_t{1025}, std::size_t{100000}}) {
    for (const Path& p : paths) {
      SCOPED_TRACE(p.name + ", depth " + std::to_string(depth));
      EXPECT_EQ(p.run(depth), depth <= 1024 ? p.accepted : p.refused(depth));
    }
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace vantrel
