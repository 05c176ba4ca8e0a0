// Forward-data files read back through the readers of their data types.
#include <gtest/gtest.h>

#include <string>

#include "electrical/dc_data_file.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/sip_data_file.hpp"
#include "forward/fem/fem_data_file.hpp"
#include "forward/fem/hem_data_file.hpp"
#include "forward/fem/mt_data_file.hpp"
#include "model/mglobalids.hpp"
#include "model/mtmodid.hpp"
#include "theo_data_fixture.hpp"

namespace theo_test {
namespace {

using MDATA::Dat;
using MOUTPUTTHEODATA::WRITETHEODATA;

class ReadBack : public TheoDataTest {
 protected:
  // The run-wide wave and filter numbers start empty and are left so: the
  // readers number a set's waves and filters after those already listed, so a
  // test's numbers would otherwise depend on the tests run before it.
  void SetUp() override {
    TheoDataTest::SetUp();
    MGLOBALIDS::RESETGLOBALIDS();
    MTMODID::ModTypeID.assign(2, MTMODID::TMODIDEXTENDED{});
    MTMODID::ModTypeID[1].Is2D = true;  // model 2 is two-dimensional
  }
  void TearDown() override {
    MTMODID::ModTypeID.clear();
    MGLOBALIDS::RESETGLOBALIDS();
    TheoDataTest::TearDown();
  }
  // Reads `file` with `reader` as a new set of model `model`; its data are the forward response.
  template <class Reader>
  int read(Reader reader, int dtype, const std::string& file, int model) {
    const int n = add_set(dtype, file);
    Dat.SetModel(1, n) = model;
    reader(n);
    const auto& s = Dat.DataSet[n - 1];
    Dat.NDataT += s.NData;
    for (int i = s.IDataFirst; i <= s.IDataLast; ++i)
      MEMINV::FwrData[static_cast<std::size_t>(i - 1)] = MEMINV::DataTable(i, 2);
    return n;
  }
  // Reads `file`, writes the forward files and reads the file of set 1 back as
  // a second set; returns both set numbers.
  template <class Reader>
  std::pair<int, int> round_trip(Reader reader, int dtype, const std::string& file, int model) {
    const int a = read(reader, dtype, file, model);
    WRITETHEODATA();
    fs::copy_file(fwr(1), path("back_" + file));
    MGLOBALIDS::RESETGLOBALIDS();
    return {a, read(reader, dtype, "back_" + file, model)};
  }
  void expect_same_data(int a, int b, int last_col) {
    const auto &sa = Dat.DataSet[a - 1], &sb = Dat.DataSet[b - 1];
    ASSERT_EQ(sa.NData, sb.NData);
    for (int k = 0; k < sa.NData; ++k)
      for (int c = 1; c <= last_col; ++c)
        EXPECT_NEAR(MEMINV::DataTable(sa.IDataFirst + k, c), MEMINV::DataTable(sb.IDataFirst + k, c),
                    1e-6 * std::fabs(MEMINV::DataTable(sa.IDataFirst + k, c)))
            << k << " " << c;
  }
};

// A profile at UTM positions with negative potentials, a negative (sign
// kept) STD refused by nothing, and removed lines, some indented.
TEST_F(ReadBack, DirectCurrentProfile) {
  std::ofstream(path("p.dcp")) << "Profile\n22\n0 0 0 1\n512300.5 512310.5 512320.5 512330.5 -1.25e-2 0.05\n"
                                  "   % 5 15 25 35 1 1\n% 5 15 25 35 1 1\n"
                                  "512340.5 512350.5 512360.5 512370.5 8.25e-3 0.04\n";
  const auto [a, b] = round_trip([](int n) { READDCPDATAFILE(n); }, MDATA::kDTypeDC, "p.dcp", 1);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 2);
  EXPECT_EQ(slurp(fwr(1)).substr(slurp(fwr(1)).rfind("OutputMidPoint") + 15),
            " 512300.5 512310.5 512320.5 512330.5  -1.2500E-02 5.00E-02\n"
            " 512340.5 512350.5 512360.5 512370.5  8.2500E-03 4.00E-02\n");
  expect_same_data(a, b, 11);
  for (int r : {1, 21, 22, 23, 24}) EXPECT_EQ(Dat.SetPar(r, a), Dat.SetPar(r, b)) << r;
}

// Positions that the field width of the file would round (a Wenner array of
// 0.25 m, UTM positions to the centimetre) are written with the decimals they
// need; those that fit keep the width.
TEST_F(ReadBack, PositionsKeepTheirDigits) {
  std::ofstream(path("q.dcp")) << "Wenner\n22\n0 0 0 1\n0 0.25 0.5 0.75 17.7 0.05\n"
                                  "512000.25 512010 512020.5 512030 20 0.05\n";
  const auto [a, b] = round_trip([](int n) { READDCPDATAFILE(n); }, MDATA::kDTypeDC, "q.dcp", 1);
  EXPECT_EQ(slurp(fwr(1)).substr(slurp(fwr(1)).rfind("OutputMidPoint") + 15),
            "    0.0    0.25    0.5    0.75  1.7700E+01 5.00E-02\n"
            " 512000.25 512010.0 512020.5 512030.0  2.0000E+01 5.00E-02\n");
  expect_same_data(a, b, 11);
}

TEST_F(ReadBack, SpectralIp) {
  std::ofstream(path("s.sip"))
      << "SIP line\n272 !Source type\n1 !NFilters\n1 1 3e5\n0\n"
         " %     xA      xM      xN      xB    Freq(Hz)Data   RelSTD TransID  FilterID \n"
         "0 10 20 30 1.0 100 0.02 0 1\n  % 0 10 20 30 1.0 100 0.02 0 1\n"
         "0 20 40 60 10 -5 0.03 3 1\n";
  const auto [a, b] = round_trip([](int n) { READSIPDATAFILE(n); }, MDATA::kDTypeSIP, "s.sip", 2);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 2);
  expect_same_data(a, b, 10);
  EXPECT_EQ(Dat.FilterSet[a - 1].Filters[0].LowPassFreq, Dat.FilterSet[b - 1].Filters[0].LowPassFreq);
}

