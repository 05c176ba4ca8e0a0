// The adjoint Jacobian of two-dimensional DC and DC/IP sections on a recorded
// state of the 2D forward: synthetic cell sensitivities, a linear boundary
// kernel and a fake time transform.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;

// ---- recorded services -----------------------------------------------------

std::int64_t g_capacity = 10000;
void count(std::int64_t& n) { n = g_capacity; }
double frequency(int k) { return k == 0 ? 0.0 : std::pow(10.0, k); }

// Boundary sensitivity b of the current layer: linear in the transform index,
// the direct DC call taken as index 3.
double boundary(int L, int q, int i, int k) { return L + 0.1 * q + 0.01 * i + 0.001 * k; }
void thickness_kernel(cplx& v, double, int k, int, bool&) {
  const J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  v = cplx(boundary(c.CurLayer, c.CurQuad, c.CurModel, k == J2::kKernelDCCall ? 3 : k), 7.0);
}
// The layer's DC cell sum times the DC conductivity derivative, times k.
void layer_kernel(cplx& v, double, int k, int, bool&) {
  J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  const int nf = J2::KernelFrequencyTable.NKernelSlots;
  double s = 0.0;
  for (int e = c.FirstCell; e <= c.LastCell; ++e)
    s += c.CellSens[static_cast<std::size_t>((e - 1) * nf + nf - 1)].real();
  v = cplx(k * s * c.sigma_deriv(c.lo, c.CurLayer, c.CurPar).real(), -1.0);
}
int g_transforms = 0;
double g_tmin = 0.0, g_tmax = 0.0;
// Gate t (0-based): DC + (t + 1) * kernel at transform index t + 1.
void to_time(double& dc, std::span<double> gates, int n, double tmin, double tmax, int, int, int, int,
             J2::TIPKERNELFN kernel) {
#pragma omp atomic
  ++g_transforms;
  g_tmin = tmin;
  g_tmax = tmax;
  for (int t = 0; t < n; ++t) {
    cplx v;
    bool first = t == 0;
    kernel(v, 0.0, t + 1, 0, first);
    gates[static_cast<std::size_t>(t)] = dc + (t + 1) * v.real();
  }
}
// DC/IP units: DC times 2, gates times 3; DC units: times the geometric factor.
void convert(double, double& dc, std::span<const double>, int n, std::span<double> g, int, int, int, int) {
  dc *= 2.0;
  for (int t = 0; t < n; ++t) g[static_cast<std::size_t>(t)] *= 3.0;
}
void convert_dc(double& dc, int d, int) { dc *= MEMINV::DataTable(d, 8); }

// ---- the section -------------------------------------------------------------

// A section of models of one type and NLay layers, one data set per model:
// (DType, DC data, gates per DC datum). Layer 1 of every model has two mesh
// cells, the others one; quadrupoles numbered over the sets.
struct Adjoint : Jacobian {
  std::vector<double> x;
  int nlay = 0, ncellm = 0, nquad = 0;
  std::vector<int> quad_set;  // data set of quadrupole q at q - 1

