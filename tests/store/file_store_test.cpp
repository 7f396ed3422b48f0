// The plan file on a real file system: where it lives, loading it, the safe
// write and its failures, and how paths appear in messages.
#include "store/file_store.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_writer.h"
#include "store/store.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

std::string strerror_of(int error) { return std::strerror(error); }

// Names in a directory.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class FailingPathService final : public PathService {
 public:
  Result<fs::path> app_data_dir() const override { return fail("$HOME is not set"); }
};

// Sets the file-creation mask for one test and puts the old one back.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

// Runs one test in another working directory.
class ChdirGuard {
 public:
  explicit ChdirGuard(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ChdirGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  if (::stat(p.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

Contents sample_document() {
  Contents c;
  c.next_id = 2;
  c.plan.nodes = {Node{1, std::nullopt, 0, "Design \"v2\"", {"dev"}, 1.5, "a\nb", std::nullopt}};
  c.plan.note = "# Plan";
  return c;
}

TEST(StoragePath, CreatesTheMissingDirectoryWithItsParents) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "share" / "test.vantrel.app" / "data";
  const auto path = storage_path(FixedPathService(dir));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, dir / "plan.json");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(entries(dir).empty());  // the plan file comes with the first save

  const auto again = storage_path(FixedPathService(dir));  // an existing directory is fine
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, dir / "plan.json");
}

TEST(StoragePath, Failures) {
  const auto no_dir = storage_path(FailingPathService());
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), "no app data directory: $HOME is not set");

  // Running as root, permissions do not stop mkdir; a regular file in the way does.
  TempDir tmp;
  write_all(tmp / "file", "x");
  const fs::path dir = tmp.path() / "file" / "data";
  const auto blocked = storage_path(FixedPathService(dir));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "could not create \"" + dir.string() + "\": " + strerror_of(ENOTDIR));
}

TEST(StoragePath, NewDirectoryAndFileFollowTheCreationMask) {
  TempDir tmp;
  UmaskGuard mask(027);
  const auto path = storage_path(FixedPathService(tmp.path() / "data"));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(mode_of(tmp.path() / "data"), 0750u);
  ASSERT_TRUE(JsonFileStore(*path).save(Contents{}).has_value());
  EXPECT_EQ(mode_of(*path), 0640u);
}

TEST(JsonFileStoreLoad, MissingFileIsTheDefaultDocumentAndWritesNothing) {
  TempDir tmp;
  const auto loaded = JsonFileStore(tmp / "plan.json").load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, Contents{});
  EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(JsonFileStoreLoad, ReadsTheDocumentAsWritten) {
  TempDir tmp;
  Contents c = sample_document();
  c.schema_version = 7;  // any version is accepted and kept
  write_all(tmp / "plan.json", json::write_pretty(c));
  const auto loaded = JsonFileStore(tmp / "plan.json").load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, c);
}

TEST(JsonFileStoreLoad, CorruptFilesAreReportedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reader_message;
  };
  const std::vector<Case> cases = {
      {"zero bytes", "", "Empty: no JSON found at line 1 column 1"},
      {"a node without roles",
       "{\n  \"nodes\": [\n    {\n      \"id\": 1,\n      \"order\": 0,\n      \"title\": \"x\"\n"
       "    }\n  ]\n}",
       "missing field `roles` at line 7 column 5"},
      {"cut short", "{\"nodes\": [",
       "JSON document ended early in the middle of an object or array. at line 1 column 12"},
      {"a byte-order mark", "\xef\xbb\xbf{}",
       "expected value, found a byte-order mark at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path path = tmp / "plan.json";
    write_all(path, c.bytes);
    const auto loaded = JsonFileStore(path).load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "\"" + path.string() + "\" is corrupt: " + c.reader_message);
    EXPECT_EQ(read_all(path), c.bytes);
    EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});
  }
}

