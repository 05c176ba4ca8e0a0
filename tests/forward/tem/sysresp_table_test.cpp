// System-response table and the ".ssr" reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/tem/mssrreader.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "support/fatal_message.hpp"
#include "support/log_file.hpp"

namespace {

using namespace MSYSRESPCONV;
namespace fs = std::filesystem;

// Slot numbers passed to the calls count from 1 while the table vectors are indexed from 0, so
// slot 1 is read back as SysResp[0].
TEST(SysRespTable, FillLinearTableAndPulses) {
  SETNSYSRESP(3);
  // The times hold one repeat (0.0, 0.0) and one step back (2e-5 to 1e-5). The rising pieces give
  // (1 - 0) / 1e-5 = 1e5 and (5 - 3) / 2e-5 = 1e5; the repeat would divide by zero without its
  // special case.
  const std::vector<double> t = {-1e-5, 0.0, 0.0, 2e-5, 1e-5}, v = {0.0, 1.0, 3.0, 5.0, 7.0};
  SETSYSRESP(t, v, 1, 0, 99.0, {});
  const TFUNC& F = SysResp[0];
  ASSERT_EQ(F.N, 5);
  // Five samples bound four pieces, each stored as its start value and its slope.
  ASSERT_EQ(F.Coef.Rows, 4);
  ASSERT_EQ(F.Coef.Cols, 2);
  // Slopes of rising pieces; a repeated or backward time gives a flat piece.
  const double slope[] = {1e5, 0.0, 1e5, 0.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(F.Coef(k, 0), v[k]);
    EXPECT_DOUBLE_EQ(F.Coef(k, 1), slope[k]) << k;
  }
  EXPECT_TRUE(SysRespReady[0]);
  // SETNSYSRESP made room for this slot, but a slot counts as ready only once it has been filled.
  EXPECT_FALSE(SysRespReady[1]);
  // nPulses 0, 1 or negative: one pulse, factor 1, period 0.
  for (int np : {0, 1, -3}) {
    // The period 5.0 is passed on purpose: with a single pulse it must be dropped and read back as
    // 0.
    SETSYSRESP(t, v, 2, np, 5.0, {});
    EXPECT_EQ(GETSYSTEMRESPONSENWAVES(2), 1);
    EXPECT_EQ(GETSYSTEMRESPONSEPERIOD(2), 0.0);
    EXPECT_EQ(SysRespPulses[1].SRSignpattern, std::vector<double>{1.0});
  }
  const std::vector<double> signs = {1.0, -1.0, 1.0};
  // One sample bounds no piece, so the coefficient table has no rows, yet the pulse data are kept
  // in full.
  SETSYSRESP(std::vector<double>{1.0}, std::vector<double>{2.0}, 3, 3, 0.04, signs);
  EXPECT_EQ(SysResp[2].N, 1);
  EXPECT_EQ(SysResp[2].Coef.Rows, 0);
  EXPECT_EQ(GETSYSTEMRESPONSENWAVES(3), 3);
  EXPECT_EQ(GETSYSTEMRESPONSEPERIOD(3), 0.04);
  EXPECT_EQ(SysRespPulses[2].SRSignpattern, signs);
  EXPECT_EQ(GETBEGINSYSTEMRESPONSE(1), -1e-5);
  // A slot beyond the table is ignored.
  SETSYSRESP(t, v, 4, 0, 0.0, {});
  EXPECT_EQ(NSysResp, 3);
  EXPECT_EQ(SysResp.size(), 3u);
}

TEST(SysRespTable, AppendKeepsEarlierSlotsAndGetterReturnsExactlyN) {
  // The table is global and outlives each test; emptying it first makes the returned slot numbers
  // start at 1.
  SETNSYSRESP(0);
  EXPECT_EQ(ADDSYSRESP(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 2.0}, 2, 0.5,
                       std::vector<double>{1.0, -1.0}),
            1);
  EXPECT_EQ(ADDSYSRESP(std::vector<double>{0.0, 1.0, 3.0}, std::vector<double>{4.0, 5.0, 6.0}, 0, 0.0, {}),
            2);
  // Copies taken before the third append, so that a change made to the earlier slots while the
  // table grows shows up below.
  const std::vector<TFUNC> before = SysResp;
  const std::vector<TSYSRESPPULSES> pulsesBefore = SysRespPulses;
  EXPECT_EQ(ADDSYSRESP(std::vector<double>{7.0}, std::vector<double>{8.0}, 0, 0.0, {}), 3);
  EXPECT_EQ(NSysResp, 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SysResp[i].X, before[i].X);
    EXPECT_EQ(SysResp[i].Y, before[i].Y);
    EXPECT_EQ(SysResp[i].N, before[i].N);
    EXPECT_EQ(SysResp[i].Coef.Data, before[i].Coef.Data);
    EXPECT_EQ(SysRespPulses[i].NSRPulses, pulsesBefore[i].NSRPulses);
    EXPECT_EQ(SysRespPulses[i].SRPeriod, pulsesBefore[i].SRPeriod);
    EXPECT_EQ(SysRespPulses[i].SRSignpattern, pulsesBefore[i].SRSignpattern);
    EXPECT_TRUE(SysRespReady[i]);
  }
  // The storage of slot 2 holds more than its 3 samples; the copy has exactly 3.
  ASSERT_GT(SysResp[1].X.size(), 3u);
  // One output starts longer than the response and the other empty, so the getter has to shrink
  // the first and grow the second to 3.
  std::vector<double> t(10, -1.0), v;
  EXPECT_EQ(GETSYSRESP(2, t, v), 3);
  EXPECT_EQ(t, (std::vector<double>{0.0, 1.0, 3.0}));
  EXPECT_EQ(v, (std::vector<double>{4.0, 5.0, 6.0}));
}