  void TearDown() override {
    J2::IP2DServices = {};
    J2::IP2DKernels = {};
    MIP2D::Cr2Mod = {};
    J2::KernelFrequencyTable = {};
    J2::mIPNCloseModels = 0;
    J2::IPJacobianMode = false;
    g_capacity = 10000;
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
      MTMODID::TMODIDEXTENDED& id = mod_.ID[j];
      id.FirstSet = id.LastSet = MDATA::Dat.NDSAlloc;
      const int first = MDATA::Dat.DataSet[j].IDataFirst;
      for (int k = 0; k < ndc; ++k) {
        const int d = first + k;
        MEMINV::DataTable(d, 8) = 1.5 + d;
        MEMINV::DataTable(d, 9) = ng > 0 ? first + ndc + k * ng : first + ndc * (1 + ng);
        MEMINV::DataTable(d, 10) = MEMINV::DataTable(d, 9) + ng - 1;
        MEMINV::DataTable(d, 12) = 1;
        MEMINV::DataTable(d, 13) = 1;
        quad_set.push_back(static_cast<int>(j) + 1);
      }
      MDATA::Dat.SetPar(6, static_cast<int>(j) + 1) = 1e-3;
      MDATA::Dat.SetPar(7, static_cast<int>(j) + 1) = 1.0;
      MDATA::Dat.IPWaveSet[j].Waves.resize(1);
    }
    x.resize(static_cast<std::size_t>(npar));
    for (int k = 1; k <= npar; ++k) x[static_cast<std::size_t>(k - 1)] = 1.0 + 0.1 * k;
    for (auto& id : mod_.ID)
      MTMODID::MTMODIDUPLOAD(id,
                             std::span<const double>(x).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                static_cast<std::size_t>(id.NPar)));
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT + depth_rows, npar, "G");

    // The recorded forward state.
    const int nmod = static_cast<int>(sets.size());
    ncellm = nlay + 1;
    nquad = static_cast<int>(quad_set.size());
    J2::mIPNCloseModels = N;
    J2::KernelFrequencyTable = {};
    J2::KernelFrequencyTable.NKernelSlots = 3;
    J2::KernelFrequencyTable.KernelDCIndex = 0;
    J2::KernelFrequencyTable.KernelLastIndex = 2;
    J2::TIP2DKERNELS& k = J2::IP2DKernels;
    // Windows: the cells of the models within N of the quadrupole's set.
    std::vector<std::array<int, 2>> windows;
    for (int q = 1; q <= nquad; ++q) {
      const int j = quad_set[static_cast<std::size_t>(q - 1)];
      windows.push_back({(std::max(1, j - N) - 1) * ncellm + 1, std::min(nmod, j + N) * ncellm});
    }
    k.allocate(nquad, ncellm * nmod, 3, windows);
    k.KernelWeights.assign(8, 0.25);
    for (int q = 1; q <= nquad; ++q)
      for (int e = 1; e <= k.NCells; ++e)
        if (k.marked(q, e))
          for (int f = 1; f <= 3; ++f) k.cell(q, e)[f - 1] = sens(q, e, f);
    MIP2D::Cr2Mod = {};
    for (int i = 1; i <= nmod; ++i)
      for (int L = 1; L <= nlay; ++L) {
        const int base = (i - 1) * ncellm;
        MIP2D::Cr2Mod.LowIndex.push_back(L == 1 ? base + 1 : base + L + 1);
        MIP2D::Cr2Mod.UpIndex.push_back(L == 1 ? base + 2 : base + L + 1);
      }
    J2::IP2DServices = {J2::GETDATAANDMODELRANGE, count,   nullptr, nullptr,   frequency, layer_kernel,
                        thickness_kernel,         to_time, convert, convert_dc};
  }
  static cplx sens(int q, int e, int f) { return {1.0 + 0.1 * q + 0.01 * e + 0.001 * f, 0.5 * f}; }

  // The DC cell sum of layer L of model i for quadrupole q.
  double cell_sum(int q, int i, int L) {
    const std::size_t k = static_cast<std::size_t>((i - 1) * nlay + L - 1);
    double s = 0.0;
    for (int e = MIP2D::Cr2Mod.LowIndex[k]; e <= MIP2D::Cr2Mod.UpIndex[k]; ++e) s += sens(q, e, 3).real();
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
// hand sum of cell sensitivity times 1/rho^2, or the boundary sums, in the
// geometric factor's units and the spaces of the settings; the last datum of
// the last set (its gate index past the data) has its row.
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
              for (int L2 = L; L2 <= 2; ++L2) v += boundary(L2, q, i, 3);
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
  EXPECT_EQ(g_transforms, 0);
}