// What is not a regular file at the plan's name is refused at once, naming
// the path and what stands there, and nothing is read from it or left beside
// it: a FIFO without a writer would block the open, /dev/zero never ends, and
// a sparse file of 2 GiB would be read whole before being found corrupt.
TEST(JsonFileStoreLoad, WhatIsNotARegularFileIsRefusedWithItsPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::string reason;  // after the quoted path
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       " is a FIFO, not a regular file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       " is a character device, not a regular file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       " is a directory, not a regular file"},
      {"a socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       " is a socket, not a regular file"},
      {"a sparse file of 2 GiB",
       [](const fs::path& p) {
         write_all(p, "");
         fs::resize_file(p, std::uint64_t{2} << 30);
       },
       " is too large to read: 2147483648 bytes, more than the limit of 1073741824 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path path = tmp / "plan.json";
    c.plant(path);
    const auto started = std::chrono::steady_clock::now();
    const auto loaded = JsonFileStore(path).load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), quote_path(path) + c.reason);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});
  }
}

TEST(JsonFileStoreLoad, ALinkToARegularFileIsReadThrough) {
  // A plan kept elsewhere and linked in is read; the first save puts a
  // regular file in the link's place and leaves the linked file as it was.
  TempDir tmp;
  const std::string text = json::write_pretty(sample_document());
  write_all(tmp / "kept.json", text);
  fs::create_symlink(tmp / "kept.json", tmp / "plan.json");
  JsonFileStore store(tmp / "plan.json");
  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(json::write_pretty(*loaded), text);
  ASSERT_TRUE(store.save(Contents{}).has_value());
  EXPECT_FALSE(fs::is_symlink(tmp / "plan.json"));
  EXPECT_EQ(read_all(tmp / "kept.json"), text);
}

TEST(JsonFileStoreLoad, UnreadableFileGivesTheSystemMessageAlone) {
  // A regular file where a directory should be is not a missing plan file.
  TempDir tmp;
  write_all(tmp / "file", "x");
  const auto under_file = JsonFileStore(tmp.path() / "file" / "plan.json").load();
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), strerror_of(ENOTDIR));
}

TEST(JsonFileStoreSave, WritesThePrettyTextAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path path = tmp / "plan.json";
  write_all(path, "old text, replaced");
  JsonFileStore store(path);
  const Contents c = sample_document();
  const Status saved = store.save(c);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const std::string text = read_all(path);
  EXPECT_EQ(text, json::write_pretty(c));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});

  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, c);
}

TEST(JsonFileStoreSave, FirstRunCreatesTheFileWithTheFirstChange) {
  TempDir tmp;
  const auto path = storage_path(FixedPathService(tmp.path() / "new" / "data"));
  ASSERT_TRUE(path.has_value()) << path.error();
  auto opened = Store::open(std::make_unique<JsonFileStore>(*path));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->contents(), Contents{});
  EXPECT_FALSE(fs::exists(*path));

  Store& store = *opened;
  store.edit(Part::kNodes, [](Draft& d) {
    d.plan().nodes.push_back(Node{
        d.allocate_id(), std::nullopt, 0, "First", {}, std::nullopt, std::nullopt, std::nullopt});
  });
  const Status saved = store.persist();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(read_all(*path), json::write_pretty(store.contents()));
  EXPECT_EQ(entries(path->parent_path()), std::set<std::string>{"plan.json"});
}

// A snapshot whose data holds one node.
Snapshot snapshot(std::int64_t id, std::string title) {
  Snapshot s{id, 1767225600000 + id, std::nullopt, PlanData{}};
  s.data.nodes.push_back(
      Node{1, std::nullopt, 0, std::move(title), {"dev"}, 2.5, std::nullopt, std::nullopt});
  return s;
}

// A snapshot whose data holds `count` nodes, each titled by the snapshot's id
// and its own position, so that a text in the wrong place shows.
Snapshot large_snapshot(std::int64_t id, int count) {
  Snapshot s{id, 1767225600000 + id, "large " + std::to_string(id), PlanData{}};
  for (int i = 0; i < count; ++i) {
    s.data.nodes.push_back(Node{i + 1,
                                std::nullopt,
                                i,
                                std::to_string(id) + "." + std::to_string(i),
                                {"dev"},
                                0.5 * i,
                                std::nullopt,
                                std::nullopt});
  }
  return s;
}

