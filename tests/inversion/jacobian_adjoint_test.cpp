// The adjoint Jacobian of two-dimensional DC and DC/IP sections on a recorded
// state of the 2D forward (synthetic cell sensitivities in the windowed store,
// a kernel table on the cosine/sine grid), the expected values from the
// layer and boundary kernels and the IP time transform of the build.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/mipconvcs.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/tkdcip2d.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"
#include "model/mmesh2d.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;

// ---- the recorded forward state and the real kernels ------------------------

// Kernel slots: 10^-3 .. 10^3 Hz at one per decade, then DC.
constexpr int kLowerDecade = -3, kUpperDecade = 3, kSlots = kUpperDecade - kLowerDecade + 2;
// Sensitivity of cell e to quadrupole q at slot s: complex below DC, real at DC.
cplx sens(int q, int e, int s) {
  const double base = 1.0 + 0.1 * q + 0.01 * e;
  return s == kSlots ? cplx(base, 0.0) : cplx(base * (1.0 + 0.02 * s), -0.05 * base * s);
}

// ---- the section -------------------------------------------------------------

// A section of models of one type and NLay layers, one data set per model:
// (DType, DC data, gates per DC datum). Layer 1 of every model has two mesh
// cells, the others one; quadrupoles numbered over the sets; the gates at
// times from 2 ms on, rising by 1.5; data in the units of the inversion.
struct Adjoint : Jacobian {
  std::vector<double> x;
  int nlay = 0, ncellm = 0, nquad = 0;
  std::vector<int> quad_set;  // data set of quadrupole q at q - 1
  MMESH2D::TMESH2D mesh;
  MMESH2D::TMESH2D* saved_mesh = nullptr;
  int saved_version = 0, saved_density = 0, saved_cpa = 0;

  void SetUp() override {
    Jacobian::SetUp();
    saved_mesh = MMESH2D::Mesh;
    saved_version = OrgConValues::Version;
    saved_density = OrgConValues::FDenseCSLow;
    saved_cpa = OrgConValues::ApproxCPAtrans;
  }
  void TearDown() override {
    OrgConValues::Version = saved_version;
    OrgConValues::FDenseCSLow = saved_density;
    OrgConValues::ApproxCPAtrans = saved_cpa;
    J2::IP2DKernels = {};
    J2::IP2DJacobianContext() = {};
    MIP2D::Cr2Mod = {};
    J2::KernelFrequencyTable = {};
    J2::mIPNCloseModels = 0;
    J2::IPJacobianMode = false;
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    MMESH2D::Mesh = saved_mesh;
    Jacobian::TearDown();
  }

