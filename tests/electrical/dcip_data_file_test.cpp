/*
 * Tests the reading of DCIP data files at three depths: READIPWAVES on a waves block,
 * READDATUMINLINE on single data lines, and READDCIPDATAFILE on whole files. All three fill
 * process-wide state such as Dat, the DataTable rows and ElectrodeZ, so the fixture clears what
 * could leak between tests and some table-driven loops assign a fresh TDAT per case. A set must be
 * allocated and given its DType or SetPar values before a reader runs on it. Sets and table rows
 * count from 1 while the vectors count from 0, hence the many n - 1 indices. Refusals are compared
 * as complete message text, including the line number and its padding.
 */
#include "electrical/dcip_data_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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

// Resets the global IDs and ElectrodeZ both before and after a test, so results neither arrive
// from an earlier test in the same process nor reach a later one. The base SetUp runs first and
// the base TearDown last, which keeps the base fixture in place while this one does its work.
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
  // Returns the number of the set that was read, counted from 1. The lambda stores DType before
  // calling the reader because the accepted source types depend on it: 272 passes for kDTypeDCIP
  // but is refused for kDTypeDC.
  int read(const std::string& text, int model = 1, const std::string& name = "a.dcp",
           int dtype = MDATA::kDTypeDCIP) {
    return read_with(
        [dtype](int n) {
          Dat.DataSet[n - 1].DType = dtype;
          READDCIPDATAFILE(n);
        },
        text, name, model);
  }
  // Counterpart of read() for refusals: gives the message the reader stopped with, or an empty
  // string when the file was accepted. Some cases below rely on the empty string to prove that an
  // input is allowed.
  std::string read_fails(const std::string& text, int model = 1, int dtype = MDATA::kDTypeDCIP) {
    return fails_with(
        [dtype](int n) {
          Dat.DataSet[n - 1].DType = dtype;
          READDCIPDATAFILE(n);
        },
        text, "a.dcp", model);
  }
  std::string suffix(const std::string& name = "a.dcp") const { return ". DCIP data file: " + path(name); }
};

// ------------------------------------------------------------------ waves

