// Test support of the 3D transient grids: a problem built from three node
// vectors as the grid set-up leaves it, and transmitters with their receivers,
// data sets and time axes as the transmitter set-up leaves them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace grid_fixture {

// The factorisations of the small test grids run with `n` BLAS threads (the
// default pool of every processor costs far more than it gains on these
// fronts, above all on a loaded machine).
inline void blas_threads(int n = 1) { openblas_set_num_threads(n); }

using M3DTEMVARIABLES::T3DTEMPROBLEM;
using M3DTEMVARIABLES::T3DTEMTX;

// Nodes of core cells of width h over [lo, hi], with `pad` cells growing by
// `growth` beyond each end.
inline std::vector<double> padded_nodes(double lo, double hi, double h, int pad, double growth) {
  std::vector<double> x;
  double step = h, pos = lo;
  for (int i = 0; i < pad; ++i) {
    step *= growth;
    pos -= step;
    x.push_back(pos);
  }
  std::reverse(x.begin(), x.end());
  const int core = static_cast<int>(std::lround((hi - lo) / h));
  for (int i = 0; i <= core; ++i) x.push_back(lo + i * h);
  step = h;
  pos = x.back();
  for (int i = 0; i < pad; ++i) {
    step *= growth;
    pos += step;
    x.push_back(pos);
  }
  return x;
}

// Time axis of the stepping from tmin / 10 (at most 1e-7 with cap) to
// tmax 10^(1/96): n > 0 a first block of n equal steps from 0 to the decade above
// the start, then n equal steps per decade; n <= 0 |n| logarithmic points per
// decade from the start (n = 0: empty).
inline std::vector<double> time_axis(double tmin, double tmax, int n, bool cap) {
  double t0 = tmin / 10.0;
  if (cap) t0 = std::min(1e-7, t0);
  const double t1 = tmax * 1.0242752213815922;
  std::vector<double> t;
  if (n > 0) {
    const int m = static_cast<int>(std::floor(n * std::log10(t0)));
    const int l = static_cast<int>(std::ceil(n * std::log10(t1)));
    const int count = std::max(l - m, 0);
    const double k0 = double(m) / n + 1.0;
    const double w = std::pow(10.0, k0) / n;
    double p = 0.0;
    for (int i = 0; i < n && int(t.size()) < count; ++i) t.push_back(p += w);
    for (int d = static_cast<int>(k0); int(t.size()) < count; ++d) {
      const double step = (std::pow(10.0, d + 1) - std::pow(10.0, d)) / n;
      for (int i = 0; i < n && int(t.size()) < count; ++i) t.push_back(p += step);
    }
    return t;
  }
  if (n == 0) return t;
  const int g = -n;
  const int a = static_cast<int>(std::ceil(g * std::log10(t1)));
  const double top = std::pow(10.0, double(a) / g);
  const int count = static_cast<int>(g * std::log10(top / t0) + 2.0);
  for (int i = 1; i <= count; ++i) t.push_back(t0 * std::pow(10.0, double(i - 1) / g));
  return t;
}

// The grid set-up of one problem: descriptor (Dimension 3, then Ordering 2),
// operators, the two mass vectors sized, the settings copied, NewOrdering true.
inline void make_problem(T3DTEMPROBLEM& p, const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z) {
  p = T3DTEMPROBLEM{};
  MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORCREATE(p.MeshDesc, int(x.size()), int(y.size()), int(z.size()), x,
                                                   y, z, 3);
  p.MeshDesc.Ordering = 2;
  M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(p.MeshDesc, p.Ops);
  const auto& d = p.MeshDesc;
  p.FirstCell = 1;
  p.LastCell = (d.Nx - 1) * (d.Ny - 1) * (d.Nz - 1);
  p.SigmaEdges.assign(static_cast<std::size_t>(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(d)), 0.0);
  p.MuInvFaces.assign(static_cast<std::size_t>(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(d)), 0.0);
  M3DTEMVARIABLES::copy_solver_settings(p);
  p.NewOrdering = true;
}

// The coarse grid of the half-space tests: 20 m cells over +-60 m and 100 m
// depth, 5 cells growing by 1.6 at the sides and below, 2 air cells of 20 m and
// 5 growing by 1.8 above (17 x 17 x 18 nodes); as make_problem leaves it.
inline void coarse_grid(T3DTEMPROBLEM& p) {
  const std::vector<double> x = padded_nodes(-60, 60, 20, 5, 1.6);
  std::vector<double> z = padded_nodes(-100, 40, 20, 5, 1.6);
  z.resize(z.size() - 5);
  double step = 20, pos = z.back();
  for (int i = 0; i < 5; ++i) z.push_back(pos += (step *= 1.8));
  make_problem(p, x, x, z);
}