  void section(int type, int layers, std::vector<std::tuple<int, int, int>> sets, int N = 1,
               int depth_rows = 0) {
    nlay = layers;
    std::vector<std::pair<int, int>> types(sets.size(), {type, layers});
    const int npar = make_set(types, 0);
    int ndata = 0;
    for (auto [dtype, ndc, ng] : sets) ndata += ndc * (1 + ng);
    work_arrays(ndata + depth_rows + 1);
    for (std::size_t j = 0; j < sets.size(); ++j) {
      auto [dtype, ndc, ng] = sets[j];
      add_data_set(ndc * (1 + ng), dtype);
      const int set = static_cast<int>(j) + 1;
      MTMODID::TMODIDEXTENDED& id = mod_.ID[j];
      id.FirstSet = id.LastSet = MDATA::Dat.NDSAlloc;
      MDATA::Dat.SetModel(1, set) = set;
      const int first = MDATA::Dat.DataSet[j].IDataFirst;
      for (int k = 0; k < ndc; ++k) {
        const int d = first + k;
        MEMINV::DataTable(d, 8) = 1.5 + d;
        MEMINV::DataTable(d, 9) = ng > 0 ? first + ndc + k * ng : first + ndc * (1 + ng);
        MEMINV::DataTable(d, 10) = MEMINV::DataTable(d, 9) + ng - 1;
        MEMINV::DataTable(d, 12) = 0;
        MEMINV::DataTable(d, 13) = 1;
        double t = 2e-3;
        for (int g = 0; g < ng; ++g, t *= 1.05) MEMINV::DataTable(first + ndc + k * ng + g, 1) = t;
        quad_set.push_back(set);
      }
      MDATA::Dat.SetPar(6, set) = 1e-3;
      MDATA::Dat.SetPar(7, set) = 1.0;
      MDATA::Dat.SetPar(24, set) = 1;
      MDATA::Dat.IPWaveSet[j].NWaves = 1;
      MDATA::Dat.IPWaveSet[j].Waves.resize(1);
    }
    x.resize(static_cast<std::size_t>(npar));
    for (int k = 1; k <= npar; ++k) x[static_cast<std::size_t>(k - 1)] = 1.0 + 0.1 * k;
    for (auto& id : mod_.ID)
      MTMODID::MTMODIDUPLOAD(id,
                             std::span<const double>(x).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                static_cast<std::size_t>(id.NPar)));
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT + depth_rows, npar, "G");

    // The kernel table of the forward: the slots and the cosine/sine grid of
    // density 10 over the sets' time range.
    OrgConValues::Version = 16;
    OrgConValues::FDenseCSLow = 10;
    OrgConValues::ApproxCPAtrans = 0;  // the cosine/sine transform, not the closed form
    J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
    t = {};
    t.KernelPPD = 1;
    t.KernelLowerDecade = kLowerDecade;
    t.KernelUpperDecade = kUpperDecade;
    t.NKernelSlots = kSlots;
    int status = 0;
    MIPCONVCS::MIPCONVCSINIT(status);
    ASSERT_EQ(status, 0);

    // The recorded forward state.
    const int nmod = static_cast<int>(sets.size());
    ncellm = nlay + 1;
    nquad = static_cast<int>(quad_set.size());
    mesh.NQuad = nquad;
    MMESH2D::Mesh = &mesh;
    J2::mIPNCloseModels = N;
    J2::TIP2DKERNELS& k = J2::IP2DKernels;
    // Windows: the cells of the models within N of the quadrupole's set.
    std::vector<std::array<int, 2>> windows;
    for (int q = 1; q <= nquad; ++q) {
      const int j = quad_set[static_cast<std::size_t>(q - 1)];
      windows.push_back({(std::max(1, j - N) - 1) * ncellm + 1, std::min(nmod, j + N) * ncellm});
    }
    k.allocate(nquad, ncellm * nmod, kSlots, windows);
    J2::SPLINEKERNELCOEFFICIENTS();
    for (int q = 1; q <= nquad; ++q)
      for (int e = 1; e <= k.NCells; ++e)
        if (k.marked(q, e))
          for (int f = 1; f <= kSlots; ++f) k.cell(q, e)[f - 1] = sens(q, e, f);
    // Boundary terms of the models' boundaries, any non-zero values.
    k.allocate_boundaries(ncellm, nlay - 1);
    for (int q = 1; q <= nquad; ++q)
      for (int b = 1; b <= nmod * (nlay - 1); ++b)
        if (k.has_bound(q, b))
          for (int f = 1; f <= kSlots; ++f) k.bound(q, b)[f - 1] = 0.5 * sens(q, b, f) + 0.1 * b;
    // Cells 1.5 m, 1.7 m, ... thick below elevation 0 (the last one without a bottom).
    MIP2D::TCR2MOD& c = MIP2D::Cr2Mod;
    c = {};
    c.NCells = ncellm;
    c.NModels = nmod;
    for (int i = 1; i <= nmod; ++i) {
      double z = 0.0;
      for (int b = 1; b <= ncellm; ++b) {
        z -= 1.3 + 0.2 * b;
        c.elevation.push_back(b < ncellm ? z : 0.0);
      }
      for (int L = 1; L <= nlay; ++L) {
        const int base = (i - 1) * ncellm;
        c.LowIndex.push_back(L == 1 ? base + 1 : base + L + 1);
        c.UpIndex.push_back(L == 1 ? base + 2 : base + L + 1);
      }
    }
  }

  // The DC cell sum of layer L of model i for quadrupole q.
  double cell_sum(int q, int i, int L) {
    const std::size_t k = static_cast<std::size_t>((i - 1) * nlay + L - 1);
    double s = 0.0;
    for (int e = MIP2D::Cr2Mod.LowIndex[k]; e <= MIP2D::Cr2Mod.UpIndex[k]; ++e)
      s += sens(q, e, kSlots).real();
    return s;
  }
  // Quadrupole of DC datum d.
  int quad_of(int d) {
    int q = 0;
    for (int j = 1; j <= MDATA::Dat.NDSAlloc; ++j) {
      const MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(j - 1)];
      const int ndc = static_cast<int>(MEMINV::DataTable(s.IDataFirst, 9)) - s.IDataFirst;
      if (d < s.IDataFirst + ndc) return q + d - s.IDataFirst + 1;
      q += ndc;
    }
    return -1;
  }
  int column(int i, int L, int p) { return (i - 1) * mod_.ID[0].NPar + L + (p - 1) * nlay; }

  // This thread's kernel context for quadrupole q, layer L and parameter p of
  // model i: the quadrupole's stored cells, the interpolation weights and the
  // conductivity derivatives at every kernel index.
  void context(int q, int i, int L, int p) {
    J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
    const J2::TIP2DKERNELS& k = J2::IP2DKernels;
    const J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
    const int nppl = mod_.ID[0].NParSec;
    c.CellSens.assign(static_cast<std::size_t>(k.NCells) * kSlots, cplx(0.0, 0.0));
    for (int e = 1; e <= k.NCells; ++e)
      if (k.marked(q, e))
        std::copy_n(k.cell(q, e), kSlots, c.CellSens.begin() + static_cast<std::ptrdiff_t>(e - 1) * kSlots);
    c.SplineCoef = k.KernelWeights;
    c.NLay = nlay;
    c.NPPL = nppl;
    c.lo = t.KernelDCIndex;
    c.SigmaDeriv.assign(static_cast<std::size_t>(t.KernelLastIndex - t.KernelDCIndex + 1) * nlay * nppl, 0.0);
    for (int kk = t.KernelDCIndex; kk <= t.KernelLastIndex; ++kk)
      for (int L2 = 1; L2 <= nlay; ++L2)
        for (int p2 = 1; p2 <= nppl; ++p2)
          c.sigma_deriv(kk, L2, p2) = MTMODID::MTMODIDPDERIV(
              mod_.ID[static_cast<std::size_t>(i - 1)], L2, p2,
              MIP2DQUADRAPOLEFREQUENCYARRAYS::MIPKERNELFREQUENCYINT(kk));
    c.CurModel = i;
    c.CurQuad = q;
    c.CurLayer = L;
    c.CurPar = p;
    c.CurGlobalLayer = (i - 1) * nlay + L;
    c.FirstCell = MIP2D::Cr2Mod.LowIndex[static_cast<std::size_t>(c.CurGlobalLayer - 1)];
    c.LastCell = MIP2D::Cr2Mod.UpIndex[static_cast<std::size_t>(c.CurGlobalLayer - 1)];
  }
  // The DC value of the boundary below layer L of model i for quadrupole q.
  double boundary(int q, int i, int L) {
    context(q, i, L, mod_.ID[0].NParSec + 1);
    cplx v;
    bool first = true;
    J2::TKJDDCIP2D(v, 0.0, J2::kKernelDCCall, 1, first);
    return v.real();
  }
  // DC datum d (quadrupole q, set j) and its gates for layer L, parameter p of
  // model i (the thickness for p = NPPL + 1), from the DC derivative dc:
  // through the time transform over the set's range widened by four steps of
  // density 10, converted to the units of the inversion with the data dfwd.
  std::vector<double> gated(int d, int i, int L, int p, double dc, const std::vector<double>& dfwd) {
    const int q = quad_of(d), j = quad_set[static_cast<std::size_t>(q - 1)];
    const int first = static_cast<int>(MEMINV::DataTable(d, 9)),
              ng = static_cast<int>(MEMINV::DataTable(d, 10)) - first + 1;
    const MDATA::TIPWAVE& w = MDATA::Dat.IPWaveSet[static_cast<std::size_t>(j - 1)].Waves[0];
    context(q, i, L, p);
    std::vector<double> out(static_cast<std::size_t>(ng) + 1);
    const std::span<double> gates = std::span<double>(out).subspan(1);
    const double widen = std::pow(10.0, 0.4);
    MIPFREQUENCY2TIME::freq2time(dc, gates, MDATA::Dat.SetPar(6, j) / widen, MDATA::Dat.SetPar(7, j) * widen,
                                 1, j, d, p == mod_.ID[0].NParSec + 1 ? J2::TKJDDCIP2D : J2::TKJDCIP2D, 10);
    MIPFREQUENCY2TIME::MIPCONVERTJACOB2D(
        dfwd[static_cast<std::size_t>(d - 1)], dc,
        std::span<const double>(dfwd).subspan(static_cast<std::size_t>(first - 1)), ng, gates, d, j,
        w.WaveType, w.NSubWaves);
    out[0] = dc;
    return out;
  }

  void adjoint(int logd, int logm, int ite, std::vector<double>& d) {
    double dense = 0.0;
    MMAKEG::MAKEADJJACOB({std::span<double>(&dense, 1), 1, 1}, d, x, logm, logd, MMAKEG::G.nRows,
                         static_cast<int>(x.size()), ite);
    EXPECT_FALSE(MMAKEG::G.IsCSR);
    MSMAT::SMATFINALIZE(MMAKEG::G);
  }
  std::vector<double> dense_G() {
    std::vector<double> g(static_cast<std::size_t>(MMAKEG::G.nRows) * MMAKEG::G.nCols);
    MSMAT::SMATTODENSE(MMAKEG::G, g);
    return g;
  }
};