class WavesTest : public DcipTest {
 protected:
  // Reads `block` as the waves block after six header lines.
  int read_waves(const std::string& block) {
    // A new set is allocated per call and NDSAlloc is then its number, so successive calls in one
    // test fill IPWaveSet[0], [1], [2] and leave the earlier ones available for checking.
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
  // On-time and pause add up to 2 + 3 = 5 here, yet EndTime is 9, the value given as the window
  // start.
  const MDATA::TIPWAVE& one = Dat.IPWaveSet[1].Waves[0];
  EXPECT_EQ(one.EndTime, 9.0);
  EXPECT_EQ(one.MaxOnTime, 2.0);
  // Triples (1, -0.5, 1), (3, 1, 1), (2, 1, 1): the second pulse starts at 1 - 0.5 = 0.5, before
  // the first has ended, the third at 0.5 + 3 + 1 = 4.5, and the end is 4.5 + 2 + 1 = 7.5. On-time
  // extremes come from the pulses alone, 3 and 1, without the pauses.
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
  // Prepares a set as the line reader expects to find it. SetPar 4 and 6 collect minima and start
  // at 1e200, SetPar 5 and 7 collect maxima and start at 1e-200, so the first real distance or
  // gate replaces them. datum_ is deliberately not reset: a second start() within a test continues
  // on the next free table row, which is why later checks address rows 2, 3 and so on.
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
    // The line is counted before it is read because the reader needs its data-line number. Removed
    // lines keep their number, since a later RhoaLine may refer to it, while a pure comment gives
    // it back below.
    ++dataline_;
    while (datum_ > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    READDATUMINLINE(unit, set_, dataline_, datum_, dccount_, ipcount_, removed_, dcflag_, map_, code, modelg_,
                    go_, gc_);
    // Advancing the counters is the caller's task and happens just for stored lines. dccount_ runs
    // one ahead during the DC block, being the number of the next DC datum. On the first IP line
    // the reader clears dcflag_ and takes dccount_ back by one, and from then on ipcount_ advances
    // instead.
    if (code == kStored) {
      if (dcflag_) ++dccount_;
      else ++ipcount_;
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

// A line counts as IP when its RhoaLine does not exceed the previous one, hence after_dc for cases
// that need a time. Too few numbers give kEndOfData, whereas a word in place of a number gives
// kUnreadable. With no filters defined FilterID 1 is still valid, 2 is not. Gates must satisfy
// GOpen < t < GClose strictly: for t = 0.002, opening or closing at 0.002 is refused. Behind a %,
// a line is kRemoved if it holds enough numbers for its type, otherwise kComment; types without
// RhoaLine give kComment even for complete numbers.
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
      {272, false, false, "0 10 20 30 100 NaN 1 1 1", kNotFinite},
      {272, false, false, "0 10 inf 30 100 0.02 1 1 1", kNotFinite},
      {272, false, false, "0 10 20 30 nan 0.02 1 1 1", kNotFinite},
      {274, false, false, "0 0 0 10 0 nan 20 0 0 30 0 0 100 0.02 1 1 1", kNotFinite},
      {272, false, true, "0 10 20 30 5 0.02 1 1 1 0", kBadTime},
      {272, false, true, "0 10 20 30 5 0.02 1 1 1 -0.002", kBadTime},
      {272, false, true, "0 10 20 30 5 0.02 1 1 1 nan", kBadTime},
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0 0.003", kBadTime},
      {272, true, true, "0 10 20 30 5 0.02 1 1 1 0.002 0.001 inf", kBadTime},
      {272, false, true, "0 10 20 30 5 0.02 2 1 1 0.002", kRemoved},  // its DC line was removed
      {272, false, false, "  % 0 10 20 30 100 0.02 1 1 1", kRemoved},
      {272, false, false, "% 12 March, second spread", kComment},
      {22, false, false, "% 0 10 20 30 100 0.02", kComment},
      {22, false, false, "0 10 20 30 100 0.02", kStored},
      {275, false, false, "% 0 10 20 30 100 0.02 1 1 1 1 2 3 4", kRemoved},
      {275, false, false, "0 10 20 30 100 0.02 1 1 1 1 2 3", kEndOfData},
  };
  for (const Case& c : cases) {
    // Each case begins with an empty Dat and table row 1, so set number and row positions do not
    // depend on the cases before it.
    Dat = MDATA::TDAT{};
    datum_ = 1;
    start(c.stype, c.modelg);
    if (c.after_dc) dc_block(c.modelg ? " 0 0" : "");
    // Taken after the optional DC block, which itself removes one line, so the comparison covers
    // this line alone.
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
  // Three before the call, as the number of the next DC datum; two now, the actual number of DC
  // data.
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
  // The closing times of the stored lines are 0.003, 0.005 and 0.006. The refused line closes at
  // 0.007 and must not widen the range.
  EXPECT_EQ(Dat.SetPar(7, set_), 0.006);
  EXPECT_EQ(DataTable(3, 4), 10);
  EXPECT_EQ(DataTable(5, 7), 20);
  EXPECT_EQ(Dat.SetPar(4, set_), 10);
  EXPECT_EQ(Dat.SetPar(5, set_), 30);
  // One, because feed() wraps every line in a reader of its own; the value is the line within the
  // input, not the data-line number.
  EXPECT_EQ(MEMINV::DataFileLine[4], 1);
}

TEST_F(LinesTest, ElectrodeGeometryBySourceTypeAndModel) {
  // Coordinates come as x, y, z for A, M, N and B. A and M coincide here and B lies 1e6 away,
  // which exercises both the zero distance and the far electrode in a single line.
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

  // For the two-dimensional model columns 4 to 7 hold the x positions of A, M, N and B instead of
  // distances, so the distance extremes stay at their starting values.
  start(274, false, 2);  // two-dimensional model: z as read, x kept
  EXPECT_EQ(feed(z274), kStored);
  EXPECT_EQ(MIPPROCEDURES::ElectrodeZ(2, 2), 10);
  EXPECT_EQ(DataTable(2, 7), 1e6);
  EXPECT_EQ(Dat.SetPar(4, set_), 1e200);

  start(272);
  EXPECT_EQ(feed("0 0 5 10 100 0.02 1 1 1"), kStored);
  EXPECT_EQ(DataTable(3, 4), 0.0);  // only types with depth replace a zero
  // Coordinates come as x, y pairs: A (0,0), M (3,4), N (0,0), B (6,8). A-M and B-M are both 5,
  // A-N is 0 and stays so, and B-N is 10.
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
  // The four indices stand last on the line and their place shifts with what precedes them. With
  // model gates that is two values on the DC lines and three, the time and both gates, on the IP
  // lines. Reading them at a fixed place would take gate times for indices.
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

// ------------------------------------------------------------------ files

const std::string kHeader =
    "DCIP line\n272 !Source type\n0 1 0 !Inp, Out, Inv (0->pot,1->rhoa)\n1 !NFilters\n1 1 3e5\n0\n"
    "2 !NWaves\n0\n2 2 0.1 1.9 2.0 2.0 1.0 2.0 2.0 -1.0\n1 !ModelG\n";
const std::string kData =
    " %  xA  xM  xN  xB  Res/Char  STD  RhoaLine  FilterID  WaveID  t  GOpen  GClose\n"  // line 11
    "0 10 20 30 100 0.02 1 1 1 0 0\n"                                                    // data line 1
    "% 0 10 20 30 100 0.02 2 1 1 0 0\n"                                                  // 2, removed
    "0 10 20 40 110 0.02 3 1 2 0 0\n"                                                    // 3
    "0 20 40 60 120 0.02 4 1 2 0 0\n"                                                    // 4, no IP data
    "0 10 20 30 5 0.02 1 1 2 0.002 0.001 0.003\n"                                        // IP of DC line 1
    "0 10 20 30 6 0.02 1 1 2 0.004 0.003 0.005\n"
    "0 10 20 40 5 0.02 2 1 2 0.002 0.001 0.003\n"   // its DC line is removed
    "0 10 20 40 7 0.02 3 1 2 0.002 0.001 0.004\n";  // IP of DC line 3

TEST_F(DcipTest, FileWithFiltersWavesAndModelGates) {
  // Makes the first datum land in row 1, on which the row numbers below depend.
  Dat.NDataT = 0;
  const int n = read(kHeader + kData);
  const MDATA::TDATASET& h = Dat.DataSet[n - 1];
  EXPECT_EQ(trimmed(h.Label), "DCIP line");
  EXPECT_EQ(h.NData, 6);
  EXPECT_EQ(h.IDataFirst, 1);
  EXPECT_EQ(h.IDataLast, 6);
  const double rows[] = {1, 272, 0, 1, 0, 10, 40, 0.001, 0.005};
  const int at[] = {21, 1, 22, 23, 24, 4, 5, 6, 7};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Dat.SetPar(at[k], n), rows[k]) << at[k];
  EXPECT_EQ(Dat.FilterSet[n - 1].NFilters, 1);
  EXPECT_EQ(Dat.IPWaveSet[n - 1].NWaves, 2);
  // Ranges of the IP data of each DC datum; the last DC datum has none.
  const double ranges[3][2] = {{4, 5}, {6, 6}, {6, 5}};
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(DataTable(m, 9), ranges[m - 1][0]) << m;
    EXPECT_EQ(DataTable(m, 10), ranges[m - 1][1]) << m;
  }
  EXPECT_EQ(DataTable(6, 11), 2);
  const std::vector<int> lines = {12, 14, 15, 16, 17, 19};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(MEMINV::DataFileLine[static_cast<std::size_t>(i)], lines[static_cast<std::size_t>(i)]);
  const MDATA::TGATESET& g = Dat.GateSet[n - 1];
  EXPECT_TRUE(g.FiniteGates);
  // One entry per datum of the set, DC data included with zeros, so the vectors can be indexed by
  // position within the set.
  EXPECT_EQ(g.GateOpen, (std::vector<double>{0, 0, 0, 0.001, 0.003, 0.001}));
  EXPECT_EQ(g.GateClose, (std::vector<double>{0, 0, 0, 0.003, 0.005, 0.004}));
  EXPECT_EQ(g.GateOpenIdx.size(), 6u);
  EXPECT_EQ(g.GateCloseIdx.size(), 6u);
  EXPECT_EQ(log(), "Reading DCP data file       :" + path("a.dcp") +
                       "\n  DC-IP data\n"
                       "  Num. of DC data in DSet   :    3\n"
                       "  Num. of IP data in DSet   :    3\n"
                       "  Num. both DC & IP data    :    6\n"
                       "  Num. of data removed by % :    2\n"
                       "  Source type               :  272\n"
                       "  Input data transform      :    0\n"
                       "  Output data transform     :    1\n"
                       "  Inversion data transform  :    0\n");
  EXPECT_TRUE(MGLOBALIDS::GlobalIDsComputed);
  EXPECT_EQ(MGLOBALIDS::GlobalWaveID[n - 1], (std::vector<int>{1, 2}));

  // A second set numbers its data after the first.
  const int m = read(kHeader + "0 10 20 30 100 0.02 1 1 1\n", 1, "b.dcp");
  EXPECT_EQ(Dat.DataSet[m - 1].IDataFirst, 7);
  EXPECT_EQ(DataTable(7, 9), 8);  // DC only: the empty range after the set
  EXPECT_EQ(DataTable(7, 10), 7);
}

TEST_F(DcipTest, DcOnlySetsGetEmptyRanges) {
  const std::string head = "DC only\n272\n1 1 1\n0\n0\n0\n";
  // RhoaLine jumps from 2 to 5 on the third line and the line is still DC data: it has to rise,
  // not to be consecutive. Without IP data the ranges are 4 to 3, empty and starting just behind
  // the set.
  const int n = read(head +
                     "0 10 20 30 100 0.02 1 1 1\n0 10 20 30 100 0.02 2 1 1\n0 10 20 30 100 0.02 5 1 1\n");
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 3);
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(DataTable(m, 9), 4) << m;
    EXPECT_EQ(DataTable(m, 10), 3) << m;
  }
  EXPECT_FALSE(Dat.GateSet[n - 1].FiniteGates);
  EXPECT_TRUE(Dat.GateSet[n - 1].GateOpen.empty());
  // The first DC data without IP data start where the first one with IP data starts.
  const int k = read(
      head + "0 10 20 30 100 0.02 1 1 1\n0 10 20 30 100 0.02 2 1 1\n0 10 20 30 5 0.02 2 1 1 0.002\n", 1,
      "b.dcp");
  EXPECT_EQ(Dat.DataSet[k - 1].IDataFirst, 4);
  EXPECT_EQ(DataTable(4, 9), 6);
  EXPECT_EQ(DataTable(4, 10), 5);
  EXPECT_EQ(DataTable(5, 9), 6);
  EXPECT_EQ(DataTable(5, 10), 6);
  // An empty data section.
  const int e = read(head + "\n0 10 20 30 100 0.02 1 1 1\n", 1, "c.dcp");
  EXPECT_EQ(Dat.DataSet[e - 1].NData, 0);
  EXPECT_EQ(Dat.DataSet[e - 1].IDataFirst, 7);
  EXPECT_EQ(Dat.DataSet[e - 1].IDataLast, 6);
}

