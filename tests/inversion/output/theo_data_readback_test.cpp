// Electrical forward files read back through their readers.
#include <gtest/gtest.h>

#include <string>

#include "electrical/dc_data_file.hpp"
#include "electrical/sip_data_file.hpp"
#include "model/mtmodid.hpp"
#include "theo_data_fixture.hpp"

namespace theo_test {
namespace {

using MDATA::Dat;
using MOUTPUTTHEODATA::WRITETHEODATA;

class ReadBack : public TheoDataTest {
 protected:
  void SetUp() override {
    TheoDataTest::SetUp();
    MTMODID::ModTypeID.assign(2, MTMODID::TMODIDEXTENDED{});
    MTMODID::ModTypeID[1].Is2D = true;  // model 2 is two-dimensional
  }
  void TearDown() override {
    MTMODID::ModTypeID.clear();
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
  const int a = read([](int n) { READDCPDATAFILE(n); }, MDATA::kDTypeDC, "p.dcp", 1);
  WRITETHEODATA();
  fs::copy_file(fwr(1), path("back.dcp"));
  const int b = read([](int n) { READDCPDATAFILE(n); }, MDATA::kDTypeDC, "back.dcp", 1);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 2);
  EXPECT_EQ(slurp(fwr(1)).substr(slurp(fwr(1)).rfind("OutputMidPoint") + 15),
            " 512300.5 512310.5 512320.5 512330.5  -1.2500E-02 5.00E-02\n"
            " 512340.5 512350.5 512360.5 512370.5  8.2500E-03 4.00E-02\n");
  expect_same_data(a, b, 11);
  for (int r : {1, 21, 22, 23, 24}) EXPECT_EQ(Dat.SetPar(r, a), Dat.SetPar(r, b)) << r;
}

TEST_F(ReadBack, SpectralIp) {
  std::ofstream(path("s.sip"))
      << "SIP line\n11 !Source type\n1 !NFilters\n1 1 3e5\n0\n"
         " %     xA      xM      xN      xB    Freq(Hz)Data   RelSTD TransID  FilterID \n"
         "0 10 20 30 1.0 100 0.02 0 1\n  % 0 10 20 30 1.0 100 0.02 0 1\n"
         "0 20 40 60 10 -5 0.03 3 1\n";
  const int a = read([](int n) { READSIPDATAFILE(n); }, MDATA::kDTypeSIP, "s.sip", 2);
  WRITETHEODATA();
  fs::copy_file(fwr(1), path("back.sip"));
  const int b = read([](int n) { READSIPDATAFILE(n); }, MDATA::kDTypeSIP, "back.sip", 2);
  EXPECT_EQ(Dat.DataSet[a - 1].NData, 2);
  expect_same_data(a, b, 10);
  EXPECT_EQ(Dat.FilterSet[a - 1].Filters[0].LowPassFreq, Dat.FilterSet[b - 1].Filters[0].LowPassFreq);
}

}  // namespace
}  // namespace theo_test
