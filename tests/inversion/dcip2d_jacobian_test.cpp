// The adjoint Jacobian of a two-dimensional DC/IP section against central
// differences of the real forward (CALCDCIP2D): three Cole-Cole models with
// analytic derivatives, two layers each, on a 41 x 15-node mesh, in every
// log/linear space, for a plain off-time wave and a wave with a primary-voltage
// window; the IP switch and the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipstd.hpp"
#include "electrical/section_fixture.hpp"
#include "inversion/mmakeg.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "sparse/msmat.hpp"
#include "support/threads.hpp"

namespace {

namespace C = OrgConValues;
namespace J2 = MIP2DJACOBIAN;
using section_test::Section;

constexpr double kPi = 3.141592653589793;
constexpr int kNPar = 9;  // per model: 2 layers of rho0, M0, tau, c, one thickness
// Gate times (s) after the switch-off.
const std::vector<double> kGates = {1e-3, 1e-2, 5e-2};

double cole_cole(int m, int l, int p) {
  const double v[] = {40.0, 250.0, 0.02, 0.6};
  return v[p - 1] * (1.0 + (l == 2 ? (p == 1 ? 0.5 : 0.4) : 0.0) + 0.15 * (m - 1));
}

class DcipSectionJacobian : public section_test::SectionTest {
 protected:
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    J2::IPJacobianMode = false;
    MMESH2D::LowResMesh = {};
    MMESH2D::HighResMesh = {};
    MIPSTD::DCOnes.clear();
    MIPSTD::IPOnes.clear();
    MIPSTD::IPOff = false;
    C::NIteTau = C::NIteC = 0;
    SectionTest::TearDown();
  }

  // The three-model section; per model a DC/IP set (inversion transform 1) of
  // its two dipole-dipole quadrupoles with the gates kGates, the first of wave 1 (type 0: gates counted from the
  // switch-off, the DC value the forward's), the second of wave 2 (type 21: one
  // 0.5 s pulse and its pause, gates counted from the switch-on, the DC value
  // the primary voltage from 0.3 to 0.45 s).
  void build(Section& s) {
    section_test::three_model_section(s, cole_cole);
    auto elec_x = [&](int e) { return 5.0 * (s.mesh.ElecCol[static_cast<std::size_t>(e - 1)] - 1); };
    auto& T = MEMINV::DataTable;
    MDATA::TDAT& dat = MDATA::Dat;
    const int ng = static_cast<int>(kGates.size());
    MDATA::TIPWAVE off, pulse;
    off.WindowStart = 0.1;
    off.WindowEnd = 0.5;
    off.EndTime = 1.0;
    pulse.WaveType = 21;
    pulse.NSubWaves = 1;
    pulse.SubWaves = {{0.5, 0.5, 0.0, 1.0}};
    pulse.WindowStart = 0.3;
    pulse.WindowEnd = 0.45;
    pulse.MaxOnTime = pulse.MinOnTime = 0.5;
    pulse.EndTime = 1.0;
    for (int m = 1; m <= 3; ++m) {
      const auto& sq = section_test::kThreeModelQuads[m - 1];
      std::vector<std::array<int, 4>> q(sq.begin(), sq.end());
      const int set = section_test::add_set(m, q, ng);
      dat.SetPar(24, set) = 1;
      dat.SetPar(6, set) = kGates.front();
      dat.SetPar(7, set) = kGates.back() + 0.5;
      const int f = dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
      for (int k = 0; k < 2; ++k) {
        const auto& e = q[static_cast<std::size_t>(k)];
        const auto inv = [&](int a, int b) { return 1.0 / std::abs(elec_x(a) - elec_x(b)); };
        T(f + k, 8) = 2.0 * kPi / (inv(e[0], e[1]) - inv(e[0], e[2]) - inv(e[3], e[1]) + inv(e[3], e[2]));
        T(f + k, 12) = 0;
        T(f + k, 13) = k + 1;
        for (int g = 0; g < ng; ++g)
          T(f + 2 + k * ng + g, 1) = kGates[static_cast<std::size_t>(g)] + (k == 1 ? 0.5 : 0.0);
      }
      dat.IPWaveSet[static_cast<std::size_t>(set - 1)].NWaves = 2;
      dat.IPWaveSet[static_cast<std::size_t>(set - 1)].Waves = {off, pulse};
    }
    s.mesh.NQuad = 6;
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = s.mesh;
    // A fixed kernel range (AutoExtend 2 only clears the flags), one neighbour
    // each side, eight slots per decade: the Jacobian takes a layer's
    // conductivity derivative at the kernel frequency, while the forward
    // interpolates the slot responses; the gate entries part by up to 6e-2 of
    // the row at 2 slots per decade, 2e-3 at 4, 1.5e-4 at 8 (thickness entries
    // 14 %, 3 % and 3 %).
    section_test::set_kernel_settings(-3, 4, 8, 2);
    C::NIteTau = C::NIteC = 0;
  }

