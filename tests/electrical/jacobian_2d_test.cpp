// Block ranges, the entry count, the boundary-depth kernel and the spectral
// IP values of the two-dimensional Jacobian, the last two against central
// differences of the finite-element responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/units.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/section_fixture.hpp"
#include "electrical/sip_store.hpp"
#include "electrical/tkdcip2d.hpp"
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

class Jacobian2D : public section_test::SectionTest {
 protected:
  void TearDown() override {
    J2::SIP2DFrequencyList.clear();
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    J2::IP2DJacobianContext() = {};
    MSMAT::SMATDESTROY(G);
    J2::AutoExtendMode = 0;
    SectionTest::TearDown();
  }
  MSMAT::TSPARSEMATCONTAINER G;
};

double cole_cole(int m, int l, int p) {
  const double v[] = {40.0, 0.25, 0.02, 0.6};
  return v[p - 1] * (1.0 + (l == 2 ? (p == 1 ? 0.5 : 0.4) : 0.0) + 0.15 * (m - 1));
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
           std::vector<std::vector<double>>(5, {5, 5}),
           [](int m, int l, int p) { return cole_cole(m, l, p); });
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
// bottom): layer 1 cell 1, layer 2 cells 2..4, layer 3 cells 5..8. One
// quadrupole whose window holds both models; six slots (five frequencies and
// DC) whose boundary terms of boundary b (1..4) are bound(b, slot).
struct Store {
  Section s;
  static cplx bound(int b, int slot) { return {1.0 + 0.5 * slot + 0.1 * b, 0.3 * slot - 0.2 * b}; }
  Store() {
    s.models(121, 3, {0, 50}, {0, 0}, {{3, 7}, {3, 7}},
             [](int m, int l, int p) { return cole_cole(m, l, p); });
    MIP2D::TCR2MOD& c = MIP2D::Cr2Mod;
    c = {};
    c.NCells = 8;
    c.NModels = 2;
    J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
    ctx.CellSens.assign(16 * 6, cplx(0.0, 0.0));
    for (int m = 0; m < 2; ++m) {
      for (int l : {1, 4, 8}) c.UpIndex.push_back(m * 8 + l);
      for (int l : {1, 2, 5}) c.LowIndex.push_back(m * 8 + l);
    }
    J2::TIP2DKERNELS& K = J2::IP2DKernels;
    const std::array<int, 2> window{1, 16};
    K.allocate(1, 16, 6, std::span<const std::array<int, 2>>(&window, 1));
    K.allocate_boundaries(8, 2);
    for (int b = 1; b <= 4; ++b)
      for (int slot = 1; slot <= 6; ++slot) K.bound(1, b)[slot - 1] = bound(b, slot);
    ctx.CurQuad = 1;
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
};

std::string captured_log(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  units::flush(units::kConsole);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Jacobian2D, BoundaryKernelReadsTheStoredBoundaryTerms) {
  Store st;
  auto near = [](cplx a, cplx b) { return std::abs(a - b) <= 1e-13 * std::abs(b); };
  // The direct DC call reads the DC slot of the layer's own boundary, whatever
  // the frequency argument.
  for (int model : {1, 2})
    for (int layer : {1, 2})
      EXPECT_PRED2(near, st.at(model, layer, J2::kKernelDCCall, 3.0),
                   -Store::bound(2 * (model - 1) + layer, 6))
          << model << " " << layer;
  // A transform index equal to the slot count is a kernel frequency like any other:
  // interpolated (base 5: slots 6 is never read).
  const J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  for (int k : {6, 15, 39}) {
    const int base = std::min(std::max((40 - k) / 10 + 2, 3), 4);
    cplx sl(0.0, 0.0);
    for (int i = 0; i < 4; ++i)
      sl += ctx.SplineCoef[static_cast<std::size_t>((k - 1) * 4 + i)] * Store::bound(4, base + 1 - i);
    EXPECT_PRED2(near, st.at(2, 2, k, 2.5), -sl) << k;
  }
  EXPECT_FALSE(J2::KernelBelowRange);
  EXPECT_FALSE(J2::KernelAboveRange);
  // A boundary outside the quadrupole's window gives 0.
  J2::IP2DKernels.allocate_boundaries(16, 2);  // one model's worth of cells: model 1 only
  EXPECT_EQ(st.at(2, 1, J2::kKernelDCCall, 0.0), cplx(0.0, 0.0));
}

// Out of range: the nearest stored slot, the flag, one warning per flag.
TEST_F(Jacobian2D, KernelOutsideTheStoredRange) {
  Store st;
  const std::string log = captured_log([&] {
    EXPECT_LT(std::abs(st.at(1, 2, 41, 0.01) + Store::bound(2, 1)), 1e-12);
    EXPECT_TRUE(J2::KernelBelowRange);
    EXPECT_FALSE(J2::KernelAboveRange);
    st.at(1, 2, 50, 0.001);
    EXPECT_LT(std::abs(st.at(1, 2, 0, 100.0) + Store::bound(2, 5)), 1e-12);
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
  J2::AutoExtendMode = 3;
  EXPECT_EQ(captured_log([&] {
              st.at(1, 1, 41, 0.01);
              st.at(1, 1, -3, 0.01);
            }),
            "");
  EXPECT_TRUE(J2::KernelBelowRange && J2::KernelAboveRange);
}

// ---- against central differences of the finite-element responses -------------

// Three Cole-Cole models (analytic derivatives) of two layers on a 41 x 15-node
// mesh whose rows the boundaries move (none lies on a row or halfway between
// two), one spectral IP set per model with two dipole-dipole quadrupoles: per
// quadrupole the components 0..4 at 0.5, 3 and 20 Hz and 0, 1, 3 at DC (slot
// 0); sets 2 and 3 have a first-order low-pass filter (5 and 1.5 Hz) on every
// other datum.
struct SipSection {
  Section s;
  std::vector<double> freqs{0.5, 3.0, 20.0};
  static constexpr int N = 1;

  SipSection() {
    section_test::three_model_section(s, [](int m, int l, int p) { return cole_cole(m, l, p); });
    int q = 0;
    for (int m = 1; m <= 3; ++m) {
      std::vector<std::array<int, 4>> rows;
      std::vector<int> numbers;
      std::vector<std::array<double, 3>> info;  // code, slot, filter
      for (int k = 0; k < 2; ++k) {
        ++q;
        for (int slot = 0; slot <= 3; ++slot)
          for (int code = 0; code <= 4; ++code) {
            if (slot == 0 && (code == 2 || code == 4)) continue;  // no phase at DC
            rows.push_back(section_test::kThreeModelQuads[m - 1][static_cast<std::size_t>(k)]);
            numbers.push_back(q);
            info.push_back({static_cast<double>(code), static_cast<double>(slot),
                            m >= 2 ? static_cast<double>(rows.size() % 2) : 0.0});
          }
      }
      const int set = add_set(m, rows, 0, MDATA::kDTypeSIP, numbers);
      const int f = MDATA::Dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const int d = f + static_cast<int>(r);
        MEMINV::DataTable(d, 8) = 60.0 + d;
        MEMINV::DataTable(d, 9) = info[r][0];
        MEMINV::DataTable(d, 11) = info[r][1];
        MEMINV::DataTable(d, 10) = info[r][2];
      }
    }
    MDATA::TDAT& dat = MDATA::Dat;
    if (dat.FilterSet.size() < 3) dat.FilterSet.resize(3);
    dat.FilterSet[1].NFilters = 1;
    dat.FilterSet[1].Filters.resize(1);
    dat.FilterSet[1].Filters[0].LowPassFreq = {5.0};
    dat.FilterSet[1].Filters[0].LowPassParam = {1.0};
    dat.FilterSet[1].Filters[0].LowPassType = {0};
    dat.FilterSet[2] = dat.FilterSet[1];
    dat.FilterSet[2].Filters[0].LowPassFreq = {1.5};
    s.mesh.NQuad = q;
    J2::mIPNCloseModels = N;
    J2::SIP2DFrequencyList = freqs;
  }
  int ndata() const { return MDATA::Dat.NDataT; }
  int npar() const { return static_cast<int>(s.params.size()); }

  // The store for parameters par: slots at the data frequencies, then DC.
  void store(const std::vector<double>& par) { sip_store::solve(s.mod, par, freqs, N); }
  // Each datum the component of its filtered response (the forward's table).
  std::vector<double> forward(const std::vector<double>& par) {
    store(par);
    const auto& T = MEMINV::DataTable;
    std::vector<double> out;
    for (int k = 1; k <= 3; ++k) {
      const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(k - 1)];
      for (int d = set.IDataFirst; d <= set.IDataLast; ++d) {
        const int slot = static_cast<int>(T(d, 11)), q = static_cast<int>(T(d, 12));
        const double f = slot == 0 ? 0.0 : freqs[static_cast<std::size_t>(slot - 1)];
        TINSTRUMENTFILTERS F;
        int pos = 1, last = 1;
        const double filter = T(d, 10);
        FILTINIT(F, pos, last, std::span<const double>(&filter, 1), 1,
                 MDATA::Dat.FilterSet[static_cast<std::size_t>(k - 1)].Filters, k, false);
        cplx H = 1.0;
        if (f > 0.0) FILTFUNC(F, f, H);
        const cplx Z = H * J2::IP2DKernels.resp(q, slot == 0 ? static_cast<int>(freqs.size()) + 1 : slot);
        switch (static_cast<int>(T(d, 9))) {
          case 0: out.push_back(std::abs(Z) * T(d, 8)); break;
          case 1: out.push_back(std::abs(Z)); break;
          case 2: out.push_back(-1000.0 * std::atan(Z.imag() / Z.real())); break;
          case 3: out.push_back(Z.real()); break;
          default: out.push_back(Z.imag()); break;
        }
      }
    }
    return out;
  }
  // Central differences of every datum by every parameter (relative step 1e-4).
  std::vector<double> differences() {
    const int nd = ndata(), np = npar();
    std::vector<double> J(static_cast<std::size_t>(nd) * np);
    for (int p = 1; p <= np; ++p) {
      std::vector<double> up = s.params, dn = s.params;
      const double h = 1e-4 * s.params[static_cast<std::size_t>(p - 1)];
      up[static_cast<std::size_t>(p - 1)] += h;
      dn[static_cast<std::size_t>(p - 1)] -= h;
      const std::vector<double> a = forward(up), b = forward(dn);
      for (int j = 1; j <= nd; ++j)
        J[static_cast<std::size_t>(j - 1) * np + (p - 1)] = (a[static_cast<std::size_t>(j - 1)] -
                                                             b[static_cast<std::size_t>(j - 1)]) /
                                                            (2.0 * h);
    }
    return J;
  }
  bool thickness(int p) const { return (p - 1) % 9 == 8; }
  int model_of(int p) const { return (p - 1) / 9 + 1; }
  // Zero entries at every datum and free parameter of the models within N.
  void pattern(MSMAT::TSPARSEMATCONTAINER& G, int skip_row = 0, int skip_col = 0) {
    MSMAT::SMATDESTROY(G);
    MSMAT::SMATCREATE(G, ndata(), npar(), "G");
    int st = 0;
    for (int k = 1; k <= 3; ++k) {
      const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(k - 1)];
      for (int d = set.IDataFirst; d <= set.IDataLast; ++d)
        for (int p = 1; p <= npar(); ++p) {
          const double sd = s.mod.StdPar[static_cast<std::size_t>(p - 1)];
          if (std::abs(model_of(p) - k) > N || (sd > 0.0 && sd < 0.00101)) continue;
          if (d == skip_row && p == skip_col) continue;
          MSMAT::SMATADD_REAL(G, 0.0, d - 1, p - 1, st);
        }
    }
    MSMAT::SMATFINALIZE(G);
  }
  std::vector<double> dense(MSMAT::TSPARSEMATCONTAINER& G) {
    std::vector<double> g(static_cast<std::size_t>(ndata()) * npar());
    MSMAT::SMATTODENSE(G, g);
    return g;
  }
};

