// IP frequency-to-time transform of one datum and its gate values.
#include "electrical/mipfrequency2time.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <span>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/ip_gates.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "forward/transforms/transform_state.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "numerics/physical_constants.hpp"

namespace MIPFREQUENCY2TIME {

namespace {

constexpr double kAccuracy = 1e-6;  // relative accuracy of the transform

int nint(double v) { return static_cast<int>(std::lround(v)); }

// Anchor X of the output grid: TOut(k) = 10^((X + k - 1)/ppd)/(2 pi).
int grid_anchor(int ppd, double tmin) {
  // Yields the largest X with 10^(X/ppd) not above 2 pi tmin. For ppd = 10 and tmin = 0.001, y =
  // 0.006283 rounds to -22, but 10^-2.2 = 0.006310 exceeds y, so X = -23.
  const double y = phys::kTwoPi * tmin;
  const int n0 = nint(ppd * std::log10(y));
  return y < std::pow(10.0, static_cast<double>(n0) / ppd) ? n0 - 1 : n0;
}

}  // namespace

// Fits the spline against t itself, although the knots are evenly spaced in log t. The view points
// into both C and S: a new transform on the thread changes the values under it, and a copy of S
// would still point at the original's coefficients.
void step_spline(const TCOSSINSTATE& C, int ppd, double TMin, TSTEPSPLINE& S, bool TwoPi) {
  const int n = C.TransientN;
  using MCLASSICNUMERICS::const_vec_view;
  using MCLASSICNUMERICS::vec_view;
  MCLASSICNUMERICS::NATURALSPLINEDOUBLE(const_vec_view(C.TransientTimes.data(), n),
                                        const_vec_view(C.TransientValues.data(), n), vec_view(S.b.data(), n),
                                        vec_view(S.c.data(), n), vec_view(S.d.data(), n), n);
  // The closed-form grid starts at 10^(X/ppd) s itself.
  const int X = TwoPi ? grid_anchor(ppd, TMin) : nint(ppd * std::log10(C.TransientTimes[0]));
  S.view = {C.TransientTimes.data(),
            C.TransientValues.data(),
            S.b.data(),
            S.c.data(),
            S.d.data(),
            n,
            ppd,
            X,
            TwoPi};
  // X and ppd describe the knots to users of the view, so the first time has to agree with them; a
  // wrong TwoPi would put it off by a factor of 2 pi.
  assert(std::abs(C.TransientTimes[0] * (TwoPi ? phys::kTwoPi : 1.0) / std::pow(10.0, double(X) / ppd) -
                  1.0) < 1e-9);
}

// Prepares the thread's transform record, computes the step response on a time grid, splines it
// and lets gate_values apply the wave and the gate windows. The record is overwritten on each
// call, so results must be taken from Gates and DC.
void freq2time(double& DC, std::span<double> Gates, double TMin, double TMax, int WaveNo, int DataSet,
               int Datum, TimeKernelRef Kernel, int Density) {
  TTRANSFORMSTATE& T = TransformState();
  T.CSFilterDensity = Density;
  T.TxWaveCode = kTxWaveStep;
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& D = MEMINV::DataTable;
  const MDATA::TIPWAVE& wave =
      dat.IPWaveSet[static_cast<std::size_t>(DataSet - 1)].Waves[static_cast<std::size_t>(WaveNo - 1)];
  // The gate rows of this DC row; L = F - 1 means there are none and makes ng = 0.
  const int F = nint(D(Datum, 9)), L = nint(D(Datum, 10));
  const int ng = L - F + 1;

  // The datum's instrument filters.
  const double id = D(Datum, 12);
  // Stays empty when the set has no filter record.
  std::span<const MDATA::TINSTRUMENTFILTERSET> sets;
  if (static_cast<std::size_t>(DataSet) <= dat.FilterSet.size())
    sets = dat.FilterSet[static_cast<std::size_t>(DataSet - 1)].Filters;
  int pos = 1, last = 1;
  // Set up before the transform, since the filters are part of the state TRANSCS is given.
  FILTINIT(T.InstrumentFilters, pos, last, std::span<const double>(&id, 1), 1, sets, DataSet, false);

  int status = 0;
  const bool closed_form = OrgConValues::ApproxCPAtrans != 0;
  if (closed_form) {
    // This branch does not use Kernel; it reads the stored responses of the context's current
    // quadrupole instead.
    MIPAPPROXCPA::MIPCPATRANSCS(1, Density, TMin, TMax, DC, status);
  } else {
    double eps = kAccuracy;
    TRANSCS(T, TMin, TMax, Kernel, eps, 1, Density, true, false, status);
  }
  // A clipped range, status 1 or 2, is fatal here as well, not only a missing filter.
  if (status != 0)
    MERROR::FATALEXIT("Error # " + ffmt::I(status, 2) + " in TransCS in subroutine mIPFreq2Time.", 1);

  TSTEPSPLINE spline;
  step_spline(T.CosSin, Density, TMin, spline, !closed_form);
  const ip_gates::TSPLINEVIEW& S = spline.view;
  // Leaving after the transform means that a datum without gates still has its status checked; its
  // DC is returned as it came in.
  if (ng < 1) return;

  // Gate times and windows of the gate rows, by position in the set.
  // The gate rows' times stand one after the other in column 1.
  const std::size_t count = static_cast<std::size_t>(ng);
  const std::span<const double> t(&D(F, 1), count);
  ip_gates::TGATEWINDOWS w;
  if (static_cast<std::size_t>(DataSet) <= dat.GateSet.size()) {
    const MDATA::TGATESET& gs = dat.GateSet[static_cast<std::size_t>(DataSet - 1)];
    // Gate windows are numbered by position within the set: with IDataFirst = 101 and F = 113, p =
    // 12.
    const std::size_t p = static_cast<std::size_t>(
        F - dat.DataSet[static_cast<std::size_t>(DataSet - 1)].IDataFirst);
    // Windows are used only if the record covers all gates of this datum; otherwise w keeps its
    // defaults and the gate times alone are passed on.
    if (gs.FiniteGates && p + count <= gs.GateOpen.size()) {
      w.FiniteGates = true;
      w.Open = std::span<const double>(gs.GateOpen).subspan(p, count);
      w.Close = std::span<const double>(gs.GateClose).subspan(p, count);
    }
  }
  // Trimmed to the gate count, so a longer buffer keeps its tail and a shorter one is not overrun.
  ip_gates::gate_values(S, wave, DC, t, w, Gates.subspan(0, std::min(Gates.size(), count)));
}

void MIPFREQ2TIME(double& DC, std::span<double> Gates, int /*NGates*/, double TMin, double TMax, int WaveNo,
                  int /*FilterNo*/, int DataSet, int Datum, TimeKernelRef Kernel) {
  freq2time(DC, Gates, TMin, TMax, WaveNo, DataSet, Datum, Kernel, OrgConValues::FDenseCSLow);
}

}  // namespace MIPFREQUENCY2TIME