// Four layers, the thickness of layer 2 held: t1 gets b1 + b2 + b3 (the held
// boundary included), t2 nothing, t3 b3; unscaled sums, then the spaces.
TEST_F(Adjoint, ThicknessesSumTheDeeperBoundariesBeforeScaling) {
  section(2, 4, {{3, 1, 0}, {3, 1, 0}});
  mod_.StdPar[static_cast<std::size_t>(column(1, 2, 2) - 1)] = 0.001;
  std::vector<double> d = {2.0, 4.0};
  adjoint(0, 0, 1, d);
  auto b = [&](int L) { return boundary(L, 1, 1, 3); };
  const double scale = MEMINV::DataTable(1, 8) / d[0];
  for (auto [L, sum] : {std::pair{1, b(1) + b(2) + b(3)}, {3, b(3)}}) {
    const int c = column(1, L, 2);
    EXPECT_NEAR(at(1, c), sum * scale * x[static_cast<std::size_t>(c - 1)], 1e-12) << L;
  }
  EXPECT_FALSE(stored(1, column(1, 2, 2)));
  EXPECT_FALSE(stored(2, column(1, 2, 2)));
}

// A DC/IP section of Cole-Cole models (rho0, m, tau, c): gate rows from the
// transform of the widened time range, a DC set inside it with DC rows only;
// prior deviations 0.001 (out), 0 and 0.00101 (in); tau held through NIteTau.
TEST_F(Adjoint, GatesPriorsAndHeldTimeConstants) {
  section(12, 3, {{10, 2, 2}, {3, 2, 0}, {10, 1, 3}});
  OrgConValues::FDenseCSLow = 14;  // the widening follows the kernel table's filter (10)
  OrgConValues::NIteTau = 2;
  for (auto [L, s] : {std::pair{1, 0.001}, {2, 0.0}, {3, 0.00101}})
    mod_.StdPar[static_cast<std::size_t>(column(2, L, 1) - 1)] = s;
  std::vector<double> d(static_cast<std::size_t>(MDATA::Dat.NDataT), 1.0);
  adjoint(1, 1, 2, d);
  EXPECT_DOUBLE_EQ(g_tmin, 1e-3 / std::pow(10.0, 0.4));
  EXPECT_DOUBLE_EQ(g_tmax, std::pow(10.0, 0.4));
  EXPECT_FALSE(stored(1, column(2, 1, 1)));
  EXPECT_TRUE(stored(1, column(2, 2, 1)));
  EXPECT_TRUE(stored(1, column(2, 3, 1)));
  for (int i = 1; i <= 3; ++i)
    for (int L = 1; L <= 3; ++L) {
      EXPECT_EQ(column_count(column(i, L, 3)), 0) << i << " " << L;  // tau held
      EXPECT_GT(column_count(column(i, L, 4)), 0) << i << " " << L;  // c free
    }
  // Datum 1 (set 1, gates 3 and 4) and rho0 of layer 2 of model 1:
  // DC v = sum / rho^2-like derivative, gates v (1 + (t + 1)^2), converted.
  const MTMODID::TMODIDEXTENDED& id = mod_.ID[0];
  const double v = cell_sum(1, 1, 2) * MTMODID::MTMODIDPDERIV(id, 2, 1, 0.0).real();
  const int c = column(1, 2, 1);
  EXPECT_NEAR(at(1, c), 2.0 * v, 1e-12 * std::fabs(v));
  EXPECT_NEAR(at(3, c), 3.0 * (v + v), 1e-12 * std::fabs(v));
  EXPECT_NEAR(at(4, c), 3.0 * (v + 4.0 * v), 1e-12 * std::fabs(v));
  // Thickness of layer 1: the converted gate values of both boundaries.
  const int t1 = column(1, 1, 5);
  double g = 0.0, dc = 0.0;
  for (int L = 1; L <= 2; ++L) {
    dc += 2.0 * boundary(L, 1, 1, 3);
    g += 3.0 * (boundary(L, 1, 1, 3) + 2.0 * boundary(L, 1, 1, 2));
  }
  EXPECT_NEAR(at(1, t1), dc, 1e-12 * dc);
  EXPECT_NEAR(at(4, t1), g, 1e-12 * g);
  // The DC set (data 7, 8): its rows only, by the DC rule.
  const int c2 = column(2, 2, 1);
  EXPECT_NEAR(at(7, c2),
              cell_sum(quad_of(7), 2, 2) * MTMODID::MTMODIDPDERIV(mod_.ID[1], 2, 1, 0.0).real() *
                  MEMINV::DataTable(7, 8),
              1e-12);
  EXPECT_EQ(column_count(c2), 6 + 2 + 4);  // sets 1..3: DC data and gates, DC rows of set 2

  // A transform that replaces the DC value (a primary voltage): the DC entry is
  // the replaced derivative.
  J2::IP2DServices.MIPFREQ2TIME = [](double& dc, std::span<double> gates, int n, double tmin, double tmax,
                                     int w, int f, int set, int datum, J2::TIPKERNELFN k) {
    to_time(dc, gates, n, tmin, tmax, w, f, set, datum, k);
    dc *= 5.0;
  };
  adjoint(1, 1, 2, d);
  EXPECT_NEAR(at(1, c), 2.0 * 5.0 * v, 1e-12 * std::fabs(v));
  J2::IP2DServices.MIPFREQ2TIME = to_time;

  // From the next iteration on tau has its entries.
  adjoint(1, 1, 3, d);
  EXPECT_GT(column_count(column(1, 1, 3)), 0);
  // IP switched off: one entry per datum and free parameter, no transform.
  MIPSTD::IPOff = true;
  g_transforms = 0;
  adjoint(1, 1, 3, d);
  EXPECT_EQ(g_transforms, 0);
  EXPECT_EQ(column_count(c), 2 + 2);  // DC data of sets 1 and 2
  EXPECT_NEAR(at(1, c), v * MEMINV::DataTable(1, 8), 1e-12 * std::fabs(v));
}

