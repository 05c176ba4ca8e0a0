// Space-frequency table of the one-dimensional IP forwards and its input passes.
#include "electrical/mipspacefrequencyresponse.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/ip_gates.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace MIPSPACEFREQUENCYRESPONSE {

namespace {

// Measures how far a model's IP data reach in distance and time, and sizes a zeroed table of
// complex potentials to match. Two input passes prepare the shared records: one writes a common
// range into all sets of a model, the other numbers each datum's frequency. The allocation later
// merges the ranges again from those records and writes only to the record handed to it. For
// spectral data the columns are the listed frequencies, otherwise the indices a cosine/sine filter
// reaches. The release empties the tables between sets.
const double kSameFrequency = double(0.001f);

// The data table holds row numbers and codes as doubles; rounding keeps a stored 2.9999999 from
// becoming 2, as a plain cast would make it.
int nint(double v) { return static_cast<int>(std::lround(v)); }

// The tolerance scales with the sought f: 100 Hz matches listed values less than about 0.1 Hz
// away. For f = 0 the strict test is false even against a listed 0, so callers treat frequency 0
// themselves.
bool is_listed(double listed, double f) { return std::abs(listed - f) < kSameFrequency * f; }

// Smallest positive edge time of the gates (and gate windows) of the DC datum
// d of set s, its wave w: the times the gate rules evaluate S at.
double first_edge_time(const MDATA::TIPWAVE& w, int s, int d, double tmin) {
  if (w.WaveType == 0) return tmin;
  const auto& T = MEMINV::DataTable;
  const MDATA::TDAT& dat = MDATA::Dat;
  // Stays null for a set without a gate record; the window test below checks this before any
  // access.
  const MDATA::TGATESET* gates = static_cast<std::size_t>(s) <= dat.GateSet.size()
                                     ? &dat.GateSet[static_cast<std::size_t>(s - 1)]
                                     : nullptr;
  const int first = dat.DataSet[static_cast<std::size_t>(s - 1)].IDataFirst;
  const int j0 = ip_gates::first_measured_subwave(w.WaveType);
  const bool from_on = ip_gates::counts_from_switch_on(w.WaveType);
  const auto& sw = w.SubWaves;
  auto take = [&tmin](double v) {
    if (v > 0.0) tmin = std::min(tmin, v);
  };
  // Columns 9 and 10 hold the first and last gate rows of the datum. A last row below the first
  // means no gates, and the minimum comes back unchanged.
  for (int g = nint(T(d, 9)); g <= nint(T(d, 10)); ++g) {
    const double t = T(g, 1);
    // Gate windows are indexed by the row's offset within its set, not by the global row.
    const std::size_t pos = static_cast<std::size_t>(g - first);
    const bool window = gates != nullptr && gates->FiniteGates && pos < gates->GateOpen.size();
    for (int j = j0; j <= w.NSubWaves; ++j) {
      double off = 0.0, on = 0.0;
      // Walks back from measured subwave j, summing the times between its switch-off and that of
      // subwave i. With t = 0.1, j = 2, on-times 2 and 1 and a first off-time of 3, i = 2 gives
      // 0.1 and 1.1, and i = 1 gives 4.1 and 6.1 (e = 0 the switch-off, e = 1 the switch-on).
      for (int i = j; i >= 1; --i) {
        if (i < j) off += sw[static_cast<std::size_t>(i - 1)].OffTime;
        if (i < j) on += sw[static_cast<std::size_t>(i)].OnTime;
        for (int e = 0; e <= 1; ++e) {
          double tau = t + off + on + (e == 1 ? sw[static_cast<std::size_t>(i - 1)].OnTime : 0.0);
          // When t counts from the switch-on of subwave j, its on-time is already inside t and
          // must come off again.
          if (from_on) tau -= sw[static_cast<std::size_t>(j - 1)].OnTime;
          // An edge that has not yet happened at the gate time contributes nothing.
          if (!(tau > 0.0)) continue;
          take(tau);
          // The window's opening is moved by the same offset as the gate time; the opening is
          // enough because the smallest time is sought.
          if (window) take(gates->GateOpen[pos] - t + tau);
        }
      }
    }
  }
  return tmin;
}

// True when wave w measures a subwave with a nonzero current (type 0: always).
bool has_measured_current(const MDATA::TIPWAVE& w) {
  const int j0 = ip_gates::first_measured_subwave(w.WaveType);
  if (j0 == 0) return true;
  // Absolute values keep currents of +1 and -1 from cancelling to 0.
  double sum = 0.0;
  for (int m = j0; m <= w.NSubWaves && m <= static_cast<int>(w.SubWaves.size()); ++m)
    sum += std::abs(w.SubWaves[static_cast<std::size_t>(m - 1)].Amplitude);
  return sum > 0.0;
}

}  // namespace

