// Transmitters, receivers, static fields and time axes of the 3D grids, once
// the data files are read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"
#include "voxel/mvoxel3dinterface.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXEL3DINTERFACE {

namespace {

constexpr const char* kRoutine = " Error in subroutine mVoxelSetup3DGridStructures";

// A double within 32 bits, truncated; false when it is not finite or too large.
bool to_int32(double v, std::int64_t& out) {
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

// Earliest and latest gate and the start cap of a set of data sets.
struct TSPAN {
  double TMin = 1e10, TMax = 0.0;
  bool CapStart = false;
  void add(int s) {
    TMin = std::min(TMin, MDATA::Dat.SetPar(4, s));
    double reach = MDATA::Dat.SetPar(5, s);
    // Ramps and low-pass filters of the step-off road read the series up to
    // the last gate plus the ramps' length before the switch-off; a quarter
    // more keeps the splines of that road clear of the series' end.
    const std::size_t i = static_cast<std::size_t>(s - 1);
    if (!M3DTEMRESP::system_response_road(s)) {
      double ramps = 0.0;
      for (const MDATA::TWAVEFORM& w : MDATA::Dat.WaveSet[i].Waveforms)
        for (int r = 0; r < w.NSubWaves && r < std::ssize(w.T0); ++r)
          ramps = std::max(ramps, -w.T0[static_cast<std::size_t>(r)]);
      if (ramps > 0.0 || MDATA::Dat.FilterSet[i].NFilters > 0) reach = 1.25 * (reach + ramps);
    }
    TMax = std::max(TMax, reach);
    CapStart = CapStart || std::lround(MDATA::Dat.SetPar(21, s)) == 5;
  }
};

// The data set of entry `file` (a data-file number) of a grid's list.
int data_set_of(const MVOXELCLASSES::FORWARDVOXELMESH& fm, int file) {
  const int s = file >= 1 && file <= static_cast<int>(fm.DataFiles.size())
                    ? fm.DataFiles[static_cast<std::size_t>(file - 1)].DataSetIndex
                    : 0;
  if (s < 1 || s > MDATA::Dat.NDSAlloc)
    MERROR::FATALEXIT("Data file" + ffmt::I(file, 6) + " of a 3D forward mesh has no data set." + kRoutine,
                      1);
  return s;
}

std::string unpadded(const std::string& t) {
  const std::size_t a = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, e - a + 1);
}

// The data file's name as the project lists it, without its padding.
std::string file_name(const MVOXELCLASSES::FORWARDVOXELMESH& fm, int file) {
  const std::string& n = fm.DataFiles[static_cast<std::size_t>(file - 1)].DataFileName;
  const std::size_t e = n.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : n.substr(0, e + 1);
}

// Refuses, before any stepping, a data set whose waveform or filters the 3D
// road cannot take: off the system-response road the step-off series goes
// through the layered transient's ramps and low-pass filters, which have no
// high-pass filter and no waveform type but 0, 1, 3 and 4.
void check_road(const MVOXELCLASSES::FORWARDVOXELMESH& fm, int file, int s) {
  if (M3DTEMRESP::system_response_road(s)) return;
  const std::size_t i = static_cast<std::size_t>(s - 1);
  const std::string where = "Data file " + file_name(fm, file) + " (data set" + ffmt::I(s, 6) + ")";
  const int w = MDATA::Dat.WaveSet[i].Wtype;
  if (w != 0 && w != 1 && w != 3 && w != 4)
    MERROR::FATALEXIT(
        where + ": waveform type" + ffmt::I(w, 3) + " has no road on a 3D forward mesh." + kRoutine, 1);
  const auto& filters = MDATA::Dat.FilterSet[i].Filters;
  const auto& set = MDATA::Dat.DataSet[i];
  for (int d = set.IDataFirst; d <= set.IDataLast; ++d) {
    const long k = std::lround(MEMINV::DataTable(d, 5));
    if (k >= 1 && k <= std::ssize(filters) && !filters[static_cast<std::size_t>(k - 1)].HighPassFreq.empty())
      MERROR::FATALEXIT(where + ": the high-pass filters of filter set" + ffmt::I(k, 3) +
                            " have no road on a 3D forward mesh." + kRoutine,
                        1);
  }
}

// Refuses a transmitter whose centre (the middle of its wire's extent) lies
// outside the grid's core cells: the data files of a 3D forward mesh hold
// survey coordinates, and a loop on the padding cells (a data file written
// about its own sounding, say) gives a wrong response without a sign.
void check_frame(const MVOXELCLASSES::FORWARDVOXELMESH& fm, const M3DTEMVARIABLES::T3DTEMPROBLEM& p, int g,
                 int file, int s, const std::vector<std::array<double, 3>>& wire) {
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
  core_extent(p.MeshDesc.x, x0, x1);
  core_extent(p.MeshDesc.y, y0, y1);
  if (x0 > x1 || y0 > y1 || wire.empty()) return;  // no core to hold it
  double lo[2] = {wire[0][0], wire[0][1]}, hi[2] = {lo[0], lo[1]};
  for (const auto& v : wire)
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], v[static_cast<std::size_t>(a)]);
      hi[a] = std::max(hi[a], v[static_cast<std::size_t>(a)]);
    }
  const double cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]);
  const double dx = std::max({x0 - cx, cx - x1, 0.0}), dy = std::max({y0 - cy, cy - y1, 0.0});
  if (dx == 0.0 && dy == 0.0) return;
  MERROR::FATALEXIT("Data file " + file_name(fm, file) + " (data set" + ffmt::I(s, 6) +
                        "): its transmitter centre lies " + unpadded(ffmt::F(std::hypot(dx, dy), 12, 1)) +
                        " m outside the core cells of grid" + ffmt::I(g, 4) +
                        ". The data files of a 3D forward mesh hold survey coordinates." + kRoutine,
                    1);
}