// Whether the file at `path` holds exactly the text of `c`; compared without
// a printed difference, which for texts of megabytes would take more memory
// than the test may have.
::testing::AssertionResult file_holds(const fs::path& path, const Contents& c) {
  const std::string written = read_all(path), expected = json::write_pretty(c);
  if (written == expected) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << "the file (" << written.size() << " bytes) differs from the " << expected.size()
         << " of the document's text from byte " << (at.first - written.begin());
}

// One store saving a document changed between saves in every way that must
// not leave the text of an earlier snapshot value in the file, each change
// told to the record of changes as the store's operations tell it.
TEST(JsonFileStoreSave, EverySaveWritesTheCurrentSnapshotsExactly) {
  struct Step {
    const char* what;
    void (*change)(Contents&, ChangeRecord&);
  };
  const Step steps[] = {
      {"first save", [](Contents&, ChangeRecord&) {}},
      {"unchanged", [](Contents&, ChangeRecord&) {}},
      {"a label",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots[1].label = "before import";
         r.snapshot_changed(1);
       }},
      {"a node inside a snapshot",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots[2].data.nodes[0].title = "B2";
         r.snapshot_changed(2);
       }},
      {"a node of the plan",
       [](Contents& c, ChangeRecord& r) {
         c.plan.nodes[0].title = "Changed";
         r.changed(Part::kNodes);
       }},
      {"a snapshot deleted",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots.erase(c.snapshots.begin() + 1);
         r.snapshot_removed(1);
       }},
      {"a snapshot added",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots.push_back(snapshot(20, "New"));
         r.snapshot_added();
       }},
      {"all replaced, same ids, other values",
       [](Contents& c, ChangeRecord& r) {
         for (Snapshot& s : c.snapshots) s = snapshot(s.id, "Imported " + std::to_string(s.id));
         r.changed_all(c.snapshots.size());
       }},
      {"the same id twice, other values",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots = {snapshot(7, "first"), snapshot(7, "second"), snapshot(8, "x")};
         r.changed_all(c.snapshots.size());
       }},
      {"the first of them dropped",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots.erase(c.snapshots.begin());
         r.snapshot_removed(0);
       }},
      {"no snapshots",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots.clear();
         r.changed_all(0);
       }},
      {"snapshots again",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots = {snapshot(7, "first")};
         r.changed_all(1);
       }},
      // Enough nodes that their texts are written on several threads.
      {"many large snapshots",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots.clear();
         for (int id = 30; id < 42; ++id) c.snapshots.push_back(large_snapshot(id, 8000));
         r.changed_all(c.snapshots.size());
       }},
      {"two of them changed, one between others",
       [](Contents& c, ChangeRecord& r) {
         c.snapshots[5] = large_snapshot(50, 8000);
         r.snapshot_changed(5);
         c.snapshots[11].data.nodes[7999].title = "last";
         r.snapshot_changed(11);
       }},
  };
  TempDir tmp;
  const fs::path path = tmp / "plan.json";
  JsonFileStore store(path);
  Contents c = sample_document();
  c.snapshots = {snapshot(3, "A"), snapshot(4, "B"), snapshot(5, "C")};
  ChangeRecord record(c.snapshots.size());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(c, record);
    const Status saved = store.save_tracked(c, record.snapshot_revisions());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(file_holds(path, c));
  }

  // A save without revisions writes every snapshot afresh (the whole text in
  // one piece, many megabytes by now) and forgets the texts it kept, so no
  // later save can take one of them for current.
  c.snapshots[0].data.note = "edited";
  ASSERT_TRUE(store.save(c).has_value());
  EXPECT_TRUE(file_holds(path, c));
  c.snapshots[0].data.note = "edited again";
  ASSERT_TRUE(store.save_tracked(c, record.snapshot_revisions()).has_value());
  EXPECT_TRUE(file_holds(path, c));
}