// Three DC models of three layers (rho1..3, t1, t2), N = 1: every entry is the
// hand sum of cell sensitivity times 1/rho^2, or the boundary kernel's values
// of the layer and the deeper ones, in the geometric factor's units and the
// spaces of the settings; the last datum of the last set (its gate index past
// the data) has its row.
TEST_F(Adjoint, DCEntriesAreTheHandSumsInEverySpace) {
  section(2, 3, {{3, 2, 0}, {3, 3, 0}, {3, 2, 0}});
  std::vector<double> d(7);
  for (int r = 1; r <= 7; ++r) d[static_cast<std::size_t>(r - 1)] = 0.5 + 0.25 * r;
  for (auto [logd, logm] : {std::pair{1, 1}, {0, 1}, {1, 0}, {0, 0}}) {
    adjoint(logd, logm, 1, d);
    int expected_nnz = 0;
    for (int r = 1; r <= 7; ++r) {
      const int q = quad_of(r), j = quad_set[static_cast<std::size_t>(q - 1)];
      for (int i = 1; i <= 3; ++i) {
        for (int L = 1; L <= 3; ++L)
          for (int p = 1; p <= 2; ++p) {
            if (p == 2 && L == 3) continue;
            const int c = column(i, L, p);
            if (std::abs(i - j) > 1) {
              EXPECT_FALSE(stored(r, c)) << r << " " << c;
              continue;
            }
            double v;
            if (p == 1) {
              const double rho = x[static_cast<std::size_t>(c - 1)];
              v = cell_sum(q, i, L) / (rho * rho);
            } else {
              v = 0.0;
              for (int L2 = L; L2 <= 2; ++L2) v += boundary(q, i, L2);
            }
            v *= MEMINV::DataTable(r, 8);
            if (logd == 0) v /= d[static_cast<std::size_t>(r - 1)];
            if (logm == 0) v *= x[static_cast<std::size_t>(c - 1)];
            EXPECT_NEAR(at(r, c), v, 1e-12 * std::fabs(v)) << r << " " << c << " " << logd << logm;
            ++expected_nnz;
          }
      }
    }
    EXPECT_EQ(MMAKEG::G.nnz, expected_nnz);
  }
  EXPECT_TRUE(J2::IPJacobianMode);
}