void setup_grid(const MVOXELCLASSES::FORWARDVOXELMESH& fm, M3DTEMVARIABLES::T3DTEMPROBLEM& p, int g) {
  const std::size_t n = p.DataSets.size();
  std::vector<int> sets(n);
  std::vector<std::array<double, 3>> rx(n);
  std::vector<TXCONT> list(n);
  int nu = 0;
  const double ground = fm.Grids3D[static_cast<std::size_t>(g - 1)].ZC;
  for (std::size_t u = 0; u < n; ++u) {
    const int s = sets[u] = data_set_of(fm, p.DataSets[u]);
    check_road(fm, p.DataSets[u], s);
    const auto& par = MDATA::Dat.SetPar;
    // Data files count heights positive down from the ground; the grid's z
    // points up from its elevation.
    rx[u] = survey_frame({par(13, s), par(14, s), ground - par(15, s)}, SurveyTheta, SurveyX0, SurveyY0);
    const long code = std::lround(par(20, s));
    if ((code == 1 || code == 2) && SurveyTheta != 0.0)
      MERROR::FATALEXIT("Data set" + ffmt::I(s, 6) +
                            ": x and y receiver components need SurveyTheta 0 in a 3D forward mesh." +
                            kRoutine,
                        1);
    const auto& loops = MDATA::Dat.WireLoop;
    const auto* wires = static_cast<std::size_t>(s) <= loops.size()
                            ? &loops[static_cast<std::size_t>(s - 1)].Wires
                            : nullptr;
    const int np = wires != nullptr && wires->size() > 0 ? wires->extent(1) : 0;
    if (np == 0)
      MERROR::FATALEXIT(
          "Data set" + ffmt::I(s, 6) + " of a 3D forward mesh has no transmitter wire." + kRoutine, 1);
    TXCONT& e = list[u];
    e.Pts.resize(static_cast<std::size_t>(np));
    const double tz = ground - par(12, s);  // every wire at the transmitter height
    for (int k = 1; k <= np; ++k)
      e.Pts[static_cast<std::size_t>(k - 1)] = survey_frame({(*wires)(1, k), (*wires)(2, k), tz}, SurveyTheta,
                                                            SurveyX0, SurveyY0);
    check_frame(fm, p, g, p.DataSets[u], s, e.Pts);
    e.IsFirst = true;
    for (std::size_t v = 0; v < u; ++v)
      if (list[v].IsFirst && TXEQUAL(list[v], e)) {
        ++list[v].NSets;
        e.IsFirst = false;
        e.TxNo = list[v].TxNo;
        break;
      }
    if (e.IsFirst) {
      e.TxNo = ++nu;
      e.NSets = 1;
    }
  }
  units::write_line(MERROR::LogUnit,
                    "Grid no.  " + ffmt::I(g, 4) + ": Number of unique transmitters:  " + ffmt::I(nu, 4));

  const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc = p.MeshDesc;
  p.Tx.assign(static_cast<std::size_t>(nu), {});
  std::vector<int> attached(static_cast<std::size_t>(nu), 0);
  for (std::size_t u = 0; u < n; ++u) {
    M3DTEMVARIABLES::T3DTEMTX& tx = p.Tx[static_cast<std::size_t>(list[u].TxNo - 1)];
    if (list[u].IsFirst) {
      tx.Wire = list[u].Pts;
      tx.StaticH.assign(
          static_cast<std::size_t>(std::max(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(desc), 0)),
          0.0);
      M3DTEMSETUP::M3DTEMSTATICHFROMLINES(desc, p.Ops, tx.Wire, tx.StaticH);
      const std::size_t m = static_cast<std::size_t>(list[u].NSets);
      tx.RxPoints.resize(m);
      tx.RxDataSet.resize(m);
      tx.RxResp.resize(m);
    }
    const std::size_t j = static_cast<std::size_t>(attached[static_cast<std::size_t>(list[u].TxNo - 1)]++);
    const int s = sets[u];
    tx.RxDataSet[j] = s;
    tx.RxPoints[j] = {rx[u][0], rx[u][1], rx[u][2], MDATA::Dat.SetPar(20, s)};
    tx.RxResp[j].assign(
        static_cast<std::size_t>(std::max(MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].NData, 0)),
        0.0);
  }
  for (M3DTEMVARIABLES::T3DTEMTX& tx : p.Tx)
    M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(desc, tx.RxPoints, tx.InterpolationMatrix);

  if (p.Tx.empty()) return;
  const int steps = M3DTEMVARIABLES::steps_per_decade();
  const int steps_deriv = M3DTEMVARIABLES::steps_per_decade_deriv();
  std::vector<double> axis;
  if (p.SolverType == 10) {  // one axis for all transmitters of the grid
    TSPAN all;
    for (int s : sets) all.add(s);
    MVOXELSETUP3DTIMESTEPS(all.TMin, all.TMax, steps, axis, all.CapStart);
    for (M3DTEMVARIABLES::T3DTEMTX& tx : p.Tx) tx.Times = axis;
    MVOXELSETUP3DTIMESTEPS(all.TMin, all.TMax, steps_deriv, axis);
    for (M3DTEMVARIABLES::T3DTEMTX& tx : p.Tx) tx.TimesDeriv = axis;
  } else {
    for (M3DTEMVARIABLES::T3DTEMTX& tx : p.Tx) {
      TSPAN own;
      for (int s : tx.RxDataSet) own.add(s);
      MVOXELSETUP3DTIMESTEPS(own.TMin, own.TMax, steps, tx.Times, own.CapStart);
      MVOXELSETUP3DTIMESTEPS(own.TMin, own.TMax, steps_deriv, tx.TimesDeriv, own.CapStart);
    }
  }
  const std::size_t ne = static_cast<std::size_t>(
      std::max(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(desc), 0));
  // The field history of the grid's transmitters, on top of what the earlier
  // grids hold and with room left for the solver, before it is allocated.
  {
    std::vector<int> ecols;
    for (const M3DTEMVARIABLES::T3DTEMTX& tx : p.Tx)
      ecols.push_back(static_cast<int>(std::max(tx.Times.size(), tx.TimesDeriv.size())) + 1);
    const double history = field_history_bytes(std::int64_t(ne), ecols);
    const double solver = grid_solver_bytes(double(ne) / 3.0, p.SolverType);
    MARRAYS::check_input_memory(
        history + solver,
        "the field history of the " + std::to_string(p.Tx.size()) + " transmitter(s) of 3D TEM grid " +
            std::to_string(g) + " (" + std::to_string(ecols.front()) + " time columns of " +
            std::to_string(ne) + " edges each) and its solve with Solver3DType " +
            std::to_string(p.SolverType),
        "Check the settings Solver3DType, Solver3DNStepsPrDec and Solver3DNStepsPrDecDeriv in the "
        "configuration file");
  }
  for (std::size_t t = 0; t < p.Tx.size(); ++t) {
    M3DTEMVARIABLES::T3DTEMTX& tx = p.Tx[t];
    if (tx.Times.empty() || tx.TimesDeriv.empty())
      MERROR::FATALEXIT("Empty time axis of transmitter" + ffmt::I(static_cast<std::int64_t>(t + 1), 4) +
                            " of grid" + ffmt::I(g, 4) +
                            ". Check Solver3DNStepsPrDec, Solver3DNStepsPrDecDeriv and the gate times." +
                            kRoutine,
                        1);
    // The derivative solves write their columns into the same store.
    tx.ECols = static_cast<int>(std::max(tx.Times.size(), tx.TimesDeriv.size())) + 1;
    tx.E.assign(ne * static_cast<std::size_t>(tx.ECols), 0.0);
  }
}

}  // namespace