TEST_F(Jacobian2D, SpectralIpValuesAgreeWithCentralDifferences) {
  SipSection sec;
  const std::vector<double> fd = sec.differences();
  const std::vector<double> data = sec.forward(sec.s.params);  // the store of the current models
  const int nd = sec.ndata(), np = sec.npar();
  struct Mode {
    int logd, logm;
  };
  for (Mode m : {Mode{0, 0}, Mode{0, 1}, Mode{1, 0}, Mode{1, 1}}) {
    sec.pattern(G);
    J2::MAKE2DSIPJACOB(G, {}, data, sec.s.params, m.logm, m.logd, nd, np);
    const std::vector<double> g = sec.dense(G);
    double worst_layer = 0.0, worst_thick = 0.0, worst_left = 0.0, worst_own = 0.0;
    for (int j = 1; j <= nd; ++j) {
      // The scale of the row: its largest layer entry.
      double row = 0.0;
      for (int p = 1; p <= np; ++p)
        if (!sec.thickness(p))
          row = std::max(row, std::abs(fd[static_cast<std::size_t>(j - 1) * np + (p - 1)] *
                                       sec.s.params[static_cast<std::size_t>(p - 1)]));
      for (int p = 1; p <= np; ++p) {
        double e = fd[static_cast<std::size_t>(j - 1) * np + (p - 1)];
        if (m.logd == 0) e /= data[static_cast<std::size_t>(j - 1)];
        if (m.logm == 0) e *= sec.s.params[static_cast<std::size_t>(p - 1)];
        const double v = g[static_cast<std::size_t>(p - 1) * nd + (j - 1)];  // column-major
        const int k = MDATA::Dat.DataSet[0].IDataLast >= j ? 1
                                                           : (MDATA::Dat.DataSet[1].IDataLast >= j ? 2 : 3);
        if (std::abs(sec.model_of(p) - k) > SipSection::N) {
          EXPECT_EQ(v, 0.0);
          continue;
        }
        if (sec.thickness(p)) {
          // The boundary moves the nodes the mesh moves, in the own model and
          // in its neighbours on either side.
          const bool left = sec.model_of(p) < k;
          const double err = std::abs(v - e) / std::abs(e);
          (left ? worst_left : worst_thick) = std::max(left ? worst_left : worst_thick, err);
          if (sec.model_of(p) == k) worst_own = std::max(worst_own, err);
          EXPECT_LT(err, 1e-4) << j << " " << p << " " << v << " " << e;
        } else {
          // Scaled like the entry, relative to the row's largest layer entry.
          double scale = row;
          if (m.logd == 0) scale /= std::abs(data[static_cast<std::size_t>(j - 1)]);
          if (m.logm == 1) scale /= sec.s.params[static_cast<std::size_t>(p - 1)];
          const double err = std::abs(v - e) / std::max(std::abs(e), scale);
          worst_layer = std::max(worst_layer, err);
          EXPECT_LT(err, 1e-3) << j << " " << p << " " << v << " " << e;
        }
      }
    }
    std::printf(
        "log data %d, log model %d: largest relative error of layer entries %.1e, of thickness entries %.1e "
        "(own model %.1e, model to the left %.1e)\n",
        m.logd, m.logm, worst_layer, worst_thick, worst_own, worst_left);
    if (m.logd == 0 && m.logm == 0) {
      // Every entry is computed by one thread: the same G at 4 threads, with two
      // filter sets in the section.
      test_support::set_threads(4);
      sec.pattern(G);
      J2::MAKE2DSIPJACOB(G, {}, data, sec.s.params, m.logm, m.logd, nd, np);
      EXPECT_EQ(sec.dense(G), g);
      test_support::set_threads(1);
    }
  }
}