// Four layers, the thickness of layer 2 held: t1 gets b1 + b2 + b3 (the held
// boundary included), t2 nothing, t3 b3; unscaled sums, then the spaces.
TEST_F(Adjoint, ThicknessesSumTheDeeperBoundariesBeforeScaling) {
  section(2, 4, {{3, 1, 0}, {3, 1, 0}});
  mod_.StdPar[static_cast<std::size_t>(column(1, 2, 2) - 1)] = 0.001;
  std::vector<double> d = {2.0, 4.0};
  adjoint(0, 0, 1, d);
  auto b = [&](int L) { return boundary(1, 1, L); };
  ASSERT_TRUE(b(1) != 0.0 && b(2) != 0.0 && b(3) != 0.0);
  const double scale = MEMINV::DataTable(1, 8) / d[0];
  for (auto [L, sum] : {std::pair{1, b(1) + b(2) + b(3)}, {3, b(3)}}) {
    const int c = column(1, L, 2);
    const double v = sum * scale * x[static_cast<std::size_t>(c - 1)];
    EXPECT_NEAR(at(1, c), v, 1e-12 * std::fabs(v)) << L;
  }
  EXPECT_FALSE(stored(1, column(1, 2, 2)));
  EXPECT_FALSE(stored(2, column(1, 2, 2)));
}