// The revisions alone decide: a snapshot given the revision of an earlier
// save keeps the text of that save, without its value being looked at.
TEST(JsonFileStoreSave, ReusesTheTextOfASnapshotByItsRevision) {
  TempDir tmp;
  const fs::path path = tmp / "plan.json";
  JsonFileStore store(path);
  Contents c = sample_document();
  c.snapshots = {snapshot(3, "A"), snapshot(4, "B")};
  const std::uint64_t revisions[] = {11, 12};
  ASSERT_TRUE(store.save_tracked(c, revisions).has_value());
  const std::string first = read_all(path);

  c.snapshots[0].label = "not told";
  ASSERT_TRUE(store.save_tracked(c, revisions).has_value());
  EXPECT_EQ(read_all(path), first);

  // Told, by a revision not seen before: written afresh.
  const std::uint64_t told[] = {13, 12};
  ASSERT_TRUE(store.save_tracked(c, told).has_value());
  EXPECT_EQ(read_all(path), json::write_pretty(c));
}

TEST(AtomicWrite, PiecesAreWrittenInOrderAsOneFile) {
  TempDir tmp;
  const fs::path target = tmp / "plan.json";

  const Status nothing = atomic_write_bytes(target, std::span<const std::string_view>());
  ASSERT_TRUE(nothing.has_value()) << nothing.error();
  EXPECT_EQ(read_all(target), "");

  // More pieces than one writev call takes, empty ones among them, and one
  // larger than a pipe or page so that writes may come back partial.
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
  texts[1500] = std::string(3 << 20, 'x');
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected;
  for (const std::string& t : texts) expected += t;
  const Status many = atomic_write_bytes(target, pieces);
  ASSERT_TRUE(many.has_value()) << many.error();
  EXPECT_EQ(read_all(target), expected);
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});

  const Status failed = atomic_write_bytes(tmp.path() / "missing" / "plan.json", pieces);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not create \"" + tmp.path().string() +
                                "/missing/.plan.json.tmp\": " + strerror_of(ENOENT));
}

TEST(AtomicWrite, LongFilesAreWrittenByteForByte) {
  TempDir tmp;
  const fs::path target = tmp / "plan.json";
  // Lengths around the file's blocks and the write batches of a few
  // megabytes: a long file goes out in whole blocks and then a short tail.
  // The pieces have odd sizes, so batches and blocks end inside them.
  for (const std::size_t length :
       {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{8} << 20) - 1,
        (std::size_t{20} << 20) + 4095, std::size_t{24} << 20}) {
    std::string expected;
    expected.reserve(length);
    std::vector<std::string> texts;
    for (std::size_t i = 0; expected.size() < length; ++i) {
      std::string text(std::min<std::size_t>(1 + (i * 7919) % 70'001, length - expected.size()),
                       static_cast<char>('a' + i % 26));
      text.front() = '<';
      text.back() = '>';
      expected += text;
      texts.push_back(std::move(text));
      if (i % 5 == 0) texts.emplace_back();
    }
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    const Status written = atomic_write_bytes(target, pieces);
    ASSERT_TRUE(written.has_value()) << length << ": " << written.error();
    const std::string back = read_all(target);
    ASSERT_EQ(back.size(), length);
    EXPECT_TRUE(back == expected)
        << length << ": first difference at "
        << std::mismatch(back.begin(), back.end(), expected.begin()).first - back.begin();
  }
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});
}

TEST(AtomicWrite, RenameOntoADirectoryFailsFiveTimesAndRemovesTheTemporaryFile) {
  TempDir tmp;
  fs::create_directory(tmp / "x");
  write_all(tmp.path() / "x" / "inside", "kept");
  const auto start = std::chrono::steady_clock::now();
  const Status written = atomic_write_bytes(tmp / "x", "{}");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(written.has_value());
  const std::string dir = tmp.path().string();
  EXPECT_EQ(written.error(),
            "could not rename \"" + dir + "/.x.tmp\" to \"" + dir + "/x\": " + strerror_of(EISDIR));
  // The five waits (20 + 40 + 60 + 80 + 100 ms) all happened.
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"x"});
  EXPECT_EQ(read_all(tmp.path() / "x" / "inside"), "kept");
}