TEST_F(DcipTest, TwoDimensionalDcSetStartsAtLineFour) {
  const int n = read("2D DC\n22\n1 1 1\n0 10 20 30 100 0.02\n% removed\n10 20 30 40 90 0.03\n", 2, "a.dcp",
                     MDATA::kDTypeDC);
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 2);
  EXPECT_EQ(DataTable(2, 4), 10);
  EXPECT_EQ(DataTable(2, 11), 2);  // comment lines do not count as data lines
  EXPECT_EQ(MEMINV::DataFileLine[1], 6);
  EXPECT_EQ(DataTable(1, 9), 3);
  EXPECT_EQ(DataTable(2, 9), 3);
  EXPECT_FALSE(MGLOBALIDS::GlobalIDsComputed);
  const std::string all = log();
  EXPECT_NE(
      all.find("  DC-IP data\n  Num. of DC data in DSet   :    2\n  Num. of IP data in DSet   :    0\n"),
      std::string::npos)
      << all;
}

TEST_F(DcipTest, EveryRefusalEndsWithItsMessage) {
  const std::string nofilter = "label\n272\n1 1 1\n0\n";
  const std::string head = nofilter + "0\n0\n";  // data from line 7
  const std::string dc = "0 10 20 30 100 0.02 1 1 1\n";
  struct Case {
    std::string text;
    std::string message;
    int model = 1;
    int dtype = MDATA::kDTypeDCIP;
  } cases[] = {
      {"", "Error reading label line"},
      {"label\n", "Error reading source type"},
      {"label\nST\n", "Error reading source type"},
      {"label\n272\n", "Error reading data transform parameters"},
      {"label\n272\n1 1 x\n", "Error reading data transform parameters"},
      {"label\n22\n1 1 1\n", "Read Source type =  22. ST must be comprised within 272:275 for DCIP data"},
      {"label\n276\n1 1 1\n", "Read Source type = 276. ST must be comprised within 272:275 for DCIP data"},
      {"label\n272\n1 1 1\n", "Read Source type = 272. ST must be 22 or 24 for DC data", 1, MDATA::kDTypeDC},
      {"label\n273\n1 1 1\n", "Read Source type = 273. ST 273 is not supported for 2D DCIP data", 2},
      {"label\n272\n0 2 1\n", "Output data transform # must be 0 or 1"},
      {"label\n272\n2 2 2\n", "Input data transform # must be 0 or 1"},
      {"label\n272\n0 0 2\n", "Inversion data transform # must be 0 or 1"},
      {"label\n272\n1 1 1\n", "Error in filter definition in line   4"},
      {"label\n272\n1 1 1\nx\n", "Error in filter definition in line   4"},
      {"label\n272\n1 1 1\n2 1 0.00001\n",
       "Front Gate Filter definition , as in TEM files, is forbidden in DCIP (line 4)"},
      {"label\n272\n1 1 1\n2 1\n",
       "Front Gate Filter definition , as in TEM files, is forbidden in DCIP (line 4)"},
      {"label\n272\n1 1 1\n2\n1 1 3e5\n0\n1 1 0\n0\n",
       "Error in filter def #   2. Zero or negative cut off freq."},
      {"label\n272\n1 1 1\n1\n1 -1 3e5\n1 -1 10\n", "Error in filter def #   1. Filter order must be >=0"},
      {"label\n272\n1 1 1\n1\n1 -1 3e5\n1 1 -10\n",
       "Error in filter def #   1. Zero or negative cut off freq."},
      {nofilter + "0\n", "Error in ModelGate definition in line   6"},
      {nofilter + "0\nx\n", "Error in ModelGate definition in line   6"},
      {nofilter + "0\n2\n", "Error in ModelG label in line   6it must be 0 or 1"},
      {head + dc + "0 10 x 30 100 0.02 2 1 1\n", "Error reading data line   8"},
      {head + dc + "0 10 20 30 5 0.02 0 1 1 0.1\n",
       "Error reading data line   8, RhoaLine does not correspond to any resistivity line"},
      {head + dc + "0 10 20 30 5 0.02 2 2 1 0.1\n",
       "Error reading data line   8, FilterID does not match the number of filters"},
      {head + dc + "0 10 20 30 5 0.02 2 1 2 0.1\n",
       "Error reading data line   8, WaveID does not match the number of waves"},
      {nofilter + "0\n1\n" + dc + "0 10 20 30 5 0.02 1 1 1 0.1 0.1 0.2\n",
       "Error reading data line   8, GOpen >= t"},
      {nofilter + "0\n1\n" + dc + "0 10 20 30 5 0.02 1 1 1 0.1 0.05 0.1\n",
       "Error reading data line   8, GClose =< t/GOpen"},
      {head + "% comment\n" + dc + "0 10 20 30 5 0 2 1 1\n",
       "Error reading data line   9, negative STD found"},
      {head + dc + "0 10 20 nan 5 0.02 1 1 1 0.1\n",
       "Error reading data line   8, electrode positions, datum and STD must be finite numbers"},
      {head + dc + "0 10 20 30 5 0.02 1 1 1 0\n",
       "Error reading data line   8, gate times must be finite numbers larger than 0"},
      {head + "0 10 -10 1e6 100 0.02 1 1 1\n",
       "Error reading data line   7, electrodes M and N lie on one equipotential of A and B (an infinite "
       "geometric factor)"},
  };
  // In the last case M and N lie 10 to either side of A, so A contributes 1/10 - 1/10 = 0. B at
  // 1e6 leaves a difference of only about 2e-11, which is refused as well, so the test is not
  // limited to an exact zero.
  for (const Case& c : cases) {
    Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails(c.text, c.model, c.dtype), c.message + suffix()) << c.text;
  }
  // With one filter and two waves the first data line is line 11.
  Dat = MDATA::TDAT{};
  EXPECT_EQ(read_fails(kHeader + "0 10 20 30 100 0.02 1 1 3\n"),
            "Error reading data line  11, WaveID does not match the number of waves" + suffix());
  // Line numbers past three digits are printed in full.
  Dat = MDATA::TDAT{};
  std::string many = head + dc;
  for (int l = 8; l < 1001; ++l) many += "% note\n";
  EXPECT_EQ(read_fails(many + "0 10 20 30 5 0.02 1 1 1 x\n"), "Error reading data line 1001" + suffix());
  // Differing input and inversion transforms are read for a layered set and a
  // set on a section alike (the section's conversion follows the mesh).
  for (int model : {1, 2}) {
    Dat = MDATA::TDAT{};
    EXPECT_EQ(read_fails("label\n272\n1 1 0\n0\n0\n0\n", model), "") << model;
  }
  // Accepted: a first-group negative order, the writer's comment behind the count, 273 with a layered model.
  Dat = MDATA::TDAT{};
  // A negative order passes in the first line of a filter definition, whereas the same -1 in its
  // second line is among the refusals above.
  EXPECT_EQ(read_fails("label\n273\n1 1 1\n1 !NFilters\n1 -1 3e5\n0\n0\n0\n"), "");
  EXPECT_EQ(missing_file_message(
                [](int n) {
                  Dat.DataSet[n - 1].DType = MDATA::kDTypeDCIP;
                  READDCIPDATAFILE(n);
                },
                "nowhere.dcp"),
            "Error open file" + suffix("nowhere.dcp"));
}