// A DC/IP section of Cole-Cole models (rho0, m, tau, c): gate rows from the
// transform of the widened time range, a DC set inside it with DC rows only;
// prior deviations 0.001 (out), 0 and 0.00101 (in); tau held through NIteTau.
TEST_F(Adjoint, GatesPriorsAndHeldTimeConstants) {
  section(12, 3, {{10, 2, 2}, {3, 2, 0}, {10, 1, 3}});
  OrgConValues::FDenseCSLow = 14;  // the transform follows the kernel table's filter (10)
  OrgConValues::NIteTau = 2;
  for (auto [L, s] : {std::pair{1, 0.001}, {2, 0.0}, {3, 0.00101}})
    mod_.StdPar[static_cast<std::size_t>(column(2, L, 1) - 1)] = s;
  std::vector<double> d(static_cast<std::size_t>(MDATA::Dat.NDataT));
  for (std::size_t r = 0; r < d.size(); ++r) d[r] = 1.0 + 0.1 * static_cast<double>(r);
  adjoint(1, 1, 2, d);
  EXPECT_FALSE(stored(1, column(2, 1, 1)));
  EXPECT_TRUE(stored(1, column(2, 2, 1)));
  EXPECT_TRUE(stored(1, column(2, 3, 1)));
  for (int i = 1; i <= 3; ++i)
    for (int L = 1; L <= 3; ++L) {
      EXPECT_EQ(column_count(column(i, L, 3)), 0) << i << " " << L;  // tau held
      EXPECT_GT(column_count(column(i, L, 4)), 0) << i << " " << L;  // c free
    }
  auto expect_rows = [&](int r, const std::vector<int>& rows, int c, const std::vector<double>& v) {
    for (std::size_t k = 0; k < rows.size(); ++k)
      EXPECT_NEAR(at(rows[k], c), v[k], 1e-12 * std::fabs(v[k])) << rows[k] << " " << c << " " << r;
  };
  // Datum 1 (set 1, gates 3 and 4) and rho0 of layer 2 of model 1: the DC
  // derivative is the hand sum, the gates its transform.
  const MTMODID::TMODIDEXTENDED& id = mod_.ID[0];
  const double v = cell_sum(1, 1, 2) * MTMODID::MTMODIDPDERIV(id, 2, 1, 0.0).real();
  const int c = column(1, 2, 1);
  const std::vector<double> g = gated(1, 1, 2, 1, v, d);
  ASSERT_TRUE(g[1] != 0.0 && g[2] != g[1]);
  expect_rows(1, {1, 3, 4}, c, g);
  // Thickness of layer 1: the converted values of both boundaries.
  const int t1 = column(1, 1, 5);
  std::vector<double> sum(3, 0.0);
  for (int L = 1; L <= 2; ++L) {
    const std::vector<double> b = gated(1, 1, L, 5, boundary(1, 1, L), d);
    for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += b[static_cast<std::size_t>(k)];
  }
  expect_rows(1, {1, 3, 4}, t1, sum);
  // The DC set (data 7, 8): its rows only, by the DC rule.
  const int c2 = column(2, 2, 1);
  EXPECT_NEAR(at(7, c2),
              cell_sum(quad_of(7), 2, 2) * MTMODID::MTMODIDPDERIV(mod_.ID[1], 2, 1, 0.0).real() *
                  MEMINV::DataTable(7, 8),
              1e-12);
  EXPECT_EQ(column_count(c2), 6 + 2 + 4);  // sets 1..3: DC data and gates, DC rows of set 2

  // A wave whose DC datum is the primary voltage (type 11, one pulse): the DC
  // entry is the derivative of the primary voltage.
  MDATA::TIPWAVE& w = MDATA::Dat.IPWaveSet[0].Waves[0];
  w.WaveType = 11;
  w.NSubWaves = 1;
  w.SubWaves = {MDATA::TIPSUBWAVE{0.5, 0.5, 0.0, 1.0}};
  w.WindowStart = 0.1;
  w.WindowEnd = 0.4;
  adjoint(1, 1, 2, d);
  const std::vector<double> p = gated(1, 1, 2, 1, v, d);
  EXPECT_GT(std::fabs(p[0] - g[0]), 1e-6 * std::fabs(g[0]));
  expect_rows(1, {1, 3, 4}, c, p);
  w = MDATA::TIPWAVE{};

  // From the next iteration on tau has its entries.
  adjoint(1, 1, 3, d);
  EXPECT_GT(column_count(column(1, 1, 3)), 0);
  // IP switched off: one entry per datum and free parameter, by the DC rule.
  MIPSTD::IPOff = true;
  adjoint(1, 1, 3, d);
  EXPECT_EQ(column_count(c), 2 + 2);  // DC data of sets 1 and 2
  EXPECT_NEAR(at(1, c), v * MEMINV::DataTable(1, 8), 1e-12 * std::fabs(v));
}

