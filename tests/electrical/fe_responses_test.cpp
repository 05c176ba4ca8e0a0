// The per-thread finite-element input of a section and the responses of every
// quadrupole at every kernel slot.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "driver/mparallel.hpp"
#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/cr2.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/section_fixture.hpp"
#include "model/mdata.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;
using section_test::add_set;
using section_test::Section;

// Under ThreadSanitizer the run time is LLVM's, which it follows: the threads stay.
class FeResponses : public section_test::SectionTest {
 protected:
  // Electrodes on the surface nodes of columns 4, 6, .., 18 (numbers 1..8).
  static void electrodes(MMESH2D::TMESH2D& m) {
    m.ElecCol.clear();
    m.ElecRow.clear();
    for (int c = 4; c <= 18; c += 2) {
      m.ElecCol.push_back(c);
      m.ElecRow.push_back(1);
    }
    m.NElec = static_cast<int>(m.ElecCol.size());
  }

  // Two models of `type` at x 0 and 50 on 21 columns 5 m apart, two layers
  // (8 and 11 m thick above the half-space), layer parameters par(m, l, p);
  // sets of 3 and 2 dipole-dipole quadrupoles with one gate each.
  template <class F>
  void section(Section& s, int type, F&& par) {
    std::vector<double> x;
    for (int c = 0; c <= 20; ++c) x.push_back(5.0 * c);
    s.grid(x, fe2d_test::graded_rows(2.0, 1.25, 16));
    electrodes(s.mesh);
    s.models(type, 3, {0, 50}, {0, 0}, {{8, 11}, {8, 11}}, par);
    add_set(1, {{1, 3, 4, 2}, {2, 4, 5, 3}, {1, 4, 5, 2}}, 1);
    add_set(2, {{4, 6, 7, 5}, {5, 7, 8, 6}}, 1);
    s.mesh.NQuad = 5;
    MIP2D::MIPMESHUPDATE(s.params, static_cast<int>(s.params.size()));
    J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
    t.KernelLowerDecade = -1;
    t.KernelUpperDecade = 2;
    t.KernelPPD = 1;
    for (int k = 1; k <= 2; ++k) {
      MDATA::Dat.SetPar(6, k) = 1e-3;
      MDATA::Dat.SetPar(7, k) = 1.0;
    }
  }
};

// Cole-Cole layers (rho0, m, tau, c), all layers the same when `uniform`.
double cole_cole(int m, int l, int p, bool uniform) {
  const double v[] = {50.0, 0.3, 0.01, 0.5};
  return uniform ? v[p - 1] : v[p - 1] * (1.0 + 0.2 * (l - 1) + 0.1 * (m - 1));
}

TEST(FeInput, ProfilePointersAndWavenumbers) {
  struct Case {
    int nx, ny, nsky;
  } cases[] = {{2, 2, 10}, {3, 4, 53}, {5, 7, 1 + 2 * 6 + 4 * (49 + 14 - 1)}};
  for (const Case& c : cases) {
    Section s;
    std::vector<double> x, rows;
    for (int i = 0; i < c.nx; ++i) x.push_back(10.0 * i);
    for (int j = 0; j < c.ny; ++j) rows.push_back(10.0 * j);
    s.grid(x, rows);
    s.models(2, 1, {0}, {0}, {{}}, [](int, int, int) { return 10.0; });
    MIP2D::MIPMESHUPDATE(s.params, static_cast<int>(s.params.size()));
    CR2::TCR2INPUT in;
    MIP2D::MIPINITCR2INPUT(in);
    EXPECT_EQ(in.NSky, c.nsky);
    EXPECT_EQ(in.NNode, c.nx * c.ny);
    EXPECT_EQ(in.NElem, (c.nx - 1) * (c.ny - 1));
    EXPECT_EQ(in.ElemCell, std::vector<int>(static_cast<std::size_t>(in.NElem), 1));
    if (c.nx == 2) {
      EXPECT_EQ(in.ElemNodes, (std::vector<int>{1, 3, 4, 2}));
      EXPECT_EQ(in.DiagPtr, (std::vector<int>{1, 3, 6, 10}));
    }
    MIP2D::MIPDESTROYCR2INPUT(in);
    EXPECT_TRUE(in.ElemNodes.empty() && in.DiagPtr.empty() && in.SysMat.empty());
    MIP2D::Cr2Mod = {};
  }
  // Gauss-Legendre points by the distance ratio, 4 Gauss-Laguerre points above.
  for (auto [ratio, n] : {std::pair{3.0, 6}, {5.0, 8}, {10.0, 10}, {1000.0, 22}}) {
    std::vector<double> k, w;
    int nk = 0;
    CR2::GETWT(k, w, nk, 1.0, ratio);
    EXPECT_EQ(nk, n) << ratio;
  }
}

