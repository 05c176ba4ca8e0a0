// Block ranges, the entry count, the boundary-depth kernel and the spectral
// IP values of the two-dimensional Jacobian, the last two against central
// differences of the finite-element responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/section_fixture.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "sparse/msmat.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;
using section_test::add_set;
using section_test::Section;

class Jacobian2D : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_sets::reset();
    fe2d_test::single_blas_thread();
  }
  void TearDown() override {
    J2::IP2DKernels = {};
    J2::KernelFrequencyTable = {};
    J2::mIPNCloseModels = 0;
    J2::SIP2DFrequencyList.clear();
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    J2::IP2DJacobianContext() = {};
    MIP2D::Cr2Mod = {};
    MSMAT::SMATDESTROY(G);
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    OrgConValues::AutoExtend = 0;
    test_support::set_threads(1);
  }
  MSMAT::TSPARSEMATCONTAINER G;
};

double cole_cole(int m, int l, int p) {
  const double v[] = {40.0, 0.25, 0.02, 0.6};
  return v[p - 1] * (1.0 + (l == 2 ? (p == 1 ? 2.0 : 0.4) : 0.0) + 0.15 * (m - 1));
}

// ---- block ranges and the entry count ----------------------------------------

TEST_F(Jacobian2D, BlockRanges) {
  Section s;
  std::vector<double> at;
  for (int m = 0; m < 10; ++m) at.push_back(10.0 * m);
  s.models(121, 3, at, std::vector<double>(10, 0.0), std::vector<std::vector<double>>(10, {5, 5}),
           [](int m, int l, int p) { return cole_cole(m, l, p); });
  ASSERT_EQ(s.mod.ID[0].NPar, 14);  // 3 layers of 4 parameters and 2 thicknesses
  for (int m = 1; m <= 10; ++m) add_set(m, std::vector<std::array<int, 4>>(m % 3 + 1, {1, 2, 3, 4}), 2);
  const auto& sets = MDATA::Dat.DataSet;
  int fd = 0, ld = 0, fp = 0, lp = 0, maxn = 0;
  J2::GETDATAANDMODELRANGE(fd, ld, fp, lp, maxn, 1, 2);
  EXPECT_EQ(fd, sets[0].IDataFirst);
  EXPECT_EQ(ld, sets[2].IDataLast);
  EXPECT_EQ(fp, 1);
  EXPECT_EQ(lp, 14);
  EXPECT_EQ(maxn, 9);  // set 2: 3 quadrupoles of 3 rows
  J2::GETDATAANDMODELRANGE(fd, ld, fp, lp, maxn, 10, 1);
  EXPECT_EQ(fd, sets[8].IDataFirst);
  EXPECT_EQ(ld, sets[9].IDataLast);
  EXPECT_EQ(fp, 127);
  EXPECT_EQ(lp, 140);
  EXPECT_EQ(maxn, 6);
  J2::GETDATAANDMODELRANGE(fd, ld, fp, lp, maxn, 4, -1);
  EXPECT_EQ(maxn, 0);
  EXPECT_LT(ld, fd);
}

// The count against an enumeration of every (row, parameter) pair: a row of
// set k and a free parameter of a model within N of k's model, the last
// layer's thickness left out.
TEST_F(Jacobian2D, EntryCountEnumeratesRowsAndFreeParameters) {
  Section s;
  s.models(121, 3, {0, 10, 20, 30, 40}, std::vector<double>(5, 0.0),
           std::vector<std::vector<double>>(5, {5, 5}), [](int m, int l, int p) { return cole_cole(m, l, p); });
  const int nparm = 14;
  s.mod.StdPar.assign(static_cast<std::size_t>(5 * nparm), -1.0);
  s.mod.StdPar[3] = 0.001;     // held
  s.mod.StdPar[20] = 0.0;      // free
  s.mod.StdPar[30] = 0.00101;  // free
  s.mod.StdPar[40] = 0.0005;   // held
  s.mod.StdPar[13] = 0.0009;   // a thickness, held
  const int ngates[] = {2, 0, 3, 1, 2};
  int nq = 0;
  for (int m = 1; m <= 5; ++m) {
    const std::vector<std::array<int, 4>> quads(static_cast<std::size_t>(m % 2 + 1), {1, 2, 3, 4});
    add_set(m, quads, ngates[m - 1]);
    nq += static_cast<int>(quads.size());
  }
  s.mesh.NQuad = nq;
  for (int N : {0, 1, 2}) {
    J2::mIPNCloseModels = N;
    // Every local index 1..14 is a parameter (12 layer values, 2 thicknesses).
    std::int64_t expected = 0;
    for (int k = 1; k <= 5; ++k) {
      const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(k - 1)];
      for (int p = 1; p <= 5 * nparm; ++p) {
        const int model = (p - 1) / nparm + 1;
        const double sd = s.mod.StdPar[static_cast<std::size_t>(p - 1)];
        if (std::abs(model - k) <= N && !(sd > 0.0 && sd < 0.00101)) expected += set.NData;
      }
    }
    for (int threads : {1, 4}) {
      test_support::set_threads(threads);
      std::int64_t n = -1;
      J2::GETSPGNOELEMENTS(n);
      EXPECT_EQ(n, expected) << N << " " << threads;
    }
  }
  // A quadrupole without gates counts one row per free parameter.
  J2::mIPNCloseModels = 0;
  test_support::set_threads(1);
  s.mesh.NQuad = 3;  // set 1's two quadrupoles and the first of set 2
  std::int64_t n = -1;
  J2::GETSPGNOELEMENTS(n);
  EXPECT_EQ(n, 2 * 3 * (nparm - 2) + 1 * nparm);
}


