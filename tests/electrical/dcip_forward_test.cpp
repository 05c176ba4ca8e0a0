// One-dimensional DC/IP and spectral IP forwards on a Cole-Cole half-space
// (closed-form decay), a non-polarising earth against the DC forward, the
// buried-electrode kernels against each other, the conversions and their
// exact messages.
#include "electrical/dcip_forward.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/mipstd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"
#include "support/image_series.hpp"
#include "support/threads.hpp"

namespace {

using cd = std::complex<double>;
using dc_sets::TROW;
constexpr double kPi = 3.141592653589793;

// A wave of type `type` with subwaves (on-time, off-time, amplitude).
MDATA::TIPWAVE wave(int type, const std::vector<std::array<double, 3>>& subwaves = {}) {
  MDATA::TIPWAVE w;
  w.WaveType = type;
  w.NSubWaves = static_cast<int>(subwaves.size());
  for (const auto& s : subwaves) w.SubWaves.push_back({s[0], s[1], 0.0, s[2]});
  w.WindowStart = 0.1;
  w.WindowEnd = 0.5;
  w.EndTime = 1.0;
  return w;
}

class DcipForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();  // the model types take their bounds from the settings
    MCONIO::INITORGCONVALUES();
    dc_sets::reset(128);
    MIPPROCEDURES::ElectrodeZ.assign({MEMINV::NMaxData, 4});
    saved_ = MMODEL::Mod;
    mod_.NModels = 1;
    mod_.ID.assign(1, MTMODID::TMODIDEXTENDED{});
    ASSERT_TRUE(MTMODID::MTMODIDINIT(mod_.ID[0], 11));
    ASSERT_EQ(mod_.ID[0].NParSec, 4);
    MMODEL::Mod = &mod_;
    MIPSTD::DCOnes.clear();
    MIPSTD::IPOnes.clear();
    OrgConValues::FDenseCSLow = 10;
  }
  void TearDown() override {
    MMODEL::Mod = saved_;
    MIPSTD::DCOnes.clear();
    MIPSTD::IPOnes.clear();
    MIPPROCEDURES::ElectrodeZ.clear();
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
  }

  int add(int stype, int transform, const std::vector<TROW>& quads, const std::vector<double>& gates,
          const MDATA::TIPWAVE& w = wave(0)) {
    return dc_sets::add_dcip(stype, transform, quads, gates, w);
  }

  std::vector<double> run(int set, const std::vector<double>& model) {
    std::vector<double> out(static_cast<std::size_t>(MDATA::Dat.DataSet[set - 1].NData), -7.0);
    CALCDCIP(out, model, static_cast<int>(out.size()), static_cast<int>(model.size()), set, 1, set, set);
    return out;
  }

  // Cole-Cole layers: rho0 (Ohm m), M0 (mV/V), tau (s), c, then thicknesses.
  static std::vector<double> cole_cole(const std::vector<std::array<double, 4>>& layers,
                                       const std::vector<double>& h) {
    std::vector<double> m;
    for (int p = 0; p < 4; ++p)
      for (const auto& l : layers) m.push_back(l[static_cast<std::size_t>(p)]);
    m.insert(m.end(), h.begin(), h.end());
    return m;
  }

  MMODEL::TMOD mod_;
  MMODEL::TMOD* saved_ = nullptr;
};

const std::vector<double> kHalfSpace = {100.0, 500.0, 0.01, 0.5};
const TROW kWenner = {10.0, 20.0, 20.0, 10.0, 0, 0, 0, 0};  // AM, BM, AN, BN

