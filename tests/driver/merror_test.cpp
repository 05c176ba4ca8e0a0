/*
 * Checks what MERROR::FATALERROR does with a message and a level: what reaches the log unit, the
 * file named by ErrFile and standard error, and whether the call returns or ends the process with
 * code 1. The fixture points the global MERROR settings at a scratch directory. Ending calls run
 * inside EXPECT_EXIT, in a child process, so the parent judges them by the files and standard
 * error they leave. Tests that need the failure in their own process install a throwing handler
 * first.
 */
#include "driver/merror.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "driver/units.hpp"
#include "test_files.hpp"

namespace {

// SetUp only stores the path in ErrFile and creates no such file, so its absence after a call
// shows that nothing was written there.
struct ErrorExit : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = make_scratch_dir("merror");
    MERROR::ErrFile = (dir / "run.err").string();
    units::open(MERROR::kLogFileUnit, (dir / "run.log").string());
    MERROR::LogUnit = MERROR::kLogFileUnit;
  }
  void TearDown() override {
    units::close(MERROR::kLogFileUnit);
    MERROR::LogUnit = units::kConsole;
    MERROR::ErrFile.clear();
    // A handler left installed would make later EXPECT_EXIT tests throw where they must exit.
    MERROR::set_test_handler(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string log() {
    // Text may still sit in the unit's buffer, where slurp cannot see it.
    units::flush(MERROR::kLogFileUnit);
    return slurp(dir / "run.log");
  }
};

// Trailing blanks are cut, so "abc   " is logged as "abc". Level 2 adds a second line; levels 0
// and 6 log an empty line without the message.
TEST_F(ErrorExit, ReturningLevelsWriteOnlyTheLog) {
  struct Case {
    int level;
    const char* log;
  } cases[] = {{3, "\nabc\n"}, {2, "\nabc\nError in program Terrasond!\n"}, {0, "\n"}, {6, "\n"}};
  for (const auto& c : cases) {
    // Reopening starts the log afresh; otherwise level 2 would be compared with level 3's text in
    // front of its own.
    units::open(MERROR::kLogFileUnit, (dir / "run.log").string());
    MERROR::FATALERROR("abc   ", c.level);
    EXPECT_EQ(log(), c.log) << "level " << c.level;
    EXPECT_FALSE(std::filesystem::exists(dir / "run.err")) << "level " << c.level;
  }
}

// Level 5 keeps the message out of the log, which gets just an empty line, yet still writes it to
// the error file and standard error.
TEST_F(ErrorExit, EndingLevelsWriteLogAndErrFileAndExitWithOne) {
  struct Case {
    int level;
    const char* log;
    const char* err;  // the ".err" file, and standard error
  } cases[] = {{1, "\nabc\nFatal error in program Terrasond\n", "abc\nFatal error in program Terrasond\n"},
               {4, "\nabc\n", "abc\n"},
               {5, "\n", "abc\n"}};
  for (const auto& c : cases) {
    units::open(MERROR::kLogFileUnit, (dir / "run.log").string());
    EXPECT_EXIT(MERROR::FATALERROR("abc", c.level), ::testing::ExitedWithCode(1),
                std::string("^") + c.err + "$")
        << "level " << c.level;
    // The child wrote this text, so finding it here shows that its log reached the file before the
    // exit.
    EXPECT_EQ(log(), c.log) << "level " << c.level;
    EXPECT_EQ(slurp(dir / "run.err"), c.err) << "level " << c.level;
  }
}

// The second message is shorter than the first, so a file that was not truncated would show
// leftover characters at its end.
TEST_F(ErrorExit, SecondFailingRunOverwritesErrFile) {
  EXPECT_EXIT(MERROR::FATALERROR("first run", 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(MERROR::FATALERROR("second", 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp(dir / "run.err"), "second\nFatal error in program Terrasond\n");
  MERROR::REMOVESTALEERRFILE();
  EXPECT_FALSE(std::filesystem::exists(dir / "run.err"));
}

TEST_F(ErrorExit, TwoThreadsFailingWriteOneErrFile) {
  EXPECT_EXIT(
      {
        std::thread a([] { MERROR::FATALERROR("thread A", 1); });
        std::thread b([] { MERROR::FATALERROR("thread B", 1); });
        a.join();
        b.join();
      },
      ::testing::ExitedWithCode(1), "");
  // Either thread may win, but the file must hold one whole message, never a mixture or both.
  const std::string err = slurp(dir / "run.err");
  EXPECT_TRUE(err == "thread A\nFatal error in program Terrasond\n" ||
              err == "thread B\nFatal error in program Terrasond\n")
      << err;
}

// The exit while another thread keeps logging: the process ends without
// tearing down the units under the writer, and the sanitizers see nothing
// (standard error holds the message alone).
TEST_F(ErrorExit, ExitWhileAnotherThreadLogs) {
  for (int round = 0; round < 5; ++round) {
    EXPECT_EXIT(
        {
          std::atomic<bool> started{false};
          std::thread writer([&] {
            // The loop has no end, so the test finishes only because FATALERROR ends the process;
            // the join after it is not reached.
            for (long k = 0;; ++k) {
              units::write_line(MERROR::LogUnit, "line " + std::to_string(k));
              started = true;
            }
          });
          while (!started) std::this_thread::yield();
          MERROR::FATALERROR("stop", 1);
          writer.join();
        },
        ::testing::ExitedWithCode(1), "^stop\nFatal error in program Terrasond\n$");
    EXPECT_EQ(slurp(dir / "run.err"), "stop\nFatal error in program Terrasond\n");
  }
}

TEST_F(ErrorExit, LevelFiveWithoutErrFileGoesToStandardError) {
  MERROR::ErrFile.clear();
  EXPECT_EXIT(MERROR::FATALERROR("no working directory", 5), ::testing::ExitedWithCode(1),
              "no working directory");
}

// Only trailing blanks go; the leading one stays. The handler also comes before the error file,
// which level 1 would otherwise write.
TEST_F(ErrorExit, TestHandlerThrowsTheTrimmedMessage) {
  MERROR::install_throwing_handler();
  try {
    MERROR::FATALERROR(" Error in subroutine CalcTEM.   ", 1);
    FAIL() << "no throw";
  } catch (const MERROR::FatalError& e) {
    EXPECT_STREQ(e.what(), " Error in subroutine CalcTEM.");
    EXPECT_EQ(e.level, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "run.err"));
}

}  // namespace

namespace {

// The run logs reach their files line by line; a failed write to either (a
// full device) ends the run naming the file, the log's failure on the console.
TEST_F(ErrorExit, RunLogsAreWrittenLineByLineAndTheirFailureEndsTheRun) {
  const std::string ite = (dir / "run.ite").string();
  ASSERT_TRUE(units::open(MERROR::kLogFileUnit, (dir / "run.log").string(), units::Position::Rewind,
                          units::Buffering::Line));
  ASSERT_TRUE(units::open(MERROR::kIteFileUnit, ite, units::Position::Rewind, units::Buffering::Line));
  MERROR::IteUnit = MERROR::kIteFileUnit;
  units::write_line(MERROR::kLogFileUnit, "log line");
  // Without a line end this text stays buffered: the file shows only "log line" until
  // close_run_logs writes out the rest.
  units::write(MERROR::kLogFileUnit, "part");
  units::write_line(MERROR::kIteFileUnit, " #Ite");
  EXPECT_EQ(slurp(dir / "run.log"), "log line\n");  // read while both are open
  EXPECT_EQ(slurp(ite), " #Ite\n");
  EXPECT_EQ(units::name(MERROR::kIteFileUnit), ite);
  MERROR::install_throwing_handler();
  EXPECT_NO_THROW(MERROR::check_run_logs());
  EXPECT_NO_THROW(MERROR::close_run_logs());
  EXPECT_EQ(slurp(dir / "run.log"), "log line\npart");
  EXPECT_EQ(MERROR::LogUnit, units::kConsole);
  EXPECT_EQ(MERROR::IteUnit, 0);

  // Each pass makes one of the two units fail and leaves the other on a working file.
  for (const int unit : {MERROR::kLogFileUnit, MERROR::kIteFileUnit}) {
    SCOPED_TRACE(unit);
    units::open(MERROR::kLogFileUnit, (dir / "run.log").string());
    units::open(MERROR::kIteFileUnit, ite);
    // /dev/full opens normally and refuses writes; line buffering makes the failure show at
    // write_line rather than at a later flush.
    ASSERT_TRUE(units::open(unit, "/dev/full", units::Position::Rewind, units::Buffering::Line));
    MERROR::LogUnit = MERROR::kLogFileUnit;
    MERROR::IteUnit = MERROR::kIteFileUnit;
    units::write_line(unit, "lost");
    EXPECT_FALSE(units::good(unit));
    testing::internal::CaptureStdout();
    try {
      MERROR::check_run_logs();
      ADD_FAILURE() << "no fatal exit";
    } catch (const MERROR::FatalError& e) { EXPECT_STREQ(e.what(), "Error writing file /dev/full"); }
    const std::string console = testing::internal::GetCapturedStdout();
    // A failed log cannot take its own error message, so LogUnit falls back to the console. When
    // the other unit fails, the log still works and the console stays empty.
    EXPECT_EQ(MERROR::LogUnit, unit == MERROR::kLogFileUnit ? units::kConsole : MERROR::kLogFileUnit);
    EXPECT_EQ(console, unit == MERROR::kLogFileUnit
                           ? "\nError writing file /dev/full\n" + std::string(MERROR::kFatalLine) + "\n"
                           : "");
    units::close(MERROR::kIteFileUnit);
  }
  // TearDown does not reset IteUnit, so it is cleared here for the tests that follow.
  MERROR::IteUnit = 0;
  MERROR::LogUnit = MERROR::kLogFileUnit;
}

}  // namespace
