// The forward data of a coarse 3D grid against the layered-earth response of
// the same loop (the transient data-file reader and the sounding response), a
// measured system response on the forward grid, and the forward entry at one
// and at four threads.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/physical_constants.hpp"
#include "support/threads.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/mcalcfields3dtem.hpp"
#include "tem3d/square_loop_reference.hpp"

namespace {

using M3DTEMVARIABLES::T3DTEMPROBLEM;
using V = std::vector<double>;

const V kGates{2.5e-5, 5e-5, 1e-4, 2e-4, 4e-4, 1e-3};
constexpr double kBox = 1e-5;  // length of the boxcar system response (s)

// The boxcar system response of unit area over [0, kBox] as response 1.
void boxcar_response() {
  MSYSRESPCONV::SETNSYSRESP(1);
  MSYSRESPCONV::SETSYSRESP(V{0.0, 1e-9, kBox, kBox + 1e-9}, V{0.0, 1.0 / kBox, 1.0 / kBox, 0.0}, 1, 1, 0.0,
                           {});
  MDATA::Dat.NSysResp = 1;
}

// Cell conductivities of a layered earth: air above z = 0, sigma1 down to
// `depth`, sigma2 below.
V layered_cells(const T3DTEMPROBLEM& p, double sigma1, double depth, double sigma2) {
  V sigma;
  const auto& d = p.MeshDesc;
  for (int k = 0; k + 1 < d.Nz; ++k) {
    const double zc = 0.5 * (d.z[std::size_t(k)] + d.z[std::size_t(k + 1)]);
    for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
      sigma.push_back(zc > 0 ? 1e-7 : zc > -depth ? sigma1 : sigma2);
  }
  return sigma;
}

// Settings of the 3D solves: direct solver, `steps` per decade, one thread.
void settings(int steps) {
  MPARVELOINC::INITCON();
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDec), std::int32_t(steps));
  grid_fixture::blas_threads();
  omp_set_num_threads(1);
}

// The 100 m loop (corners on cell centres) with two central z-receivers on the
// surface: data set 1 plain, data set 2 convolved with the boxcar (Wtype 5).
struct Run3D {
  V plain, boxcar;
};
Run3D run_3d(const V& sigma, int steps) {
  grid_fixture::ReleaseGrids teardown;
  settings(steps);
  boxcar_response();
  T3DTEMPROBLEM p;
  grid_fixture::coarse_grid(p);
  grid_fixture::add_transmitter(p, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                                {{{0, 0, 0, 3}, kGates}, {{0, 0, 0, 3}, kGates}}, true);
  MDATA::Dat.WaveSet[1].Wtype = 5;
  MDATA::Dat.WaveSet[1].SRID = 1;
  M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma);
  MSYSRESPCONV::SETNSYSRESP(0);
  return {p.Tx[0].RxResp[0], p.Tx[0].RxResp[1]};
}

// The layered-earth response of the same loop (source type 7, 100 m x 100 m,
// receiver at its centre) for resistivities rho and thicknesses thick: each
// waveform block of `waves` read as a data file of the gates, then computed at
// filter density 14. Values in the units of the transform "1" (A/m/s: -dHz/dt
// for the impulse).
std::vector<V> run_layered(const V& rho, const V& thick, const std::vector<std::string>& waves) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ts_layered3d_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  MMODEL::TMOD mod;
  MMODEL::TMOD* saved_mod = MMODEL::Mod;
  const std::string saved_dir = ModelDir;
  const bool saved_voxel = MVOXELVARIABLES::VoxelMode;
  MMODEL::Mod = &mod;
  mod.ID.resize(1);
  mod.ID[0].NLay = int(rho.size());
  mod.ID[0].ModType = 1;
  ModelDir = dir.string() + "/";
  MVOXELVARIABLES::VoxelMode = true;  // no read summaries in the log
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = 64;
  MEMINV::MEMINVINITMEMORY();
  MPARVELOINC::INITCON();
  MHANKFILT::INITHANKELFILTERS();
  CSFilterDensity() = 14;
  SourceState().TEMRespCache.Active = false;
  V par = rho;
  par.insert(par.end(), thick.begin(), thick.end());
  std::vector<V> out;
  for (const std::string& w : waves) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    MDATA::Dat.SetModel(1, n) = 1;
    MDATA::Dat.SetModel(2, n) = 1;
    const std::string name = (dir / ("s" + std::to_string(n) + ".tem")).string();
    std::ofstream f(name);
    f << "Loop\n7 3\n0 0 0 0 0 0\n100 100\n1 1 1\n" << w << "0\n";
    for (double t : kGates) f << t << " 1e-9 0.05 1 0\n";
    f.close();
    MDATA::Dat.DataSet[std::size_t(n - 1)].DataFile = name;
    MDATA::Dat.DataSet[std::size_t(n - 1)].DataFile.resize(256, ' ');
    READTDEMDATAFILE(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[std::size_t(n - 1)].NData;
    V v(kGates.size());
    MCALCFIELDSTEM::CALCTEM(v, par, int(v.size()), int(par.size()), n, false, false);
    out.push_back(v);
  }
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MMODEL::Mod = saved_mod;
  ModelDir = saved_dir;
  MVOXELVARIABLES::VoxelMode = saved_voxel;
  fs::remove_all(dir);
  return out;
}

