/*
 * Tests the launcher's logging from the filter down to the bytes that reach a file or standard
 * error. A record has to pass the filter, is formatted as a line, goes through Tee, which redacts
 * secrets, and ends in a Sink. The Sink buffers lines until a file is opened or given up, so the
 * order of take, open and no_file decides what is kept. Logs rotates the older files and hands the
 * Sink its new one. Tests that install the logger or crash a thread run in a child process,
 * because both change or end the whole process.
 */
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/logging.hpp"
#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_core/build_info.hpp"

namespace zelvanor_launcher::logging {
namespace {

namespace log = base::log;
namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(LogFilter, DirectivesByLongestPrefix) {
  struct Case {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      // The default: the program's own modules (any component) at info, the rest at warn.
      {DEFAULT_FILTER, Level::Info, "zelvanor_launcher", true},
      {DEFAULT_FILTER, Level::Info, "zelvanor_launcher_native::backend", true},
      {DEFAULT_FILTER, Level::Debug, "zelvanor_launcher_ui", false},
      {DEFAULT_FILTER, Level::Info, "tovik_update::http", false},
      {DEFAULT_FILTER, Level::Warn, "tovik_update::http", true},
      {DEFAULT_FILTER, Level::Debug, WIRE_TARGET, true},
      // Longest prefix wins over the shorter one and over the level alone.
      {"debug,tovik_update=error,tovik_update::http=info", Level::Info, "tovik_update::http::get", true},
      {"debug,tovik_update=error,tovik_update::http=info", Level::Warn, "tovik_update::thread", false},
      {"debug,tovik_update=error,tovik_update::http=info", Level::Debug, "other", true},
      // A target alone takes every level; a bad level drops its directive; no directive drops all.
      {"tovik_update", Level::Trace, "tovik_update::files", true},
      {"tovik_update=loud", Level::Error, "tovik_update", false},
      {"zelvanor_launcher=info", Level::Error, "other", false},
      // "off" silences everything but the wire layer's forced directive.
      {"off", Level::Error, "zelvanor_launcher", false},
      {"off", Level::Debug, WIRE_TARGET, true},
      // A directive of exactly the wire target is replaced, a sub-target's is kept.
      {"zelvanor_launcher_native::http::wire=off", Level::Debug, WIRE_TARGET, true},
      {"zelvanor_launcher_native::http::wire::tls=off", Level::Error, "zelvanor_launcher_native::http::wire::tls",
       false},
      {" warn , ZELVANOR_X = INFO ", Level::Info, "ZELVANOR_X", true},
  };
  // The message names filter, level and target, since the line number is the same for every row.
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::parse(c.filter).allows(c.level, c.target), c.passes)
        << c.filter << " / " << log::level_name(c.level) << " / " << c.target;
  }
  // The ceiling is the most detailed level that any directive lets through. Even "off" gives
  // Debug, because the forced wire directive stays at that level, while "trace" raises it to
  // Trace.
  EXPECT_EQ(Filter::parse(DEFAULT_FILTER).ceiling(), Level::Debug);
  EXPECT_EQ(Filter::parse("off").ceiling(), Level::Debug);
  EXPECT_EQ(Filter::parse("trace").ceiling(), Level::Trace);
}

TEST(LogFilter, WireTraceNeverPasses) {
  // The filter itself asks for trace on a target below the wire one, so the refusals that follow
  // must come from guarded_enabled and not from a missing directive.
  const Filter all = Filter::parse("trace,zelvanor_launcher_native::http::wire::tls=trace");
  EXPECT_FALSE(guarded_enabled(all, Level::Trace, WIRE_TARGET));
  EXPECT_FALSE(guarded_enabled(all, Level::Trace, "zelvanor_launcher_native::http::wire::tls"));
  EXPECT_TRUE(guarded_enabled(all, Level::Debug, WIRE_TARGET));
  // Only the same letters, not below it: the filter alone decides.
  const Filter x = Filter::parse("zelvanor_launcher_native::http::wirex=trace");
  EXPECT_TRUE(guarded_enabled(x, Level::Trace, "zelvanor_launcher_native::http::wirex"));
}

