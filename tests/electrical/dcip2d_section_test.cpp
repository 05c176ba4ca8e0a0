// The DC/IP and spectral IP forwards of two-dimensional sections: a
// homogeneous Cole-Cole section against the half-space closed forms, a
// laterally uniform two-layer section against the one-dimensional sounding of
// the same arrays, the resolution modes, DC sets, the refusals, the spectral
// components, and the thread invariance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/calcsip2d.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "electrical/log_capture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipstd.hpp"
#include "electrical/section_fixture.hpp"
#include "electrical/tkdcip2d.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

namespace C = OrgConValues;
namespace J2 = MIP2DJACOBIAN;
using section_test::Section;
using cplx = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kSpacing = 5.0;
// Gate times (s) and the chargeabilities m e^(t/tau) erfc(sqrt(t/tau)) (mV/V)
// of the Cole-Cole half-space 100 Ohm m, 500 mV/V, 0.01 s, c 0.5.
const std::vector<double> kGates = {1e-3, 1e-2, 5e-2};
const double kHalfSpaceCharg[] = {361.789, 213.792, 116.163};

// Electrode x of electrode e (1-based): 5 m apart from -12.5 m.
double electrode_x(int e) { return -12.5 + kSpacing * (e - 1); }

// Geometric factor 2 pi / (1/AM - 1/AN - 1/BM + 1/BN) of quadrupole {A, M, N, B}.
double geometric_factor(const std::array<int, 4>& q) {
  const auto inv = [](int a, int b) { return 1.0 / std::abs(electrode_x(a) - electrode_x(b)); };
  return 2.0 * kPi / (inv(q[0], q[1]) - inv(q[0], q[2]) - inv(q[3], q[1]) + inv(q[3], q[2]));
}

class SectionForward : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_sets::reset(256);
    fe2d_test::single_blas_thread();
  }
  void TearDown() override {
    J2::IP2DKernels = {};
    J2::KernelFrequencyTable = {};
    J2::mIPNCloseModels = 0;
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    MIP2D::Cr2Mod = {};
    MMESH2D::LowResMesh = {};
    MMESH2D::HighResMesh = {};
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    MIPSTD::DCOnes.clear();
    MIPSTD::IPOnes.clear();
    MIPPROCEDURES::ElectrodeZ.clear();
    test_support::set_threads(1);
    C::ApproxCPAtrans = 0;
  }

  // Eight node columns per electrode spacing under six electrodes, twelve
  // columns growing by 1.5 on each side; 34 rows from 1 m growing by 1.15
  // (the section is 240 m wide and 475 m deep beyond the electrodes); models
  // (nlay layers, thicknesses t) at electrodes 1 and 4. Settings: decades
  // -2..3 at two slots per decade in both modes, one neighbouring model.
  template <class F>
  void section(Section& s, int nlay, const std::vector<double>& t, F&& par, int type = 121) {
    s.grid(fe2d_test::graded_columns(kSpacing, 8, 2.5, 12, 1.5), fe2d_test::graded_rows(1.0, 1.15, 34));
    s.mesh.ElecCol.clear();
    s.mesh.ElecRow.clear();
    for (int e = 1; e <= 6; ++e) {
      s.mesh.ElecCol.push_back(12 + 1 + 8 * (e - 1));
      s.mesh.ElecRow.push_back(1);
    }
    s.mesh.NElec = 6;
    s.models(type, nlay, {electrode_x(1), electrode_x(4)}, {0, 0}, {t, t}, par);
    section_test::set_kernel_settings(-2, 3, 2, 1);
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
  }

  // A DC/IP set (dtype 10; 3 a DC set) of `model` with inversion transform 1:
  // the gates kGates of wave 1 (type 0) behind every quadrupole {A, M, N, B}.
  static int set(int model, const std::vector<std::array<int, 4>>& quads, int dtype = MDATA::kDTypeDCIP) {
    const int ng = dtype == MDATA::kDTypeDC ? 0 : static_cast<int>(kGates.size());
    const int s = section_test::add_set(model, quads, ng, dtype);
    MDATA::TDAT& dat = MDATA::Dat;
    auto& T = MEMINV::DataTable;
    dat.SetPar(24, s) = 1;
    dat.SetPar(6, s) = kGates.front();
    dat.SetPar(7, s) = kGates.back();
    const int f = dat.DataSet[static_cast<std::size_t>(s - 1)].IDataFirst,
              nq = static_cast<int>(quads.size());
    for (int q = 0; q < nq; ++q) {
      T(f + q, 8) = geometric_factor(quads[static_cast<std::size_t>(q)]);
      T(f + q, 12) = 0;
      T(f + q, 13) = 1;
      for (int g = 0; g < ng; ++g) T(f + nq + q * ng + g, 1) = kGates[static_cast<std::size_t>(g)];
    }
    MDATA::TIPWAVE w;
    w.WaveType = 0;
    w.WindowStart = 0.1;
    w.WindowEnd = 0.5;
    w.EndTime = 1.0;
    dat.IPWaveSet[static_cast<std::size_t>(s - 1)].NWaves = 1;
    dat.IPWaveSet[static_cast<std::size_t>(s - 1)].Waves = {w};
    return s;
  }

  // Dipole-dipole sets n = 1 and 2 on model 1 and n = 1 on model 2.
  static void dipole_dipole() {
    set(1, {{1, 3, 4, 2}, {1, 4, 5, 2}});
    set(2, {{2, 4, 5, 3}, {3, 5, 6, 4}});
  }

  static std::vector<double> run(Section& s, bool approximate = false) {
    s.mesh.NQuad = 4;
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = s.mesh;
    std::vector<double> fwr(static_cast<std::size_t>(MDATA::Dat.NDataT), -1.0);
    CALCDCIP2D(fwr, s.params, MDATA::Dat.NDataT, static_cast<int>(s.params.size()), approximate);
    return fwr;
  }
};

