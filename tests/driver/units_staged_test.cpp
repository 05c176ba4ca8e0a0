/*
 * Checks that a unit opened with open_staged leaves its target alone until close succeeds, and
 * that a failed close or a fatal exit drops the temporary and keeps the old text. The tests start
 * from a fresh folder whose out.fwr holds "old" and write through unit 11.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

struct StagedFile : ::testing::Test {
  fs::path dir, target;
  void SetUp() override {
    dir = make_scratch_dir("units_staged");
    target = dir / "out.fwr";
    std::ofstream(target) << "old\n";
  }
  void TearDown() override {
    // An installed handler outlives the test, so it is cleared for the tests that follow.
    MERROR::set_test_handler(nullptr);
    fs::remove_all(dir);
  }
  bool temporary_left() const { return fs::exists(units::staged_name(target.string())); }
};

TEST_F(StagedFile, TargetChangesOnlyOnAGoodClose) {
  ASSERT_TRUE(units::open_staged(11, target.string()));
  units::write_line(11, "new");
  EXPECT_TRUE(temporary_left());
  EXPECT_EQ(slurp(target), "old\n");  // untouched while writing
  EXPECT_TRUE(units::close(11));
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_FALSE(temporary_left());

  // The target now holds "new", so a failed close must leave that text.
  ASSERT_TRUE(units::open_staged(11, target.string()));
  units::write_line(11, "lost");
  units::fail_writes_for_tests(11);
  EXPECT_FALSE(units::close(11));
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_FALSE(temporary_left());
}

TEST_F(StagedFile, FatalExitRemovesOpenTemporaries) {
  ASSERT_TRUE(units::open_staged(11, target.string()));
  units::write_line(11, "half");
  // Turns the exit into an exception the test survives, so what the exit left behind can be
  // checked.
  MERROR::install_throwing_handler();
  EXPECT_THROW(MERROR::FATALEXIT("stop", 1), MERROR::FatalError);
  EXPECT_FALSE(units::is_open(11));
  EXPECT_FALSE(temporary_left());
  EXPECT_EQ(slurp(target), "old\n");
}

TEST_F(StagedFile, UncreatableTemporaryIsRefused) {
  EXPECT_FALSE(units::open_staged(11, (dir / "missing" / "x.fwr").string()));
  EXPECT_FALSE(units::is_open(11));
}

}  // namespace
