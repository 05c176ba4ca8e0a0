// Transient response of a data set over thin sheets.
#include "sheets/calctemsheets.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/convert_real_data.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

namespace RESPFREQSHEET {

// Both selectors count from 1, and 0 means not yet set, since the interpolation subtracts one
// before indexing. The transform hands its kernel only a frequency, two integers and a flag, so
// CALCTEMSHEETS leaves the data set and component here first.
thread_local int SheetCurrentDataSet = 0;
thread_local int SheetCurrentComponent = 0;

void TKFSHEETSINTERP(double F, std::complex<double>& Value, int /*Spare*/, int& First) {
  namespace V = VARBASICFUNSHEETMODELING;
  const std::vector<V::TFIELDCHAIN>& all = V::SheetJacobianChains ? V::FieldChainsJac : V::FieldChainsFwd;
  const V::TFIELDCHAIN& chain = all[static_cast<std::size_t>(SheetCurrentDataSet - 1)];
  const std::size_t m = static_cast<std::size_t>(SheetCurrentComponent - 1);
  const double x = std::log10(F);
  // P: the first key strictly above x.
  auto P = std::find_if(chain.begin(), chain.end(), [x](const V::TFIELD_EL& e) { return e.LogFreq > x; });
  // The position tells how many samples lie at or below x. With keys 0, 1, 2, 3 and x = 1.5, P is
  // key 2 and the position is 2, so P2 and P1 are keys 0 and 1. Positions 0 and 1 lack that second
  // lower sample and give zero.
  const auto pos = std::distance(chain.begin(), P);  // P's position - 1
  if (P == chain.end()) {
    // At or above the last key the last sample holds: the spectrum of the
    // total field does not drop to the lowest frequency's value there.
    Value = chain.empty() ? std::complex<double>() : chain.back().Field[m];
  } else if (pos < 2) {
    Value = 0.0;
  } else {
    // Stepping back twice stays inside the chain only because positions below 2 were handled
    // above.
    const auto P1 = std::prev(P), P2 = std::prev(P1);
    double re = 0.0, im = 0.0;
    if (const auto P3 = std::next(P); P3 != chain.end()) {
      // x between the middle two of P2, P1, P, P3: the four-point cubic.
      const double xs[4] = {P2->LogFreq, P1->LogFreq, P->LogFreq, P3->LogFreq};
      const double rs[4] = {P2->Field[m].real(), P1->Field[m].real(), P->Field[m].real(),
                            P3->Field[m].real()};
      const double is[4] = {P2->Field[m].imag(), P1->Field[m].imag(), P->Field[m].imag(),
                            P3->Field[m].imag()};
      re = V::interp_cubic_4(xs, rs, x);
      im = V::interp_cubic_4(xs, is, x);
    } else {
      // P is the last sample here, so no fourth point exists. With keys 0 to 3 and x = 2.5 the fit
      // uses keys 1, 2 and 3.
      V::INTERPPOLY2NDORDER(P2->LogFreq, P1->LogFreq, P->LogFreq, P2->Field[m].real(), P1->Field[m].real(),
                            P->Field[m].real(), x, re);
      V::INTERPPOLY2NDORDER(P2->LogFreq, P1->LogFreq, P->LogFreq, P2->Field[m].imag(), P1->Field[m].imag(),
                            P->Field[m].imag(), x, im);
    }
    Value = {static_cast<double>(static_cast<float>(re)), static_cast<double>(static_cast<float>(im))};
  }
  if (First == -1) First = 0;
}

}  // namespace RESPFREQSHEET