void DESTROYTXCONT(TXCONT& c) { std::vector<std::array<double, 3>>().swap(c.Pts); }

bool TXEQUAL(const TXCONT& a, const TXCONT& b) {
  if (a.Pts.size() != b.Pts.size()) return false;
  for (std::size_t k = 0; k < a.Pts.size(); ++k)
    for (int c = 0; c < 3; ++c)
      if (!(a.Pts[k][c] == b.Pts[k][c])) return false;
  return true;
}

void MVOXELSETUP3DGRIDSTRUCTURES() {
  for (const MVOXELCLASSES::FORWARDVOXELMESH& fm : MVOXELVARIABLES::FVMesh) {
    if (!fm.Is3D) continue;
    const std::size_t ng = std::min(fm.Grids3D.size(), M3DTEMVARIABLES::Grids3DTEM.size());
    for (std::size_t g = 0; g < ng; ++g)
      setup_grid(fm, M3DTEMVARIABLES::Grids3DTEM[g], static_cast<int>(g + 1));
  }
}

void MVOXELSETUP3DTIMESTEPS(double TMin, double TMax, int NStepsPrDec, std::vector<double>& Times,
                            bool CapStart) {
  std::vector<double>().swap(Times);
  if (NStepsPrDec == 0 || !(TMin > 0.0) || !(TMax > 0.0)) return;
  double t0 = TMin / 10.0;
  if (CapStart) t0 = std::min(1e-7, t0);
  const double t1 = TMax * 1.0242752213815922;
  if (NStepsPrDec > 0) {
    const double c = NStepsPrDec;
    std::int64_t m = 0, l = 0;
    if (!to_int32(std::floor(c * std::log10(t0)), m) || !to_int32(std::ceil(c * std::log10(t1)), l)) return;
    const std::int64_t n = l - m;
    if (n < 1 || n > std::numeric_limits<std::int32_t>::max()) return;
    Times.reserve(static_cast<std::size_t>(n + NStepsPrDec));
    const double k0 = static_cast<double>(m) / c + 1.0;
    const double w = std::pow(10.0, k0) / c;
    double point = 0.0;
    for (int i = 0; i < NStepsPrDec && std::ssize(Times) < n; ++i) Times.push_back(point += w);
    // After the first block, which ends at 10^k0, the rest of the decade that
    // holds 10^k0 in equal steps no longer than that decade's, so that no
    // stretch goes unsampled and every later decade starts on its power of
    // ten (with 10^k0 a power of ten: one whole decade). Where 10^k0 is not a
    // power of ten the axis may need a few more steps than n to reach t1.
    const auto more = [&]() { return std::ssize(Times) < n || point < t1; };
    const double f = std::floor(k0);
    const double top = std::pow(10.0, f + 1.0);
    const double frac = (top - std::pow(10.0, k0)) / (top - std::pow(10.0, f));
    const int np = std::clamp(static_cast<int>(std::ceil(frac * c - 1e-9)), 1, NStepsPrDec);
    const double partial = (top - std::pow(10.0, k0)) / np;
    for (int i = 0; i < np && more(); ++i) Times.push_back(point += partial);
    for (double d = f + 1.0; more(); d += 1.0) {
      const double step = (std::pow(10.0, d + 1.0) - std::pow(10.0, d)) / c;
      for (int i = 0; i < NStepsPrDec && more(); ++i) Times.push_back(point += step);
      if (std::ssize(Times) > std::numeric_limits<std::int32_t>::max()) {
        std::vector<double>().swap(Times);
        return;
      }
    }
    return;
  }
  const double g = -static_cast<double>(NStepsPrDec);
  std::int64_t a = 0, n = 0;
  if (!to_int32(std::ceil(g * std::log10(t1)), a)) return;
  // The count g log10(top / t0) + 2 with top = 10^(a/g), taken as
  // a - g log10(t0) + 2 so that no power and logarithm round trip moves it.
  if (!to_int32(std::trunc(static_cast<double>(a) - g * std::log10(t0) + 2.0), n) || n < 1) return;
  Times.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    Times[static_cast<std::size_t>(i)] = t0 * std::pow(10.0, static_cast<double>(i) / g);
}

}  // namespace MVOXEL3DINTERFACE