TEST_F(DcipTest, TooFewValuesEndTheDataWithAWarningWhenLinesFollow) {
  const std::string head = "label\n272\n1 1 1\n0\n0\n0\n0 10 20 30 100 0.02 1 1 1\n";
  const int n = read(head +
                     "0 10 20 30 100 0.02 2 1 1\n0 10 20 30 5 0.02 1 1 1\n\n0 10 20 30 6 0.02 1 1 1 0.2\n");
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 2);
  const std::string warning = "-> WARNING: too few values at line     9, later lines ignored" + suffix();
  EXPECT_NE(log().find(warning + "\n"), std::string::npos);
  // A blank line, or a short line at the end of the file, ends the data silently.
  read(head + "\n0 10 20 30 6 0.02 1 1 1 0.2\n", 1, "b.dcp");
  read(head + "0 10 20 30 5 0.02 1 1 1\n\n \n", 1, "c.dcp");
  // The log keeps growing over the reads and already holds the warning for a.dcp, so the search
  // starts at the first mention of b.dcp and covers the last two files.
  EXPECT_EQ(log().find("WARNING", log().find("b.dcp")), std::string::npos);
}

TEST_F(DcipTest, LargeSetsGrowTheTablesAndThePositionMap) {
  // 25000 removed lines before the DC datum its IP datum points to: data-line
  // numbers far beyond the capacity of the data table.
  std::string text = "big\n272\n1 1 1\n0\n0\n0\n";
  for (int k = 0; k < 25000; ++k) text += "% 0 10 20 30 100 0.02 1 1 1\n";
  text += "0 10 20 30 100 0.02 25001 1 1\n";
  for (int k = 0; k < 1200; ++k) text += "0 10 20 30 5 0.02 25001 1 1 0.001\n";
  const int n = read(text);
  // One DC datum in row 1 plus 1200 IP data in rows 2 to 1201. Removed lines take up data-line
  // numbers but no rows, so the map from line to row has to grow independently of the table.
  EXPECT_EQ(Dat.DataSet[n - 1].NData, 1201);
  EXPECT_GE(MEMINV::NMaxData, 1201);
  EXPECT_EQ(DataTable(1, 9), 2);
  EXPECT_EQ(DataTable(1, 10), 1201);
  EXPECT_NE(log().find("  Num. of data removed by % :25000\n  Source type"), std::string::npos);
}

