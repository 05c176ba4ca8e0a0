// The spectral IP Jacobian of a two-dimensional section from the stored
// sensitivities (MAKE2DSIPJACOB) at 1 and 4 threads, against the reference
// form: the one-sided difference Jacobian, one finite-element store per
// parameter (every slot solved again) and the data components taken from it.
// The goal is at least 20 times the speed of the differences.
//
// Section: 61 node columns 2.5 m apart, 20 graded rows (0.5 m first, 1.2
// times longer each), 5 two-layer Cole-Cole models 30 m apart (45
// parameters), 25 electrodes 5 m apart from 15 m on, 4 dipole-dipole
// quadrupoles per model, per quadrupole |Z| K and the phase at 0.5, 4 and
// 30 Hz and |Z| K at DC, one neighbour on each side.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/sip_store.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "section_mesh.hpp"
#include "sparse/msmat.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

namespace J2 = MIP2DJACOBIAN;
using cplx = std::complex<double>;

constexpr int kColumns = 61, kRows = 20, kModels = 5, kLayers = 2, kElectrodes = 25, kN = 1;
const std::vector<double> kFreqs{0.5, 4.0, 30.0};

MMESH2D::TMESH2D g_mesh;
MMODEL::TMOD g_mod;
std::vector<double> g_par, g_data;
MSMAT::TSPARSEMATCONTAINER g_G;
bool g_built = false;

void store(const std::vector<double>& par) { sip_store::solve(g_mod, par, kFreqs, kN); }

// The data components of the store (no instrument filters).
std::vector<double> components() {
  const auto& T = MEMINV::DataTable;
  std::vector<double> out;
  const int ns = J2::KernelFrequencyTable.NKernelSlots;
  for (int d = 1; d <= MDATA::Dat.NDataT; ++d) {
    const int slot = static_cast<int>(T(d, 11));
    const cplx Z = J2::IP2DKernels.resp(static_cast<int>(T(d, 12)), slot == 0 ? ns : slot);
    out.push_back(T(d, 9) == 0 ? std::abs(Z) * T(d, 8) : -1000.0 * std::atan(Z.imag() / Z.real()));
  }
  return out;
}

void build() {
  if (g_built) return;
  g_built = true;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  openblas_set_num_threads(1);
  MMESH2D::TMESH2D& m = g_mesh;
  section_bench::graded_mesh(m, kColumns, kRows, 2.5, 0.5, 1.2, 7, kElectrodes);
  MMESH2D::Mesh = &m;

  for (int i = 0; i < kModels; ++i) {
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 121);
    id.NLay = kLayers;
    id.NPar = (id.NParSec + 1) * kLayers - 1;
    id.ParOffset = static_cast<int>(g_par.size()) + 1;
    const double base[] = {50.0, 0.2, 0.01, 0.5};
    for (int p = 0; p < 4; ++p)
      for (int l = 0; l < kLayers; ++l) g_par.push_back(base[p] * (1.0 + 0.5 * l + 0.03 * i));
    g_par.push_back(6.3 + 0.2 * i);
    g_mod.ID.push_back(id);
    MMODEL::TMODPOS pos;
    pos.X = 30.0 * i;
    g_mod.XYZ.push_back(pos);
  }
  g_mod.NModels = kModels;
  g_mod.NParT = static_cast<int>(g_par.size());
  g_mod.StdPar.assign(g_par.size(), -1.0);
  MMODEL::Mod = &g_mod;

  // Per model 4 quadrupoles A M N B (a = 5 m, n = 1, 2) of electrodes
  // 5 i + 1 ..; 7 rows each.
  dc_sets::reset(256);
  int q = 0;
  for (int i = 0; i < kModels; ++i) {
    const int set = dc_sets::add(22, 0, std::vector<dc_sets::TROW>(4 * 7));
    MDATA::TDAT& dat = MDATA::Dat;
    dat.DataSet[static_cast<std::size_t>(set - 1)].DType = MDATA::kDTypeSIP;
    dat.SetModel(1, set) = i + 1;
    int d = dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
    for (int k = 0; k < 4; ++k) {
      ++q;
      const int a = 5 * i + 1 + k / 2, n = 1 + k % 2;
      const std::array<int, 4> e{a, a + 1 + n, a + 2 + n, a + 1};
      for (int slot = 0; slot <= 3; ++slot)
        for (int code : {0, 2}) {
          if (slot == 0 && code == 2) continue;
          for (int c = 0; c < 4; ++c) MEMINV::DataTable(d, 4 + c) = e[static_cast<std::size_t>(c)];
          MEMINV::DataTable(d, 8) = 31.4 * n * (n + 1) * (n + 2);
          MEMINV::DataTable(d, 9) = code;
          MEMINV::DataTable(d, 11) = slot;
          MEMINV::DataTable(d, 12) = q;
          ++d;
        }
    }
  }
  m.NQuad = q;
  J2::mIPNCloseModels = kN;
  J2::SIP2DFrequencyList = kFreqs;
  store(g_par);
  g_data = components();
  // The pattern: every datum and parameter of the models within kN.
  MSMAT::SMATCREATE(g_G, MDATA::Dat.NDataT, g_mod.NParT, "G");
  int st = 0;
  for (int k = 1; k <= kModels; ++k) {
    const MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(k - 1)];
    for (int d = s.IDataFirst; d <= s.IDataLast; ++d)
      for (int p = 1; p <= g_mod.NParT; ++p)
        if (std::abs((p - 1) / 9 + 1 - k) <= kN) MSMAT::SMATADD_REAL(g_G, 0.0, d - 1, p - 1, st);
  }
  MSMAT::SMATFINALIZE(g_G);
}

void BM_SipJacobianFromStore(benchmark::State& st) {
  build();
  MPARALLEL::NCPU = static_cast<int>(st.range(0));
  for (auto _ : st) {
    J2::MAKE2DSIPJACOB(g_G, {}, g_data, g_par, 0, 0, MDATA::Dat.NDataT, g_mod.NParT);
    benchmark::DoNotOptimize(g_G.Values.data());
  }
  st.counters["entries"] = static_cast<double>(g_G.nnz);
}

// Reference: one-sided differences (relative step 1e-4), one store per parameter.
void BM_SipJacobianDifferences(benchmark::State& st) {
  build();
  MPARALLEL::NCPU = static_cast<int>(st.range(0));
  std::vector<double> J(g_data.size() * g_par.size());
  for (auto _ : st) {
    for (std::size_t p = 0; p < g_par.size(); ++p) {
      std::vector<double> par = g_par;
      const double h = 1e-4 * par[p];
      par[p] += h;
      store(par);
      const std::vector<double> v = components();
      for (std::size_t d = 0; d < v.size(); ++d) J[d * g_par.size() + p] = (v[d] - g_data[d]) / h;
    }
    benchmark::DoNotOptimize(J.data());
  }
  store(g_par);
}

}  // namespace

BENCHMARK(BM_SipJacobianFromStore)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SipJacobianDifferences)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_MAIN();