// A datum of 120 gates: every gate row has its entry.
TEST_F(Adjoint, DatumWithMoreThanAHundredGates) {
  section(12, 2, {{10, 1, 120}});
  std::vector<double> d(121, 1.0);
  adjoint(1, 1, 1, d);
  const int c = column(1, 1, 1);
  EXPECT_EQ(column_count(c), 121);
  const double v = cell_sum(1, 1, 1) * MTMODID::MTMODIDPDERIV(mod_.ID[0], 1, 1, 0.0).real();
  const std::vector<double> g = gated(1, 1, 1, 1, v, d);
  for (int r : {2, 61, 121})
    EXPECT_NEAR(at(r, c), g[static_cast<std::size_t>(r - 1)],
                1e-12 * std::fabs(g[static_cast<std::size_t>(r - 1)]))
        << r;
}

// Model 1 with N = 2 covers the sets 1..3 of four; 1 and 4 threads, and two
// calls in a row, give the same G.
TEST_F(Adjoint, NeighbourRangeThreadsAndRepeatedCalls) {
  section(2, 3, {{3, 2, 0}, {3, 1, 0}, {3, 2, 0}, {3, 2, 0}}, 2);
  std::vector<double> d(7, 1.0);
  adjoint(1, 0, 1, d);
  const int c = column(1, 1, 1);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(stored(r, c), r <= 5) << r;
  const std::vector<double> one = dense_G();
  adjoint(1, 0, 1, d);
  EXPECT_EQ(dense_G(), one);
  test_support::set_threads(4);
  adjoint(1, 0, 1, d);
  EXPECT_EQ(dense_G(), one);
}

// A block of more entries than the count of GETSPGNOELEMENTS (here of one
// quadrupole of the mesh): reported, and the staging grows.
TEST_F(Adjoint, CapacityBelowTheEntriesGrows) {
  section(2, 3, {{3, 2, 0}, {3, 2, 0}});
  mesh.NQuad = 1;
  std::vector<double> d(4, 1.0);
  testing::internal::CaptureStdout();
  adjoint(1, 1, 1, d);
  units::flush(units::kConsole);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Len1 exceeded"), std::string::npos);
  EXPECT_EQ(MMAKEG::G.nnz, 4 * 10);
}