TEST_F(DcipForwardTest, ColeColeHalfSpace) {
  const std::vector<double> gates = {1e-3, 1e-2, 5e-2};
  // m e^(t/tau) erfc(sqrt(t/tau)) in mV/V.
  const double expected[] = {361.789, 213.792, 116.163};
  const int set = add(272, 1, {kWenner}, gates);
  const std::vector<double> a = run(set, kHalfSpace);
  EXPECT_NEAR(a[0], 100.0, 1e-9 * 100.0);
  for (int g = 0; g < 3; ++g) EXPECT_NEAR(a[1 + g], expected[g], 1e-3 * expected[g]) << gates[g];

  // Transform 0: the potential 100/(2 pi) (1/10 - 1/20 - 1/20 + 1/10) and gate voltages.
  MDATA::Dat.SetPar(24, set) = 0.0;
  const std::vector<double> v = run(set, kHalfSpace);
  const double V = 100.0 / (2 * kPi) * 0.1;
  EXPECT_NEAR(v[0], V, 1e-9 * V);
  for (int g = 0; g < 3; ++g)
    EXPECT_NEAR(v[1 + g], expected[g] / 1000.0 * V, 1e-3 * expected[g] / 1000.0 * V);

  // The first call made the masks and held the closed-form transform off.
  ASSERT_EQ(MIPSTD::DCOnes.size(), static_cast<std::size_t>(MDATA::Dat.NDataT));
  EXPECT_EQ(MIPSTD::DCOnes[0], 1);
  EXPECT_EQ(MIPSTD::IPOnes[1], 1);
  EXPECT_EQ(OrgConValues::ApproxCPAtrans, 0);
}

TEST_F(DcipForwardTest, NonPolarisingEarthMatchesTheDcForward) {
  const std::vector<double> rho = {30.0, 300.0, 10.0}, h = {5.0, 20.0};
  const std::vector<double> model = cole_cole(
      {{30.0, 0.0, 0.01, 0.5}, {300.0, 0.0, 0.01, 0.5}, {10.0, 0.0, 0.01, 0.5}}, h);
  std::vector<TROW> quads;
  for (double a : {2.0, 7.0, 25.0, 80.0}) quads.push_back({a, 2 * a, 2 * a, a, 0, 0, 0, 0});
  quads.push_back({5.0, 1e5, 15.0, 2e5, 0, 0, 0, 0});  // pole-dipole
  const std::vector<double> gates = {2e-3, 2e-2, 2e-1};
  const int set = add(272, 0, quads, gates);
  const std::vector<double> v = run(set, model);

  std::vector<TROW> dc = quads;
  const int ref = dc_sets::add(23, 0, dc);
  std::vector<double> out(quads.size());
  int geom = 1;
  std::vector<double> dcmodel = rho;
  dcmodel.insert(dcmodel.end(), h.begin(), h.end());
  CALCDCP(out, dcmodel, 5, 5, ref, geom);
  const std::size_t nq = quads.size();
  for (std::size_t q = 0; q < nq; ++q) {
    EXPECT_NEAR(v[q], out[q], 1e-6 * std::abs(out[q])) << q;
    // The density-10 filter alone leaves 2.5e-5 of DC.
    for (std::size_t g = 0; g < gates.size(); ++g)
      EXPECT_LT(std::abs(v[nq + q * gates.size() + g]), 5e-5 * std::abs(v[q])) << q << " " << g;
  }
}

TEST_F(DcipForwardTest, BuriedKernelsAgree) {
  // Real conductivities: the IP kernel of electrodes at depth is the DC one.
  TKERNELSTATE& S = KernelState();
  S.NLay = 4;
  const double sig[] = {double(1e-5f), 0.02, 0.004, 0.1};
  for (int k = 1; k <= 4; ++k) S.Sigma[k] = sig[k - 1];
  S.Thick[1] = 0.0;
  S.Thick[2] = 6.0;
  S.Thick[3] = 15.0;
  for (const auto& z :
       std::vector<std::array<double, 2>>{{0, 0}, {2, 9}, {9, 2}, {3, 30}, {30, 3}, {25, 40}}) {
    S.TxZ = z[0];
    S.RxZ = z[1];
    TRCONFIG(S);
    for (double lambda : {1e-3, 0.05, 0.3, 2.0}) {
      cd ip;
      KDCIPSUB(ip, lambda);
      const double dc = dc_forward::KDCPSUB(lambda);
      EXPECT_NEAR(ip.real(), dc, 1e-14 * std::abs(dc)) << z[0] << " " << z[1] << " " << lambda;
      EXPECT_NEAR(ip.imag(), 0.0, 1e-14 * std::abs(dc));
    }
  }

  // All electrodes at depth 0 of a non-polarising half-space: the full-space
  // factor gives 2/(1/rho + 1e-5), as for DC source type 24.
  const int set = add(274, 1, {{10.0, 30.0, 20.0, 20.0, 0, 0, 0, 0}}, {1e-2});
  const std::vector<double> v = run(set, {100.0, 0.0, 0.01, 0.5});
  EXPECT_NEAR(v[0], 199.8002, 1e-6 * 199.8002);
  EXPECT_LT(std::abs(v[1]), 0.05);  // mV/V
}

