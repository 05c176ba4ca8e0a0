// The Jacobians that are assembled rather than differenced, each against a
// simple reference form in the same run:
//   - the adjoint G of a two-dimensional DC/IP section of the example's kind
//     (examples/dcip-2d, made smaller: 12 electrodes 5 m apart with four node
//     columns per spacing, 85 x 25 nodes, five three-layer Cole-Cole models,
//     26 dipole-dipole arrays a = 5 m, n = 1 to 4, gates at 1, 10 and 50 ms;
//     decades -2 to 3 at 3 slots per decade), one forward and the block loop,
//     against the one-sided difference Jacobian, one forward per parameter;
//     the goal is at least 20 times the speed of the differences;
//   - the DC block loop of a 2D section (60 models of 8 layers, 12 data each,
//     3 neighbours on each side) on a recorded store against a plain loop that
//     reads the stored cell sensitivities directly and appends entry by entry
//     (the thickness values from the boundary kernel);
//   - the voxel mapping of a mesh of soundings (2,000 data rows, 400 mold
//     parameters of 4 connected nodes each, 1,000 voxel parameters) against
//     the dense product G W.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipstd.hpp"
#include "inversion/mmakeg.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "section_mesh.hpp"
#include "voxel/mmakeg_voxel.hpp"
#include "voxel/mvoxelvariables.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

namespace J2 = MIP2DJACOBIAN;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace C = OrgConValues;
using cplx = std::complex<double>;

// ---- DC/IP section, real forward ------------------------------------------------

constexpr int kSecModels = 5, kSecLayers = 3, kSecElectrodes = 12, kSecColumns = 85, kSecRows = 25;
constexpr int kSecElecCol = 21;  // electrode e on column 21 + 4 (e - 1)
const std::vector<double> kSecGates{1e-3, 1e-2, 5e-2};

MMESH2D::TMESH2D g_sec_mesh;
MMODEL::TMOD g_sec_mod;
std::vector<double> g_sec_par, g_sec_fwr;
std::vector<double> g_sec_adjoint;  // the adjoint G, dense column-major
bool g_sec_built = false;

double electrode_x(double e) { return 1.25 * (kSecElecCol - 1) + 5.0 * (e - 1.0); }

// The models' parameters uploaded, as the forward dispatcher does, then the 2D DC/IP forward.
std::vector<double> section_forward(const std::vector<double>& par) {
  for (auto& id : g_sec_mod.ID)
    MTMODID::MTMODIDUPLOAD(id,
                           std::span<const double>(par).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                static_cast<std::size_t>(id.NPar)));
  std::vector<double> fwr(static_cast<std::size_t>(MDATA::Dat.NDataT));
  CALCDCIP2D(fwr, par, MDATA::Dat.NDataT, static_cast<int>(par.size()), false);
  return fwr;
}

// The adjoint G of the current forward, in the spaces ln d and ln m.
void section_adjoint(const std::vector<double>& fwr) {
  double dense = 0.0;
  MMAKEG::MAKEADJJACOB({std::span<double>(&dense, 1), 1, 1}, fwr, g_sec_par, 0, 0, MDATA::Dat.NDataT,
                       g_sec_mod.NParT, 1);
}