TEST(LogRecord, LineFormat) {
  struct Case {
    Level level;
    std::string_view message;
    std::int64_t when;
    bool colour;
    std::string_view line;
  };
  // Times are seconds since 1970 in UTC: 86399 is the last second of the first day and 951782400
  // falls on the leap day of 2000. Later lines of a message are indented by four blanks, so only a
  // record's start has "[" in the first column. With colour, the level is padded before it is
  // wrapped, so the columns still line up.
  const Case cases[] = {
      {Level::Info, "hello", 1700000000, false, "[2023-11-14T22:13:20Z INFO  zelvanor_launcher] hello\n"},
      {Level::Error, "x", 0, false, "[1970-01-01T00:00:00Z ERROR zelvanor_launcher] x\n"},
      {Level::Warn, "two\nlines", 86399, false, "[1970-01-01T23:59:59Z WARN  zelvanor_launcher] two\n    lines\n"},
      {Level::Debug, "", 951782400, false, "[2000-02-29T00:00:00Z DEBUG zelvanor_launcher] \n"},
      {Level::Warn, "c", 0, true,
       "\x1b[2m[\x1b[0m1970-01-01T00:00:00Z \x1b[33mWARN \x1b[0m zelvanor_launcher\x1b[2m]\x1b[0m c\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_record(c.level, "zelvanor_launcher", c.message, c.when, c.colour), c.line);
  }
}

TEST(LogRecord, Redaction) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Each row gives a text and its redacted form. The word is matched in any letter case and kept
  // as written; the token after it runs up to white space or a quote and is replaced as a whole.
  const Case cases[] = {
      {"Authorization: Bearer abc.def", "Authorization: Bearer [REDACTED]"},
      // The first blank belongs to the pattern, the second is kept.
      {"BEARER  tok rest", "BEARER  [REDACTED] rest"},
      {"x bEaReR tok\ny bearer t2", "x bEaReR [REDACTED]\ny bearer [REDACTED]"},
      // Quotes end the token and stay.
      {"{\"h\":\"bearer tok\"}", "{\"h\":\"bearer [REDACTED]\"}"},
      {"'bearer tok' after", "'bearer [REDACTED]' after"},
      // Empty tokens: at the end, before a line feed.
      {"ends with bearer ", "ends with bearer [REDACTED]"},
      {"bearer \nnext", "bearer [REDACTED]\nnext"},
      // A tab after the word is a separator too; further white space on the line stays.
      {"bearer\ttok", "bearer\t[REDACTED]"},
      {"bearer \t\xc2\xa0tok end", "bearer \t\xc2\xa0[REDACTED] end"},
      // No separator, no redaction.
      {"bearer", "bearer"},
      {"bearertok", "bearertok"},
      {"nothing here", "nothing here"},
      // Invalid UTF-8 is replaced before the scan.
      {"bearer \xff\xfetok x", "bearer [REDACTED] x"},
      {"a\xff", "a\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;

  // The token variable's value, wherever it stands.
  EXPECT_EQ(redact("url?t=ghp_SECRET&x ghp_SECRET", "ghp_SECRET"), "url?t=[REDACTED]&x [REDACTED]");
  // The token variable's value is also a bearer token here, so both rules hit the same text; the
  // result must still be a single marker.
  EXPECT_EQ(redact("Bearer ghp_SECRET", "ghp_SECRET"), "Bearer [REDACTED]");
}

// A log file stand-in that records what it got and can be told to fail.
struct MemoryFile final : system::Output {
  // Belongs to the test, not to this object, so the text can still be read after the Sink has
  // released the file.
  std::string* out;
  // How many of the next calls answer Interrupted. These are used up before `fail` and `zero` are
  // looked at.
  int interrupts = 0;
  bool fail = false;
  // Reports success with no bytes taken. A caller that simply tried again would loop for ever, so
  // the Sink has to treat this as a failure.
  bool zero = false;
  explicit MemoryFile(std::string* o) : out(o) {}
  Written write(std::string_view bytes) override {
    if (interrupts > 0) {
      --interrupts;
      return {Outcome::Interrupted, 0};
    }
    if (fail) return {Outcome::Failed, 0};
    if (zero) return {Outcome::Written, 0};
    // Short writes: at most 3 bytes a call.
    const std::size_t n = std::min<std::size_t>(3, bytes.size());
    // Takes only the front of the text, so the caller must come back with the rest: "12345"
    // arrives as "123" and then "45".
    out->append(bytes.substr(0, n));
    return {Outcome::Written, n};
  }
};

TEST(LogSink, BufferKeepsFirst512ThenCountsTheRest) {
  Sink sink;
  // With no file open yet, r0 to r511 fill the buffer and r512 to r599 are only counted, which
  // makes 600 - 512 = 88 dropped.
  for (int i = 0; i < 600; ++i) sink.take(fmt::format("r{}\n", i));
  EXPECT_EQ(sink.view().buffered.size(), 512u);
  EXPECT_EQ(sink.view().dropped, 88u);

  std::string file;
  // Opening writes the buffered lines in their order and then the notice about the dropped ones,
  // all before any later record.
  sink.open(std::make_unique<MemoryFile>(&file));
  std::string expected;
  for (int i = 0; i < 512; ++i) expected += fmt::format("r{}\n", i);
  expected += "88 earlier log lines were dropped before the log file was opened\n";
  EXPECT_EQ(file, expected);
  const auto v = sink.view();
  EXPECT_TRUE(v.buffered.empty());
  EXPECT_EQ(v.dropped, 0u);
  // The buffered texts count against the cap; the notice too.
  EXPECT_EQ(v.written, expected.size());

  // Once a file is open, a record goes straight to it and is no longer buffered.
  sink.take("later\n");
  EXPECT_TRUE(file.ends_with("opened\nlater\n"));
}

TEST(LogSink, CapWritesTheNoticeOnceThenNothing) {
  Sink sink;
  sink.set_cap(10);
  std::string file;
  sink.open(std::make_unique<MemoryFile>(&file));
  sink.take("12345");
  sink.take("67890");  // exactly the cap: still written
  EXPECT_EQ(file, "1234567890");
  // 10 + 1 is past the cap of 10, so the record is left out and the notice takes its place.
  sink.take("x");
  EXPECT_EQ(file, "1234567890log file reached 10 bytes; later records go to standard error only\n");
  sink.take("y");
  EXPECT_TRUE(file.ends_with("only\n"));
  EXPECT_TRUE(sink.view().closed);
  // The cap notice isn't counted, unlike the notice about dropped lines in the test above.
  EXPECT_EQ(sink.view().written, 10u);

  Sink big;
  std::string f2;
  big.open(std::make_unique<MemoryFile>(&f2));
  big.take("aaaa");
  big.set_cap(5);
  // 4 + 2 = 6 is past 5, so "bc" is left out whole; it is not cut down to the one byte that would
  // still fit. The cap also holds when it is set after writing has begun.
  big.take("bc");  // one byte past
  EXPECT_EQ(f2, "aaaalog file reached 5 bytes; later records go to standard error only\n");
}

TEST(LogSink, WriteFailuresReleaseTheFile) {
  // Mode 0 makes the write fail outright, mode 1 makes it succeed with no bytes; both must end the
  // same way.
  for (int mode = 0; mode < 2; ++mode) {
    Sink sink;
    std::string file;
    auto out = std::make_unique<MemoryFile>(&file);
    out->interrupts = 2;  // retried, not a failure
    // Kept to switch the failure on after the Sink has taken ownership. It dangles once the Sink
    // lets the file go, so it must not be used after the "lost" record.
    auto* raw = out.get();
    sink.open(std::move(out));
    // Three calls to write: two are interrupted, and the third takes all 3 bytes.
    sink.take("ok\n");
    EXPECT_EQ(file, "ok\n");
    (mode == 0 ? raw->fail : raw->zero) = true;
    sink.take("lost\n");
    const auto v = sink.view();
    EXPECT_FALSE(v.file);
    EXPECT_TRUE(v.closed);
    sink.take("after\n");  // nowhere, and no crash on the released file
    // A closed Sink must not go back to buffering, or its memory would fill with lines that no
    // file will ever get.
    EXPECT_TRUE(sink.view().buffered.empty());
  }
}

TEST(LogSink, NoFileDropsTheBufferForGood) {
  Sink sink;
  // 512 lines are buffered and 8 counted as dropped, so no_file has both a buffer and a count to
  // clear.
  for (int i = 0; i < 520; ++i) sink.take("r\n");
  sink.no_file();
  sink.take("later\n");
  const auto v = sink.view();
  EXPECT_TRUE(v.buffered.empty());
  EXPECT_EQ(v.dropped, 0u);
  EXPECT_TRUE(v.closed);
}

TEST(LogTee, RedactsBothDestinations) {
  auto sink = std::make_shared<Sink>();
  std::string err;
  // The second argument turns the standard error side on, the third is the secret to redact, and
  // the callback stands in for standard error.
  Tee tee{sink, true, "s3cr3t", [&](std::string_view t) { err += t; }};
  tee.write("token s3cr3t and Bearer abc\n");
  EXPECT_EQ(err, "token [REDACTED] and Bearer [REDACTED]\n");
  EXPECT_THAT(sink->view().buffered, testing::ElementsAre("token [REDACTED] and Bearer [REDACTED]\n"));

  Tee quiet{sink, false, "", [&](std::string_view t) { err += t; }};
  quiet.write("only the sink\n");
  // `err` still holds the first Tee's line, so the check looks at its end and not for an empty
  // string.
  EXPECT_FALSE(err.ends_with("sink\n"));
  EXPECT_EQ(sink->view().buffered.size(), 2u);
}

TEST(LogFile, RotatesTwoOlderFilesAndHandsTheBufferOver) {
  TempDir dir;
  const fs::path logs = dir / "data" / "logs";
  auto sink = std::make_shared<Sink>();
  sink->take("early\n");
  // Shares the Sink with the test, so what the test takes directly lands in the file that this
  // handle opens.
  Logs handle(sink);

  // Neither file exists: both renames find no source, which is fine.
  log::Capture capture;
  auto first = handle.open_file(logs);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, fs::absolute(logs / "zelvanor-launcher.log"));
  // The announcement goes to the capture and not into this Sink, which is why the file below holds
  // just "early" and "run1".
  EXPECT_TRUE(capture.contains(Level::Info, "Zelvanor Launcher " + std::string(zelvanor_launcher_core::build_info::VERSION) + ", log file " + first->string()));
  sink->take("run1\n");
  EXPECT_EQ(testsupport::read_file(*first), "early\nrun1\n");

  // A new Sink for each round plays a new start of the program. After run2 the first log is at .1;
  // after run3 it is at .2 and run2 is at .1.
  for (const std::string_view run : {"run2\n", "run3\n"}) {
    auto next = std::make_shared<Sink>();
    // The Logs object is gone after this line, but the Sink keeps the open file, so the take below
    // still reaches it.
    ASSERT_TRUE(Logs(next).open_file(logs));
    next->take(run);
  }
  EXPECT_EQ(testsupport::read_file(logs / "zelvanor-launcher.log"), "run3\n");
  EXPECT_EQ(testsupport::read_file(logs / "zelvanor-launcher.1.log"), "run2\n");
  EXPECT_EQ(testsupport::read_file(logs / "zelvanor-launcher.2.log"), "early\nrun1\n");
  EXPECT_FALSE(fs::exists(logs / "zelvanor-launcher.3.log"));
}

TEST(LogFile, BlockedRotationGivesTheFileUp) {
  TempDir dir;
  const fs::path logs = dir / "logs";
  // A file can't be renamed onto a folder, so moving .1 to .2 has to fail.
  fs::create_directories(logs / "zelvanor-launcher.2.log" / "inside");  // a folder in the way
  testsupport::write_file(logs / "zelvanor-launcher.1.log", "older\n");
  testsupport::write_file(logs / "zelvanor-launcher.log", "old\n");
  auto sink = std::make_shared<Sink>();
  sink->take("buffered\n");

  log::Capture capture;
  // Giving up must still close the Sink and empty its buffer, and must leave the current log with
  // its old text, neither moved nor truncated.
  auto r = Logs(sink).open_file(logs);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with(logs.string() + ": ")) << r.error();
  EXPECT_THAT(capture.messages(Level::Warn, "zelvanor_launcher"), testing::ElementsAre("no log file: " + r.error().text()));
  EXPECT_TRUE(sink->view().closed);
  EXPECT_TRUE(sink->view().buffered.empty());
  EXPECT_EQ(testsupport::read_file(logs / "zelvanor-launcher.log"), "old\n");

  // A folder that can't be made: a file stands where it should be.
  testsupport::write_file(dir / "file", "");
  // The parent of the wanted folder is a regular file, so creating it fails before any rotation.
  auto blocked = Logs(std::make_shared<Sink>()).open_file(dir / "file" / "logs");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with((dir / "file" / "logs").string() + ": "));
}