TEST_F(DcipForwardTest, RecordsAreLeftAsTheyWere) {
  const int set = add(274, 1, {{10.0, 30.0, 20.0, 20.0, 1.0, 2.0, 3.0, 4.0}}, {1e-3, 1e-2});
  const auto& T = MEMINV::DataTable;
  auto snapshot = [&] {
    return std::vector<double>{MDATA::Dat.SetPar(1, set),
                               MDATA::Dat.SetPar(24, set),
                               T(1, 8),
                               T(1, 9),
                               T(1, 10),
                               T(1, 11),
                               double(MDATA::Dat.DataSet[set - 1].NData)};
  };
  const std::vector<double> before = snapshot();
  run(set, kHalfSpace);
  const std::vector<double> after = snapshot();
  EXPECT_EQ(before, after);
}

TEST_F(DcipForwardTest, ChargeabilityConversion) {
  // V = 2, gate x = 0.5: the table of wave types.
  struct Case {
    MDATA::TIPWAVE w;
    double expected;
  };
  const std::vector<Case> cases = {
      {wave(0), 0.5 / 2 * 1000},
      {wave(2, {{1, 1, 1}}), (2 - 0.5) / 2 * 1000},
      {wave(2, {{1, 1, 1}, {1, 1, -1}}), 2000.0 / 3.0 * (2 - 0.5) / 2},
      {wave(41, {{1, 1, 1}, {1, 1, -1}}), 500 * (2 - 0.5) / 2},
  };
  for (const Case& c : cases) {
    const int set = add(272, 1, {kWenner}, {1e-3}, c.w);
    std::vector<double> dc = {2.0}, ip = {0.5};
    CONVERTCHARG(set, dc, 1, ip, 1, 1, 1);
    EXPECT_NEAR(ip[0], c.expected, 1e-12 * c.expected) << c.w.WaveType;
    EXPECT_NEAR(dc[0], 2.0 * 62.83185307179586, 1e-12 * 125.0);
  }
  // Transform 0 converts nothing; a quadrupole without gates still gets its factor.
  const int raw = add(272, 0, {kWenner}, {1e-3});
  std::vector<double> dc = {2.0}, ip = {0.5};
  CONVERTCHARG(raw, dc, 1, ip, 1, 1, 1);
  EXPECT_EQ(dc[0], 2.0);
  EXPECT_EQ(ip[0], 0.5);
  const int bare = add(272, 1, {kWenner}, {});
  CONVERTCHARG(bare, dc, 1, ip, 1, 1, 1);
  EXPECT_NEAR(dc[0], 2.0 * 62.83185307179586, 1e-12 * 125.0);
  EXPECT_EQ(ip[0], 0.5);
}

TEST_F(DcipForwardTest, ThreadsComputingPerturbedCopiesOfOneModel) {
  const int set = add(272, 1, {kWenner, {3.0, 9.0, 6.0, 4.0, 0, 0, 0, 0}}, {1e-3, 1e-2, 1e-1});
  const std::vector<double> base = cole_cole({{100.0, 300.0, 0.01, 0.5}, {20.0, 100.0, 0.1, 0.4}}, {6.0});
  run(set, base);  // the masks and the positions once
  auto forward = [&](int k) {
    std::vector<double> m = base;
    m[static_cast<std::size_t>(k % m.size())] *= 1.001;
    std::vector<double> out(static_cast<std::size_t>(MDATA::Dat.DataSet[set - 1].NData));
    CALCDCIP(out, m, static_cast<int>(out.size()), static_cast<int>(m.size()), set, 0, set, set);
    return out;
  };
  const auto [serial, parallel] = test_support::serial_and_parallel(16, 8, forward);
  EXPECT_EQ(serial, parallel);
}

// SIP data: rows of (frequency, code), of the Wenner quadrupole or of `quads`
// (one per row).
int sip_set(const std::vector<std::array<double, 2>>& data, std::vector<TROW> rows = {}) {
  if (rows.empty()) rows.assign(data.size(), kWenner);
  const int set = dc_sets::add(22, 0, rows);
  MDATA::TDAT& dat = MDATA::Dat;
  dat.DataSet[set - 1].DType = MDATA::kDTypeSIP;
  dat.SetPar(1, set) = 272;
  dat.SetModel(1, set) = 1;
  auto& T = MEMINV::DataTable;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const int d = dat.DataSet[set - 1].IDataFirst + static_cast<int>(i);
    T(d, 1) = data[i][0];
    const TROW& q = rows[i];
    T(d, 8) = 2 * kPi / (1 / q[0] - 1 / q[1] - 1 / q[2] + 1 / q[3]);
    T(d, 9) = data[i][1];
    T(d, 10) = 0;
  }
  return set;
}

