// Forward response of a FEM data set.
#include "forward/fem/fem_response.hpp"

#include <cmath>
#include <complex>
#include <span>

#include "driver/merror.hpp"
#include "forward/fem/frequency_file.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace {

using cd = std::complex<double>;
using frequency_file::nint;

// Two frequencies are one when they agree to a relative 1e-3 (b the reference; 0 matches all).
bool same_frequency(double a, double b) { return b == 0.0 || std::fabs(1.0 - a / b) < 0.001; }

// Field routines return a pair of components: the y component is taken from the second output,
// every other one from the first.
bool is_y(int rx) { return rx == kernel::kHy || rx == kernel::kEy; }

// The horizontal partner of a component (0: none).
int partner(int rx) {
  // Names the component that the same field call delivers as its other output. Vertical components
  // have none and are served alone.
  switch (rx) {
    case kernel::kHx: return kernel::kHy;
    case kernel::kHy: return kernel::kHx;
    case kernel::kEx: return kernel::kEy;
    case kernel::kEy: return kernel::kEx;
    default: return 0;
  }
}

// Source description of the set in the kernel state for source type stype.
void set_source(TKERNELSTATE& S, TSOURCESTATE& F, int stype, int iSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  F.SType = stype;
  const double a = dat.SetPar(2, iSet), b = dat.SetPar(3, iSet);
  switch (stype) {
    case 7: S.LoopSideX = a, S.LoopSideY = b; break;
    // The side a straight wire lacks is set to -1, which also overwrites a side left from an
    // earlier set.
    case 8: S.LoopSideX = a, S.LoopSideY = -1.0; break;
    case 9: S.LoopSideX = -1.0, S.LoopSideY = b; break;
    case 12:
    case 13: S.LoopRadius = a; break;
    case 72: {
      const auto& w = dat.WireLoop[iSet - 1].Wires;
      const int n = w.extent(1);
      S.TxWires.resize(static_cast<std::size_t>(n));
      for (int j = 1; j <= n; ++j) S.TxWires[j - 1] = {w(1, j), w(2, j), w(3, j), w(4, j)};
      break;
    }
    default: break;
  }
}

}  // namespace

namespace fem_detail {

// Dispatches on F.SType, which set_source must have set before. NewGeom is handed on by reference;
// calc_fem raises it at the start and when the source type changes, and never lowers it itself.
void fem_field(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  switch (F.SType) {
    case 3: TKFVMD(S, F, Freq, F1, F2, NewGeom, false); return;
    case 4:
    case 5: TKFHED(S, F, Freq, F1, F2, NewGeom); return;
    case 6: TKFVED(S, F, Freq, F1, F2, NewGeom); return;
    case 7: TKFSQLOOP(S, F, Freq, F1, F2, NewGeom); return;
    case 8:
    case 9: TKFHEDIP2(S, F, Freq, F1, F2, NewGeom); return;
    case 12: TKFCLOOP(S, F, Freq, F1, F2, NewGeom); return;
    case 13: TKFLOOP(S, F, Freq, F1, F2, NewGeom); return;
    case 72: TKFLINELOOP(S, F, Freq, F1, F2, NewGeom); return;
    default:
      MERROR::FATALEXIT("Source type not implemented in subroutine CalcFEM Please report this problem", 1);
  }
}

// Walks the data in stored order, first by runs sharing a filter, then by field evaluations. One
// evaluation can serve up to four consecutive data: a component in two transforms, then its
// horizontal partner in two. Amplitude and phase of Hx and then of Hy at 100 Hz thus cost one
// call, while the same rows in another order may cost more.
void calc_fem(TKERNELSTATE& S, TSOURCESTATE& F, std::span<double> Fwr, std::span<const double> Model,
              int NPar, int iSet, TFIELD field) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MDATA::TDATASET& info = dat.DataSet[iSet - 1];
  const int n = info.NData, first = info.IDataFirst;
  // Must precede the reads of the first datum below, which an empty set does not have.
  if (n < 1) return;
  const int mtype = dat.SetModel(2, iSet);
  const bool altitude = mtype == 5 || mtype == 501;
  F.FreqScaleOn = 0;
  F.KernelModel = dat.SetModel(1, iSet);
  S.NewModel = S.NewTx = S.NewRx = 1;
  // Secondary fields only: no free-space part of the wire loops.
  S.PrimaryFieldFactor = 0.0;
  S.TxX = dat.SetPar(10, iSet);
  S.TxY = dat.SetPar(11, iSet);
  S.RxX = dat.SetPar(13, iSet);
  S.RxY = dat.SetPar(14, iSet);
  if (altitude) {
    // In altitude models Model[0] is the transmitter height and z points down. With height 30 and
    // stored z of -30 and -28, the transmitter is at -30 and the receiver at 2 - 30 = -28, so
    // their separation is kept.
    S.TxZ = -Model[0];
    S.RxZ = dat.SetPar(15, iSet) - dat.SetPar(12, iSet) - Model[0];
  } else {
    S.TxZ = dat.SetPar(12, iSet);
    S.RxZ = dat.SetPar(15, iSet);
  }
  const int off = altitude ? 1 : 0;
  // n layers take n resistivities and n - 1 thicknesses: 5 parameters give 3 layers, and so do 6
  // with an altitude in front.
  const int nlay = (NPar - off + 1) / 2;
  S.Epsi.fill(0.0);
  S.NLay = nlay;
  for (int i = 1; i <= nlay; ++i) {
    S.Sigma[i] = 1.0 / Model[off + i - 1];
    S.MyR[i] = 1.0;
    // Thicknesses follow the resistivities; the bottom layer has none.
    if (i < nlay) S.Thick[i] = Model[off + nlay + i - 1];
  }

