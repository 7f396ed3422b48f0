/*
 * Checks the commands that act on the document as a whole or on the host: the plan note, print
 * settings, the weekend flag, export and import, reading and writing text files, app details, the
 * developer tools and the reset. Each test gets its own fixture loaded with one sample document; a
 * call gives back either a reply or an error message, and `outcome` folds the two into one text
 * for tables of cases. Stored changes are compared with the saved file, and failures are brought
 * on through the fixture's backend and host settings, bad input or real files in the fixture's
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "store/file_store.h"
#include "store/json_writer.h"
#include "tests/support/command_fixture.h"

namespace vantrel {
namespace {

using testing::CommandFixture;

Contents sample_plan() {
  // The lists and the note are filled, so an import or a reset that left one of them behind would
  // not equal a new `Contents`.
  Contents c;
  c.next_id = 7;
  c.plan.nodes = {Node{1, std::nullopt, 0, "Epic", {"dev"}, 3.0, "n", "2024-01-02"}};
  c.plan.milestones = {Milestone{2, "Beta", "2024-02-01"}};
  c.plan.people = {Person{3, "Ana", {"dev"}, {DateRange{"2024-01-03", "2024-01-04"}}}};
  c.plan.tiers = {Tier{"Epic", "E", ""}};
  c.snapshots = {Snapshot{4, 1700000000000, "old", PlanData{}}};
  c.plan.respect_weekends = true;
  c.plan.note = "# Sample";
  c.auto_snapshot_on_restore = false;
  c.print.ticks = true;
  return c;
}

// The reply, or "error: " and the message, for tables of cases.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : f(json::write_pretty(sample_plan())) {}

  Contents memory() { return f.memory(); }
  // The argument object {"key": "<text>"}.
  static std::string arg(std::string_view key, std::string_view text) {
    return "{" + json::write_string(key) + ":" + json::write_string(text) + "}";
  }

  CommandFixture f;
};

TEST_F(SettingsTest, PlanNoteIsTrimmedAtBothEndsOnly) {
  struct Case {
    std::string note, stored;
  };
  // The blank line inside the first note and the double space inside the fourth stay. A note of
  // nothing but white space is stored as an empty one, not refused.
  const std::vector<Case> cases = {
      {"\n\n# Heading\n\nParagraph\n\n", "# Heading\n\nParagraph"},
      {"   ", ""},
      {"", ""},
      {"\t a  b \r\n", "a  b"},
      {"\u00a0\u3000x\u2029", "x"},  // Unicode white space beyond ASCII
      {"\u200bx", "\u200bx"},        // a zero-width space is not white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    auto reply = f.call("set_plan_note", arg("note", c.note));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, json::write_string(c.stored));
    EXPECT_EQ(*f.call("get_plan_note"), json::write_string(c.stored));
    EXPECT_EQ(f.on_disk().plan.note, c.stored);
  }
}

TEST_F(SettingsTest, PrintSettingsAreReplacedWholeWithDefaultsForMissingKeys) {
  auto reply = f.call("set_print_settings", R"({"settings":{"rows":"leaves","layout":"zigzag"}})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  PrintSettings expected;  // ticks goes back to its default
  expected.rows = "leaves";
  expected.layout = "zigzag";  // not checked by the host
  EXPECT_EQ(*reply, json::write_compact(expected));
  EXPECT_EQ(*f.call("get_print_settings"), json::write_compact(expected));
  EXPECT_EQ(f.on_disk().print, expected);

  PrintSettings full;
  full.part = 1;
  full.stage = -2;
  full.who = "r:dev";
  full.page_per_phase = true;
  // The written form serves as both argument and expected reply, so it has to survive the round
  // trip byte for byte; the negative stage is taken as sent.
  const std::string text = json::write_compact(full);
  EXPECT_EQ(*f.call("set_print_settings", R"({"settings":)" + text + "}"), text);
  EXPECT_EQ(memory().print, full);
}

TEST_F(SettingsTest, RespectWeekendsIsStoredAndSaved) {
  EXPECT_EQ(*f.call("get_respect_weekends"), "true");
  // The sample starts at true, so false is the first real change. The last value repeats the
  // stored one, which has to succeed as well.
  for (bool value : {false, true, true}) {
    const std::string text = value ? "true" : "false";
    EXPECT_EQ(*f.call("set_respect_weekends", R"({"value":)" + text + "}"), text);
    EXPECT_EQ(*f.call("get_respect_weekends"), text);
    EXPECT_EQ(f.on_disk().plan.respect_weekends, value);
  }
}

TEST_F(SettingsTest, ExportThenImportLeavesTheDocumentAndFileUnchanged) {
  // A document with an old format version and unusual text, not yet saved.
  f.change([](Contents& c) {
    c.schema_version = 0;
    // The quote, backslash, tab and line break are escaped in the document's JSON and again when
    // the export wraps that text in a JSON string.
    c.plan.note = "quote \" slash \\ tab \t line\nend \u00e9";
  });
  const Contents before = memory();
  auto exported = f.call("export_plan");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  const std::string text = json::write_pretty(before);
  EXPECT_EQ(*exported, json::write_string(text));
  EXPECT_EQ(f.backend().saves, 0);  // exporting writes nothing

  ASSERT_EQ(*f.call("import_plan", arg("json", text)), "null");
  Contents expected = before;
  expected.schema_version = 1;  // an accepted import is of the current format
  EXPECT_EQ(memory(), expected);

  // Once the format is current, a round trip is byte for byte.
  const std::string current = json::write_pretty(expected);
  EXPECT_EQ(f.plan_file(), current);
  EXPECT_EQ(*f.call("export_plan"), json::write_string(current));
  ASSERT_EQ(*f.call("import_plan", arg("json", current)), "null");
  EXPECT_EQ(memory(), expected);
  EXPECT_EQ(f.plan_file(), current);
}

TEST_F(SettingsTest, ImportOfAnEmptyObjectGivesTheDefaultDocument) {
  ASSERT_EQ(*f.call("import_plan", arg("json", " {} ")), "null");
  EXPECT_EQ(memory(), Contents{});  // snapshots, counter and settings included
  EXPECT_EQ(f.plan_file(), json::write_pretty(Contents{}));
}

TEST_F(SettingsTest, ImportReplacesEverythingIncludingSnapshots) {
  Contents other;
  // The counter is taken from the file too, not worked out again from the highest id, 31.
  other.next_id = 40;
  other.plan.nodes = {Node{30, 99, 5, "orphan", {}, std::nullopt, std::nullopt, std::nullopt}};
  other.snapshots = {Snapshot{31, 5, std::nullopt, PlanData{}}};
  other.print.who = "p:Ana";
  // Set to the current format because an accepted import stores 1; with another number the
  // comparison below would fail.
  other.schema_version = 1;
  ASSERT_EQ(*f.call("import_plan", arg("json", json::write_pretty(other))), "null");
  // Taken as it is: the dangling parent and the order are not repaired.
  EXPECT_EQ(memory(), other);
  EXPECT_EQ(f.on_disk(), other);
}

TEST_F(SettingsTest, RefusedImportsChangeNothing) {
  // These two are well-formed JSON, so the reply names the version and has no "not a valid plan
  // file" prefix. 4294967295 is the largest 32-bit unsigned value and still counts as a version;
  // the -1 in the next table is refused by the reader.
  const std::vector<std::pair<std::string, std::string>> newer = {
      {R"({"schema_version":2})", "plan file is from a newer version (format 2, this app reads 1)"},
      {R"({"schema_version":4294967295})",
       "plan file is from a newer version (format 4294967295, this app reads 1)"},
  };
  // Texts the plan reader refuses: the reply is the prefix and the reader's own
  // description, which names the fault.
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {"", "Empty: no JSON found"},
      {"{\"note\":", "ended early"},
      {R"({"note":"a"} {})", "trailing characters"},
      {R"({"nodes":[{"id":1,"order":0,"title":"x"}]})", "missing field `roles`"},
      {R"({"schema_version":-1})", "expected u32"},
      {R"({"note":"a","note":"b"})", "duplicate field `note`"},
      {"not json", " at line 1 column 1"},
      {"plan, please", " at line 1 column 1"},
  };
  const Contents before = memory();
  const std::string file = f.plan_file();
  for (const auto& [text, message] : newer) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome(f.call("import_plan", arg("json", text))), "error: " + message);
  }
  for (const auto& [text, mentions] : unreadable) {
    SCOPED_TRACE(text);
    // The reader is run directly for its full message, so the table needs just a telling part of
    // it and the command is held to prefix plus message.
    const std::string reader = json::read_contents(text).error();
    EXPECT_NE(reader.find(mentions), std::string::npos) << reader;
    EXPECT_EQ(outcome(f.call("import_plan", arg("json", text))),
              "error: not a valid plan file: " + reader);
  }
  EXPECT_EQ(memory(), before);
  EXPECT_EQ(f.plan_file(), file);
  EXPECT_EQ(f.backend().saves, 0);
}

TEST_F(SettingsTest, FailedSaveAfterImportKeepsTheImport) {
  // The save fails after the document in memory has been replaced. The caller gets the save's
  // message, later reads see the import, and the file still holds the sample.
  f.backend().failing = "could not flush \"p\": Input/output error";
  EXPECT_EQ(f.call("import_plan", arg("json", R"({"note":"new"})")).error(),
            "could not flush \"p\": Input/output error");
  EXPECT_EQ(*f.call("get_plan_note"), R"("new")");
  EXPECT_EQ(f.on_disk().plan.note, "# Sample");
}

TEST_F(SettingsTest, ReadTextFile) {
  const auto good = f.dir() / "good.json";
  const std::string text = "{\"a\": \"\u00e9\u4e2d\"}\n\ttab \\ \"q\"";
  testing::write_all(good, text);
  const auto bad = f.dir() / "bad.json";
  testing::write_all(bad, "ok \xff\xfe");
  const auto truncated = f.dir() / "truncated.json";
  // The first two bytes of a three-byte sequence, cut off by the end of the file. It is refused
  // like the bad bytes above, not dropped as an unfinished tail.
  testing::write_all(truncated, "\xe2\x82");
  // Nothing writes to the FIFO: opening it must not wait for a writer.
  const auto fifo = f.dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Larger than the limit by one byte, without taking the space.
  const auto huge = f.dir() / "huge.json";
  testing::write_all(huge, "");
  std::filesystem::resize_file(huge, kMaxReadBytes + 1);

  struct Case {
    std::filesystem::path path;
    std::string outcome;
  };
  // The kind of file has to be checked before its contents are read: the FIFO has no writer and
  // /dev/zero never ends, so a plain read could hang the test or fill memory. The limit is 1024 *
  // 1024 * 1024 = 1073741824 bytes, and the huge file has one more.
  const std::vector<Case> cases = {
      {good, json::write_string(text)},
      {f.dir() / "missing.json", "error: No such file or directory"},
      {bad, "error: stream did not contain valid UTF-8"},
      {truncated, "error: stream did not contain valid UTF-8"},
      {f.dir().path(),
       "error: " + quote_path(f.dir().path()) + " is a directory, not a regular file"},
      {fifo, "error: " + quote_path(fifo) + " is a FIFO, not a regular file"},
      {"/dev/zero", "error: \"/dev/zero\" is a character device, not a regular file"},
      {huge,
       "error: " + quote_path(huge) +
           " is too large to read: 1073741825 bytes, more than the limit of 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(f.call("read_text_file", arg("path", c.path.string()))), c.outcome);
  }
}

TEST_F(SettingsTest, WriteTextFileReplacesTheTargetAtomically) {
  const auto target = f.dir() / "export.json";
  // Longer than the new text, so writing over the start of the file without replacing it would
  // leave a tail behind.
  testing::write_all(target, "old contents that are longer");
  EXPECT_EQ(*f.call("write_text_file", R"({"path":)" + json::write_string(target.string()) +
                                           R"(,"contents":"new \u00e9"})"),
            "null");
  EXPECT_EQ(testing::read_all(target), "new \u00e9");
  // The text goes to a hidden neighbour named after the target, which is then renamed over it, so
  // nothing of that name is left after success.
  EXPECT_FALSE(std::filesystem::exists(f.dir() / ".export.json.tmp"));
}

TEST_F(SettingsTest, WriteTextFileFailures) {
  const auto folder = f.dir() / "folder";
  std::filesystem::create_directory(folder);
  struct Case {
    std::filesystem::path target;
    std::string message;
  };
  // Each target fails for its own reason: the directory when the temporary file is renamed over
  // it, the missing folder when that file is created, and the trailing slash because such a path
  // has no last part to build the temporary name from.
  const std::vector<Case> cases = {
      {folder, "could not rename " + quote_path(f.dir() / ".folder.tmp") + " to " +
                   quote_path(folder) + ": Is a directory"},
      {f.dir() / "no" / "such" / "x.json", "could not create " +
                                               quote_path(f.dir() / "no" / "such" / ".x.json.tmp") +
                                               ": No such file or directory"},
      {f.dir() / "trailing/", quote_path(f.dir() / "trailing/") + " has no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(
        outcome(f.call("write_text_file", "{\"path\":" + json::write_string(c.target.string()) +
                                              ",\"contents\":\"x\"}")),
        "error: " + c.message);
  }
  // Nothing is left behind, and the directory target is untouched.
  EXPECT_FALSE(std::filesystem::exists(f.dir() / ".folder.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(f.dir() / "no"));
  EXPECT_FALSE(std::filesystem::exists(f.dir() / "trailing"));
}

TEST_F(SettingsTest, AppInfoReplyShape) {
  const std::string flag = commands::kDebugBuild ? "true" : "false";
  EXPECT_EQ(*f.call("app_info"),
            R"({"name":"Vantrel","version":"0.1.0","identifier":"test.vantrel.app",)"
            R"("data_dir":"/tmp/vantrel-data","debug_build":)" +
                flag + "}");
#ifdef NDEBUG
  EXPECT_EQ(flag, "false");  // a release build says so
#endif

  f.host.data_dir_error = "no home directory";
  EXPECT_EQ(f.call("app_info").error(), "no app data directory: no home directory");
}

TEST_F(SettingsTest, AppInfoReplacesInvalidUtf8InTheDataDirectory) {
  struct Case {
    std::string dir, shown;
  };
  // Bytes that begin a valid sequence but break off are replaced together by one U+FFFD, so F0 9F
  // 98 gives one. Where no valid sequence could go on, the bytes are replaced one by one: ED may
  // not be followed by A0, so ED A0 80 gives three, and F4 90 80 80 gives four.
  const std::vector<Case> cases = {
      {"/d/\u00e9\U0001F600", "/d/\u00e9\U0001F600"},
      {"/d/\xff", "/d/\ufffd"},
      {"/d/\xe2\x82/x", "/d/\ufffd/x"},                        // a truncated sequence is one
      {"/d/\xed\xa0\x80", "/d/\ufffd\ufffd\ufffd"},            // an encoded surrogate
      {"/d/\xc0\xaf", "/d/\ufffd\ufffd"},                      // an overlong form
      {"/d/\xf4\x90\x80\x80", "/d/\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"/d/\xf0\x9f\x98", "/d/\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    f.host.data_dir = c.dir;
    auto reply = f.call("app_info");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_NE(reply->find("\"data_dir\":" + json::write_string(c.shown) + ","), std::string::npos)
        << *reply;
  }
}

TEST_F(SettingsTest, ToggleDevtoolsOpensThenCloses) {
  // The reply is "null" both times and does not tell which way the switch went; the host's flag
  // does.
  EXPECT_EQ(*f.call("toggle_devtools"), "null");
  EXPECT_TRUE(f.host.devtools_open);
  EXPECT_EQ(*f.call("toggle_devtools"), "null");
  EXPECT_FALSE(f.host.devtools_open);
}

TEST_F(SettingsTest, ResetAppState) {
  const Contents before = memory();
  auto reply = f.call("reset_app_state");
  // Outside a template both branches still have to compile, whichever one runs. A release build
  // refuses the command and leaves the document and the save count as they were.
  if constexpr (commands::kDebugBuild) {
    // Debug builds put the plan back to a new document.
    EXPECT_EQ(*reply, "null");
    EXPECT_EQ(memory(), Contents{});
    EXPECT_EQ(f.on_disk(), Contents{});
  } else {
    EXPECT_EQ(reply.error(), "reset_app_state is only available in debug builds");
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(f.backend().saves, 0);
    EXPECT_EQ(*f.call("get_plan_note"), R"("# Sample")");
  }
}

}  // namespace
}  // namespace vantrel