  // The data of the models `par` (uploaded to the models, as the job layer does).
  static std::vector<double> forward(Section& s, const std::vector<double>& par) {
    for (auto& id : s.mod.ID)
      MTMODID::MTMODIDUPLOAD(id,
                             std::span<const double>(par).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                  static_cast<std::size_t>(id.NPar)));
    std::vector<double> fwr(static_cast<std::size_t>(MDATA::Dat.NDataT), 0.0);
    CALCDCIP2D(fwr, par, MDATA::Dat.NDataT, static_cast<int>(par.size()), false);
    return fwr;
  }

  // Central differences of every datum by the parameters of the middle model
  // (which the data of its own model and of both neighbours see), row-major
  // over all parameters (relative step 1e-3: the transform's adaptive
  // truncation leaves a noise of about 1e-6 of a gate value, which a smaller
  // step would enlarge).
  static std::vector<double> differences(Section& s) {
    const int nd = MDATA::Dat.NDataT, np = static_cast<int>(s.params.size());
    std::vector<double> J(static_cast<std::size_t>(nd) * np);
    for (int p = kNPar + 1; p <= 2 * kNPar; ++p) {
      std::vector<double> up = s.params, dn = s.params;
      const double h = 1e-3 * s.params[static_cast<std::size_t>(p - 1)];
      up[static_cast<std::size_t>(p - 1)] += h;
      dn[static_cast<std::size_t>(p - 1)] -= h;
      const std::vector<double> a = forward(s, up), b = forward(s, dn);
      for (int j = 1; j <= nd; ++j)
        J[static_cast<std::size_t>(j - 1) * np + (p - 1)] = (a[static_cast<std::size_t>(j - 1)] -
                                                             b[static_cast<std::size_t>(j - 1)]) /
                                                            (2.0 * h);
    }
    return J;
  }

  // G of the adjoint assembly at the model of the last forward call, dense
  // column-major.
  static std::vector<double> adjoint(const std::vector<double>& data, const std::vector<double>& par,
                                     int logd, int logm) {
    double dense = 0.0;
    const int nd = MDATA::Dat.NDataT, np = static_cast<int>(par.size());
    MMAKEG::MAKEADJJACOB({std::span<double>(&dense, 1), 1, 1}, data, par, logm, logd, nd, np, 1);
    MSMAT::SMATFINALIZE(MMAKEG::G);
    std::vector<double> g(static_cast<std::size_t>(nd) * np);
    MSMAT::SMATTODENSE(MMAKEG::G, g);
    return g;
  }

  // Model of the data set of datum j; the DC rows, the wave of a row (1 or 2).
  static int set_of(int j) {
    for (int k = 1; k <= MDATA::Dat.NDSAlloc; ++k)
      if (j <= MDATA::Dat.DataSet[static_cast<std::size_t>(k - 1)].IDataLast) return k;
    return -1;
  }
  static int offset_in_set(int j) {
    return j - MDATA::Dat.DataSet[static_cast<std::size_t>(set_of(j) - 1)].IDataFirst;
  }
  static bool dc_row(int j) { return offset_in_set(j) < 2; }
  static int wave_of(int j) {
    const int o = offset_in_set(j);
    return o < 2 ? o + 1 : (o - 2) / static_cast<int>(kGates.size()) + 1;
  }
};

