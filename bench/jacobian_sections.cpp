// The Jacobians that are assembled rather than differenced, each against a
// simple reference form in the same run:
//   - the DC block loop of a 2D section (60 models of 8 layers, 12 data each,
//     3 neighbours on each side) against a plain loop that reads the stored
//     cell sensitivities directly and appends entry by entry;
//   - the voxel mapping of a mesh of soundings (2,000 data rows, 400 mold
//     parameters of 4 connected nodes each, 1,000 voxel parameters) against
//     the dense product G W.
// The 2D forward is not part of this build: its stored state is synthetic.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "inversion/mmakeg.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "voxel/mmakeg_voxel.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
using cplx = std::complex<double>;

// ---- 2D section ----------------------------------------------------------------

constexpr int kModels = 60, kLayers = 8, kData = 12, kN = 3, kCellM = kLayers + 1, kNFreq = 3;
constexpr int kParM = 2 * kLayers - 1;

MMODEL::TMOD g_mod;
std::vector<double> g_x, g_d;

void count(std::int64_t& n) { n = std::int64_t(kModels) * (2 * kN + 1) * kData * kParM; }
double frequency(int k) { return k == 0 ? 0.0 : std::pow(10.0, k); }
double boundary(int L, int q) { return L + 1e-3 * q; }
void thickness_kernel(cplx& v, double, int, int, bool&) {
  const J2::TIP2DJACOBIANCONTEXT& c = J2::IP2DJacobianContext();
  v = boundary(c.CurLayer, c.CurQuad);
}
void convert_dc(double&, int, int) {}

void build_section() {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  g_mod = MMODEL::TMOD{};
  MMODEL::Mod = &g_mod;
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = kModels * kData + 1;
  MEMINV::MEMINVINITMEMORY();
  g_x.assign(std::size_t(kModels) * kParM, 0.0);
  for (std::size_t k = 0; k < g_x.size(); ++k) g_x[k] = 10.0 + 0.01 * double(k % 97);
  for (int m = 1; m <= kModels; ++m) {
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 2);
    id.ParOffset = (m - 1) * kParM + 1;
    MTMODID::MTMODIDUPLOAD(id, std::span<const double>(g_x).subspan(std::size_t(id.ParOffset - 1), kParM));
    g_mod.ID.push_back(id);
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDATASET& s = MDATA::Dat.DataSet[std::size_t(m - 1)];
    s.DType = MDATA::kDTypeDC;
    s.NData = kData;
    s.IDataFirst = (m - 1) * kData + 1;
    s.IDataLast = m * kData;
    for (int d = s.IDataFirst; d <= s.IDataLast; ++d) {
      MEMINV::DataTable(d, 9) = s.IDataLast + 1;
      MEMINV::DataTable(d, 10) = s.IDataLast;
    }
  }
  g_mod.NModels = kModels;
  g_mod.NParT = kModels * kParM;
  g_mod.StdPar.assign(std::size_t(g_mod.NParT), -1.0);
  MDATA::Dat.NDataT = kModels * kData;
  MDATA::Dat.NDS = kModels;
  g_d.assign(std::size_t(MDATA::Dat.NDataT), 1.0);
  J2::mIPNCloseModels = kN;
  J2::KernelFrequencyTable = {};
  J2::KernelFrequencyTable.NKernelSlots = kNFreq;
  J2::KernelFrequencyTable.KernelDCIndex = 0;
  J2::KernelFrequencyTable.KernelLastIndex = 2;
  J2::TIP2DKERNELS& k = J2::IP2DKernels;
  std::vector<std::array<int, 2>> windows;
  for (int q = 1; q <= kModels * kData; ++q) {
    const int j = (q - 1) / kData + 1;
    windows.push_back({(std::max(1, j - kN) - 1) * kCellM + 1, std::min(kModels, j + kN) * kCellM});
  }
  k.allocate(kModels * kData, kCellM * kModels, kNFreq, windows);
  for (int q = 1; q <= k.NQuad; ++q)
    for (int e = 1; e <= k.NCells; ++e)
      if (k.marked(q, e))
        for (int f = 0; f < kNFreq; ++f) k.cell(q, e)[f] = cplx(1.0 + 1e-3 * e, 0.1 * f);
  MIP2D::Cr2Mod = {};
  for (int i = 1; i <= kModels; ++i)
    for (int L = 1; L <= kLayers; ++L) {
      const int base = (i - 1) * kCellM;
      MIP2D::Cr2Mod.LowIndex.push_back(L == 1 ? base + 1 : base + L + 1);
      MIP2D::Cr2Mod.UpIndex.push_back(L == 1 ? base + 2 : base + L + 1);
    }
  J2::IP2DServices = {J2::GETDATAANDMODELRANGE, count,   nullptr, nullptr,   frequency, nullptr,
                      thickness_kernel,         nullptr, nullptr, convert_dc};
}