TEST_F(DcipTest, FatalExitWritesErrFileAndLog) {
  expect_real_exit(
      [](int n) {
        Dat.DataSet[n - 1].DType = MDATA::kDTypeDCIP;
        READDCIPDATAFILE(n);
      },
      "b.dcp", "label\n272\n0 2 1\n", "Output data transform # must be 0 or 1" + suffix("b.dcp"),
      "Reading DCP data file       :" + path("b.dcp"));
}

TEST_F(DcipTest, DamagedFilesEndWithAMessage) {
  const auto reader = [](int n) {
    Dat.DataSet[n - 1].DType = MDATA::kDTypeDCIP;
    READDCIPDATAFILE(n);
  };
  // Two layouts are damaged: the 272 file with filters, waves, removed lines and gates, and a 275
  // file whose lines end in mesh indices behind the gates. Requiring more than 0 keeps the test
  // from passing without having tried anything.
  EXPECT_GT(damaged_copies(reader, kHeader + kData), 0);
  EXPECT_GT(damaged_copies(reader,
                           "275\n275\n1 1 1\n0\n0\n1\n0 10 20 30 100 0.02 1 1 1 0 0 1 2 3 4\n"
                           "0 10 20 30 5 0.02 1 1 1 0.002 0.001 0.003 1 2 3 4\n"),
            0);
}

}  // namespace