TEST(AtomicWrite, MissingDirectoryFailsAtTheTemporaryFileAndLeavesNothing) {
  TempDir tmp;
  const fs::path target = tmp.path() / "missing" / "plan.json";
  const Status written = atomic_write_bytes(target, "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "could not create \"" + tmp.path().string() +
                                 "/missing/.plan.json.tmp\": " + strerror_of(ENOENT));
  EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(AtomicWrite, BareFileNameUsesTheCurrentDirectory) {
  TempDir tmp;
  ChdirGuard cwd(tmp.path());
  const Status written = atomic_write_bytes("plan.json", "{}");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_all(tmp / "plan.json"), "{}");
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});

  // The temporary file's place shows in the message of a failed rename.
  fs::create_directory(tmp / "x");
  const Status failed = atomic_write_bytes("x", "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not rename \"./.x.tmp\" to \"x\": " + strerror_of(EISDIR));
}

TEST(AtomicWrite, TargetWithoutAFileName) {
  TempDir tmp;
  const std::string dir = tmp.path().string();
  for (const std::string& target :
       {dir + "/..", dir + "/.", dir + "/", std::string("/"), std::string(""), dir + "/bad\xff"}) {
    SCOPED_TRACE(target);
    const Status written = atomic_write_bytes(target, "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), quote_path(target) + " has no file name");
  }
  EXPECT_TRUE(entries(tmp.path()).empty());
  EXPECT_EQ(quote_path(dir + "/bad\xff"), "\"" + dir + "/bad\\xff\"");
}

TEST(AtomicWrite, ReusesAStaleTemporaryFile) {
  TempDir tmp;
  write_all(tmp / ".plan.json.tmp", std::string(10000, 'z'));  // left by an earlier failed write
  write_all(tmp / "plan.json", "old");
  const Status written = atomic_write_bytes(tmp / "plan.json", "new");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_all(tmp / "plan.json"), "new");
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"plan.json"});
}

// Whatever stands at the temporary name is removed, never opened, followed
// or written through, and the write lands; every later write works too. A
// file outside that the planted name leads to keeps its bytes and its mode.
TEST(AtomicWrite, WhatIsPlantedAtTheTemporaryNameIsRemovedAndTheWriteLands) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& temp, const fs::path& outside)> plant;
  };
  const std::vector<Case> cases = {
      {"a file left by a crash",
       [](const fs::path& t, const fs::path&) { write_all(t, std::string(10000, 'z')); }},
      {"a FIFO",
       [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }},
      {"a hard link to an outside file",
       [](const fs::path& t, const fs::path& o) { fs::create_hard_link(o, t); }},
      {"a symbolic link to an outside file",
       [](const fs::path& t, const fs::path& o) { fs::create_symlink(o, t); }},
      {"a symbolic link to nowhere",
       [](const fs::path& t, const fs::path& o) { fs::create_symlink(o.string() + "-none", t); }},
      {"an empty directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::create_directory(tmp / "other");
    const fs::path outside = tmp / "other" / "notes.txt";
    write_all(outside, "not the plan");
    ::chmod(outside.c_str(), 0640);
    write_all(tmp / "plan.json", "old");
    ::chmod((tmp / "plan.json").c_str(), 0600);
    c.plant(tmp / ".plan.json.tmp", outside);

    const auto started = std::chrono::steady_clock::now();
    const Status written = atomic_write_bytes(tmp / "plan.json", "new");
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(read_all(tmp / "plan.json"), "new");
    EXPECT_FALSE(fs::is_symlink(tmp / "plan.json"));
    EXPECT_EQ(mode_of(tmp / "plan.json"), 0600u);
    EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"other", "plan.json"}));
    EXPECT_EQ(read_all(outside), "not the plan");
    EXPECT_EQ(mode_of(outside), 0640u);
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    const Status again = atomic_write_bytes(tmp / "plan.json", "newer");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(read_all(tmp / "plan.json"), "newer");
  }
}

// A directory with something in it is not this program's to delete: the
// write is refused, plainly, and the directory, its contents and the plan
// stay as they were.
TEST(AtomicWrite, ADirectoryThatIsNotEmptyAtTheTemporaryNameRefusesTheWrite) {
  TempDir tmp;
  write_all(tmp / "plan.json", "old");
  fs::create_directory(tmp / ".plan.json.tmp");
  write_all(tmp / ".plan.json.tmp" / "kept", "kept");
  const Status written = atomic_write_bytes(tmp / "plan.json", "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "could not create " + quote_path(tmp / ".plan.json.tmp") +
                                 ": a directory that is not empty stands at that name");
  EXPECT_EQ(read_all(tmp / "plan.json"), "old");
  EXPECT_EQ(read_all(tmp / ".plan.json.tmp" / "kept"), "kept");
}