// The boundary kernel's DC value against central differences of the DC
// responses, for the data of the own model.
TEST_F(Jacobian2D, BoundaryKernelAgreesWithTheDcResponses) {
  SipSection sec;
  const int ns = static_cast<int>(sec.freqs.size()) + 1;
  auto dc = [&] {
    std::vector<double> v;
    for (int q = 1; q <= sec.s.mesh.NQuad; ++q) v.push_back(J2::IP2DKernels.resp(q, ns).real());
    return v;
  };
  std::vector<std::vector<double>> fd;
  for (int m = 1; m <= 3; ++m) {
    const int p = 9 * m;
    std::vector<double> up = sec.s.params, dn = sec.s.params;
    const double h = 1e-4 * sec.s.params[static_cast<std::size_t>(p - 1)];
    up[static_cast<std::size_t>(p - 1)] += h;
    dn[static_cast<std::size_t>(p - 1)] -= h;
    sec.store(up);
    const std::vector<double> a = dc();
    sec.store(dn);
    const std::vector<double> b = dc();
    fd.emplace_back();
    for (std::size_t q = 0; q < a.size(); ++q) fd.back().push_back((a[q] - b[q]) / (2.0 * h));
  }
  sec.store(sec.s.params);
  const J2::TIP2DKERNELS& K = J2::IP2DKernels;
  J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  double worst = 0.0;
  for (int q = 1; q <= sec.s.mesh.NQuad; ++q) {
    ctx.CellSens.assign(static_cast<std::size_t>(K.NCells * ns), cplx(0.0, 0.0));
    for (int e = 1; e <= K.NCells; ++e)
      if (K.marked(q, e)) std::copy_n(K.cell(q, e), ns, ctx.CellSens.begin() + (e - 1) * ns);
    const int m = (q + 1) / 2;  // two quadrupoles per model
    ctx.CurQuad = q;
    ctx.CurModel = m;
    ctx.CurLayer = 1;
    ctx.CurGlobalLayer = 2 * (m - 1) + 1;
    cplx v;
    bool first = true;
    J2::TKJDDCIP2D(v, 0.0, J2::kKernelDCCall, 1, first);
    const double e = fd[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(q - 1)];
    EXPECT_LT(std::abs(v.real() - e), 1e-4 * std::abs(e)) << q << " " << v.real() << " " << e;
    worst = std::max(worst, std::abs(v.real() - e) / std::abs(e));
  }
  std::printf("DC boundary kernel: largest relative error %.1e\n", worst);
}