// Runs `body` in a child whose standard error goes to a file; answers what it wrote there.
std::string stderr_of_child(const std::function<void()>& body) {
  TempDir dir;
  const fs::path err = dir / "stderr";
  // Redirecting descriptor 2 and installing the logger would last for the rest of the test
  // process, so both happen in a child. The body may end that child, which is why the text comes
  // back through the file and the returned string is ignored.
  testsupport::in_child([&] {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    body();
    return std::string();
  });
  return testsupport::read_file(err);
}

// An exception that leaves a thread's function calls std::terminate, so join doesn't return and
// the process ends. The logger must be started first for the error to become a record. The message
// carries a bearer token and the token variable's value, so both redactions are tested.
void uncaught_in_a_thread() {
  logging::start();
  std::thread([] { throw std::runtime_error("broken with Bearer abc and tok-123"); }).join();
}

TEST(LogPanic, UncaughtExceptionBecomesAnErrorRecord) {
  testsupport::Env env;
  // Set before the child is forked, which inherits it. With the filter variable unset the default
  // filter applies, and it lets errors through.
  env.set(std::string(FILTER_VARIABLE), std::nullopt)
      .set(std::string(BACKTRACE_VARIABLE), std::nullopt)
      .set(std::string(TOKEN_VARIABLE), "tok-123");
  const std::string out = stderr_of_child(uncaught_in_a_thread);
  // MatchesRegex has to cover the whole output, so a backtrace or a second record would fail here.
  EXPECT_THAT(out, testing::MatchesRegex("\\[[0-9T:Z-]+ ERROR zelvanor_launcher::logging\\] internal error: uncaught "
                                         "exception: broken with Bearer \\[REDACTED\\] and \\[REDACTED\\]\n"));

  env.set(std::string(BACKTRACE_VARIABLE), "1");
  const std::string traced = stderr_of_child(uncaught_in_a_thread);
  EXPECT_THAT(traced, testing::HasSubstr("[REDACTED]\n    "));  // the backtrace's lines follow
}