void BM_SectionBlockLoop(benchmark::State& st) {
  build_section();
  const int threads = int(st.range(0));
  MPARALLEL::NCPU = threads;
  omp_set_num_threads(threads);
  double dense = 0.0;
  for (auto _ : st) {
    MMAKEG::MAKEADJJACOB({std::span<double>(&dense, 1), 1, 1}, g_d, g_x, 0, 0, MDATA::Dat.NDataT, g_mod.NParT,
                         1);
    MSMAT::SMATFINALIZE(MMAKEG::G);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  st.counters["entries"] = double(MMAKEG::G.nnz);
}

// Reference: per model, datum and parameter the cell sums straight from the
// stored table, the thickness as a sum of boundaries, one append per entry.
void BM_SectionReference(benchmark::State& st) {
  build_section();
  const J2::TIP2DKERNELS& k = J2::IP2DKernels;
  for (auto _ : st) {
    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_mod.NParT, "G");
    int status = 0;
    for (int i = 1; i <= kModels; ++i)
      for (int j = std::max(1, i - kN); j <= std::min(kModels, i + kN); ++j)
        for (int d = (j - 1) * kData + 1; d <= j * kData; ++d)
          for (int L = 1; L <= kLayers; ++L) {
            const std::size_t li = std::size_t((i - 1) * kLayers + L - 1);
            double s = 0.0;
            for (int e = MIP2D::Cr2Mod.LowIndex[li]; e <= MIP2D::Cr2Mod.UpIndex[li]; ++e)
              s += k.cell(d, e)[kNFreq - 1].real();
            const double rho = g_x[std::size_t((i - 1) * kParM + L - 1)];
            const int col = (i - 1) * kParM + L;
            const double v = s * MTMODID::MTMODIDPDERIV(g_mod.ID[std::size_t(i - 1)], L, 1, 0.0).real();
            MSMAT::SMATADD_REAL(MMAKEG::G, rho * v / g_d[std::size_t(d - 1)], d - 1, col - 1, status);
            if (L == kLayers) continue;
            double t = 0.0;
            for (int L2 = L; L2 < kLayers; ++L2) t += boundary(L2, d);
            const int tc = (i - 1) * kParM + kLayers + L;
            MSMAT::SMATADD_REAL(MMAKEG::G, g_x[std::size_t(tc - 1)] * t / g_d[std::size_t(d - 1)], d - 1,
                                tc - 1, status);
          }
    MSMAT::SMATFINALIZE(MMAKEG::G);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  st.counters["entries"] = double(MMAKEG::G.nnz);
}

// ---- voxel mapping --------------------------------------------------------------

constexpr int kRows = 2000, kMold = 400, kVox = 1000, kConn = 4, kPerRow = 40;
MSMAT::TSPARSEMATCONTAINER g_mesh;
std::vector<double> g_dense_w;  // kMold x kVox, row-major

void mesh_makeg(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, std::span<double>,
                std::span<const double>, int, int, int, int, bool, int, int, bool&, bool, bool, int, bool&) {
  MSMAT::SMATCREATECOPY(g_mesh, MMAKEG::G);
}

void build_voxel() {
  MV::MVMesh.assign(1, {});
  for (int n = 1; n <= kVox; ++n) {
    MVC::MODELMESHNODE node;
    node.Par.resize(1);
    node.Par[0].MOldID = n;
    node.Par[0].Value = 1.0;
    node.Par[0].Std = -1.0;
    MV::MVMesh[0].Nodes.push_back(node);
  }
  MV::VoxelModels.resize(1);
  MV::VoxelModels[0].ModelMeshIDs = {1};
  MV::VoxelModels[0].ExtraParTable = {{1, 1}};
  MV::VoxelModels[0].LayParTable = {{1, 1}};
  MV::MSpace.NParT = kVox;
  MV::ParLogLin.assign(kVox, 0);
  MV::DataLogLin.assign(kRows, 0);
  MV::FVMesh.assign(1, {});
  MVC::FORWARDVOXELMESH& fm = MV::FVMesh[0];
  fm.Dimensionality = 1;
  fm.ModelID = 1;
  fm.VMOldMod.NParT = kMold;
  fm.VMOldValue.assign(kMold, 1.0);
  fm.VMOldIsExtra.assign(kMold, false);
  fm.VMOldParID.assign(kMold, 1);
  g_dense_w.assign(std::size_t(kMold) * kVox, 0.0);
  for (int q = 1; q <= kMold; ++q) {
    fm.VMOldCellID.push_back(q);
    MVC::FORWARDPARVALUE c;
    c.NConnectedNodes = kConn;
    for (int n = 0; n < kConn; ++n) {
      const int node = (q * 7 + n * 131) % kVox + 1;
      c.ConnectedNodeIDs.list().push_back(node);
      c.Weights.list().push_back(0.25);
      g_dense_w[std::size_t(q - 1) * kVox + std::size_t(node - 1)] += 0.25;
    }
    fm.Cells.emplace_back();
    fm.Cells.back().Par = {c};
  }
  MV::NForwardMeshes = 1;
  MSMAT::SMATCREATE(g_mesh, kRows, kMold, "G");
  int st = 0;
  for (int r = 0; r < kRows; ++r)
    for (int k = 0; k < kPerRow; ++k)
      MSMAT::SMATADD_REAL(g_mesh, 1.0 + 1e-3 * r + k, r, (r + 9 * k) % kMold, st);
  MSMAT::SMATFINALIZE(g_mesh);
}

void BM_VoxelMapping(benchmark::State& st) {
  build_voxel();
  const int threads = int(st.range(0));
  omp_set_num_threads(threads);
  std::vector<double> d(kRows, 2.0), m(kVox, 3.0);
  double dense = 0.0;
  bool recompute = false, adjoint = false;
  for (auto _ : st) {
    MMAKEG::MVOXELMAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, m, m, 0, 0, 0, 0, false, kRows, kVox,
                        recompute, false, false, 1, adjoint, mesh_makeg);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  st.counters["entries"] = double(MMAKEG::G.nnz);
}

// Reference: the dense product G W row by row over the stored entries of G,
// then the log scaling.
void BM_VoxelDenseReference(benchmark::State& st) {
  build_voxel();
  std::vector<double> out(std::size_t(kRows) * kVox);
  for (auto _ : st) {
    std::fill(out.begin(), out.end(), 0.0);
    for (int r = 0; r < kRows; ++r)
      for (int k = g_mesh.RowIdx[std::size_t(r)]; k < g_mesh.RowIdx[std::size_t(r) + 1]; ++k) {
        const double g = g_mesh.Values[std::size_t(k)];
        const double* w = g_dense_w.data() + std::size_t(g_mesh.ColIdx[std::size_t(k)]) * kVox;
        double* o = out.data() + std::size_t(r) * kVox;
        for (int M = 0; M < kVox; ++M) o[M] += g * w[M];
      }
    for (double& v : out) v *= 3.0 / 2.0;
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_SectionBlockLoop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectionReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoxelMapping)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelDenseReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