TIPRECORD& IPRecord() {
  // Created at a thread's first call and kept until the thread ends, so the reference stays valid
  // between calls and threads need no lock for it.
  thread_local std::unique_ptr<TIPRECORD> r = std::make_unique<TIPRECORD>();
  return *r;
}

TIPRANGES merged_ranges(int ISet, int FirstSet, int LastSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  // Starting from the set's own rows makes them the answer when FirstSet exceeds LastSet.
  TIPRANGES r{dat.SetPar(4, ISet), dat.SetPar(5, ISet), dat.SetPar(6, ISet), dat.SetPar(7, ISet)};
  for (int s = FirstSet; s <= LastSet; ++s) {
    r.RMin = std::min(r.RMin, dat.SetPar(4, s));
    r.RMax = std::max(r.RMax, dat.SetPar(5, s));
    r.TMin = std::min(r.TMin, dat.SetPar(6, s));
    r.TMax = std::max(r.TMax, dat.SetPar(7, s));
    // A set without waves adds just its four stored limits.
    if (static_cast<std::size_t>(s) > dat.IPWaveSet.size()) continue;
    const MDATA::TIPWAVESET& waves = dat.IPWaveSet[static_cast<std::size_t>(s - 1)];
    for (const MDATA::TIPWAVE& w : waves.Waves) {
      if (w.WaveType == 0) continue;
      r.TMin = std::min(r.TMin, w.WindowStart);
      r.TMax = std::max(r.TMax, w.EndTime);
    }
    // Gate and window times after the edges of earlier subwaves.
    const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(s - 1)];
    if (h.DType != MDATA::kDTypeDCIP) continue;
    for (int d = h.IDataFirst; d <= h.IDataLast; ++d) {
      if (MEMINV::DataTable(d, 1) != 0.0) continue;  // a gate row
      const int wn = nint(MEMINV::DataTable(d, 13));
      // Column 13 is a 1-based wave number; one outside the list leaves TMin as it is.
      if (wn < 1 || wn > static_cast<int>(waves.Waves.size())) continue;
      r.TMin = first_edge_time(waves.Waves[static_cast<std::size_t>(wn - 1)], s, d, r.TMin);
    }
  }
  return r;
}

