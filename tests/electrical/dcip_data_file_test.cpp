#include "electrical/dcip_data_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/string_helpers.hpp"
#include "electrical/electrical_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mglobalids.hpp"

namespace {

using elec_test::fatal;
using MDATA::Dat;
using MEMINV::DataTable;
using namespace dcip_code;

class DcipTest : public elec_test::ElectricalFileTest {
 protected:
  void SetUp() override {
    ElectricalFileTest::SetUp();
    MGLOBALIDS::RESETGLOBALIDS();
    MIPPROCEDURES::ElectrodeZ.clear();
  }
  void TearDown() override {
    MGLOBALIDS::RESETGLOBALIDS();
    MIPPROCEDURES::ElectrodeZ.clear();
    ElectricalFileTest::TearDown();
  }
  int read(const std::string& text, int model = 1, const std::string& name = "a.dcp",
           int dtype = MDATA::kDTypeDCIP) {
    return read_with([dtype](int n) { Dat.DataSet[n - 1].DType = dtype; READDCIPDATAFILE(n); }, text, name,
                     model);
  }
  std::string read_fails(const std::string& text, int model = 1, int dtype = MDATA::kDTypeDCIP) {
    return fails_with([dtype](int n) { Dat.DataSet[n - 1].DType = dtype; READDCIPDATAFILE(n); }, text,
                      "a.dcp", model);
  }
  std::string suffix(const std::string& name = "a.dcp") const { return ". DCIP data file: " + path(name); }
};

// ------------------------------------------------------------------ waves

class WavesTest : public DcipTest {
 protected:
  // Reads `block` as the waves block after six header lines.
  int read_waves(const std::string& block) {
    ALLOCATETDAT(Dat);
    std::istringstream in(block);
    ldio::LineReader unit(in);
    int line = 6;
    READIPWAVES(unit, Dat.NDSAlloc, "a.dcp   ", line);
    return line;
  }
  std::string waves_fail(const std::string& block) {
    return fatal([&] { read_waves(block); }).message;
  }
};

TEST_F(WavesTest, TwoWavesWithDerivedTimes) {
  EXPECT_EQ(read_waves("2 !NWaves\n0 5 6\n2 2 0.1 1.9 2.0 2.0 1.0 2.0 2.0 -1.0 9 9\nnext\n"), 9);
  const MDATA::TIPWAVESET& ws = Dat.IPWaveSet[0];
  ASSERT_EQ(ws.NWaves, 2);
  EXPECT_EQ(ws.Waves[0].WaveType, 0);
  EXPECT_EQ(ws.Waves[0].NSubWaves, 0);
  EXPECT_EQ(ws.Waves[0].WindowStart, 0.0);
  const MDATA::TIPWAVE& w = ws.Waves[1];
  EXPECT_EQ(w.WaveType, 2);
  ASSERT_EQ(w.NSubWaves, 2);
  EXPECT_EQ(w.WindowStart, 0.1);
  EXPECT_EQ(w.WindowEnd, 1.9);
  EXPECT_EQ(w.SubWaves[0].StartTime, 0.0);
  EXPECT_EQ(w.SubWaves[1].StartTime, 4.0);
  EXPECT_EQ(w.SubWaves[1].Amplitude, -1.0);
  EXPECT_EQ(w.EndTime, 8.0);
  EXPECT_EQ(w.MaxOnTime, 2.0);
  EXPECT_EQ(w.MinOnTime, 2.0);

  // One subwave with a window longer than the pulse; negative pauses pull later pulses back.
  read_waves("2\n1 1 9 10 2 3 1\n11 3 0 1 1 -0.5 1 3 1 1 2 1 1\n");
  const MDATA::TIPWAVE& one = Dat.IPWaveSet[1].Waves[0];
  EXPECT_EQ(one.EndTime, 9.0);
  EXPECT_EQ(one.MaxOnTime, 2.0);
  const MDATA::TIPWAVE& three = Dat.IPWaveSet[1].Waves[1];
  EXPECT_EQ(three.SubWaves[1].StartTime, 0.5);
  EXPECT_EQ(three.SubWaves[2].StartTime, 4.5);
  EXPECT_EQ(three.EndTime, 7.5);
  EXPECT_EQ(three.MaxOnTime, 3.0);
  EXPECT_EQ(three.MinOnTime, 1.0);

  // A count of 0 is one wave of type 0, one line read.
  EXPECT_EQ(read_waves("0 !NWaves\n1 1 0 1 1 1 1\n"), 7);
  EXPECT_EQ(Dat.IPWaveSet[2].NWaves, 1);
  ASSERT_EQ(Dat.IPWaveSet[2].Waves.size(), 1u);
  EXPECT_EQ(Dat.IPWaveSet[2].Waves[0].WaveType, 0);
}

TEST_F(WavesTest, Refusals) {
  const std::string tail = ", Data file: a.dcp";
  struct Case {
    std::string block, message;
  } cases[] = {
      {"", "Error in reading the number of waves, line:  7"},
      {"-1\n", "Error in reading the number of waves, line:  7"},
      {"two\n", "Error in reading the number of waves, line:  7"},
      {"1\n", "Error in reading the wave type, line:  8"},
      {"1\n3 1 0 1 1 1 1\n", "Error in reading the wave type, line:  8"},
      {"1\nx\n", "Error in reading the wave type, line:  8"},
      {"1\n2\n", "Error in reading the wave type, line:  8"},
      {"2\n0\n1 0 0 1\n", "Error in reading the number of subwaves, line:  9"},
      {"1\n2 3 0 1 1 1 1 1 1 1 1 1\n", "Error in reading the wave form, line:  8"},
      {"1\n2 1 0 1 1 x 1\n", "Error in reading the wave form, line:  8"},
  };
  for (const Case& c : cases) EXPECT_EQ(waves_fail(c.block), c.message + tail) << c.block;
  // The counter widens past two digits rather than print asterisks.
  ALLOCATETDAT(Dat);
  std::istringstream in("1\n5\n");
  ldio::LineReader unit(in);
  int line = 98;
  EXPECT_EQ(fatal([&] { READIPWAVES(unit, 1, "a.dcp", line); }).message,
            "Error in reading the wave type, line: 100" + tail);
}

}  // namespace