// Frequency-domain files of equal input, output and inversion codes read back
// as they were read, with negative data kept and removed lines gone.
TEST_F(ReadBack, FrequencyDomainFiles) {
  struct Case {
    const char* file;
    int dtype;
    void (*reader)(int);
    std::string text;
    int last_col;
    std::vector<int> rows;  // SetPar rows that must agree
  };
  const std::vector<Case> cases = {
      {"f.fem",
       MDATA::kDTypeFEM,
       [](int n) { READFEMDATAFILE(n); },
       "FEM line\n512300.5 7.5 -30 512310.5 7.5 -30 0\n10 20\n2 2\n1\n2 1 1e5 2 2e5\n1 1 3e4\n"
       "1000 2.5e-3 0.05 1 1 3 3\n   % 1500 1 0.05 1 1 3 3\n2000 -1.25e-3 0.02 2 1 3 3\n",
       7,
       {2, 3, 10, 11, 12, 13, 14, 15, 22, 23}},
      {"h.hem",
       MDATA::kDTypeHEM,
       [](int n) { READHEMDATAFILE(n); },
       "HEM line\n0 0 -30 7.9 0 -30\n900 250 0.05 7.9 5 3 3\n  % 900 1 0.05 7.9 6 3 3\n7200 -120 0.05 7.9 6 "
       "3 3\n",
       7,
       {10, 11, 12, 13, 14, 15}},
      {"m.mtd",
       MDATA::kDTypeMT,
       [](int n) { READMTDDATAFILE(n); },
       "MT line\n2\n0.1 250 0.05 0\n% 0.5 1 0.05 0\n1.0 45 0.02 2\n",
       4,
       {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    std::ofstream(path(c.file)) << c.text;
    const auto [a, b] = round_trip(c.reader, c.dtype, c.file, 1);
    EXPECT_EQ(Dat.DataSet[a - 1].NData, 2);
    expect_same_data(a, b, c.last_col);
    for (int r : c.rows) EXPECT_EQ(Dat.SetPar(r, a), Dat.SetPar(r, b)) << r;
  }
}

// A DC/IP profile: DC data with a negative potential, IP gates referring to
// their DC datum, a filter and a wave, removed lines (one indented).
TEST_F(ReadBack, DcIpProfile) {
  std::ofstream(path("d.dcp")) << "DCIP line\n272\n0 0 0\n1\n1 1 3e5\n0\n1\n1 1 0.01 2.0 2.0 2.0 1.0\n0\n"
                                  "0 10 20 30 1.5 0.03 1 1 1\n"
                                  "10 20 30 40 -2.5 0.03 2 1 1\n"
                                  "  % 10 20 30 40 0.5 0.1 2 1 1 5e-4\n"
                                  "10 20 30 40 0.25 0.1 2 1 1 1e-3\n"
                                  "% 10 20 30 40 0.5 0.1 2 1 1 5e-4\n"
                                  "10 20 30 40 0.125 0.1 2 1 1 2e-3\n";
  const auto [a, b] = round_trip([](int n) { READDCIPDATAFILE(n); }, MDATA::kDTypeDCIP, "d.dcp", 1);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 4);
  // Columns 9 and 10 hold global indices of the IP data: shifted by the first set's data.
  for (int k = 0; k < 4; ++k)
    for (int c : {9, 10})
      EXPECT_EQ(
          MEMINV::DataTable(Dat.DataSet[b - 1].IDataFirst + k, c) - 4 * (MEMINV::DataTable(1 + k, c) != 0),
          MEMINV::DataTable(1 + k, c))
          << k << " " << c;
  for (int c : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13}) {
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(MEMINV::DataTable(Dat.DataSet[b - 1].IDataFirst + k, c), MEMINV::DataTable(1 + k, c),
                  1e-6 * std::fabs(MEMINV::DataTable(1 + k, c)))
          << k << " " << c;
  }
  const auto &wa = Dat.IPWaveSet[a - 1].Waves, &wb = Dat.IPWaveSet[b - 1].Waves;
  ASSERT_EQ(wa.size(), wb.size());
  EXPECT_EQ(wa[0].WindowEnd, wb[0].WindowEnd);
  EXPECT_EQ(wa[0].SubWaves.size(), wb[0].SubWaves.size());
}