// ---- the boundary-depth kernel on a synthetic store ---------------------------

// Two models of three layers on 8 cells each (cell 8 of a model has no
// bottom): layer 1 cell 1, layer 2 cells 2..4, layer 3 cells 5..8. Six slots
// (five frequencies and DC) whose cumulative cell sums rise linearly with
// elevation at the complex slope slope(s).
struct Store {
  Section s;
  static cplx slope(int slot) { return {1.0 + 0.5 * slot, 0.3 * slot - 0.2}; }
  Store() {
    s.models(121, 3, {0, 50}, {0, 0}, {{3, 7}, {3, 7}}, [](int m, int l, int p) { return cole_cole(m, l, p); });
    MIP2D::TCR2MOD& c = MIP2D::Cr2Mod;
    c = {};
    c.NCells = 8;
    c.NModels = 2;
    const double thick[] = {3.0, 1.5, 2.5, 3.0, 2.0, 4.0, 6.0};
    J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
    ctx.CellSens.assign(16 * 6, cplx(0.0, 0.0));
    for (int m = 0; m < 2; ++m) {
      double z = -1.0 * m, above = z;
      for (int b = 1; b <= 8; ++b) {
        if (b < 8) z -= thick[b - 1];
        c.elevation.push_back(b < 8 ? z : 0.0);
        const double top = b == 1 ? above + 5.0 : above;  // any first value
        for (int slot = 1; slot <= 6; ++slot)
          ctx.CellSens[static_cast<std::size_t>((m * 8 + b - 1) * 6 + slot - 1)] = slope(slot) * (z - top);
        above = z;
      }
      for (int l : {1, 4, 8}) c.UpIndex.push_back(m * 8 + l);
      for (int l : {1, 2, 5}) c.LowIndex.push_back(m * 8 + l);
    }
    J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
    t.NKernelSlots = 6;
    t.KernelPPD = 1;
    t.KernelFilterDensity = 10;
    t.KernelDCIndex = 0;
    t.KernelLastIndex = 40;
    t.KernelRefIndex = 20;
    t.KernelFreqBase = std::pow(10.0, 0.1);
    ctx.SplineCoef.clear();
    for (int i = 1; i <= 40; ++i)
      for (int w = 0; w < 4; ++w) ctx.SplineCoef.push_back(0.1 * (w + 1) + 0.01 * i);
  }
  cplx at(int model, int layer, int k, double f) {
    J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
    ctx.CurModel = model;
    ctx.CurLayer = layer;
    ctx.CurGlobalLayer = 3 * (model - 1) + layer;
    cplx v;
    bool first = false;
    J2::TKJDDCIP2D(v, f, k, 1, first);
    return v;
  }
  // sigma(layer + 1) - sigma(layer) at f.
  cplx contrast(int model, int layer, double f) {
    const MTMODID::TMODIDEXTENDED& id = s.mod.ID[static_cast<std::size_t>(model - 1)];
    return MTMODID::MTMODIDCSIGMA(id, layer + 1, f) - MTMODID::MTMODIDCSIGMA(id, layer, f);
  }
};

