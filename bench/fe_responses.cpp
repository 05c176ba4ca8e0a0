// Finite-element responses of a two-dimensional DC/IP section at every kernel
// slot (CALC2DFDRESP) at 1 and 4 threads, in slots per second, against the
// reference form: one record on the calling thread solving the slots in turn.
// The slots are independent: the goal is a parallel efficiency of 0.8.
//
// Section: 101 node columns 2.5 m apart over 250 m and 26 graded rows
// (0.5 m first, 1.2 times longer each), 11 three-layer Cole-Cole models 22.5 m
// apart, 41 electrodes 5 m apart from 25 m on, 60 dipole-dipole quadrupoles
// (a = 5 m, n = 1..3) split over the models' data sets, two neighbours on each
// side in the sensitivity windows, decades -1..4 at 2 per decade: 12 slots
// (three rounds of four threads).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/cr2.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "section_mesh.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

namespace J2 = MIP2DJACOBIAN;

constexpr int kColumns = 101, kRows = 26, kModels = 11, kLayers = 3, kElectrodes = 41;

MMESH2D::TMESH2D g_mesh;
MMODEL::TMOD g_mod;
std::vector<double> g_par;
bool g_built = false;

void build() {
  if (g_built) return;
  g_built = true;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  openblas_set_num_threads(1);  // each slot's solves on its own thread
  MMESH2D::TMESH2D& m = g_mesh;
  section_bench::graded_mesh(m, kColumns, kRows, 2.5, 0.5, 1.2, 11, kElectrodes);
  MMESH2D::Mesh = &m;

  g_mod = MMODEL::TMOD{};
  for (int i = 0; i < kModels; ++i) {
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 12);
    id.NLay = kLayers;
    id.NPar = (id.NParSec + 1) * kLayers - 1;
    id.ParOffset = static_cast<int>(g_par.size()) + 1;
    const double base[] = {50.0, 0.2, 0.01, 0.5};
    for (int p = 0; p < 4; ++p)
      for (int l = 0; l < kLayers; ++l) g_par.push_back(base[p] * (1.0 + 0.3 * l + 0.02 * i));
    g_par.push_back(4.0 + 0.1 * i);
    g_par.push_back(12.0);
    g_mod.ID.push_back(id);
    MMODEL::TMODPOS pos;
    pos.X = 22.5 * i;
    g_mod.XYZ.push_back(pos);
  }
  g_mod.NModels = kModels;
  for (auto& id : g_mod.ID)
    MTMODID::MTMODIDUPLOAD(id,
                           std::span<const double>(g_par).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                  static_cast<std::size_t>(id.NPar)));
  MMODEL::Mod = &g_mod;

  // Dipole-dipole quadrupoles A B M N with a = 5 m, n = 1..3, each in the set of
  // the model nearest its centre.
  dc_sets::reset(256);
  std::vector<std::vector<std::array<int, 4>>> quads(kModels);
  int nquad = 0;
  for (int a = 1; a + 5 <= kElectrodes && nquad < 60; a += 2)
    for (int n = 1; n <= 3 && nquad < 60; ++n, ++nquad) {
      const int b = a + 1, mm = b + n, nn = mm + 1;
      const double centre = 25.0 + 2.5 * (a + nn - 2);  // x of the midpoint (m)
      const int model = std::min(kModels - 1, static_cast<int>(std::lround(centre / 22.5)));
      quads[static_cast<std::size_t>(model)].push_back({a, mm, nn, b});
    }
  for (int i = 0; i < kModels; ++i) {
    const auto& q = quads[static_cast<std::size_t>(i)];
    const int set = dc_sets::add(22, 0, std::vector<dc_sets::TROW>(std::max<std::size_t>(2 * q.size(), 1)));
    MDATA::TDAT& dat = MDATA::Dat;
    dat.DataSet[static_cast<std::size_t>(set - 1)].DType = MDATA::kDTypeDCIP;
    dat.SetModel(1, set) = i + 1;
    dat.SetPar(6, set) = 1e-3;
    dat.SetPar(7, set) = 1.0;
    const int f = dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
    const int nq = static_cast<int>(q.size());
    MEMINV::DataTable(f, 9) = f + nq;  // one gate per quadrupole
    for (int k = 0; k < nq; ++k)
      for (int c = 0; c < 4; ++c)
        MEMINV::DataTable(f + k, 4 + c) = q[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
  }
  m.NQuad = nquad;
  J2::mIPNCloseModels = 2;
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t.KernelLowerDecade = -1;
  t.KernelUpperDecade = 4;
  t.KernelPPD = 2;
  MIP2D::MIPMESHUPDATE(g_par, static_cast<int>(g_par.size()));
}

void BM_KernelSlots(benchmark::State& st) {
  build();
  const int threads = static_cast<int>(st.range(0));
  MPARALLEL::NCPU = threads;
  for (auto _ : st) {
    CALC2DFDRESP(g_par, static_cast<int>(g_par.size()));
    benchmark::DoNotOptimize(J2::IP2DKernels.Resp.data());
  }
  st.counters["slots"] = benchmark::Counter(J2::KernelFrequencyTable.NKernelSlots,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

// Reference: the same slots one after the other on one record.
void BM_KernelSlotsReference(benchmark::State& st) {
  build();
  CALC2DFDRESP(g_par, static_cast<int>(g_par.size()));  // the table and the store
  const J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  const int ns = t.NKernelSlots;
  for (auto _ : st) {
    CR2::TCR2INPUT in;
    MIP2D::MIPINITCR2INPUT(in);
    for (int s = 1; s <= ns; ++s) {
      const double f = kernel_slot_frequency(s, ns, t.KernelLowerDecade, t.KernelPPD);
      MIP2D::MIPMOD2MESH(f, in);
      CR2::FORJAC(in, K.resp_column(s), K, s, f);
    }
    benchmark::DoNotOptimize(K.Resp.data());
  }
  st.counters["slots"] = benchmark::Counter(ns, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_KernelSlots)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KernelSlotsReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
