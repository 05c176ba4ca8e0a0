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

// ------------------------------------------------------------------ data lines

// One set's data lines fed one at a time, with the counters the file reader
// carries between them.
class LinesTest : public DcipTest {
 protected:
  void start(int stype, bool modelg = false, int model = 1, int nfilters = 0) {
    ALLOCATETDAT(Dat);
    set_ = Dat.NDSAlloc;
    Dat.SetModel(1, set_) = model;
    Dat.SetPar(1, set_) = stype;
    Dat.SetPar(4, set_) = 1e200;
    Dat.SetPar(5, set_) = 1e-200;
    Dat.SetPar(6, set_) = 1e200;
    Dat.SetPar(7, set_) = 1e-200;
    Dat.FilterSet[set_ - 1].NFilters = nfilters;
    Dat.IPWaveSet[set_ - 1].NWaves = 2;
    modelg_ = modelg;
    dcflag_ = true;
    dccount_ = 1;
    ipcount_ = removed_ = dataline_ = 0;
    Dat.NDataT = datum_ - 1;  // a new set follows the data fed so far
    map_.clear();
    go_.clear();
    gc_.clear();
  }
  int feed(const std::string& line) {
    std::istringstream in(line);
    ldio::LineReader unit(in);
    int code = -1;
    ++dataline_;
    while (datum_ > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    READDATUMINLINE(unit, set_, dataline_, datum_, dccount_, ipcount_, removed_, dcflag_, map_, code, modelg_,
                    go_, gc_);
    if (code == kStored) {
      if (dcflag_) ++dccount_; else ++ipcount_;
      ++datum_;
    }
    if (code == kComment) --dataline_;
    return code;
  }
  // DC data on data lines 1 and 3 (RhoaLine 1 and 3); line 2 is removed.
  void dc_block(const std::string& gates = "") {
    EXPECT_EQ(feed("0 10 20 30 100 0.02 1 1 1" + gates), kStored);
    EXPECT_EQ(feed("% 0 10 20 30 100 0.02 2 1 1" + gates), kRemoved);
    EXPECT_EQ(feed("0 10 20 40 110 0.02 3 1 1" + gates), kStored);
  }
  int set_ = 0, dccount_ = 1, ipcount_ = 0, removed_ = 0, dataline_ = 0, datum_ = 1;
  bool dcflag_ = true, modelg_ = false;
  std::vector<int> map_;
  std::vector<double> go_, gc_;
};

TEST_F(LinesTest, ResultCodeOfEachKindOfLine) {
  struct Case {
    int stype;
    bool modelg;
    bool after_dc;  // fed after the DC block (data line 4)
    std::string line;
    int code;
  } cases[] = {
      {272, false, false, "0 10 20 30 100 0.02 1 1 1", kStored},
      {272, false, false, "0 10 20 30 100 0.02 1 1 1 ignored words", kStored},
      {272, false, false, "0 10 x 30 100 0.02 1 1 1", kUnreadable},
      {272, false, true, "0 10 20 30 5 0.02 -1 1 1 0.002", kBadRhoaLine},
      {272, false, true, "0 10 20 30 5 0.02 0 1 1 0.002", kBadRhoaLine},
      {272, false, false, "0 10 20 30 100 0.02 1 2 1", kBadFilterID},
      {272, false, false, "0 10 20 30 100 0.02 1 0 1", kBadFilterID},
      {272, false, false, "0 10 20 30 100 0.02 1 1 0", kBadWaveID},
      {272, false, false, "0 10 20 30 100 0.02 1 1 3", kBadWaveID},
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0.002 0.003", kGateOpensLate},
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0.001 0.002", kGateClosesEarly},
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0.001 0.003", kStored},
      {272, false, false, "0 10 20 30 100", kEndOfData},
      {272, false, false, "   ", kEndOfData},
      {272, false, false, "", kEndOfData},
      {272, false, true, "0 10 20 30 5 0.02 1 1 1", kEndOfData},  // IP line without its time
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0.001", kEndOfData},
      {272, false, false, "0 10 20 30 100 0 1 1 1", kBadSTD},
      {272, false, false, "0 10 20 30 100 -0.1 1 1 1", kBadSTD},
      {272, false, false, "0 10 20 30 100 NaN 1 1 1", kStored},
      {272, false, true, "0 10 20 30 5 0.02 2 1 1 0.002", kRemoved},  // its DC line was removed
      {272, false, false, "  % 0 10 20 30 100 0.02 1 1 1", kRemoved},
      {272, false, false, "% 12 March, second spread", kComment},
      {22, false, false, "% 0 10 20 30 100 0.02", kComment},
      {22, false, false, "0 10 20 30 100 0.02", kStored},
      {275, false, false, "% 0 10 20 30 100 0.02 1 1 1 1 2 3 4", kRemoved},
      {275, false, false, "0 10 20 30 100 0.02 1 1 1 1 2 3", kEndOfData},
  };
  for (const Case& c : cases) {
    Dat = MDATA::TDAT{};
    datum_ = 1;
    start(c.stype, c.modelg);
    if (c.after_dc) dc_block(c.modelg ? " 0 0" : "");
    const int removed = removed_;
    EXPECT_EQ(feed(c.line), c.code) << c.stype << " " << c.line;
    EXPECT_EQ(removed_, removed + (c.code == kRemoved ? 1 : 0)) << c.line;
  }
}

TEST_F(LinesTest, IpDataLinkToTheirDcData) {
  start(272, true);
  dc_block(" 0 0");
  EXPECT_EQ(dccount_, 3);
  // The IP block starts where RhoaLine stops rising.
  EXPECT_EQ(feed("0 10 20 30 5 0.02 1 1 2 0.002 0.001 0.003"), kStored);
  EXPECT_FALSE(dcflag_);
  EXPECT_EQ(dccount_, 2);
  EXPECT_EQ(feed("0 10 20 30 6 0.02 1 1 2 0.004 0.003 0.005"), kStored);
  EXPECT_EQ(feed("0 10 20 40 7 0.02 3 1 2 0.002 0.001 0.006"), kStored);
  EXPECT_EQ(feed("0 10 20 30 5 0.02 2 1 2 0.002 0.001 0.003"), kRemoved);  // DC line 2 was removed
  EXPECT_EQ(feed("0 10 20 40 8 0.02 9 1 2 0.006 0.005 0.007"), kBadRhoaLine);
  EXPECT_EQ(feed("% 0 10 20 30 100 0.02 1 1 1"), kComment);  // a removed IP line needs 10 numbers
  EXPECT_EQ(feed("% 0 10 20 30 100 0.02 1 1 1 0.002"), kRemoved);
  EXPECT_EQ(ipcount_, 3);
  EXPECT_EQ(removed_, 3);
  // DC rows: time 0; ranges of the IP data 3..4 and 5..5.
  EXPECT_EQ(DataTable(1, 1), 0.0);
  EXPECT_EQ(DataTable(1, 9), 3);
  EXPECT_EQ(DataTable(1, 10), 4);
  EXPECT_EQ(DataTable(2, 9), 5);
  EXPECT_EQ(DataTable(2, 10), 5);
  // IP rows: the time, the position of their DC datum, filter and wave.
  EXPECT_EQ(DataTable(4, 1), 0.004);
  EXPECT_EQ(DataTable(4, 11), 1);
  EXPECT_EQ(DataTable(5, 11), 2);
  EXPECT_EQ(DataTable(5, 13), 2);
  ASSERT_GE(go_.size(), 5u);
  EXPECT_EQ(go_[3], 0.003);
  EXPECT_EQ(gc_[4], 0.006);
  // Gate extremes from the model gates; distances along x.
  EXPECT_EQ(Dat.SetPar(6, set_), 0.001);
  EXPECT_EQ(Dat.SetPar(7, set_), 0.006);
  EXPECT_EQ(DataTable(3, 4), 10);
  EXPECT_EQ(DataTable(5, 7), 20);
  EXPECT_EQ(Dat.SetPar(4, set_), 10);
  EXPECT_EQ(Dat.SetPar(5, set_), 30);
  EXPECT_EQ(MEMINV::DataFileLine[4], 1);
}

TEST_F(LinesTest, ElectrodeGeometryBySourceTypeAndModel) {
  const std::string z274 = "0 0 10 0 0 10 5 0 10 1e6 0 10 100 0.02 1 1 1";
  start(274);  // layered model: z negated, a zero horizontal distance kept as 1.5e-4
  EXPECT_EQ(feed(z274), kStored);
  EXPECT_EQ(MIPPROCEDURES::ElectrodeZ(1, 1), -10);
  EXPECT_EQ(MIPPROCEDURES::ElectrodeZ(1, 4), -10);
  EXPECT_EQ(DataTable(1, 4), double(1.5e-4f));
  EXPECT_EQ(DataTable(1, 6), 5);
  EXPECT_EQ(DataTable(1, 7), 1e6 - 5);
  EXPECT_EQ(Dat.SetPar(4, set_), double(1.5e-4f));
  EXPECT_EQ(Dat.SetPar(5, set_), 5);  // distances of 1e5 and more leave the largest alone

  start(274, false, 2);  // two-dimensional model: z as read, x kept
  EXPECT_EQ(feed(z274), kStored);
  EXPECT_EQ(MIPPROCEDURES::ElectrodeZ(2, 2), 10);
  EXPECT_EQ(DataTable(2, 7), 1e6);
  EXPECT_EQ(Dat.SetPar(4, set_), 1e200);

  start(272);
  EXPECT_EQ(feed("0 0 5 10 100 0.02 1 1 1"), kStored);
  EXPECT_EQ(DataTable(3, 4), 0.0);  // only types with depth replace a zero
  start(273);
  EXPECT_EQ(feed("0 0 3 4 0 0 6 8 100 0.02 1 1 1"), kStored);
  EXPECT_EQ(DataTable(4, 4), 5);
  EXPECT_EQ(DataTable(4, 5), 5);
  EXPECT_EQ(DataTable(4, 6), 0.0);
  EXPECT_EQ(DataTable(4, 7), 10);
  start(24, false, 2);
  EXPECT_EQ(feed("0 0 -3 5 0 -4 10 0 -5 15 0 -6 100 0.02"), kStored);
  EXPECT_EQ(DataTable(5, 5), 5);
  EXPECT_EQ(DataTable(5, 11), 1);  // the data-line number
  EXPECT_EQ(MIPPROCEDURES::ElectrodeZ(5, 4), -6);
  // ElectrodeZ grows with the data table.
  EXPECT_GE(MIPPROCEDURES::ElectrodeZ.extent(0), MEMINV::NMaxData);
}

TEST_F(LinesTest, MeshElectrodeIndicesFollowTimeAndGates) {
  start(275, true, 2);
  EXPECT_EQ(feed("0 10 20 30 100 0.02 1 1 1 0 0 11 12 13 14"), kStored);
  EXPECT_EQ(feed("0 10 20 30 110 0.02 2 1 1 0 0 15 16 17 18"), kStored);
  EXPECT_EQ(feed("0 10 20 30 5 0.02 1 1 1 0.002 0.001 0.003 21 22 23 24"), kStored);
  EXPECT_EQ(feed("0 10 20 30 5 0.02 1 1 1 0.004 0.003 0.005 31 32 33 34"), kStored);
  EXPECT_EQ(DataTable(1, 4), 11);
  EXPECT_EQ(DataTable(2, 7), 18);
  EXPECT_EQ(DataTable(3, 1), 0.002);
  EXPECT_EQ(DataTable(3, 4), 21);
  EXPECT_EQ(DataTable(3, 7), 24);
  EXPECT_EQ(DataTable(4, 5), 32);
  EXPECT_EQ(go_[2], 0.001);
}

}  // namespace