void build_dcip_section() {
  if (g_sec_built) return;
  g_sec_built = true;
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  openblas_set_num_threads(1);
  C::LowerDecade = -2;
  C::UpperDecade = 3;
  C::LowResPPD = C::HighResPPD = 3;
  C::AutoExtend = 1;
  C::FDenseCSLow = 10;
  C::Version = 16;
  C::LowResIPFactor = C::HighResIPFactor = 1.0;
  C::ApproxCPAtrans = 0;
  MERROR::LogUnit = 97;  // no open unit: the timing and range lines are dropped

  MMESH2D::TMESH2D& m = g_sec_mesh;
  section_bench::graded_mesh(m, kSecColumns, kSecRows, 1.25, 0.5, 1.2, kSecElecCol, kSecElectrodes);
  for (int e = 0; e < kSecElectrodes; ++e) m.ElecCol[static_cast<std::size_t>(e)] = kSecElecCol + 4 * e;

  // Models at electrodes 2.5, 4.25, .. 9.5: rho0 100, 60, 150 ohm-m, M0 30 mV/V
  // (300 in the middle layer under model 3), tau 0.01 s, c 0.5; 4 and 8 m thick.
  for (int i = 0; i < kSecModels; ++i) {
    MTMODID::TMODIDEXTENDED id;
    MTMODID::MTMODIDINIT(id, 121);
    id.NLay = kSecLayers;
    id.NPar = (id.NParSec + 1) * kSecLayers - 1;
    id.ParOffset = static_cast<int>(g_sec_par.size()) + 1;
    const double rho[] = {100.0, 60.0, 150.0};
    for (int l = 0; l < kSecLayers; ++l) g_sec_par.push_back(rho[l] * (1.0 + 0.05 * i));
    for (int l = 0; l < kSecLayers; ++l) g_sec_par.push_back(l == 1 && i == 2 ? 300.0 : 30.0);
    for (int l = 0; l < kSecLayers; ++l) g_sec_par.push_back(0.01);
    for (int l = 0; l < kSecLayers; ++l) g_sec_par.push_back(0.5);
    g_sec_par.push_back(4.0);
    g_sec_par.push_back(8.0);
    g_sec_mod.ID.push_back(id);
    MMODEL::TMODPOS pos;
    pos.X = electrode_x(2.5 + 1.75 * i);
    g_sec_mod.XYZ.push_back(pos);
  }
  g_sec_mod.NModels = kSecModels;
  g_sec_mod.NParT = static_cast<int>(g_sec_par.size());
  g_sec_mod.StdPar.assign(g_sec_par.size(), -1.0);
  MMODEL::Mod = &g_sec_mod;

  // Dipole-dipole arrays A B M N = e, e + 1, e + 1 + n, e + 2 + n, each in the
  // set of the model nearest its middle; per set the DC rows, then 3 gates each.
  std::vector<std::vector<std::array<int, 4>>> arrays(kSecModels);
  for (int n = 1; n <= 4; ++n)
    for (int a = 1; a + 2 + n <= kSecElectrodes; ++a) {
      const double middle = a + 1.0 + 0.5 * n;
      const int i = std::clamp(static_cast<int>(std::lround((middle - 2.5) / 1.75)), 0, kSecModels - 1);
      arrays[static_cast<std::size_t>(i)].push_back({a, a + 1 + n, a + 2 + n, a + 1});  // A M N B
    }
  dc_sets::reset(512);
  const int ng = static_cast<int>(kSecGates.size());
  int nquad = 0;
  for (int i = 1; i <= kSecModels; ++i) {
    const auto& quads = arrays[static_cast<std::size_t>(i - 1)];
    const int nq = static_cast<int>(quads.size());
    const int set = dc_sets::add(22, 0, std::vector<dc_sets::TROW>(static_cast<std::size_t>(nq * (1 + ng))));
    MDATA::TDAT& dat = MDATA::Dat;
    dat.DataSet[static_cast<std::size_t>(set - 1)].DType = MDATA::kDTypeDCIP;
    dat.SetModel(1, set) = i;
    dat.SetPar(24, set) = 1;
    dat.SetPar(6, set) = kSecGates.front();
    dat.SetPar(7, set) = kSecGates.back();
    auto& T = MEMINV::DataTable;
    const int f = dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst;
    for (int q = 0; q < nq; ++q) {
      const std::array<int, 4>& e = quads[static_cast<std::size_t>(q)];
      const int d = f + q;
      for (int k = 0; k < 4; ++k) T(d, 4 + k) = e[static_cast<std::size_t>(k)];
      const auto inv = [&](int u, int v) { return 1.0 / std::abs(electrode_x(u) - electrode_x(v)); };
      T(d, 8) = 2.0 * 3.141592653589793 /
                (inv(e[0], e[1]) - inv(e[0], e[2]) - inv(e[3], e[1]) + inv(e[3], e[2]));
      T(d, 9) = f + nq + q * ng;
      T(d, 10) = f + nq + (q + 1) * ng - 1;
      T(d, 12) = 0;
      T(d, 13) = 1;
      for (int g = 0; g < ng; ++g) T(f + nq + q * ng + g, 1) = kSecGates[static_cast<std::size_t>(g)];
    }
    MDATA::TIPWAVE w;
    w.WindowStart = 0.1;
    w.WindowEnd = 0.5;
    w.EndTime = 1.0;
    dat.IPWaveSet[static_cast<std::size_t>(set - 1)].NWaves = 1;
    dat.IPWaveSet[static_cast<std::size_t>(set - 1)].Waves = {w};
    nquad += nq;
  }
  m.NQuad = nquad;
  MMESH2D::LowResMesh = MMESH2D::HighResMesh = m;
  // The first forward widens the kernel range where the transform asked beyond
  // it (as the first iteration of an inversion does); the range then stays.
  section_forward(g_sec_par);
  C::AutoExtend = 2;
  g_sec_fwr = section_forward(g_sec_par);
  section_adjoint(g_sec_fwr);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  g_sec_adjoint.assign(g_sec_fwr.size() * g_sec_par.size(), 0.0);
  MSMAT::SMATTODENSE(MMAKEG::G, g_sec_adjoint);
}