// The spectral IP values on a synthetic store: one model of three layers, the
// cells of store Store, the response 1 + 2i at every slot, component Re Z.
struct SipStore : Store {
  SipStore() {
    add_set(1, std::vector<std::array<int, 4>>(3, {1, 2, 3, 4}), 0, MDATA::kDTypeSIP, {1, 1, 1});
    s.mesh.NQuad = 1;
    s.mod.NModels = 1;
    s.mod.ID.resize(1);
    s.mod.StdPar.assign(14, -1.0);
    J2::SIP2DFrequencyList = {0.1, 1.0, 10.0, 30.0, 100.0};
    const int slots[] = {2, 0, 5};  // 1 Hz, DC, 100 Hz
    for (int d = 1; d <= 3; ++d) {
      MEMINV::DataTable(d, 8) = 10.0;
      MEMINV::DataTable(d, 9) = 3;
      MEMINV::DataTable(d, 11) = slots[d - 1];
    }
    J2::TIP2DKERNELS& K = J2::IP2DKernels;
    const std::array<int, 2> window{1, 8};
    K.allocate(1, 8, 6, std::span<const std::array<int, 2>>(&window, 1));
    const J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
    for (int e = 1; e <= 8; ++e) std::copy_n(ctx.CellSens.begin() + (e - 1) * 6, 6, K.cell(1, e));
    for (int slot = 1; slot <= 6; ++slot) K.resp(1, slot) = cplx(1.0, 2.0);
    K.allocate_boundaries(8, 2);
    for (int b = 1; b <= 2; ++b)
      for (int slot = 1; slot <= 6; ++slot) K.bound(1, b)[slot - 1] = bound(b, slot);
  }
  void pattern(MSMAT::TSPARSEMATCONTAINER& G, int skip_col = 0) {
    MSMAT::SMATDESTROY(G);
    MSMAT::SMATCREATE(G, 3, 14, "G");
    int st = 0;
    for (int d = 1; d <= 3; ++d)
      for (int p = 1; p <= 14; ++p) {
        const double sd = s.mod.StdPar[static_cast<std::size_t>(p - 1)];
        if (p != skip_col && !(sd > 0.0 && sd < 0.00101)) MSMAT::SMATADD_REAL(G, 0.0, d - 1, p - 1, st);
      }
    MSMAT::SMATFINALIZE(G);
  }
  double at(MSMAT::TSPARSEMATCONTAINER& G, int d, int p) {
    int pos = 0;
    return MSMAT::SMATGETVALUE_REAL(G, d - 1, p - 1, pos);
  }
};