// Electrodes numbered on a mesh (source type 275): the numbers follow the
// datum (and the gate time) and read back with it.
TEST_F(ReadBack, DcIpMeshElectrodes) {
  std::ofstream(path("e.dcp")) << "DCIP mesh\n275\n0 0 0\n1\n1 1 3e5\n0\n1\n1 1 0.01 2.0 2.0 2.0 1.0\n0\n"
                                  "0 10 20 30 1.5 0.03 1 1 1 1 2 3 4\n"
                                  "10 20 30 40 2.5 0.03 2 1 1 2 3 4 5\n"
                                  "10 20 30 40 0.25 0.1 2 1 1 1e-3 2 3 4 5\n";
  const auto [a, b] = round_trip([](int n) { READDCIPDATAFILE(n); }, MDATA::kDTypeDCIP, "e.dcp", 2);
  ASSERT_EQ(Dat.DataSet[a - 1].NData, 3);
  for (int k = 0; k < 3; ++k)
    for (int c : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13})
      EXPECT_EQ(MEMINV::DataTable(Dat.DataSet[b - 1].IDataFirst + k, c), MEMINV::DataTable(1 + k, c))
          << k << " " << c;
  EXPECT_EQ(MEMINV::DataTable(1, 4), 1);
  EXPECT_EQ(MEMINV::DataTable(3, 7), 5);
}

}  // namespace
}  // namespace theo_test