TEST_F(Adjoint, RefusedSectionsAndTypes) {
  std::vector<double> d(4, 1.0);
  auto run = [&] { adjoint(1, 1, 1, d); };
  section(2, 3, {{3, 2, 0}, {3, 2, 0}});
  // Models of another layout.
  mod_.ID[1].NParSec = 2;
  EXPECT_EQ(fatal_message(run),
            "Model 2 differs from model 1 in its layers or parameters per layer; a 2D section needs one "
            "layout. Error in subroutine Make2DIPJacob_LoopOverMSets");
  mod_.ID[1].NParSec = 1;
  mod_.ID[0].NExtra = 1;
  EXPECT_EQ(fatal_message(run),
            "Model 1 has extra parameters, which a 2D section cannot have. Error in subroutine "
            "Make2DIPJacob_LoopOverMSets");
  mod_.ID[0].NExtra = 0;
  // IP gates without a filter density.
  MDATA::Dat.DataSet[1].DType = MDATA::kDTypeDCIP;
  J2::KernelFrequencyTable.KernelFilterDensity = 0;
  EXPECT_EQ(fatal_message(run),
            "The points per decade of the kernel table's cosine/sine filter (0) must be positive. Error in "
            "subroutine Make2DIPJacob_LoopOverMSets");
  J2::KernelFrequencyTable.KernelFilterDensity = 10;
  // HEM sections end in their hook; 1D models and other data are refused.
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeHEM;
  EXPECT_EQ(fatal_message(run), "The two-dimensional HEM Jacobian is not available in this run.");
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeDC;
  mod_.ID[0].Is2D = false;
  EXPECT_EQ(fatal_message(run), "Error in subroutine MakeG");
  EXPECT_NE(log_text().find("Wrong model/data type for adjoint method"), std::string::npos);
  mod_.ID[0].Is2D = true;
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeTEM;
  EXPECT_EQ(fatal_message(run), "Error in subroutine MakeG");
}

// Through the dispatcher: the depth rows follow the adjoint assembly, for the
// DC/IP loop and for the spectral IP routines (which leave G finalised, here
// with the DC values |Z| K of every datum).
TEST_F(Adjoint, DepthRowsFollowTheAdjointAssembly) {
  section(2, 3, {{3, 2, 0}, {3, 2, 0}}, 1, 1);
  mod_.DepthPrior[1] = 5.0;
  mod_.StdDepth[1] = 0.1;
  std::vector<double> d(5, 1.0);
  double dense = 0.0;
  bool recompute = false, adjoint = true;
  auto makeg = [&] {
    MMAKEG::MAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, x, x, 0, 1, 0, 0, false, 5,
                  static_cast<int>(x.size()), recompute, false, false, 1, adjoint);
  };
  makeg();
  EXPECT_TRUE(MMAKEG::G.IsFinalized);
  EXPECT_TRUE(stored(5, 4));
  EXPECT_TRUE(stored(5, 5));
  EXPECT_TRUE(stored(1, 1));

  // Spectral IP: every datum a DC value (component 0, slot 0) of its quadrupole.
  for (int j = 1; j <= 2; ++j) MDATA::Dat.DataSet[static_cast<std::size_t>(j - 1)].DType = MDATA::kDTypeSIP;
  for (int r = 1; r <= 4; ++r) {
    MEMINV::DataTable(r, 9) = 0;
    MEMINV::DataTable(r, 10) = 0;
    MEMINV::DataTable(r, 11) = 0;
    MEMINV::DataTable(r, 12) = r;
  }
  for (int q = 1; q <= 4; ++q) J2::IP2DKernels.resp(q, kSlots) = cplx(1.0 + q, 0.5);
  MSMAT::TSPARSEMATCONTAINER sip;
  MSMAT::SMATCREATE(sip, 4, static_cast<int>(x.size()), "G");
  J2::INIT2DSIPJACOB(sip);
  J2::MAKE2DSIPJACOB(sip, {}, d, x, 0, 1, 4, static_cast<int>(x.size()));
  makeg();
  int entries = 0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= static_cast<int>(x.size()); ++c) {
      int pos = 0;
      const double v = MSMAT::SMATGETVALUE_REAL(sip, r - 1, c - 1, pos);
      if (pos < 0) continue;
      ++entries;
      EXPECT_EQ(at(r, c), v) << r << " " << c;
    }
  EXPECT_GT(entries, 0);
  EXPECT_TRUE(stored(5, 4));
  EXPECT_TRUE(stored(5, 5));
  EXPECT_EQ(MMAKEG::G.nnz, entries + 2);
  MSMAT::SMATDESTROY(sip);
}

}  // namespace