// The reader on files beside a model file in a scratch folder, with the log in a file.
class SsrReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("ts_ssr_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    savedMod_ = MMODEL::Mod;
    mod_.ModelFile = (dir_ / "survey1.mod").string();
    // The model name is padded with blanks to 256 characters, so the reader has to drop the
    // padding before it can form the ".ssr" name.
    mod_.ModelFile.resize(256, ' ');
    MMODEL::Mod = &mod_;
    savedLog_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
  }
  // The log is closed before its folder is removed, and the global model pointer is put back
  // because mod_ ends with the fixture.
  void TearDown() override {
    units::close(kLog);
    MERROR::LogUnit = savedLog_;
    MMODEL::Mod = savedMod_;
    fs::remove_all(dir_);
  }
  std::string ssr() const { return (dir_ / "survey1.ssr").string(); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // reader opens it.
  void write(const std::string& text) const { std::ofstream(ssr()) << text; }
  std::string log() const { return test_support::unit_text(kLog, dir_ / "log.txt"); }
  // Runs the reader and returns its fatal message, or an empty string if it finished; the table
  // and log are checked only after this call.
  std::string fatal() const {
    return test_support::fatal_message([] { MSSRREADER::READSSRFILE(); });
  }

  static constexpr int kLog = 47;
  fs::path dir_;
  MMODEL::TMOD mod_;
  MMODEL::TMOD* savedMod_ = nullptr;
  int savedLog_ = 6;
};

TEST_F(SsrReader, ThreeResponses) {
  // After the title and the count, each response takes three lines: pulses, times and values.
  // Commas and blanks both separate numbers.
  write(
      "title line\n"
      "3  responses\n"
      "3, 0.04, 1, -1, 1\n"
      "-1e-5 0 1e-5 2e-5\n"
      "0 1 0.5 0.25\n"
      "1 7.0 8.0\n"
      "1e-6 2e-6 3e-6 word 4e-6\n"
      "5 6 7 comment\n"
      "0\n"
      "\n"
      "\n");
  // Five slots and a count of -7 beforehand: finding 3 afterwards shows that the reader sets both
  // anew.
  SETNSYSRESP(5);
  MDATA::Dat.NSysResp = -7;
  EXPECT_EQ(fatal(), "");
  EXPECT_EQ(log(), "System response file        :" + ssr() + "\n");
  EXPECT_EQ(MDATA::Dat.NSysResp, 3);
  ASSERT_EQ(NSysResp, 3);
  EXPECT_EQ(SysResp[0].N, 4);
  EXPECT_EQ(SysResp[0].Y[2], 0.5);
  EXPECT_EQ(SysRespPulses[0].NSRPulses, 3);
  EXPECT_EQ(SysRespPulses[0].SRPeriod, 0.04);
  EXPECT_EQ(SysRespPulses[0].SRSignpattern, (std::vector<double>{1.0, -1.0, 1.0}));
  // One pulse: the rest of the line is ignored; a word ends the samples.
  EXPECT_EQ(SysRespPulses[1].NSRPulses, 1);
  EXPECT_EQ(SysRespPulses[1].SRPeriod, 0.0);
  // The 4e-6 behind the word is not read, which leaves three times to match the three values.
  EXPECT_EQ(SysResp[1].N, 3);
  EXPECT_EQ(SysResp[1].X[2], 3e-6);
  // Empty lines: a response of no samples, stored.
  EXPECT_EQ(SysResp[2].N, 0);
  EXPECT_TRUE(SysRespReady[2]);
}