TEST_F(DcipForwardTest, SpectralIpComponents) {
  const double f = 15.9155;  // omega tau = 1
  const int set = sip_set({{f, 0}, {f, 1}, {f, 2}, {f, 3}, {f, 4}, {0.0, 3}, {f, 5}});
  std::vector<double> out(7);
  int geom = 1;
  CALCSIP1D(out, kHalfSpace, 7, 4, set, geom, set, set);
  const double K = 62.83185307179586;
  EXPECT_NEAR(out[0], 75.7115, 1e-5 * 75.7115);
  EXPECT_NEAR(out[1], 75.7115 / K, 1e-5 * 75.7115 / K);
  EXPECT_NEAR(out[2], 137.204, 1e-5 * 137.204);
  // Z of the Cole-Cole resistivity over the factor.
  const cd iwt(0.0, 2 * kPi * f * 0.01);
  const cd Z = 100.0 * (1.0 - 0.5 * (1.0 - 1.0 / (1.0 + std::pow(iwt, 0.5)))) / K;
  EXPECT_NEAR(out[3], Z.real(), 1e-6 * std::abs(Z));
  EXPECT_NEAR(out[4], Z.imag(), 1e-6 * std::abs(Z));
  EXPECT_NEAR(out[5], 100.0 / K, 1e-9 * 100.0 / K);  // frequency 0: the DC column
  EXPECT_NEAR(out[6], 100.0 / K, 1e-9 * 100.0 / K);  // code 5 keeps the DC potential

  // The datum's own instrument filter (column 10), whatever the thread loaded
  // last: a first-order low-pass at the datum frequency gives Z / (1 + i).
  MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[set - 1];
  fs.NFilters = 2;
  fs.Filters.assign(2, MDATA::TINSTRUMENTFILTERSET{});
  fs.Filters[0].LowPassFreq = {f};
  fs.Filters[0].LowPassParam = {1.0};
  fs.Filters[0].LowPassType = {0};
  fs.Filters[1].LowPassFreq = {1e-3 * f};
  fs.Filters[1].LowPassParam = {4.0};
  fs.Filters[1].LowPassType = {0};
  for (int d = 1; d <= 7; ++d) MEMINV::DataTable(d, 10) = 1;
  std::vector<double> filtered(7);
  const double other = 2.0;  // the thread's filters are those of another datum
  int pos = 1, last = 1;
  FILTINIT(KernelState().Transforms.InstrumentFilters, pos, last, std::span<const double>(&other, 1), 1,
           fs.Filters, set, false);
  CALCSIP1D(filtered, kHalfSpace, 7, 4, set, geom, set, set);
  const cd Zf = Z / cd(1.0, 1.0);
  EXPECT_NEAR(filtered[3], Zf.real(), 1e-6 * std::abs(Z));
  EXPECT_NEAR(filtered[4], Zf.imag(), 1e-6 * std::abs(Z));
  EXPECT_NEAR(filtered[2], out[2] + 250.0 * kPi, 1e-5 * 137.204);

  MDATA::Dat.SetPar(1, set) = 274;
  EXPECT_EQ(test_support::fatal_message([&] { CALCSIP1D(out, kHalfSpace, 7, 4, set, geom, set, set); }),
            "Spectral IP data with electrodes at depth (source type 274) are not supported. Data set    1");
}

// Quadrupoles (AM, BM, AN, BN) on and between the lattice radii:
// Schlumberger with MN = AB/10, Wenner and dipole-dipole n = 1..8.
std::vector<TROW> array_table() {
  std::vector<TROW> q;
  for (double L : {3.0, 10.0, 17.3, 50.0}) {
    const double l = L / 10.0;
    q.push_back({L - l, L + l, L + l, L - l, 0, 0, 0, 0});
    q.push_back({L, 2 * L, 2 * L, L, 0, 0, 0, 0});
  }
  for (double a : {5.0, 3.7})
    for (int n = 1; n <= 8; ++n) q.push_back({n * a, (n + 1) * a, (n + 1) * a, (n + 2) * a, 0, 0, 0, 0});
  return q;
}

