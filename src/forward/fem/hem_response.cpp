// Forward response of a HEM data set.
#include "forward/fem/hem_response.hpp"

#include <cmath>
#include <complex>

#include "driver/merror.hpp"
#include "forward/fem/frequency_file.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

using cd = std::complex<double>;
using frequency_file::nint;

// Layers of the model at frequency f (the descriptor's functions for the
// non-legacy types).
void set_layers(TKERNELSTATE& S, const MTMODID::TMODIDEXTENDED& id, int mtype, std::span<const double> P,
                double f) {
  const int nlay = id.NLay;
  S.NLay = nlay;
  // The records outlast a call, so permittivities left by an earlier set must be cleared; the
  // branches for type 7 and the non-legacy types fill them again.
  S.Epsi.fill(0.0);
  for (int i = 1; i <= nlay; ++i) {
    S.MyR[i] = 1.0;
    const bool last = i == nlay;
    // P counts from 0 and P[0] is the altitude, so resistivities start at P[1]. With three layers
    // they are P[1..3] and the thicknesses P[4] and P[5]; the last layer has no thickness.
    if (mtype == 5 || mtype == 501) {
      S.Sigma[i] = 1.0 / P[i];
      if (!last) S.Thick[i] = P[nlay + i];
    } else if (mtype == 7) {
      S.Sigma[i] = 1.0 / P[i];
      S.Epsi[i] = P[nlay + i];
      if (!last) S.Thick[i] = P[2 * nlay + i];
    } else if (!MTMODID::MTMODIDOLDTYPE(mtype)) {
      S.Sigma[i] = MTMODID::MTMODIDCSIGMA(id, i, f);
      S.Epsi[i] = MTMODID::MTMODIDCEPSI(id, i, f).real();
      S.MyR[i] = MTMODID::MTMODIDRMYR(id, i);
      // The thicknesses follow the extra parameters and NParSec blocks of nlay values: with NExtra
      // = 1, NParSec = 2 and three layers they are P[7] and P[8].
      if (!last) S.Thick[i] = P[id.NExtra + nlay * id.NParSec + i - 1];
    } else {
      S.Sigma[i] = 1.0 / P[i - 1];
      if (!last) S.Thick[i] = P[nlay + i - 1];
    }
  }
}

}  // namespace

// The difference is relative to b, and the b = 0 case avoids the division. For b = 1000, a =
// 1000.5 counts as equal and a = 1002 does not; values of opposite sign differ.
bool CHECKNEXTFREQ(double a, double b) { return b == 0.0 || std::fabs(1.0 - a / b) < 0.001; }

namespace fem_detail {

void hem_field(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  switch (F.SType) {
    case 1:
    case 2: TKFHMD(S, F, Freq, F1, F2, NewGeom, false); return;
    case 3: TKFVMD(S, F, Freq, F1, F2, NewGeom, false); return;
    default:
      MERROR::FATALEXIT("Source type must be 1, 2 or 3 in subroutine CalcHEM Please report this problem", 1);
  }
}

void calc_hem(TKERNELSTATE& S, TSOURCESTATE& F, std::span<double> Fwr, std::span<const double> Model,
              int iSet, TFIELD field) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MDATA::TDATASET& info = dat.DataSet[iSet - 1];
  const int n = info.NData, first = info.IDataFirst;
  // An empty set leaves Fwr untouched; the code below reads the first datum unconditionally.
  if (n < 1) return;
  const int model = dat.SetModel(1, iSet), mtype = dat.SetModel(2, iSet);
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(model - 1)];
  F.FreqScaleOn = 0;
  F.KernelModel = model;
  S.NewModel = S.NewTx = S.NewRx = 1;
  S.TxX = 0.0;
  S.TxY = dat.SetPar(11, iSet);
  S.RxY = dat.SetPar(14, iSet);
  if (mtype == 5 || mtype == 501) {
    S.TxZ = -Model[0];
    // With file heights of -30 for the transmitter and -32 for the receiver, an altitude of 35
    // gives TxZ = -35 and RxZ = -32 + 30 - 35 = -37, so the offset of -2 is kept.
    S.RxZ = dat.SetPar(15, iSet) - dat.SetPar(12, iSet) - Model[0];
  } else {
    S.TxZ = dat.SetPar(12, iSet);
    S.RxZ = dat.SetPar(15, iSet);
  }
  auto col = [&](int k, int c) { return MEMINV::DataTable(first + k - 1, c); };
  set_layers(S, id, mtype, Model, col(1, 1));
  const bool refresh = !MTMODID::MTMODIDOLDTYPE(mtype) && id.FreqDependent;

  double fref = col(1, 1), sref = col(1, 4);
  int prev_rx = nint(col(1, 7)), prev_st = nint(col(1, 6));
  int k = 1;
  while (k <= n) {
    const double f = col(k, 1), sep = col(k, 4);
    S.RxX = sep;
    if (!CHECKNEXTFREQ(sep, sref)) {
      S.NewModel = 1;
      sref = sep;
    }
    // The comparison is with the frequency of the last change, not with the previous datum, so
    // small steps add up: after 1000 Hz, 1000.6 keeps the model and 1001.2 renews it.
    if (!CHECKNEXTFREQ(f, fref)) {
      fref = f;
      S.NewModel = 1;
      // TKFHMD and TKFVMD set Omega but do not call refresh as the wire loops do, so the layers
      // have to be renewed here.
      if (refresh)
        for (int j = 1; j <= S.NLay; ++j) {
          S.Sigma[j] = MTMODID::MTMODIDCSIGMA(id, j, f);
          S.Epsi[j] = MTMODID::MTMODIDCEPSI(id, j, f).real();
        }
    }
    const int rx = nint(col(k, 7)), st = nint(col(k, 6));
    S.RxType = rx;
    if (rx != prev_rx) S.NewRx = 1;
    if (st != prev_st) S.NewTx = 1;
    prev_rx = rx;
    prev_st = st;
    F.SType = st;
    // The separation may change from datum to datum: every evaluation
    // prepares its distance grid.
    bool geom = true;
    cd F1, F2;
    field(S, F, f, F1, F2, geom);
    // F2 holds the y component; for a vertical receiver TKFSPLINEFIELDS leaves it unset, so z must
    // take F1.
    const cd V = rx == kernel::kHy ? F2 : F1;
    // Nothing is subtracted because hem_field already leaves the direct field out.
    CONVERTFEMDATA(S, V, nint(col(k, 5)), st, Fwr[k - 1], false);
    ++k;
    // A matching next datum, such as the quadrature after the in-phase part, only needs another
    // conversion of V. One follower is taken per evaluation, so three matching data cost two
    // evaluations.
    if (k <= n && CHECKNEXTFREQ(f, col(k, 1)) && CHECKNEXTFREQ(sep, col(k, 4)) && nint(col(k, 7)) == rx &&
        nint(col(k, 6)) == st) {
      CONVERTFEMDATA(S, V, nint(col(k, 5)), st, Fwr[k - 1], false);
      ++k;
    }
  }
}

}  // namespace fem_detail

void CALCHEM(std::span<double> Fwr, std::span<const double> Model, int /*NData*/, int /*NPar*/, int iSet,
             int& /*Work*/) {
  fem_detail::calc_hem(KernelState(), SourceState(), Fwr, Model, iSet, fem_detail::hem_field);
}