double cole_cole_half_space(int, int, int p) {
  const double v[] = {100.0, 500.0, 0.01, 0.5};
  return v[p - 1];
}

// Data order of dipole_dipole(): per set two DC data, then 2 x 3 gates. The
// time transform reaches one filter step beyond decades -2..3 at either end:
// the second call widens the range by a decade on both sides. Four threads:
// each flag raised once, one warning for each.
TEST_F(SectionForward, HomogeneousSectionMeetsTheHalfSpace) {
  Section s;
  section(s, 1, {}, cole_cole_half_space);
  dipole_dipole();
  test_support::set_threads(4);
  electrical_test::LogCapture log;
  run(s);
  EXPECT_TRUE(J2::KernelBelowRange && J2::KernelAboveRange);
  const std::vector<double> fwr = run(s);
  for (int set = 0; set < 2; ++set) {
    const int f = set * 8;
    for (int q = 0; q < 2; ++q) {
      // Mesh error of eight columns per spacing (0.13 % on this mesh).
      EXPECT_NEAR(fwr[static_cast<std::size_t>(f + q)], 100.0, 0.7) << set << " " << q;
      for (int g = 0; g < 3; ++g) {
        // The ratio of gate and DC voltage takes the mesh error out; two slots
        // per decade cost up to 8e-4 of M0 (0.4 mV/V).
        const double m = fwr[static_cast<std::size_t>(f + 2 + 3 * q + g)];
        EXPECT_NEAR(m, kHalfSpaceCharg[g], 3e-3 * kHalfSpaceCharg[g]) << set << " " << q << " " << g;
      }
    }
  }
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].rfind("   -Frequency Domain - computation time: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), std::string("   -Frequency Domain - computation time: ").size() + 10);
  // The two warnings in the order the threads met the ends.
  std::vector<std::string> warned = {lines[1].substr(0, 70), lines[2].substr(0, 70)};
  std::sort(warned.begin(), warned.end());
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "WARNING! The kernel with frequency   1.2589E+03 has not been computed ",
                        "WARNING! The kernel with frequency   7.9433E-03 has not been computed "}));
  EXPECT_EQ(lines[3].rfind("   -Time Domain      - computation time: ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "    Lower decade decreased to   -3");
  EXPECT_EQ(lines[5], "    Upper decade increased to    4");
  EXPECT_EQ(C::LowerDecade, -3);
  EXPECT_EQ(J2::KernelFrequencyTable.NKernelSlots, 7 * 2 + 2);
  // The high-resolution mode restored LogNeg and kept the IP factors at 1.
  EXPECT_EQ(C::LogNeg, MIPSTD::SavedLogNeg);
  EXPECT_EQ(MIPSTD::IPFactor, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_FALSE(MIPSTD::IPOff);
  EXPECT_FALSE(J2::IPJacobianMode);
}

// Two Cole-Cole layers under every model against the one-dimensional sounding
// of the same arrays; the same data at 1 and 4 threads.
TEST_F(SectionForward, LayeredSectionMatchesTheSoundingAtAnyThreadCount) {
  const double layers[2][4] = {{100.0, 50.0, 0.01, 0.5}, {20.0, 400.0, 0.1, 0.4}};
  const auto par = [&](int, int l, int p) { return layers[l - 1][p - 1]; };
  std::vector<double> fwr;
  for (int threads : {1, 4}) {
    dc_sets::reset(256);
    Section s;
    section(s, 2, {4.0}, par);
    dipole_dipole();
    test_support::set_threads(threads);
    run(s);
    if (threads == 1) fwr = run(s);
    else EXPECT_EQ(run(s), fwr);
    MIP2D::Cr2Mod = {};
  }
  test_support::set_threads(1);

  // The sounding: model type 111 (the 1D twin of 121), the four arrays as distances.
  std::vector<double> model;
  for (int p = 0; p < 4; ++p)
    for (int l = 0; l < 2; ++l) model.push_back(layers[l][p]);
  model.push_back(4.0);
  MMODEL::TMOD mod;
  mod.NModels = 1;
  mod.ID.assign(1, MTMODID::TMODIDEXTENDED{});
  ASSERT_TRUE(MTMODID::MTMODIDINIT(mod.ID[0], 111));
  mod.ID[0].NLay = 2;
  mod.ID[0].NPar = 9;
  MMODEL::TMOD* saved = MMODEL::Mod;
  MMODEL::Mod = &mod;
  dc_sets::reset(256);
  MIPPROCEDURES::ElectrodeZ.assign({MEMINV::NMaxData, 4});
  const std::array<int, 4> quads[] = {{1, 3, 4, 2}, {1, 4, 5, 2}, {2, 4, 5, 3}, {3, 5, 6, 4}};
  std::vector<dc_sets::TROW> rows;
  for (const auto& q : quads) {
    const auto d = [](int a, int b) { return std::abs(electrode_x(a) - electrode_x(b)); };
    rows.push_back({d(q[0], q[1]), d(q[3], q[1]), d(q[0], q[2]), d(q[3], q[2]), 0, 0, 0, 0});
  }
  MDATA::TIPWAVE w;
  w.WindowStart = 0.1;
  w.WindowEnd = 0.5;
  w.EndTime = 1.0;
  const int set = dc_sets::add_dcip(272, 1, rows, kGates, w);
  std::vector<double> one_d(16);
  CALCDCIP(one_d, model, 16, 9, set, 1, set, set);
  MMODEL::Mod = saved;
  // 2D data: set 1 quadrupoles 1, 2; set 2 quadrupoles 3, 4 (DC, then gates).
  for (int q = 0; q < 4; ++q) {
    const int f2 = (q / 2) * 8, i2 = q % 2;
    const double rho2 = fwr[static_cast<std::size_t>(f2 + i2)], rho1 = one_d[static_cast<std::size_t>(q)];
    // The mesh error of a layered section stays in the gate ratios too: on
    // this mesh -1.1 % (+0.6 % with rows from 0.25 m growing by 1.1).
    EXPECT_NEAR(rho2 / rho1, 1.0, 1.5e-2) << q;
    for (int g = 0; g < 3; ++g) {
      const double m2 = fwr[static_cast<std::size_t>(f2 + 2 + 3 * i2 + g)];
      const double m1 = one_d[static_cast<std::size_t>(4 + 3 * q + g)];
      EXPECT_NEAR(m2, m1, 1.5e-2 * m1) << q << " " << g;
    }
  }
}

// The constant-phase closed form of a CPA section (model type 126, rho0 100
// Ohm m, 50 mrad) without filters: one frequency slot at 10 Hz and DC,
// against the cosine/sine transform over decades -2..3.
TEST_F(SectionForward, ConstantPhaseClosedFormOfACpaSection) {
  std::vector<double> closed, full;
  for (int cpa : {1, 0}) {
    dc_sets::reset(256);
    Section s;
    section(
        s, 1, {}, [](int, int, int p) { return p == 1 ? 100.0 : 50.0; }, 126);
    dipole_dipole();
    C::ApproxCPAtrans = cpa;
    (cpa == 1 ? closed : full) = run(s);
    if (cpa == 1) {
      EXPECT_EQ(C::ApproxCPAtrans, 1);
      EXPECT_EQ(C::LowerDecade, 1);
      EXPECT_EQ(C::UpperDecade, 1);
      EXPECT_EQ(J2::KernelFrequencyTable.KernelPPD, 1);
      EXPECT_EQ(J2::KernelFrequencyTable.NKernelSlots, 2);
    }
    MIP2D::Cr2Mod = {};
  }
  // The same DC data; chargeabilities of the two transforms within 4e-5 here.
  ASSERT_EQ(closed.size(), full.size());
  for (std::size_t d = 0; d < full.size(); ++d) EXPECT_NEAR(closed[d], full[d], 2e-4 * full[d]) << d;
}

// The boundary-depth kernel at DC against central differences of the DC
// potentials in the thickness of the first layer of each model: the
// derivative of the meshed problem.
TEST_F(SectionForward, BoundaryDepthKernelAgainstCentralDifferences) {
  const double layers[2][4] = {{100.0, 50.0, 0.01, 0.5}, {80.0, 400.0, 0.1, 0.4}};
  Section s;
  section(s, 2, {4.0}, [&](int, int l, int p) { return layers[l - 1][p - 1]; });
  dipole_dipole();
  MDATA::Dat.SetPar(24, 1) = MDATA::Dat.SetPar(24, 2) = 0;  // potentials
  C::AutoExtend = 2;                                        // one kernel range for every run
  run(s);
  const int dc[] = {0, 1, 8, 9};
  J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  const J2::TIP2DKERNELS& K = J2::IP2DKernels;
  const int M = J2::KernelFrequencyTable.NKernelSlots;
  double kernel[2][4];
  for (int D = 1; D <= 2; ++D)
    for (int q = 1; q <= 4; ++q) {
      c.CellSens.assign(static_cast<std::size_t>(M * K.NCells), cplx(0.0));
      for (int e = K.WinLo[static_cast<std::size_t>(q - 1)]; e <= K.WinHi[static_cast<std::size_t>(q - 1)];
           ++e)
        std::copy_n(K.cell(q, e), M, c.CellSens.begin() + static_cast<std::ptrdiff_t>((e - 1) * M));
      c.CurQuad = q;
      c.CurModel = D;
      c.CurLayer = 1;
      c.CurGlobalLayer = (D - 1) * 2 + 1;
      cplx v;
      bool first = true;
      J2::TKJDDCIP2D(v, 0.0, J2::kKernelDCCall, 1, first);
      kernel[D - 1][q - 1] = v.real();
    }
  c = {};
  const double h = 0.02;  // no node row changes
  for (int D = 1; D <= 2; ++D) {
    const std::size_t at = static_cast<std::size_t>((D - 1) * 9 + 8);
    std::vector<double> plus, minus;
    s.params[at] = 4.0 + h;
    MTMODID::MTMODIDUPLOAD(
        s.mod.ID[static_cast<std::size_t>(D - 1)],
        std::span<const double>(s.params).subspan(static_cast<std::size_t>((D - 1) * 9), 9));
    plus = run(s);
    s.params[at] = 4.0 - h;
    minus = run(s);
    s.params[at] = 4.0;
    for (int q = 0; q < 4; ++q) {
      const std::size_t d = static_cast<std::size_t>(dc[q]);
      const double diff = (plus[d] - minus[d]) / (2 * h);
      EXPECT_NEAR(kernel[D - 1][q], diff, 1e-3 * std::abs(diff)) << D << " " << q;
    }
  }
}

// Low resolution: its mesh, factors and neighbour count, LogNeg 0. A DC set
// gets apparent resistivities only; a DC/IP quadrupole without gates whose
// first gate row lies past the last datum gets its DC value only.
TEST_F(SectionForward, LowResolutionDcSetsAndGatelessQuadrupoles) {
  Section s;
  section(s, 1, {}, cole_cole_half_space);
  set(1, {{1, 3, 4, 2}, {2, 4, 5, 3}}, MDATA::kDTypeDC);
  section_test::add_set(2, {{3, 5, 6, 4}}, 0);
  MEMINV::DataTable(3, 8) = geometric_factor({3, 5, 6, 4});
  MDATA::Dat.SetPar(24, 2) = 1;
  MDATA::Dat.SetPar(6, 2) = 1e-3;
  MDATA::Dat.SetPar(7, 2) = 5e-2;
  MDATA::Dat.IPWaveSet[1].NWaves = 1;
  MDATA::Dat.IPWaveSet[1].Waves.resize(1);
  MEMINV::DataTable(3, 13) = 1;
  ASSERT_EQ(MDATA::Dat.NDataT, 3);
  ASSERT_EQ(MEMINV::DataTable(3, 9), 4.0);  // the first gate row lies past the data
  C::LowResIPFactor = 100.0;
  C::LowResNCM = 0;
  C::LowResMinRelChange = 1;
  C::LogNeg = 1;
  MIPSTD::SavedLogNeg = 1;
  s.mesh.NQuad = 3;
  MMESH2D::LowResMesh = s.mesh;
  MMESH2D::HighResMesh = MMESH2D::TMESH2D{};  // a low-resolution run never reads it
  std::vector<double> fwr(4, -1.0);           // one value more than the data
  electrical_test::LogCapture log;
  CALCDCIP2D(std::span<double>(fwr).first(3), s.params, 3, static_cast<int>(s.params.size()), true);
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(fwr[static_cast<std::size_t>(d)], 100.0, 0.7) << d;
  EXPECT_EQ(fwr[3], -1.0);
  EXPECT_EQ(MMESH2D::Mesh, &MMESH2D::LowResMesh);
  EXPECT_EQ(C::LogNeg, 0);
  EXPECT_EQ(J2::mIPNCloseModels, 0);
  EXPECT_TRUE(MIPSTD::IPMaxRelChange);
  EXPECT_TRUE(MIPSTD::IPOff);
  EXPECT_EQ(MIPSTD::IPFactor, (std::array<double, 4>{1, 1e6, 1, 1e6}));
  MIPSTD::SavedLogNeg = 0;
}

// The refusals end the run before the mesh is touched.
TEST_F(SectionForward, RefusalsBeforeTheMeshUpdate) {
  Section s;
  section(s, 1, {}, cole_cole_half_space);
  dipole_dipole();
  const auto message = [&] { return test_support::fatal_message([&] { run(s); }); };
  C::AutoExtend = 0;
  C::LowerDecade = -2;
  J2::KernelBelowRange = true;
  EXPECT_EQ(
      message(),
      "Frequency range exceeded in the TDIP time transform: the kernels need LowerDecade -3 or lower, and "
      "AutoExtend = 0 "
      "keeps the configured range (set AutoExtend = 1, or widen LowerDecade and UpperDecade). Fatal error "
      "in subroutine CalcDCIP2D");
  EXPECT_EQ(MIP2D::Cr2Mod.NCells, 0);
  C::AutoExtend = 1;
  C::LowerDecade = 1;
  C::UpperDecade = 3;
  C::HighResPPD = 1;
  EXPECT_EQ(message(),
            "The kernel frequency range gives  3 frequency columns; the IP time transform needs at least 4 "
            "(LowerDecade, UpperDecade, points per decade)");
  EXPECT_EQ(MIP2D::Cr2Mod.NCells, 0);
  std::vector<double> fwr(16);
  MMESH2D::HighResMesh = MMESH2D::TMESH2D{};
  EXPECT_EQ(test_support::fatal_message([&] { CALCDCIP2D(fwr, s.params, 16, 2, false); }),
            "Two-dimensional data need a mesh file");
}

TEST(SipComponents, CodesOfOneResponse) {
  const std::complex<double> z(0.03, -0.004);
  const double K = 31.4;
  struct Case {
    std::complex<double> z;
    int code;
    double value;
  } cases[] = {
      {z, 0, std::hypot(0.03, 0.004) * K},
      {-z, 0, std::hypot(0.03, 0.004) * K},
      {z, 1, std::hypot(0.03, 0.004)},
      {z, 2, -1000.0 * std::atan(-0.004 / 0.03)},
      {-z, 2, -1000.0 * std::atan(-0.004 / 0.03)},
      {z, 3, 0.03},
      {z, 4, -0.004},
      {{0.0, 1.0}, 2, -500.0 * kPi},
      {z, 7, -9.0},
      {z, -1, -9.0},
  };
  for (const Case& c : cases) EXPECT_EQ(sip_component(c.z, K, c.code, -9.0), c.value) << c.code;
}

// A homogeneous Cole-Cole section at omega tau = 1 (15.9155 Hz): the
// components of its Wenner arrays, a datum at 0 Hz, a code outside 0..4, a
// filtered datum; sets at 1.0 and 1.0005 Hz share one solve.
TEST_F(SectionForward, SpectralComponentsOfAHomogeneousSection) {
  const double f = 15.9155;
  const cplx rho = 100.0 * (1.0 - 0.5 * (1.0 - 1.0 / (1.0 + std::pow(cplx(0.0, 2 * kPi * f * 0.01), 0.5))));
  std::vector<double> first;
  for (int threads : {1, 4}) {
    dc_sets::reset(256);
    Section s;
    section(s, 1, {}, cole_cole_half_space);
    // Set 1: quadrupole 1 at f with codes 0..4, 7, code 3 at 0 Hz, code 3 filtered.
    const std::vector<std::array<int, 4>> q1(8, {1, 2, 3, 4});
    section_test::add_set(1, q1, 0, MDATA::kDTypeSIP, std::vector<int>(8, 1));
    section_test::add_set(2, {{3, 4, 5, 6}, {3, 4, 5, 6}}, 0, MDATA::kDTypeSIP, {2, 2});
    auto& T = MEMINV::DataTable;
    const int codes[] = {0, 1, 2, 3, 4, 7, 3, 3, 2, 2};
    for (int d = 1; d <= 10; ++d) {
      T(d, 1) = d <= 8 ? f : (d == 9 ? 1.0 : 1.0005);
      T(d, 8) = geometric_factor({1, 2, 3, 4});
      T(d, 9) = codes[d - 1];
      T(d, 10) = d == 8 ? 1 : 0;
    }
    T(7, 1) = 0.0;
    MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[0];
    fs.NFilters = 1;
    fs.Filters.assign(1, MDATA::TINSTRUMENTFILTERSET{});
    fs.Filters[0].LowPassFreq = {f};
    fs.Filters[0].LowPassParam = {1.0};
    fs.Filters[0].LowPassType = {0};
    s.mesh.NQuad = 2;
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = s.mesh;
    C::LogNeg = 0;
    MIPSTD::SavedLogNeg = 1;
    test_support::set_threads(threads);
    std::vector<double> fwr(10, -1.0);
    CALCSIP2D(fwr, s.params, 10, static_cast<int>(s.params.size()), true);
    EXPECT_EQ(C::LogNeg, 1);
    MIPSTD::SavedLogNeg = 0;
    ASSERT_EQ(J2::SIP2DFrequencyList, (std::vector<double>{1.0, f}));
    EXPECT_EQ(T(10, 11), 1.0);
    EXPECT_EQ(J2::IP2DKernels.SlotDone, (std::vector<int>{-1, -1, -1}));
    const double K = T(1, 8);
    EXPECT_NEAR(fwr[0], std::abs(rho), 7e-3 * std::abs(rho));  // mesh error
    EXPECT_DOUBLE_EQ(fwr[1], fwr[0] / K);
    // The operator is linear in sigma: the phase has no mesh error.
    EXPECT_NEAR(fwr[2], -1000.0 * std::atan(rho.imag() / rho.real()), 1e-6 * 137.204);
    EXPECT_NEAR(fwr[2], 137.204, 1e-3);
    EXPECT_DOUBLE_EQ(std::hypot(fwr[3], fwr[4]), fwr[1]);
    const double dc = J2::IP2DKernels.resp(1, 3).real();
    EXPECT_NEAR(dc * K, 100.0, 0.7);
    EXPECT_EQ(fwr[5], dc);  // code 7: the DC value, not what the vector held
    EXPECT_EQ(fwr[6], dc);  // 0 Hz: the DC slot
    const cplx zf = cplx(fwr[3], fwr[4]) / cplx(1.0, 1.0);
    EXPECT_NEAR(fwr[7], zf.real(), 1e-12 * std::abs(zf));
    EXPECT_EQ(fwr[8], fwr[9]);  // one slot for 1.0 and 1.0005 Hz
    if (threads == 1) first = fwr;
    else EXPECT_EQ(fwr, first);
    MIP2D::Cr2Mod = {};
  }
}

}  // namespace