// SigmaEdges and MuInvFaces of cell conductivities sigma (S/m, one per cell):
// the edge and face masses AveEdgeToCell^T (CellVolume sigma) and
// AveFaceToCell^T (CellVolume / mu0), from the operators of the grid.
inline void set_masses(T3DTEMPROBLEM& p, const std::vector<double>& sigma) {
  const std::size_t nc = sigma.size();
  std::vector<double> vol(nc), vs(nc), vm(nc);
  MSMAT::SMATGETDIAG_REAL(p.Ops.CellVolume, vol);
  for (std::size_t c = 0; c < nc; ++c) {
    vs[c] = vol[c] * sigma[c];
    vm[c] = vol[c] / 1.2566370614359173e-6;
  }
  MSMAT::TSPARSEMATCONTAINER et, ft;
  MSMAT::SMATGETTRANSPOSE(p.Ops.AveEdgeToCell, et);
  MSMAT::SMATGETTRANSPOSE(p.Ops.AveFaceToCell, ft);
  MSMAT::SMATAMULTV_VECTOR(et, vs, p.SigmaEdges);
  MSMAT::SMATAMULTV_VECTOR(ft, vm, p.MuInvFaces);
}

// One receiver point (x, y, z, component code) with the gate times of its data.
struct Receiver {
  std::array<double, 4> point;
  std::vector<double> gates;  // s, increasing
};

// Registers one transient data set of the gate times (column 1 of DataTable,
// SetPar rows 4 and 5 the first and last gate); returns its number.
inline int add_data_set(const std::vector<double>& gates) {
  MDATA::ALLOCATETDAT(MDATA::Dat);
  const int n = MDATA::Dat.NDSAlloc;
  MDATA::Dat.NDS = n;
  auto& s = MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)];
  s.DType = MDATA::kDTypeTEM;
  s.NData = static_cast<int>(gates.size());
  s.IDataFirst = MDATA::Dat.NDataT + 1;
  s.IDataLast = MDATA::Dat.NDataT + s.NData;
  MDATA::Dat.NDataT = s.IDataLast;
  if (MEMINV::NMaxData == 0) {
    MEMINV::NMaxData = std::max(s.IDataLast, 16);
    MEMINV::MEMINVINITMEMORY();
  }
  while (MEMINV::NMaxData < s.IDataLast) MEMINV::MEMINVINCREASEMEMORY();
  for (int i = 0; i < s.NData; ++i)
    MEMINV::DataTable(s.IDataFirst + i, 1) = gates[static_cast<std::size_t>(i)];
  MDATA::Dat.SetPar(4, n) = gates.front();
  MDATA::Dat.SetPar(5, n) = gates.back();
  // A wire loop without filters whose data are -dB/dt (impulse, transform 3).
  MDATA::Dat.SetPar(1, n) = 72;
  MDATA::Dat.SetPar(21, n) = 1;
  MDATA::Dat.SetPar(24, n) = 3;
  MDATA::Dat.WaveSet[static_cast<std::size_t>(n - 1)].Wtype = 1;
  return n;
}

// The transmitter set-up of one transmitter on p: the wire, one data set per
// receiver, RxPoints, RxDataSet, RxResp, Times and TimesDeriv from the
// registry's steps per decade over the receivers' gates, E, StaticH and
// InterpolationMatrix.
inline T3DTEMTX& add_transmitter(T3DTEMPROBLEM& p, const std::vector<std::array<double, 3>>& wire,
                                 const std::vector<Receiver>& receivers, bool cap_start = false) {
  T3DTEMTX& tx = p.Tx.emplace_back();
  tx.Wire = wire;
  double tmin = 1e300, tmax = -1e300;
  for (const Receiver& r : receivers) {
    const int set = add_data_set(r.gates);
    p.DataSets.push_back(set);
    tx.RxPoints.push_back(r.point);
    tx.RxDataSet.push_back(set);
    tx.RxResp.emplace_back(r.gates.size(), 0.0);
    tmin = std::min(tmin, MDATA::Dat.SetPar(4, set));
    tmax = std::max(tmax, MDATA::Dat.SetPar(5, set));
  }
  tx.Times = time_axis(tmin, tmax, M3DTEMVARIABLES::steps_per_decade(), cap_start);
  tx.TimesDeriv = time_axis(tmin, tmax, M3DTEMVARIABLES::steps_per_decade_deriv(), cap_start);
  tx.ECols = static_cast<int>(std::max(tx.Times.size(), tx.TimesDeriv.size())) + 1;
  tx.E.assign(
      static_cast<std::size_t>(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(p.MeshDesc)) * tx.ECols,
      0.0);
  tx.StaticH.assign(
      static_cast<std::size_t>(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(p.MeshDesc)), 0.0);
  M3DTEMSETUP::M3DTEMSTATICHFROMLINES(p.MeshDesc, p.Ops, tx.Wire, tx.StaticH);
  M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(p.MeshDesc, tx.RxPoints, tx.InterpolationMatrix);
  return tx;
}

// Empties the data records the transmitters registered.
inline void release_data() {
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
}

// At the end of a test: the data records, the grids of the forward entries and
// their parameter mapping released.
struct ReleaseGrids {
  ~ReleaseGrids() {
    release_data();
    M3DTEMVARIABLES::Grids3DTEM.clear();
    MSMAT::SMATDESTROY(M3DTEMVARIABLES::ConversionMat);
  }
};

}  // namespace grid_fixture