void set_section_threads(int threads) {
  MPARALLEL::NCPU = threads;
  omp_set_num_threads(threads);
}

// One forward with the stored sensitivities and the block loop.
void BM_DcipSectionAdjoint(benchmark::State& st) {
  build_dcip_section();
  set_section_threads(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    const std::vector<double> fwr = section_forward(g_sec_par);
    section_adjoint(fwr);
    benchmark::DoNotOptimize(MMAKEG::G.Values.data());
  }
  st.counters["data"] = static_cast<double>(g_sec_fwr.size());
  st.counters["parameters"] = static_cast<double>(g_sec_par.size());
}

// Reference: one-sided differences (relative step 1e-4), one forward per
// parameter, in the same spaces; the agreement with the adjoint G over the
// entries above 1e-3 of their row's largest: the median relative difference,
// and the share within 5 % with the same sign.
void BM_DcipSectionDifferences(benchmark::State& st) {
  build_dcip_section();
  set_section_threads(static_cast<int>(st.range(0)));
  const std::size_t nd = g_sec_fwr.size(), np = g_sec_par.size();
  std::vector<double> J(nd * np);
  for (auto _ : st) {
    for (std::size_t p = 0; p < np; ++p) {
      std::vector<double> par = g_sec_par;
      const double h = 1e-4 * par[p];
      par[p] += h;
      const std::vector<double> v = section_forward(par);
      for (std::size_t d = 0; d < nd; ++d)
        J[d * np + p] = (v[d] - g_sec_fwr[d]) / h * g_sec_par[p] / g_sec_fwr[d];
    }
    benchmark::DoNotOptimize(J.data());
  }
  std::vector<double> rel;
  std::size_t close = 0;
  for (std::size_t d = 0; d < nd; ++d) {
    double big = 0.0;
    for (std::size_t p = 0; p < np; ++p) big = std::max(big, std::abs(J[d * np + p]));
    for (std::size_t p = 0; p < np; ++p) {
      const double ref = J[d * np + p], adj = g_sec_adjoint[p * nd + d];
      if (!(std::abs(ref) > 1e-3 * big)) continue;
      const double r = std::abs(adj - ref) / std::abs(ref);
      rel.push_back(r);
      if (r <= 0.05 && adj * ref > 0.0) ++close;
    }
  }
  std::sort(rel.begin(), rel.end());
  st.counters["median_rel_diff"] = rel.empty() ? 0.0 : rel[rel.size() / 2];
  st.counters["share_within_5pct"] = rel.empty()
                                         ? 0.0
                                         : static_cast<double>(close) / static_cast<double>(rel.size());
  section_forward(g_sec_par);
}

// ---- DC block loop on a recorded store ------------------------------------------

constexpr int kModels = 60, kLayers = 8, kData = 12, kN = 3, kCellM = kLayers + 1, kNFreq = 3;
constexpr int kParM = 2 * kLayers - 1;