TEST(LogPanic, WithErrorsFilteredOutGoesStraightToStandardError) {
  testsupport::Env env;
  // "off" drops error records too, so the message takes a plain form without time or level. It is
  // still redacted.
  env.set(std::string(FILTER_VARIABLE), "off")
      .set(std::string(BACKTRACE_VARIABLE), std::nullopt)
      .set(std::string(TOKEN_VARIABLE), "tok-123");
  EXPECT_EQ(stderr_of_child(uncaught_in_a_thread),
            "zelvanor-launcher: internal error: uncaught exception: broken with Bearer [REDACTED] and [REDACTED]\n");
}

TEST(LogPanic, InstalledLoggerWritesRecordsToStandardErrorAndBuffer) {
  testsupport::Env env;
  // With the style variable unset the output has no colour codes, which the pattern below would
  // not match.
  env.set(std::string(FILTER_VARIABLE), "info").set(std::string(STYLE_VARIABLE), std::nullopt);
  const std::string out = stderr_of_child([] {
    Logs logs = logging::start();
    log::info("somewhere", "one {}", 1);
    log::debug("somewhere", "not shown");
    // No file has been opened, so records wait in the Sink. The view is taken before the next
    // record and the debug line was filtered out, hence "buffered 1".
    const auto v = logs.sink()->view();
    log::info("somewhere", "buffered {}", v.buffered.size());
  });
  EXPECT_THAT(out, testing::MatchesRegex("\\[[0-9T:Z-]+ INFO  somewhere\\] one 1\n\\[[0-9T:Z-]+ INFO  somewhere\\] "
                                         "buffered 1\n"));
}

}  // namespace
}  // namespace zelvanor_launcher::logging