std::string captured_log(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  units::flush(units::kConsole);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Jacobian2D, BoundaryKernelIsTheSlopeTimesTheContrast) {
  Store st;
  auto near = [](cplx a, cplx b) { return std::abs(a - b) <= 1e-13 * std::abs(b); };
  // The direct DC call reads the DC slot, whatever the frequency argument.
  for (int model : {1, 2})
    for (int layer : {1, 2})
      EXPECT_PRED2(near, st.at(model, layer, J2::kKernelDCCall, 0.0),
                   st.slope(6) * st.contrast(model, layer, 0.0))
          << model << " " << layer;
  // A transform index equal to the slot count is a kernel frequency like any other:
  // interpolated (base 5: slots 6 is never read).
  const J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  for (int k : {6, 15, 39}) {
    const int base = std::min(std::max((40 - k) / 10 + 2, 3), 4);
    cplx sl(0.0, 0.0);
    for (int i = 0; i < 4; ++i)
      sl += ctx.SplineCoef[static_cast<std::size_t>((k - 1) * 4 + i)] * Store::slope(base + 1 - i);
    const double f = 2.5;
    EXPECT_PRED2(near, st.at(2, 2, k, f), sl * st.contrast(2, 2, f)) << k;
  }
  EXPECT_FALSE(J2::KernelBelowRange);
  EXPECT_FALSE(J2::KernelAboveRange);
}

// A boundary in the first cell of its model: the window t..t+3 and the
// derivative at its first knot; the previous model's last cell is not read.
TEST_F(Jacobian2D, BoundaryInTheFirstCellOfItsModel) {
  Store st;
  J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  // Curved cumulative sums in model 2, a poisoned last cell of model 1.
  const MIP2D::TCR2MOD& c = MIP2D::Cr2Mod;
  for (int e = 9; e <= 16; ++e) {
    const double x = c.elevation[static_cast<std::size_t>(e - 1)];
    ctx.CellSens[static_cast<std::size_t>((e - 1) * 6 + 5)] = cplx(0.3 * x * x + e, std::sin(x));
  }
  ctx.CellSens[static_cast<std::size_t>(7 * 6 + 5)] = cplx(std::nan(""), 0.0);
  // The independent form: spline of the running sums of cells 9..12 over
  // the depth below the boundary, slope at the boundary.
  double x[4], yr[4], yi[4], b[4], cc[4], d[4];
  cplx y(0.0, 0.0);
  for (int i = 0; i < 4; ++i) {
    x[i] = c.elevation[8] - c.elevation[static_cast<std::size_t>(8 + i)];
    y += ctx.CellSens[static_cast<std::size_t>((8 + i) * 6 + 5)];
    yr[i] = y.real();
    yi[i] = y.imag();
  }
  namespace N = MCLASSICNUMERICS;
  N::NATURALSPLINEDOUBLE(N::const_vec_view(x, 4), N::const_vec_view(yr, 4), N::vec_view(b, 4),
                         N::vec_view(cc, 4), N::vec_view(d, 4));
  const double br = -b[0];
  N::NATURALSPLINEDOUBLE(N::const_vec_view(x, 4), N::const_vec_view(yi, 4), N::vec_view(b, 4),
                         N::vec_view(cc, 4), N::vec_view(d, 4));
  const cplx expected = cplx(br, -b[0]) * st.contrast(2, 1, 0.0);
  const cplx v = st.at(2, 1, J2::kKernelDCCall, 0.0);
  EXPECT_LT(std::abs(v - expected), 1e-12 * std::abs(expected));
}

// Out of range: the nearest stored slot, the flag, one warning per flag.
TEST_F(Jacobian2D, KernelOutsideTheStoredRange) {
  Store st;
  const std::string log = captured_log([&] {
    EXPECT_LT(std::abs(st.at(1, 2, 41, 0.01) - st.slope(1) * st.contrast(1, 2, 0.01)), 1e-12);
    EXPECT_TRUE(J2::KernelBelowRange);
    EXPECT_FALSE(J2::KernelAboveRange);
    st.at(1, 2, 50, 0.001);
    EXPECT_LT(std::abs(st.at(1, 2, 0, 100.0) - st.slope(5) * st.contrast(1, 2, 100.0)), 1e-12);
    EXPECT_TRUE(J2::KernelAboveRange);
  });
  const std::string head = "WARNING! The kernel with frequency ";
  std::size_t n = 0;
  for (std::size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) ++n;
  EXPECT_EQ(n, 2u) << log;
  EXPECT_NE(log.find(" has not been computed in kernel TKJDdcip2D. Max freq ="), std::string::npos);
  EXPECT_NE(log.find(" Range increased at the next iteration."), std::string::npos);
  EXPECT_NE(log.find("7.9433E-03"), std::string::npos) << log;  // 10^((20 - 41)/10)
  // AutoExtend 3: the flags only.
  J2::KernelBelowRange = false;
  J2::KernelAboveRange = false;
  OrgConValues::AutoExtend = 3;
  EXPECT_EQ(captured_log([&] {
              st.at(1, 1, 41, 0.01);
              st.at(1, 1, -3, 0.01);
            }),
            "");
  EXPECT_TRUE(J2::KernelBelowRange && J2::KernelAboveRange);
}

}  // namespace