MMODEL::TMOD g_mod;
MMESH2D::TMESH2D g_block_mesh;
std::vector<double> g_x, g_d;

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
    MDATA::Dat.SetModel(1, m) = m;
    for (int d = s.IDataFirst; d <= s.IDataLast; ++d) {
      MEMINV::DataTable(d, 8) = 1.0;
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
  g_block_mesh = MMESH2D::TMESH2D{};
  g_block_mesh.NQuad = kModels * kData;
  MMESH2D::Mesh = &g_block_mesh;
  J2::mIPNCloseModels = kN;
  J2::KernelFrequencyTable = {};
  J2::KernelFrequencyTable.NKernelSlots = kNFreq;
  J2::KernelFrequencyTable.KernelDCIndex = 0;
  J2::KernelFrequencyTable.KernelLastIndex = 0;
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
        for (int f = 0; f < kNFreq; ++f) k.cell(q, e)[f] = cplx(1.0 + 1e-3 * e + 1e-4 * q, 0.1 * f);
  // Cells 1 m, 1.2 m, ... thick below elevation 0.
  MIP2D::Cr2Mod = {};
  MIP2D::Cr2Mod.NCells = kCellM;
  MIP2D::Cr2Mod.NModels = kModels;
  for (int i = 1; i <= kModels; ++i) {
    double z = 0.0;
    for (int b = 1; b <= kCellM; ++b) {
      z -= 0.8 + 0.2 * b;
      MIP2D::Cr2Mod.elevation.push_back(b < kCellM ? z : 0.0);
    }
    for (int L = 1; L <= kLayers; ++L) {
      const int base = (i - 1) * kCellM;
      MIP2D::Cr2Mod.LowIndex.push_back(L == 1 ? base + 1 : base + L + 1);
      MIP2D::Cr2Mod.UpIndex.push_back(L == 1 ? base + 2 : base + L + 1);
    }
  }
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
// stored table, the thickness as a sum of the boundary kernel's values, one
// append per entry.
void BM_SectionReference(benchmark::State& st) {
  build_section();
  const J2::TIP2DKERNELS& k = J2::IP2DKernels;
  J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  ctx.CellSens.assign(std::size_t(k.NCells) * kNFreq, cplx(0.0, 0.0));
  for (auto _ : st) {
    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, g_mod.NParT, "G");
    int status = 0;
    for (int i = 1; i <= kModels; ++i)
      for (int j = std::max(1, i - kN); j <= std::min(kModels, i + kN); ++j)
        for (int d = (j - 1) * kData + 1; d <= j * kData; ++d) {
          for (int e = 1; e <= k.NCells; ++e)
            if (k.marked(d, e)) std::copy_n(k.cell(d, e), kNFreq, ctx.CellSens.begin() + (e - 1) * kNFreq);
          ctx.CurModel = i;
          double t = 0.0;
          for (int L = kLayers; L >= 1; --L) {
            const std::size_t li = std::size_t((i - 1) * kLayers + L - 1);
            double s = 0.0;
            for (int e = MIP2D::Cr2Mod.LowIndex[li]; e <= MIP2D::Cr2Mod.UpIndex[li]; ++e)
              s += k.cell(d, e)[kNFreq - 1].real();
            const double rho = g_x[std::size_t((i - 1) * kParM + L - 1)];
            const int col = (i - 1) * kParM + L;
            const double v = s * MTMODID::MTMODIDPDERIV(g_mod.ID[std::size_t(i - 1)], L, 1, 0.0).real();
            MSMAT::SMATADD_REAL(MMAKEG::G, rho * v / g_d[std::size_t(d - 1)], d - 1, col - 1, status);
            if (L == kLayers) continue;
            ctx.CurLayer = L;
            ctx.CurGlobalLayer = int(li) + 1;
            cplx b;
            bool first = true;
            J2::TKJDDCIP2D(b, 0.0, J2::kKernelDCCall, 1, first);
            t += b.real();
            const int tc = (i - 1) * kParM + kLayers + L;
            MSMAT::SMATADD_REAL(MMAKEG::G, g_x[std::size_t(tc - 1)] * t / g_d[std::size_t(d - 1)], d - 1,
                                tc - 1, status);
          }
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

BENCHMARK(BM_DcipSectionAdjoint)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcipSectionDifferences)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SectionBlockLoop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectionReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoxelMapping)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelDenseReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