void MERGEIPSETRANGES(int FirstSet, int LastSet) {
  MDATA::TDAT& dat = MDATA::Dat;
  if (LastSet < FirstSet) return;
  for (int s = FirstSet; s <= LastSet; ++s) {
    if (static_cast<std::size_t>(s) > dat.IPWaveSet.size()) continue;
    const auto& waves = dat.IPWaveSet[static_cast<std::size_t>(s - 1)].Waves;
    for (std::size_t w = 0; w < waves.size(); ++w)
      if (!has_measured_current(waves[w]))
        MERROR::FATALEXIT("IP wave" + ffmt::I(static_cast<int>(w + 1), 3) + " of data set" + ffmt::I(s, 5) +
                              " has no measured subwave with a nonzero current",
                          1);
  }
  // DC/IP sets of DC lines only, without a set with gates or frequencies
  // beside them, leave the model's transform no times (it ended in the table
  // allocation, naming no file): DC data only take a DC data file.
  int dc_only = 0;
  bool times = false;
  for (int s = FirstSet; s <= LastSet; ++s) {
    const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(s - 1)];
    // Spectral sets count as having times because their rows 6 and 7 hold a frequency range.
    if (h.DType == MDATA::kDTypeSIP) times = true;
    if (h.DType != MDATA::kDTypeDCIP || h.NData < 1) continue;
    bool gates = false;
    for (int d = h.IDataFirst; d <= h.IDataLast && !gates; ++d)
      gates = nint(MEMINV::DataTable(d, 10)) >= nint(MEMINV::DataTable(d, 9));
    times = times || gates;
    // Keeps the first set without gates for the message. Such a set is accepted when another set
    // of the model supplies times, since the merge then gives it a usable range.
    if (!gates && dc_only == 0) dc_only = s;
  }
  if (dc_only != 0 && !times) {
    const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(dc_only - 1)];
    const auto last = static_cast<std::size_t>(h.IDataLast - 1);
    const int line = last < MEMINV::DataFileLine.size() ? MEMINV::DataFileLine[last] : 0;
    MERROR::FATALEXIT("Error reading data line " + ffmt::I(line, 3) +
                          ", the DC/IP data end without a gate line (DC data only take a DC data file). DCIP "
                          "data file: " +
                          trimmed(h.DataFile),
                      1);
  }
  // Every set receives the same limits, so a later merge that starts from any of them finds the
  // same range again.
  const TIPRANGES r = merged_ranges(FirstSet, FirstSet, LastSet);
  for (int s = FirstSet; s <= LastSet; ++s) {
    dat.SetPar(4, s) = r.RMin;
    dat.SetPar(5, s) = r.RMax;
    dat.SetPar(6, s) = r.TMin;
    dat.SetPar(7, s) = r.TMax;
  }
}

void radius_rows(double RMin, double RMax, int& MLow, int& MHigh, int& ErrRadius) {
  // The unclipped index is kept because the error test below needs it. MLow has no upper cap, so a
  // range wholly above the lattice can leave MLow above MHigh; the allocation turns that into 0
  // rows.
  const int low = hankel::first_grid_index(RMin / dc_forward::kWiden);
  MHigh = hankel::last_grid_index(RMax * dc_forward::kWiden);
  MLow = std::max(low, hankel::kRadiusFirst);
  ErrRadius = 0;
  if (MHigh > hankel::kRadiusLast) {
    MHigh = hankel::kRadiusLast;
    ErrRadius = 2;
  } else if (low < hankel::kRadiusFirst) {
    ErrRadius = 1;
  }
}

void MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(TIPRECORD& R, int& ErrRadius, int& ErrFreq, int ISet,
                                             int FirstSet, int LastSet, const std::vector<double>* FreqList,
                                             int CSFilterID) {
  // Old tables go first, so an early return leaves nothing from the previous set behind.
  R.mIPsfMatrix.clear();
  R.SFPairMatrix.clear();
  R.SFColumnReady.clear();
  R.ColumnFlagsAllocated = false;
  const TIPRANGES r = merged_ranges(ISet, FirstSet, LastSet);
  R.MinR = r.RMin;
  R.MaxR = r.RMax;
  R.TMin = r.TMin;
  R.TMax = r.TMax;
  int mhigh = 0;
  radius_rows(r.RMin, r.RMax, R.MLow, mhigh, ErrRadius);
  // The fine lattice: each radius of the transform and its shift by 10^kFineStep.
  R.NRows = 2 * std::max(mhigh - R.MLow + 1, 0);
  const std::size_t rows = static_cast<std::size_t>(R.NRows);
  if (nint(MDATA::Dat.SetPar(1, ISet)) == 274) {
    R.SFPairMatrix.assign(rows * 4, {0.0, 0.0});
    ErrFreq = 0;
    return;
  }
  // Five listed frequencies take columns 1 to 5 and frequency 0 takes column 6. ErrFreq keeps the
  // caller's value on this path.
  if (FreqList != nullptr) {
    const int n = static_cast<int>(FreqList->size());
    R.ColLow = 1;
    R.ColHigh = n + 1;
    R.SFDCIndex = n + 1;
  } else {
    ErrFreq = 0;
    const int slot = FINDFILTERCS(CSFilterID);
    if (slot < 1) {
      ErrFreq = -3;
      // ColHigh below ColLow marks an empty column range; no table is allocated.
      R.ColLow = 1;
      R.ColHigh = 0;
      return;
    }
    const TCSFILTERSLOT& F = CSFilterSlots[static_cast<std::size_t>(slot - 1)];
    // At 10 points per decade X is 10^0.4, about 2.51, which widens the range by four points at
    // each end.
    const double X = std::pow(10.0, 4.0 / CSFilterID);
    int n1 = 0, n2 = 0;
    double y0 = 0.0, ratio = 0.0, inv = 0.0;
    CALCFILTERBOUNDSCS(slot, n1, n2, phys::kTwoPi * r.TMin / X, phys::kTwoPi * r.TMax * X, y0, ratio, inv,
                       ErrFreq);
    // The columns must cover n - k for every n in n1..n2 and every filter coefficient k, plus one
    // for frequency 0. With n1 = 0, n2 = 10 and coefficients -5..8 they run from -8 to 15, and
    // column 16 is the DC one.
    R.ColLow = n1 - F.LastCoef;
    R.ColHigh = n2 - F.FirstCoef + 1;
    R.SFDCIndex = R.ColHigh;
  }
  const std::size_t cols = static_cast<std::size_t>(std::max(R.ColHigh - R.ColLow + 1, 0));
  R.mIPsfMatrix.assign(rows * cols, {0.0, 0.0});
  R.SFColumnReady.assign(cols, 0);
  R.ColumnFlagsAllocated = true;
}