double factor(const TROW& q) { return 2 * kPi / (1 / q[0] - 1 / q[1] - 1 / q[2] + 1 / q[3]); }

TEST_F(DcipForwardTest, ChargeabilitiesOfTwoLayersHoldTheImageSeries) {
  // Both layers of one long time constant (c = 1, tau = 10 s): 1 ms after the
  // switch-off the residual potential is V(rho0) - V(rho0 (1 - m)) to 1e-4 of
  // it (the decay e^(-t/tau) of each layer), so the apparent chargeability is
  // 1000 (1 - V(rho0 (1 - m)) / V(rho0)) by the image series (Seigel); over a
  // basement 10 and 1000 times more conductive.
  const std::vector<TROW> quads = array_table();
  struct Earth {
    double rho1, rho2, h;
  };
  for (const Earth& E : {Earth{100.0, 10.0, 10.0}, Earth{1000.0, 1.0, 5.0}}) {
    MDATA::Dat = MDATA::TDAT{};
    const int set = add(272, 1, quads, {1e-3});
    const std::vector<double> a = run(
        set, cole_cole({{E.rho1, 50.0, 10.0, 1.0}, {E.rho2, 200.0, 10.0, 1.0}}, {E.h}));
    using Images = test_support::TwoLayerImages<double>;
    const Images dc{E.rho1, E.rho2, E.h}, charged{E.rho1 * 0.95, E.rho2 * 0.8, E.h};
    const std::size_t nq = quads.size();
    for (std::size_t i = 0; i < nq; ++i) {
      const TROW& q = quads[i];
      const double V = dc.quadrupole(q[0], q[1], q[2], q[3]);
      const double m = 1000.0 * (1.0 - charged.quadrupole(q[0], q[1], q[2], q[3]) / V);
      EXPECT_NEAR(a[i] / (V * factor(q)), 1.0, 1e-4) << "AM " << q[0] << " BM " << q[1] << " over " << E.rho1;
      EXPECT_NEAR(a[nq + i] / m, 1.0, 1e-3) << "AM " << q[0] << " BM " << q[1] << " over " << E.rho1;
    }
  }
}

// Quadrupoles with electrodes at depth (in the cover, in the basement and
// across their boundary) under the same long time constant: the DC values
// against the images of two layers under the air's double(1e-5f) S/m within
// 1e-4 and the chargeabilities by Seigel's relation within 1e-3, over a
// basement 1000 times more conductive (a resistive cover's dipole-dipoles,
// whose potentials the basement takes down to 1e-4 of their full-space values,
// erred by 8e-4 and 2e-3 read off the table) and one 10000 times more resistive.
TEST_F(DcipForwardTest, BuriedChargeabilitiesHoldTheImagesOfTwoLayers) {
  const double h = 5.0, air = double(1e-5f);
  std::vector<TROW> quads;
  for (double z : {1.0, 10.0})
    for (double a : {3.7, 10.0})
      for (int n : {1, 4, 8}) quads.push_back({n * a, (n + 1) * a, (n + 1) * a, (n + 2) * a, z, z, z, z});
  for (double r : {3.7, 50.0}) {
    quads.push_back({r, 1e5, 1e5, 1e5, 0.0, 4.5, 0.0, 0.0});
    quads.push_back({r, 1e5, 1e5, 1e5, 3.0, 8.0, 0.0, 0.0});
    quads.push_back({r, 2 * r, 2 * r, r, 2.0, 2.0, 12.0, 12.0});
  }
  for (const auto& [rho1, rho2] : std::vector<std::array<double, 2>>{{1000.0, 1.0}, {1.0, 10000.0}}) {
    MDATA::Dat = MDATA::TDAT{};
    const int set = add(274, 1, quads, {1e-3});
    const std::vector<double> a = run(set,
                                      cole_cole({{rho1, 50.0, 10.0, 1.0}, {rho2, 200.0, 10.0, 1.0}}, {h}));
    const test_support::BuriedTwoLayerImages dc{rho1, rho2, h, air}, charged{rho1 * 0.95, rho2 * 0.8, h, air};
    auto quadrupole = [](const test_support::BuriedTwoLayerImages& e, const TROW& q) {
      auto V = [&](double r, double zs, double z) { return r >= 1e5 ? 0.0 : e.potential(r, zs, z); };
      return V(q[0], q[4], q[5]) - V(q[1], q[7], q[5]) - V(q[2], q[4], q[6]) + V(q[3], q[7], q[6]);
    };
    const std::size_t nq = quads.size();
    double worst = 0.0, worst_m = 0.0;
    for (std::size_t i = 0; i < nq; ++i) {
      const TROW& q = quads[i];
      const double V = quadrupole(dc, q), m = 1000.0 * (1.0 - quadrupole(charged, q) / V);
      // The full-space factor 4 pi / (1/AM - 1/BM - 1/AN + 1/BN) of the slant distances.
      const double f = 4 * kPi /
                       (1 / std::hypot(q[0], q[4] - q[5]) - 1 / std::hypot(q[1], q[7] - q[5]) -
                        1 / std::hypot(q[2], q[4] - q[6]) + 1 / std::hypot(q[3], q[7] - q[6]));
      worst = std::max(worst, std::abs(a[i] / std::abs(V * f) - 1.0));
      worst_m = std::max(worst_m, std::abs(a[nq + i] / m - 1.0));
      EXPECT_NEAR(a[i] / std::abs(V * f), 1.0, 1e-4)
          << "AM " << q[0] << " BM " << q[1] << " zA " << q[4] << " over " << rho1 << "/" << rho2;
      EXPECT_NEAR(a[nq + i] / m, 1.0, 1e-3)
          << "AM " << q[0] << " BM " << q[1] << " zA " << q[4] << " over " << rho1 << "/" << rho2;
    }
    std::printf("%g/%g: largest relative error %.1e (DC), %.1e (chargeability)\n", rho1, rho2, worst,
                worst_m);
  }
}