// A thickness sums the boundary terms of its layer and every deeper one, held
// ones included, scaled once; a datum at 0 Hz reads the DC slot; held
// parameters (out of the pattern) are not visited.
TEST_F(Jacobian2D, SpectralIpThicknessesAndHeldParameters) {
  SipStore st;
  std::vector<double> data{2.0, 4.0, 8.0}, model(14);
  for (int p = 1; p <= 14; ++p) model[static_cast<std::size_t>(p - 1)] = 1.0 + 0.5 * p;
  const int slot[] = {2, 6, 5};
  // Re of the boundary term -B of layer L at the datum's slot.
  auto term = [&](int d, int L) { return -Store::bound(L, slot[d - 1]).real(); };
  st.s.mod.StdPar[13] = 0.0005;  // the thickness of layer 2
  st.s.mod.StdPar[4] = 0.0005;   // parameter 2 of layer 2
  st.pattern(G);
  J2::MAKE2DSIPJACOB(G, {}, data, model, 0, 0, 3, 14);
  for (int d = 1; d <= 3; ++d) {
    const double scale = model[12] / data[static_cast<std::size_t>(d - 1)];
    EXPECT_NEAR(st.at(G, d, 13), (term(d, 1) + term(d, 2)) * scale, 1e-12 * std::abs(term(d, 1) * scale))
        << d;
  }
  // Both thicknesses free, unscaled: layer 2's its own boundary term.
  st.s.mod.StdPar[13] = -1.0;
  st.pattern(G);
  J2::MAKE2DSIPJACOB(G, {}, data, model, 1, 1, 3, 14);
  for (int d = 1; d <= 3; ++d) {
    EXPECT_NEAR(st.at(G, d, 14), term(d, 2), 1e-12 * std::abs(term(d, 2))) << d;
    EXPECT_NEAR(st.at(G, d, 13), term(d, 1) + term(d, 2), 1e-12 * std::abs(term(d, 1))) << d;
  }
  // A position missing from the pattern ends the run with the matrix's message.
  st.pattern(G, 7);
  EXPECT_EQ(test_support::fatal_message([&] { J2::MAKE2DSIPJACOB(G, {}, data, model, 1, 1, 3, 14); }),
            "Error updating values in sparse matrix G. The value with indices          1          7 was not "
            "initialized. Error in subroutine SMatUpdateCSR.");
}

}  // namespace