namespace CALCFIELDSTEMSHEETS {

namespace {

int nint(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

void TKSHEETS(std::complex<double>& Result, double F, int /*FilterIndex*/, int /*Mode*/, int& First) {
  RESPFREQSHEET::TKFSHEETSINTERP(F, Result, 0, First);
}

// Sets the thread's selectors and wave code, then works through the data in runs that share an
// instrument filter set-up: each pass transforms the cached spectrum to a transient table and
// reads that run's gates from it. Unit conversion follows once all gates are filled.
void CALCTEMSHEETS(std::span<double> Out, std::span<const double> /*ModelVector*/, int NData, int /*Spare*/,
                   int DS, int& SplineFlag) {
  MDATA::TDAT& dat = MDATA::Dat;
  // DataSet and FilterSet are indexed from 0, whereas SetPar and the called routines take DS
  // counted from 1.
  const std::size_t ds = static_cast<std::size_t>(DS - 1);
  TKERNELSTATE& S = KernelState();
  TTRANSFORMSTATE& T = S.Transforms;
  RESPFREQSHEET::SheetCurrentDataSet = DS;
  double eps = SheetHankelAccuracy ? 1e-12 : 1e-6;
  const int ppd = CSFilterDensity();
  // Widens the time range on both sides so that the outer gates have table values around them. At
  // ppd = 10, W is 10^0.4, about 2.51, so a range of 1e-5 to 1e-2 becomes about 4e-6 to 2.5e-2.
  const double W = std::pow(10.0, 4.0 / ppd);
  const double tmin = dat.SetPar(tem_rows::kTimeMin, DS) / W, tmax = dat.SetPar(tem_rows::kTimeMax, DS) * W;
  int mode = 0;
  switch (nint(dat.SetPar(tem_rows::kWtype, DS))) {
    case 0:
    case 3: T.TxWaveCode = kTxWaveStep, mode = 0; break;
    case 1: T.TxWaveCode = kTxWaveImpulse, mode = 1; break;
    default: MERROR::FATALEXIT("Waveform type not implemented. Error in subroutine CalcTEM.", 1);
  }
  RESPFREQSHEET::SheetCurrentComponent = nint(dat.SetPar(tem_rows::kRxType, DS));
  // The component becomes an index into each sample's Field, so a value outside 1 to 6 must stop
  // here, before the kernel runs.
  if (RESPFREQSHEET::SheetCurrentComponent < 1 || RESPFREQSHEET::SheetCurrentComponent > 6)
    MERROR::FATALEXIT("Receiver component " + std::to_string(RESPFREQSHEET::SheetCurrentComponent) +
                          " of data set " + std::to_string(DS) +
                          " has no sheet response. Error in subroutine CalcTEMSheets.",
                      1);
  const int first = dat.DataSet[ds].IDataFirst;
  // The span starts at one table element and runs over the next NData rows of column 5, which
  // relies on a column being contiguous in memory.
  const std::span<const double> filters(&MEMINV::DataTable(first, 5), static_cast<std::size_t>(NData));
  const MDATA::TFILTERSET& fs = dat.FilterSet[ds];
  TCOSSINSTATE& C = T.CosSin;
  bool reuse = false;
  int I = 1, J = 0;
  do {
    int pos = I;
    FILTINIT(T.InstrumentFilters, pos, J, filters, NData, fs.Filters, DS, false);
    I = pos;
    int status = 0;
    TRANSCS(
        T, tmin, tmax,
        [](std::complex<double>& v, double f, int i, int m, bool&) {
          int one = 0;
          TKSHEETS(v, f, i, m, one);
        },
        eps, mode, ppd, true, reuse, status);
    // A negative status computed nothing: the table would hold an older transient.
    if (status < 0)
      MERROR::FATALEXIT("The cosine/sine transform of data set " + std::to_string(DS) + " at density " +
                            std::to_string(ppd) + " computed nothing (code " + std::to_string(status) +
                            "). Error in subroutine CalcTEMSheets.",
                        1);
    // Must come before the gates are read. An exact zero becomes 1e-30, while values larger than
    // about 1e-13 are unchanged in double precision.
    if (SheetModelling)
      for (double& v : C.TransientValues) v += 1e-30;
    // The data set and component stay the same for the whole call, so later passes ask for the
    // same spectrum. The first pass has nothing to reuse.
    reuse = true;
    SplineFlag = 1;
    MCALCFIELDSTEM::GATESFROMTRANSIENT(Out, NData, DS, I, J, ppd, false);
    I = J + 1;
  } while (J < NData);
  // Kept outside the loop because it covers all NData values: inside, gates of earlier runs would
  // be converted again on each pass.
  MCALCFIELDSTEM::CONVERTREALDATA(
      std::span<const double>(&MEMINV::DataTable(first, 1), static_cast<std::size_t>(NData)),
      Out.first(static_cast<std::size_t>(NData)), NData, nint(dat.SetPar(tem_rows::kSType, DS)), DS);
}

}  // namespace CALCFIELDSTEMSHEETS