void release_tables(TIPRECORD& R) {
  R.mIPsfMatrix.clear();
  R.SFPairMatrix.clear();
  R.SFColumnReady.clear();
  R.ColumnFlagsAllocated = false;
  R.NRows = 0;
  R.ColLow = 0;
  R.ColHigh = -1;
}

std::vector<double> sip_frequency_list(int FirstSet, int LastSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& T = MEMINV::DataTable;
  std::vector<double> list;
  if (FirstSet > LastSet) {
    if (FirstSet >= 1 && FirstSet <= dat.NDSAlloc)
      list.push_back(T(dat.DataSet[static_cast<std::size_t>(FirstSet - 1)].IDataFirst, 1));
    return list;
  }
  // The seed also guarantees that front() and back() below have an entry to read.
  list.push_back(T(dat.DataSet[static_cast<std::size_t>(FirstSet - 1)].IDataFirst, 1));
  for (int s = FirstSet; s <= LastSet; ++s) {
    const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(s - 1)];
    for (int d = h.IDataFirst; d <= h.IDataLast; ++d) {
      const double f = T(d, 1);
      if (f == 0.0) continue;
      if (std::any_of(list.begin(), list.end(), [f](double u) { return is_listed(u, f); })) continue;
      // After the last entry smaller than f (the list stays ascending).
      std::size_t at = 0;
      // With 1, 10, 100 listed, f = 30 goes to index 2, between 10 and 100; a value below the
      // first entry keeps index 0.
      if (f > list.back()) at = list.size();
      else if (!(f < list.front()))
        for (std::size_t u = 0; u < list.size(); ++u)
          if (list[u] < f) at = u + 1;
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), f);
    }
  }
  return list;
}

void MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER(int FirstSet, int LastSet, std::vector<double>& FreqList) {
  // The list is built with the same tolerance as the search below, so each positive frequency
  // finds a position. That position equals its column in the spectral table: with 1, 10, 100
  // listed, 10.005 gets 2.
  FreqList = sip_frequency_list(FirstSet, LastSet);
  const MDATA::TDAT& dat = MDATA::Dat;
  auto& T = MEMINV::DataTable;
  for (int s = FirstSet; s <= LastSet; ++s) {
    const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(s - 1)];
    for (int d = h.IDataFirst; d <= h.IDataLast; ++d) {
      const double f = T(d, 1);
      double pos = 0.0;
      if (f != 0.0)
        for (std::size_t u = 0; u < FreqList.size(); ++u)
          if (is_listed(FreqList[u], f)) {
            pos = static_cast<double>(u + 1);
            break;
          }
      T(d, 11) = pos;
    }
  }
}

}  // namespace MIPSPACEFREQUENCYRESPONSE