// One 3D run of the layered earth (100 ohm m over 10 ohm m below 60 m, the
// boundary on a node plane) at 15 steps per decade and the sounding response of
// the same earth and loop: the impulse (transform 1 times mu0: -dBz/dt), the
// half-space impulse and a ramp-off of the current over [0, kBox].
class Response3DLayered : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings(15);
    T3DTEMPROBLEM q;
    grid_fixture::coarse_grid(q);
    grid3d = run_3d(layered_cells(q, 0.01, 60, 0.1), 15);
    const std::vector<std::string> waves{"1\n", "3 1\n1 0 1e-5 1 0\n"};
    layered = run_layered({100.0, 10.0}, {60.0}, waves);
    half_space = run_layered({100.0}, {}, {"1\n"})[0];
  }
  static inline Run3D grid3d;
  static inline std::vector<V> layered;
  static inline V half_space;
};

// The sounding response of the half-space lies within 1e-3 of the closed form
// (so it is the reference of the layered earth), and the grid's layered data
// lie within the grid's half-space tolerances of it (10 % up to 4e-4 s, 16 % at
// 1e-3 s; measured 8.6 % at 5e-5 s, 3.0 % at 1e-3 s), where the layer raises
// the data by factors up to 9.
TEST_F(Response3DLayered, LayeredEarthAgainstTheSoundingResponse) {
  for (std::size_t i = 0; i < kGates.size(); ++i) {
    const double t = kGates[i], ref = phys::kMu0 * layered[0][i];
    EXPECT_NEAR(phys::kMu0 * half_space[i] / square_loop::centre_dbdt(t, 50, 0.01), 1.0, 1e-3) << t;
    EXPECT_NEAR(grid3d.plain[i] / ref, 1.0, t < 5e-4 ? 0.10 : 0.16) << t;
  }
  EXPECT_GT(layered[0].back() / half_space.back(), 8.0);
}

// A boxcar system response of 10 us convolves dBz/dt: the data of the Wtype 5
// set over the plain data of the same run are minus the mean of -dBz/dt over
// the box [t - 10 us, t] over -dBz/dt(t), which the sounding response gives as a
// ramp-off of the current over [0, 10 us] over the impulse. Within 3 % from
// 5e-5 s (measured 1.7 %; 5 % at 2.5e-5 s, where the box holds four steps).
TEST_F(Response3DLayered, BoxcarSystemResponseAgainstARampOff) {
  for (std::size_t i = 1; i < kGates.size(); ++i) {
    const double ratio = grid3d.boxcar[i] / grid3d.plain[i];
    EXPECT_LT(ratio, -1.0) << kGates[i];
    EXPECT_NEAR(-ratio / (layered[1][i] / layered[0][i]), 1.0, 0.03) << kGates[i];
  }
}

// The parameter mapping of a conductive block in a half-space on the coarse
// grid: parameter 1 the host, parameter 2 the cells whose centres lie within
// |x|, |y| < 45 m and 30 to 80 m deep (the cells 20 to 80 m deep, 80 m wide),
// the air without a parameter.
void block_mapping(const T3DTEMPROBLEM& p) {
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  const auto& d = p.MeshDesc;
  MSMAT::SMATCREATE(C, p.LastCell, 2, "conversionmat");
  int st = 0, c = 0;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int j = 0; j + 1 < d.Ny; ++j)
      for (int i = 0; i + 1 < d.Nx; ++i, ++c) {
        const double xc = 0.5 * (d.x[std::size_t(i)] + d.x[std::size_t(i + 1)]),
                     yc = 0.5 * (d.y[std::size_t(j)] + d.y[std::size_t(j + 1)]),
                     zc = 0.5 * (d.z[std::size_t(k)] + d.z[std::size_t(k + 1)]);
        if (zc > 0) continue;
        const bool block = std::abs(xc) < 45 && std::abs(yc) < 45 && -zc >= 30 && -zc < 80;
        MSMAT::SMATADD_REAL(C, 1.0, c, block ? 1 : 0, st);
      }
  MSMAT::SMATFINALIZE(C);
}

// The forward entry with a two-parameter mapping (host, block): a 10 ohm m block
// in the 100 ohm m half-space raises the data by more than a factor 2 at 1e-4 s
// and by less than 15 % at 1e-3 s (measured 2.93 and 1.046); the block data at
// four threads equal those at one to 1e-9 (measured: bitwise equal; the
// reductions of the solves may round in another order on other machines).
TEST(Response3DBlock, ConductiveBlockAtOneAndFourThreads) {
  grid_fixture::ReleaseGrids teardown;
  settings(15);
  auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  grids.resize(1);
  grid_fixture::coarse_grid(grids[0]);
  const V gates{5e-5, 1e-4, 1e-3};
  grid_fixture::add_transmitter(grids[0], {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                                {{{0, 0, 0, 3}, gates}}, true);
  block_mapping(grids[0]);
  V host(3), one(3), four(3);
  MCALCFIELDS3DTEM::CALCFIELDS3DTEM(host, V{100, 100});
  MCALCFIELDS3DTEM::CALCFIELDS3DTEM(one, V{100, 10});
  const int saved = omp_get_max_threads();
  test_support::set_threads(4);
  omp_set_num_threads(4);
  MCALCFIELDS3DTEM::CALCFIELDS3DTEM(four, V{100, 10});
  omp_set_num_threads(saved);
  test_support::set_threads(0);
  EXPECT_GT(one[1] / host[1], 2.0);
  EXPECT_GT(one[2] / host[2], 1.0);
  EXPECT_LT(one[2] / host[2], 1.15);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(four[i] / one[i], 1.0, 1e-9) << gates[i];
}

}  // namespace