// Once the directory the plan was opened from is moved away (or another
// stands at its path), no save writes: neither into the directory now at the
// path, nor anywhere else.
TEST(JsonFileStoreSave, RefusesOnceTheDirectoryIsNoLongerTheOneOpened) {
  TempDir tmp;
  fs::create_directory(tmp / "data");
  struct stat info {};
  ASSERT_EQ(::stat((tmp / "data").c_str(), &info), 0);
  JsonFileStore store(tmp / "data" / "plan.json");
  store.keep_to_directory(DirectoryIdentity{info.st_dev, info.st_ino});
  ASSERT_TRUE(store.save(sample_document()).has_value());
  const std::string saved = read_all(tmp / "data" / "plan.json");

  fs::rename(tmp / "data", tmp / "moved");
  const std::string refused = "not saved: the data directory " + quote_path(tmp / "data") +
                              " was moved or replaced while this plan was open";
  Contents changed = sample_document();
  changed.plan.note = "changed";
  const std::vector<std::uint64_t> revisions;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another directory at the path" : "nothing at the path");
    if (replaced) fs::create_directory(tmp / "data");
    const Status plain = store.save(changed);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), refused);
    const Status tracked = store.save_tracked(changed, revisions);
    ASSERT_FALSE(tracked.has_value());
    EXPECT_EQ(tracked.error(), refused);
    EXPECT_EQ(read_all(tmp / "moved" / "plan.json"), saved);
    EXPECT_EQ(entries(tmp / "moved"), std::set<std::string>{"plan.json"});
    if (replaced) {
      EXPECT_TRUE(fs::is_empty(tmp / "data"));
    }
  }
  // Back at its path, it is the same directory again.
  fs::remove(tmp / "data");
  fs::rename(tmp / "moved", tmp / "data");
  ASSERT_TRUE(store.save(changed).has_value());
  EXPECT_NE(read_all(tmp / "data" / "plan.json"), saved);
}

TEST(AtomicWrite, NewFileKeepsThePermissionsOfTheFileItReplaces) {
  TempDir tmp;
  UmaskGuard mask(022);
  const fs::path target = tmp / "plan.json";
  // A first file takes the creation bits under the mask.
  ASSERT_TRUE(atomic_write_bytes(target, "1").has_value());
  EXPECT_EQ(mode_of(target), 0644u);
  for (const mode_t mode : {0600u, 0640u, 0666u, 0400u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    const Status written = atomic_write_bytes(target, "next");
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(read_all(target), "next");
  }
  // Through a symbolic link at the target the mode is that of the file it
  // names; the link itself is replaced by the new file.
  write_all(tmp / "real.json", "x");
  ASSERT_EQ(::chmod((tmp / "real.json").c_str(), 0600), 0);
  fs::create_symlink(tmp / "real.json", tmp / "link.json");
  ASSERT_TRUE(atomic_write_bytes(tmp / "link.json", "y").has_value());
  EXPECT_FALSE(fs::is_symlink(tmp / "link.json"));
  EXPECT_EQ(mode_of(tmp / "link.json"), 0600u);
  EXPECT_EQ(read_all(tmp / "real.json"), "x");
}

TEST(QuotePath, EscapesWhatIsNotPlainlyPrintable) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"/home/ann/plan.json", R"("/home/ann/plan.json")"},
      {"/tmp/my plan", R"("/tmp/my plan")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\plans", R"("C:\\plans")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"tab\there", R"("tab\there")"},
      {"cr\rhere", R"("cr\rhere")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"unit\x1f", R"("unit\u{1f}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"bad\xff", R"("bad\xff")"},
      {"cut \xc3", R"("cut \xc3")"},
      {"Zoë/计划", R"("Zoë/计划")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote_path(c.path), c.quoted);
  }
}

}  // namespace
}  // namespace vantrel