TEST_F(DcipForwardTest, SpectralIpOfTwoLayersHoldsTheImageSeries) {
  // Cole-Cole layers at 10 Hz: the complex image series of rho(omega) =
  // rho0 (1 - m (1 - 1/(1 + (i omega tau)^c))); a chargeable cover over a
  // basement 10 and 1000 times more conductive.
  const std::vector<TROW> quads = array_table();
  std::vector<std::array<double, 2>> data;
  std::vector<TROW> rows;
  for (const TROW& q : quads)
    for (double code : {0.0, 2.0}) {
      data.push_back({10.0, code});
      rows.push_back(q);
    }
  const double w = 2 * kPi * 10.0;
  auto rho = [w](double rho0, double m, double tau) {
    return rho0 * (1.0 - m * (1.0 - 1.0 / (1.0 + std::pow(cd(0.0, w * tau), 0.5))));
  };
  struct Earth {
    double rho1, rho2, h;
  };
  for (const Earth& E : {Earth{100.0, 10.0, 10.0}, Earth{1000.0, 1.0, 5.0}}) {
    MDATA::Dat = MDATA::TDAT{};
    const int set = sip_set(data, rows);
    std::vector<double> out(data.size());
    int geom = 1;
    const std::vector<double> model = cole_cole({{E.rho1, 50.0, 0.01, 0.5}, {E.rho2, 200.0, 0.1, 0.5}},
                                                {E.h});
    CALCSIP1D(out, model, static_cast<int>(out.size()), static_cast<int>(model.size()), set, geom, set, set);
    const test_support::TwoLayerImages<cd> e{rho(E.rho1, 0.05, 0.01), rho(E.rho2, 0.2, 0.1), E.h};
    double worst_a = 0.0, worst_p = 0.0;
    for (std::size_t i = 0; i < quads.size(); ++i) {
      const TROW& q = quads[i];
      const cd Z = e.quadrupole(q[0], q[1], q[2], q[3]);
      const double amplitude = std::abs(Z) * factor(q), phase = -1000.0 * std::atan(Z.imag() / Z.real());
      worst_a = std::max(worst_a, std::abs(out[2 * i] / amplitude - 1.0));
      worst_p = std::max(worst_p, std::abs(out[2 * i + 1] / phase - 1.0));
      EXPECT_NEAR(out[2 * i] / amplitude, 1.0, 1e-4) << "AM " << q[0] << " BM " << q[1] << " over " << E.rho1;
      EXPECT_NEAR(out[2 * i + 1] / phase, 1.0, 1e-3) << "AM " << q[0] << " BM " << q[1] << " over " << E.rho1;
    }
    std::printf("%g/%g: largest relative error of amplitudes %.1e, of phases %.1e\n", E.rho1, E.rho2, worst_a,
                worst_p);
  }
}