TEST_F(DcipSectionJacobian, EntriesAgreeWithCentralDifferencesOfTheForward) {
  Section s;
  build(s);
  const std::vector<double> fd = differences(s);
  const std::vector<double> data = forward(s, s.params);  // the store of the current models
  const int nd = MDATA::Dat.NDataT, np = static_cast<int>(s.params.size());
  // Entries of linear data by log parameters, for the scale of each row.
  const std::vector<double> per_log = adjoint(data, s.params, 1, 0);
  struct Mode {
    int logd, logm;
  };
  for (Mode m : {Mode{0, 0}, Mode{0, 1}, Mode{1, 0}, Mode{1, 1}}) {
    const std::vector<double> g = adjoint(data, s.params, m.logd, m.logm);
    // Largest errors per wave: DC, gate, thickness and left-model thickness entries.
    double worst[2][4] = {};
    for (int j = 1; j <= nd; ++j) {
      const int k = set_of(j), w = wave_of(j) - 1;
      // The scale of the row: its largest layer entry (per unit log parameter).
      double row = 0.0;
      for (int p = 1; p <= np; ++p)
        if (p % kNPar != 0)
          row = std::max(row, std::abs(per_log[static_cast<std::size_t>(p - 1) * nd + (j - 1)]));
      for (int p = 1; p <= np; ++p) {
        double e = fd[static_cast<std::size_t>(j - 1) * np + (p - 1)];
        if (m.logd == 0) e /= data[static_cast<std::size_t>(j - 1)];
        if (m.logm == 0) e *= s.params[static_cast<std::size_t>(p - 1)];
        const double v = g[static_cast<std::size_t>(p - 1) * nd + (j - 1)];
        const int model = (p - 1) / kNPar + 1;
        if (std::abs(model - k) > 1) {
          EXPECT_EQ(v, 0.0) << j << " " << p;
          continue;
        }
        if (model != 2) continue;  // no differences taken
        if (p % kNPar == 0) {
          // The boundary term is a spline of cell sums, not the derivative of
          // the meshed problem. The mesh moves a model's last node column with
          // the next model, so a boundary moved in the model to the left of
          // the data moves over half an element less than its cells: those
          // entries only within 40 %.
          const bool left = model < k;
          const double err = std::abs(v - e) / std::abs(e);
          double& x = worst[w][left ? 3 : 2];
          x = std::max(x, err);
          EXPECT_GT(v * e, 0.0) << j << " " << p << " " << v << " " << e;
          EXPECT_LT(err, left ? 0.4 : 0.1) << j << " " << p << " " << v << " " << e;
        } else {
          double scale = row;
          if (m.logd == 0) scale /= std::abs(data[static_cast<std::size_t>(j - 1)]);
          if (m.logm == 1) scale /= s.params[static_cast<std::size_t>(p - 1)];
          const double err = std::abs(v - e) / std::max(std::abs(e), scale);
          double& x = worst[w][dc_row(j) ? 0 : 1];
          x = std::max(x, err);
          EXPECT_LT(err, 1e-3) << j << " " << p << " " << v << " " << e;
        }
      }
    }
    for (int w = 0; w < 2; ++w)
      std::printf(
          "wave type %2d, log data %d, log model %d: largest relative error of DC entries %.1e, gate entries "
          "%.1e, thickness entries %.4f (model to the left %.3f)\n",
          w == 0 ? 0 : 21, m.logd, m.logm, worst[w][0], worst[w][1], worst[w][2], worst[w][3]);
  }
}

// Four threads: the same forward and the same G as one. IP factor 150
// switches the gates off: the same DC rows, no gate rows.
TEST_F(DcipSectionJacobian, ThreadsAndIpFactor) {
  Section s;
  build(s);
  const int nd = MDATA::Dat.NDataT, np = static_cast<int>(s.params.size());
  std::vector<double> data = forward(s, s.params);
  const std::vector<double> one = adjoint(data, s.params, 1, 1);
  const int nnz = MMAKEG::G.nnz;
  test_support::set_threads(4);
  EXPECT_EQ(forward(s, s.params), data);
  EXPECT_EQ(adjoint(data, s.params, 1, 1), one);
  test_support::set_threads(1);

  C::LowResIPFactor = C::HighResIPFactor = 150.0;
  data = forward(s, s.params);
  EXPECT_TRUE(MIPSTD::IPOff);
  const std::vector<double> dc = adjoint(data, s.params, 1, 1);
  for (int j = 1; j <= nd; ++j)
    for (int p = 1; p <= np; ++p) {
      const std::size_t at = static_cast<std::size_t>(p - 1) * nd + (j - 1);
      if (dc_row(j) && wave_of(j) == 1) {
        EXPECT_EQ(dc[at], one[at]) << j << " " << p;
      } else if (!dc_row(j)) {
        EXPECT_EQ(dc[at], 0.0) << j << " " << p;
      }
    }
  // Each DC row holds the parameters of its model and its neighbours (the sets
  // of models 1 and 3 have one, that of model 2 two), each gate row as many.
  EXPECT_EQ(MMAKEG::G.nnz, 2 * kNPar * (2 + 3 + 2));
  EXPECT_EQ(nnz, (1 + 3) * 2 * kNPar * (2 + 3 + 2));
}

}  // namespace