  auto freq = [&](int k) { return MEMINV::DataTable(first + k - 1, 1); };
  auto code = [&](int k) { return nint(MEMINV::DataTable(first + k - 1, 4)); };
  auto filter = [&](int k) { return nint(MEMINV::DataTable(first + k - 1, 5)); };
  auto stype = [&](int k) { return nint(MEMINV::DataTable(first + k - 1, 6)); };
  auto rxtype = [&](int k) { return nint(MEMINV::DataTable(first + k - 1, 7)); };
  // Views column 5 as n consecutive values, which relies on the rows of one column being adjacent
  // in memory.
  const std::span<const double> filters(&MEMINV::DataTable(first, 5), static_cast<std::size_t>(n));
  const std::span<const TINSTRUMENTFILTERSET> sets(dat.FilterSet[iSet - 1].Filters);
  TINSTRUMENTFILTERS& IF = S.Transforms.InstrumentFilters;

  double fref = freq(1);
  int prev_rx = rxtype(1), prev_st = stype(1);
  bool geom = true;
  int k = 1;
  while (k <= n) {
    // The run of data with one filter; index 0 in a set with filters is no filter.
    int last = n;
    if (!sets.empty() && filter(k) == 0) {
      last = k;
      while (last < n && filter(last + 1) == 0) ++last;
      // Marks both chains as absent, so that no filter of an earlier run stays active.
      IF.NLowPass = IF.NHighPass = -1;
    } else {
      // Passing a copy leaves k, the position of the loop below, unchanged.
      int pos = k;
      FILTINIT(IF, pos, last, filters, n, sets, iSet, false);
    }
    while (k <= last) {
      const double f = freq(k);
      // The reference moves only when a new frequency is accepted, so small steps cannot creep:
      // after 1000 Hz, 1000.6 counts as the same but 1001.2 does not.
      if (!same_frequency(f, fref)) {
        S.NewModel = 1;
        fref = f;
      }
      const int rx = rxtype(k), st = stype(k);
      S.RxType = rx;
      if (rx != prev_rx) S.NewRx = 1;
      if (st != prev_st) {
        S.NewTx = 1;
        geom = true;  // another member, or another source of one member
      }
      prev_rx = rx;
      prev_st = st;
      set_source(S, F, st, iSet);
      cd F1, F2;
      field(S, F, f, F1, F2, geom);
      cd H;
      FILTFUNC(IF, f, H);
      // One component and, next to it, its second transform.
      auto serve = [&](int comp) {
        const cd V = H * (is_y(comp) ? F2 : F1);
        CONVERTFEMDATA(S, V, code(k), st, Fwr[k - 1], false);
        ++k;
        // k already points to the next datum here. The bound by last comes first and keeps H from
        // being applied to data of another filter.
        if (k <= last && same_frequency(f, freq(k)) && rxtype(k) == comp && stype(k) == st) {
          CONVERTFEMDATA(S, V, code(k), st, Fwr[k - 1], false);
          ++k;
        }
      };
      serve(rx);
      const int p = partner(rx);
      if (p != 0 && k <= last && same_frequency(f, freq(k)) && stype(k) == st && rxtype(k) == p) {
        // CONVERTFEMDATA reads the component from the state, so it must name the partner before
        // serving it. The next pass sets it again from its own datum.
        S.RxType = p;
        serve(p);
      }
    }
  }
  // Data declared as B (input transform 2) are compared in tesla: the magnetic
  // field values (amplitude, real and imaginary part) times mu0.
  if (nint(dat.SetPar(22, iSet)) == 2)
    for (int j = 1; j <= n; ++j)
      if (is_b_convertible(code(j), rxtype(j))) Fwr[static_cast<std::size_t>(j - 1)] *= phys::kMu0;
}

}  // namespace fem_detail

// Binds calc_fem to the shared kernel and source states. NData is ignored, as the count comes from
// the data set.
void CALCFEM(std::span<double> Fwr, std::span<const double> Model, int /*NData*/, int NPar, int iSet,
             int& /*InitFlag*/) {
  fem_detail::calc_fem(KernelState(), SourceState(), Fwr, Model, NPar, iSet, fem_detail::fem_field);
}