TEST(SipJacobian, ComponentsAgainstCentralDifferences) {
  const cd Z(0.8, -0.3), DZ(0.2, 0.7);
  const double K = 17.0, h = 1e-5;
  auto value = [&](cd z, int code) {
    switch (code) {
      case 0: return std::abs(z) * K;
      case 1: return std::abs(z);
      case 2: return -1000.0 * std::atan(z.imag() / z.real());
      case 3: return z.real();
      default: return z.imag();
    }
  };
  for (int code = 0; code <= 4; ++code) {
    const double fd = (value(Z + h * DZ, code) - value(Z - h * DZ, code)) / (2 * h);
    EXPECT_NEAR(CONVERTJACOBSIP2D(Z, DZ, K, code), fd, 1e-7 * std::max(1.0, std::abs(fd))) << code;
  }
  EXPECT_EQ(CONVERTJACOBSIP2D(Z, DZ, K, 5), 0.0);
}

TEST_F(DcipForwardTest, DataTransformConversion) {
  const int set = add(272, 0, {kWenner, {3.0, 9.0, 6.0, 4.0, 0, 0, 0, 0}}, {1e-3});
  auto& T = MEMINV::DataTable;
  // Rows: DC 1 and 2, then the gate of each.
  T(1, 2) = 0.1;
  T(3, 2) = 0.005;
  T(2, 2) = 0.3;
  T(4, 2) = 0.02;
  CONVERTDCIPDATA(set, 0);
  EXPECT_NEAR(T(1, 2), 6.283185307179586, 1e-15 * 6.3);
  EXPECT_NEAR(T(3, 2), 50.0, 1e-12 * 50.0);
  EXPECT_NEAR(T(2, 2), 0.3 * 2 * kPi / (1 / 3.0 - 1 / 6.0 - 1 / 9.0 + 1 / 4.0), 1e-12);
  CONVERTDCIPDATA(set, 1);
  EXPECT_NEAR(T(1, 2), 0.1, 1e-15);
  EXPECT_NEAR(T(3, 2), 0.005, 1e-15);
  EXPECT_NEAR(T(2, 2), 0.3, 1e-15);
  EXPECT_NEAR(T(4, 2), 0.02, 1e-15);

  // Electrodes at one depth: twice the surface factor.
  const int deep = add(274, 0, {{10.0, 20.0, 20.0, 10.0, 7.0, 7.0, 7.0, 7.0}}, {});
  const int d = MDATA::Dat.DataSet[deep - 1].IDataFirst;
  T(d, 2) = 0.1;
  CONVERTDCIPDATA(deep, 0);
  EXPECT_NEAR(T(d, 2), 2 * 6.283185307179586, 1e-14);

  EXPECT_EQ(test_support::fatal_message([&] { CONVERTDCIPDATA(set, 2); }),
            "Wrong setting of Mode, must be 0 or 1, DCP dataset   1");
  EXPECT_EQ(test_support::fatal_message([&] { CONVERTDCIPDATA2D(set, 2); }),
            "Wrong setting of Mode, must be 0 or 1, DCP dataset   1");
}

TEST_F(DcipForwardTest, DistancesBeyondTheTransformEndTheRun) {
  // A largest distance of 7e5 m, widened by 10^0.2, lies above the lattice's
  // 1e6 m: error 2.
  const int set = add(272, 1, {kWenner}, {1e-3});
  MDATA::Dat.SetPar(5, set) = 7e5;
  EXPECT_EQ(test_support::fatal_message([&] { run(set, kHalfSpace); }),
            // List-directed: a leading blank, integers in 12 columns.
            " Error #" + std::string(12, ' ') + "2  in definition of CConvJ01 index limits in DSet" +
                std::string(12, ' ') + "1 in subroutine mIPAllocateSFMatrix.");
}

TEST_F(DcipForwardTest, MasksSplitAtTheGateTimeLimit) {
  const int set = add(272, 0, {kWenner}, {5e-11, 2e-10});
  (void)set;
  MIPSTD::MIPINITDCIPONES();
  EXPECT_EQ(MIPSTD::DCOnes, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(MIPSTD::IPOnes, (std::vector<int>{0, 0, 1}));
}

}  // namespace