// Without a file the count in the data becomes 0 while the table keeps its one response, and
// neither an error nor a log line results.
TEST_F(SsrReader, MissingFileLeavesTableAlone) {
  SETNSYSRESP(0);
  ADDSYSRESP(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 2.0}, 0, 0.0, {});
  MDATA::Dat.NSysResp = 5;
  EXPECT_EQ(fatal(), "");
  EXPECT_EQ(MDATA::Dat.NSysResp, 0);
  EXPECT_EQ(NSysResp, 1);
  EXPECT_EQ(SysResp[0].N, 2);
  EXPECT_EQ(log(), "");
}

TEST_F(SsrReader, LongLinesAreReadWhole) {
  std::string times, values;
  for (int k = 1; k <= 3000; ++k) {
    times += std::to_string(k) + ".0000000e-06 ";
    values += std::to_string(k % 7) + ".000000000000 ";
  }
  ASSERT_GT(times.size(), 30000u);
  write("t\n1\n1\n" + times + "\n" + values + "\n");
  EXPECT_EQ(fatal(), "");
  // A line cut at some buffer length would lose samples or split a number, so both the count and
  // the last pair are checked; the last value is 3000 % 7 = 4.
  ASSERT_EQ(SysResp[0].N, 3000);
  EXPECT_EQ(SysResp[0].X[2999], 3000e-6);
  EXPECT_EQ(SysResp[0].Y[2999], 3000 % 7);
}

TEST_F(SsrReader, Errors) {
  const std::string tail = " SSR file: ";
  struct Case {
    const char* text;
    std::string message;
  };
  // A line that is present but unreadable gives the bare message, as does a missing count line; a
  // file ending inside a response also names the last line read and the promised count. In the
  // first case response 1 is sound (3 times, 3 values), so the 5 times against 4 values are
  // reported for number 2. The pulse line "2 0.04 1" fails because two pulses need two signs.
  const Case cases[] = {
      {"t\n2\n1\n0 1 2\n0 1 2\n0\n0 1 2 3 4\n0 1 2 3\n",
       "X/Y Dimension mismatch in system response no.        2"},
      {"t\n1\n1\n0 1 2 3 4\n0 1 2 3\n", "X/Y Dimension mismatch in system response no.        1"},
      {"t\n-2\n", "Negative number of system responses"},
      {"t\n", "Error in reading number of system responses"},
      {"t\nmany\n", "Error in reading number of system responses"},
      {"t\n1\n",
       "Error in reading pulses of system response no.        1: the file ends after line 2, line 2 counts 1 "
       "system responses"},
      {"t\n1\nx\n", "Error in reading pulses of system response no.        1"},
      {"t\n1\n2 0.04 1\n0 1\n0 1\n", "Error in reading pulses of system response no.        1"},
      {"t\n2\n1\n0 1\n0 1\n1\n",
       "Error in reading times of system response no.        2: the file ends after line 6, line 2 counts 2 "
       "system responses"},
      {"t\n1\n1\n0 1\n",
       "Error in reading values of system response no.        1: the file ends after line 4, line 2 counts 1 "
       "system responses"},
  };
  for (const Case& c : cases) {
    // Opening the stream truncates the file, so nothing of the previous case remains.
    write(c.text);
    EXPECT_EQ(fatal(), c.message + tail + ssr()) << c.text;
  }
}

}  // namespace