// A datum of 120 gates: every gate row has its entry.
TEST_F(Adjoint, DatumWithMoreThanAHundredGates) {
  section(12, 2, {{10, 1, 120}});
  OrgConValues::FDenseCSLow = 10;
  std::vector<double> d(121, 1.0);
  adjoint(1, 1, 1, d);
  const int c = column(1, 1, 1);
  EXPECT_EQ(column_count(c), 121);
  const double v = cell_sum(1, 1, 1) * MTMODID::MTMODIDPDERIV(mod_.ID[0], 1, 1, 0.0).real();
  EXPECT_NEAR(at(121, c), 3.0 * (v + 120.0 * 120.0 * v), 1e-9 * std::fabs(v) * 1e4);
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

// A block of more entries than the capacity from GETSPGNOELEMENTS: reported,
// and the staging grows.
TEST_F(Adjoint, CapacityBelowTheEntriesGrows) {
  section(2, 3, {{3, 2, 0}, {3, 2, 0}});
  g_capacity = 3;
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
  // A missing service is named.
  J2::IP2DServices.TKJDDCIP2D = nullptr;
  EXPECT_EQ(fatal_message(run), "2D electrical routine TKJDDCIP2D is not available in this run.");
  J2::IP2DServices.TKJDDCIP2D = thickness_kernel;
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
// DC/IP loop and for the spectral IP routines (which leave G finalised).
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

  // Spectral IP: a finalised pattern filled with values.
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeSIP;
  J2::IP2DServices.INIT2DSIPJACOB = [](MSMAT::TSPARSEMATCONTAINER& G) {
    int st = 0;
    for (int r = 0; r < 4; ++r) MSMAT::SMATADD_REAL(G, 0.0, r, r, st);
    MSMAT::SMATFINALIZE(G);
  };
  J2::IP2DServices.MAKE2DSIPJACOB = [](MSMAT::TSPARSEMATCONTAINER& G, std::span<double>,
                                       std::span<const double>, std::span<const double>, int, int, int, int) {
    for (int r = 0; r < 4; ++r) {
      int pos = 0;
      MSMAT::SMATUPDATECSR(G, 10.0 + r, r, r, pos);
    }
  };
  makeg();
  EXPECT_EQ(at(3, 3), 12.0);
  EXPECT_TRUE(stored(5, 4));
  EXPECT_TRUE(stored(5, 5));
  EXPECT_EQ(MMAKEG::G.nnz, 6);
}

}  // namespace