// Quadrupole tables: DC rows of every set, at most the mesh's count; spectral
// rows by their quadrupole numbers.
TEST_F(FeResponses, QuadrupoleTables) {
  Section s;
  section(s, 12, [](int m, int l, int p) { return cole_cole(m, l, p, false); });
  CR2::TCR2INPUT in;
  s.mesh.NQuad = 4;  // the last DC row keeps no slot
  MIP2D::MIPINITCR2INPUT(in);
  EXPECT_EQ(in.QuadA, (std::vector<int>{1, 2, 1, 4}));
  EXPECT_EQ(in.QuadM, (std::vector<int>{3, 4, 4, 6}));
  EXPECT_EQ(in.QuadN, (std::vector<int>{4, 5, 5, 7}));
  EXPECT_EQ(in.QuadB, (std::vector<int>{2, 3, 2, 5}));
  // The electrodes sit on the surface nodes of their columns.
  EXPECT_EQ(in.ElecNode[0], 3 * s.mesh.Ny + 1);
  EXPECT_NEAR(in.DistMin, 10.0, 1e-12);
  MIP2D::MIPDESTROYCR2INPUT(in);

  dc_sets::reset();
  add_set(1, {{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 7}, {5, 6, 7, 8}}, 0, MDATA::kDTypeSIP,
          {1, 2, 2, 1, 3});  // row 3 repeats quadrupole 2, row 4 does not rise
  s.mesh.NQuad = 3;
  MIP2D::MIPINITCR2INPUT(in);
  EXPECT_EQ(in.QuadA, (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(in.QuadB, (std::vector<int>{4, 7, 8}));
  MIP2D::MIPDESTROYCR2INPUT(in);
}

TEST(KernelSlots, CountsAndFrequencies) {
  struct Case {
    int type;
    double lower, upper;
    int ppd, slots;
  } cases[] = {{12, -1, 4, 2, 12}, {12, 1, 1, 1, 2},   {12, 2, 1, 1, 1},
               {2, -1, 4, 2, 1},   {222, -1, 4, 2, 1}, {125, 1, 1, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(kernel_slot_count(c.type, c.lower, c.upper, c.ppd), c.slots) << c.type;
  // 10^-1, 10^-0.5, .., 10^4 Hz, then DC.
  for (int s = 1; s <= 11; ++s)
    EXPECT_NEAR(kernel_slot_frequency(s, 12, -1.0, 2) / std::pow(10.0, -1.0 + 0.5 * (s - 1)), 1.0, 1e-14)
        << s;
  EXPECT_EQ(kernel_slot_frequency(12, 12, -1.0, 2), 0.0);
}

// A homogeneous Cole-Cole section: the operator is linear in sigma, so every
// slot's response is the DC response times sigma0 / sigma*(f).
TEST_F(FeResponses, HomogeneousColeColeSectionScalesTheDcResponse) {
  Section s;
  section(s, 12, [](int m, int l, int p) { return cole_cole(m, l, p, true); });
  CALC2DFDRESP(s.params, static_cast<int>(s.params.size()));
  const J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  ASSERT_EQ(t.NKernelSlots, 5);
  EXPECT_EQ(t.KernelDCIndex, -21);  // 10^2 Hz at index -20 of filter 10
  EXPECT_EQ(t.KernelLastIndex, 10);
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  EXPECT_EQ(K.SlotDone, std::vector<int>(5, -1));
  const MTMODID::TMODIDEXTENDED& id = s.mod.ID[0];
  for (int j = 1; j <= 4; ++j) {
    const double f = kernel_slot_frequency(j, 5, -1.0, 1);
    const cplx ratio = MTMODID::MTMODIDCSIGMA(id, 1, 0.0) / MTMODID::MTMODIDCSIGMA(id, 1, f);
    for (int q = 1; q <= 5; ++q) {
      // Rounding of the factorisation only.
      EXPECT_LT(std::abs(K.resp(q, j) / K.resp(q, 5) - ratio), 1e-12 * std::abs(ratio)) << q << " " << j;
    }
  }
  // At DC near the half-space's rho/(2 pi) (1/AM - 1/BM - 1/AN + 1/BN) (a coarse
  // mesh 100 m wide: within 15 %); every cell of a quadrupole's window moves it.
  const int A[] = {1, 2, 1, 4, 5}, M[] = {3, 4, 4, 6, 7}, N[] = {4, 5, 5, 7, 8}, B[] = {2, 3, 2, 5, 6};
  for (int q = 1; q <= 5; ++q) {
    const auto inv = [](int a, int b) { return 1.0 / (10.0 * std::abs(a - b)); };
    const int i = q - 1;
    const double half_space = 50.0 / (2.0 * 3.141592653589793) *
                              (inv(A[i], M[i]) - inv(B[i], M[i]) - inv(A[i], N[i]) + inv(B[i], N[i]));
    EXPECT_NEAR(K.resp(q, 5).real() / half_space, 1.0, 0.15) << q;
  }
  for (int q = 1; q <= 5; ++q)
    for (int e = K.WinLo[static_cast<std::size_t>(q - 1)]; e <= K.WinHi[static_cast<std::size_t>(q - 1)]; ++e)
      EXPECT_NE(K.cell(q, e)[4], cplx(0.0)) << q << " " << e;
}

// The slots do not depend on how they are spread over threads, nor on a
// region that STARTOPENMP refuses (inside an active region).
TEST_F(FeResponses, ThreadsGiveBitwiseTheSerialSlots) {
  Section s;
  section(s, 12, [](int m, int l, int p) { return cole_cole(m, l, p, false); });
  J2::mIPNCloseModels = 1;
  auto run = [&] {
    CALC2DFDRESP(s.params, static_cast<int>(s.params.size()));
    return std::pair{J2::IP2DKernels.Resp, J2::IP2DKernels.Sens};
  };
  test_support::set_threads(1);
  const auto serial = run();
  test_support::set_threads(4);
  const auto parallel = run();
  EXPECT_EQ(parallel.first, serial.first);
  EXPECT_EQ(parallel.second, serial.second);
  std::pair<std::vector<cplx>, std::vector<cplx>> refused;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    refused = run();
  }
  EXPECT_EQ(refused.first, serial.first);
  EXPECT_EQ(refused.second, serial.second);
}

// DC-only types solve one slot at 0 Hz without the kernel grid; a grid the
// filter cannot cover ends the run.
TEST_F(FeResponses, DcOnlyTypesAndRefusedGrids) {
  Section s;
  section(s, 2, [](int m, int l, int) { return 20.0 * m + 10.0 * l; });
  J2::KernelFrequencyTable.KernelDCIndex = 7;
  CALC2DFDRESP(s.params, static_cast<int>(s.params.size()));
  const J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  EXPECT_EQ(t.NKernelSlots, 1);
  EXPECT_EQ(t.KernelDCIndex, 0);
  EXPECT_EQ(t.KernelLastIndex, 0);
  EXPECT_EQ(J2::IP2DKernels.SlotDone, std::vector<int>{-1});
  for (int q = 1; q <= 5; ++q) EXPECT_EQ(J2::IP2DKernels.resp(q, 1).imag(), 0.0);

  // Without quadrupoles the store is allocated and nothing is solved.
  s.mesh.NQuad = 0;
  CALC2DFDRESP(s.params, 0);
  EXPECT_EQ(J2::IP2DKernels.SlotDone, std::vector<int>{0});
  EXPECT_TRUE(J2::IP2DKernels.Resp.empty());

  dc_sets::reset();
  Section s2;
  section(s2, 12, [](int m, int l, int p) { return cole_cole(m, l, p, false); });
  MDATA::Dat.SetPar(6, 1) = 1e-40;
  EXPECT_EQ(test_support::fatal_message([&] { CALC2DFDRESP(s2.params, 0); }),
            "Error in mIPCConvCSInit           1");
}

}  // namespace
