// The half-space tables of the fast approximate transient forward: the scan of
// the data sets for the one TEM device, the table heights and times, and the
// transforms of the device over the reference half-spaces.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "forward/tem/mfilterfunctions.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace FASTAPPROXTEM {

namespace {

namespace O = OrgConValues;
using cd = std::complex<double>;

// Builds the half-space response tables in one pass on the calling thread. The data sets are
// scanned first, and a set of an unsupported kind switches the fast modelling off and ends the
// build. The scanned offsets, heights and times, with the models' altitudes, then fix the height
// grid and the time range. The device is loaded into the thread's kernel and source state; each
// transform overwrites the transient table there, so values are copied out before the next one. A
// sizing transform gives the number of times, then follow the reference response and the tables
// themselves.
constexpr int kFilterCode = 14;              // points per decade of the table transforms
constexpr double kWiden = 1.93069772888325;  // 10^(2/7)
constexpr double kTol = 1e-6;                // transform tolerance

// Prints the reason and clears both switches without stopping the run. The scan then returns with
// ok still false, and FASTAPPROXINIT leaves Built false.
void switch_off(std::string_view text) {
  units::write_line(units::kConsole, text);
  O::NApproxDeriv = 0;
  O::NApproxFor = 0;
}

constexpr std::string_view kOffTail = " fast approximate modeling is deactivated";
std::string no_tem_text() {
  return std::string("No TEM data found or there is at least combination of TEM and of other types,") +
         std::string(kOffTail);
}

// Codes are stored as doubles in the data-set rows, so they are rounded: 6.9999999 gives 7, where
// a plain cast would give 6.
int nint(double v) { return static_cast<int>(std::lround(v)); }

// The scan of step 1: what the accepted TEM sets share.
struct TSCAN {
  bool ok = false;
  int m = 0;       // accepted sets
  int device = 0;  // the last accepted set
  int rx0 = 0;     // RxType of the first accepted set
  bool rx_differ = false;
  double side_x = 0, side_y = 0;  // loop sides of the first accepted set (type 7)
  double sums[3] = {0, 0, 0};
  // zmin starts just above 0, so only transmitters at or above the ground lower it; with all of
  // them below ground it stays at 1e-10.
  double zmax = -1e10, zmin = double(1e-10f), tlate = double(1e-10f), tearly = 1e10;
};

double set_area(const MDATA::TDAT& dat, int n, int stype) {
  if (stype == 7) return dat.SetPar(tem_rows::kLoopSize1, n) * dat.SetPar(tem_rows::kLoopSize2, n);
  return dat.WireLoop[static_cast<std::size_t>(n - 1)].LoopArea;
}

// Walks the sets in order and returns at the first one that forces a switch-off, with tab partly
// filled. Type, area and sides of the loop come from the first set, while device ends as the last
// one, whose wires, filters and receiver type the build uses.
TSCAN scan_sets(TFAITABLE& tab) {
  const MDATA::TDAT& dat = MDATA::Dat;
  TSCAN sc;
  const int nsets = std::min(dat.NDS, dat.NDSAlloc);
  for (int n = 1; n <= nsets; ++n) {
    auto row = [&](int r) { return dat.SetPar(r, n); };
    const int dtype = dat.DataSet[static_cast<std::size_t>(n - 1)].DType;
    const int stype = nint(row(tem_rows::kSType));
    const int codes[3] = {nint(row(tem_rows::kTransIn)), nint(row(tem_rows::kTransOut)),
                          nint(row(tem_rows::kTransInv))};
    const bool tem = dtype == MDATA::kDTypeTEM;
    // This test and the next come before the source type is checked, so B-field and
    // impulse-response data get their own message instead of the general one.
    if (tem && std::ranges::find(codes, 2) != std::end(codes)) {
      switch_off(std::string("B field data is detected,  only db/dt data is supported in FAI,") +
                 std::string(kOffTail));
      return sc;
    }
    if (tem && std::ranges::find(codes, 3) != std::end(codes) &&
        dat.WaveSet[static_cast<std::size_t>(n - 1)].Wtype != 3) {
      switch_off(
          std::string(
              "Impulse response data is detected,  only db/dt data with waveform is supported in FAI,") +
          std::string(kOffTail));
      return sc;
    }
    // Source types 7 and 72 build the same tables; a wire loop of type 73 (an
    // inverse-Laplace transform) does not mix with them.
    const bool accepted = tem && (stype == 7 || stype == 72 || stype == 73);
    // FAISType means something only after the first accepted set, hence the test on m. Types 7 and
    // 72 may follow each other; 73 after either, or the reverse, ends the scan.
    const bool mixed73 = accepted && sc.m > 0 && ((stype == 73) != (tab.FAISType == 73));
    if (!accepted || mixed73) {
      switch_off(no_tem_text());
      return sc;
    }
    ++sc.m;
    const int rx = nint(row(tem_rows::kRxType));
    if (sc.m == 1) {
      sc.rx0 = rx;
      tab.FAISType = stype;
      if (stype == 7) sc.side_x = row(tem_rows::kLoopSize1), sc.side_y = row(tem_rows::kLoopSize2);
      tab.FAITxArea = set_area(dat, n, stype);
    } else {
      if (rx != sc.rx0) sc.rx_differ = true;
      const double area = set_area(dat, n, stype);
      // The difference is relative to the first set's area: after 1000 m^2, a set of 1120 m^2
      // (0.12) counts as another geometry and one of 1080 m^2 (0.08) does not. Another geometry is
      // fatal with the approximate forward on and only a warning with it off.
      if (std::abs(area - tab.FAITxArea) / tab.FAITxArea > double(0.1f)) {
        if (O::NApproxFor > 0) {
          std::string msg =
              std::string(
                  "It appears that several TEM Tx geometries have been found in the data set (at least "
                  "with an area") +
              " difference >10%). It is possible for approximate" +
              " derivativesbut not for approximate forward. For " +
              " this only one SINGLE TEM device should be considered" +
              "  for ensuring a relatively good accuracy.";
          MERROR::FATALEXIT(msg, 1);
        }
        if (O::NApproxFor == 0)
          units::write_line(
              units::kConsole,
              std::string("Warning: It appears that several TEM Tx geometries have been found in the "
                          "data set") +
                  " (at least with an area difference>10%). It is normally" +
                  " accurate enough for approximate derivatives.");
      }
    }
    sc.device = n;
    const double txz = row(tem_rows::kTxX + 2);
    // Rows kTxX to kTxX + 2 hold the transmitter x, y, z and the next three the receiver's. The
    // sums become means after the loop.
    sc.sums[0] += row(tem_rows::kTxX + 3) - row(tem_rows::kTxX);
    sc.sums[1] += row(tem_rows::kTxX + 4) - row(tem_rows::kTxX + 1);
    sc.sums[2] += row(tem_rows::kTxX + 5) - txz;
    sc.zmax = std::max(sc.zmax, txz);
    sc.zmin = std::min(sc.zmin, txz);
    sc.tlate = std::max(sc.tlate, row(tem_rows::kTimeMax));
    sc.tearly = std::min(sc.tearly, row(tem_rows::kTimeMin));
  }
  if (sc.m == 0) {
    switch_off(no_tem_text());
    return sc;
  }
  for (int i = 0; i < 3; ++i) tab.FAIRxOffset[static_cast<std::size_t>(i)] = sc.sums[i] / sc.m;
  sc.ok = true;
  return sc;
}

// Model altitudes: the first transmitter-altitude parameter of each model (its
// own descriptor and parameter types), as z = -value.
struct TALT {
  bool any = false;
  // Without an altitude parameter these stay about 1e10 apart, so the constant-altitude test in
  // FASTAPPROXINIT cannot pass by accident.
  double amax = -1e10, amin = double(1e-10f);
};
TALT model_altitudes() {
  TALT a;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int k = 1; k <= mod.NModels; ++k) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(k - 1)];
    for (int p = id.ParOffset; p < id.ParOffset + id.NPar; ++p) {
      // ParOffset is a 1-based position in the parameter arrays shared by the models. A descriptor
      // reaching outside them ends the walk, and that model adds no altitude.
      if (p < 1 || static_cast<std::size_t>(p) > mod.ParTypeT.size()) break;
      if (mod.ParTypeT[static_cast<std::size_t>(p - 1)] != MTMODID::kParTxAlt) continue;
      // An altitude of 35 m becomes z = -35, so amin ends as the highest position and amax as the
      // lowest.
      const double z = -mod.ParPrior[static_cast<std::size_t>(p - 1)];
      a.any = true;
      a.amax = std::max(a.amax, z);
      a.amin = std::min(a.amin, z);
      break;
    }
  }
  return a;
}

// Runs the transform of the device for the current kernel state and component;
// the times and values are left in the transient table.
void device_transform(TFAITABLE& tab, TKERNELSTATE& S, TSOURCESTATE& F, double tmin, double tmax) {
  // Callers change layers, heights and component directly in S between calls, so all three flags
  // are raised each time; otherwise quantities of the previous configuration could be reused.
  S.NewModel = S.NewTx = S.NewRx = 1;
  ++tab.NTransforms;
  if (tab.FAISType == 73) {
    int ierr = 0;
    // The inverse-Laplace route takes no frequency kernel. It is also handed the table's static
    // field, which the type-73 reference response multiplies by later.
    RESP2_LAPLACE::TKLINELOOP_LAPLACE(S, tmin, tmax, kFilterCode, kTol, ierr, tab.FAIStaticField);
    return;
  }
  double eps = kTol;
  int err = 0;
  auto fn =
      tab.FAISType == 7
          ? static_cast<void (*)(TKERNELSTATE&, TSOURCESTATE&, cd&, double, int, int, bool&)>(&TKSQLOOP_REN)
          : static_cast<void (*)(TKERNELSTATE&, TSOURCESTATE&, cd&, double, int, int, bool&)>(&TKLINELOOP);
  TRANSCS(
      S.Transforms, tmin, tmax, [&](cd& v, double f, int i, int mo, bool& g) { fn(S, F, v, f, i, mo, g); },
      eps, 0, kFilterCode, true, false, err);
}

// Writes unscaled values into layer 1. Epsi is reset as well because the frequency scaling of the
// previous table entry leaves it at 1/s^2.
void half_space(TKERNELSTATE& S, double sigma) {
  S.NLay = 1;
  S.Sigma[1] = cd(sigma, 0.0);
  S.Epsi[1] = 1.0;
  S.MyR[1] = 1.0;
}

}  // namespace

void FASTAPPROXINIT() {
  if (O::nbTxZFAIcon < 1 || O::nbSigRefFAI < 1)
    MERROR::FATALEXIT("nbTxZFAIcon and nbSigRefFAI must be at least 1 for FAI", 1);
  TFAITABLE& tab = FAITable;
  tab = TFAITABLE{};
  const MDATA::TDAT& dat = MDATA::Dat;

  // 1. The data sets.
  const TSCAN sc = scan_sets(tab);
  if (!sc.ok) return;

  // 2, 3. Heights.
  const TALT alt = model_altitudes();
  const double dz = tab.FAIRxOffset[2];
  double z1 = 0.0, z2 = 0.0;
  int P = 1;
  bool limit = true;
  // One fixed height is enough when no model has an altitude parameter and the data heights agree
  // within 1 cm. A height of exactly 0 is moved to 1 cm above the ground.
  if (!alt.any && std::abs(sc.zmax - sc.zmin) < double(0.01f)) {
    z1 = sc.zmax == 0.0 ? -double(0.01f) : sc.zmax;
    limit = false;
  } else if (std::abs(alt.amax - alt.amin) < double(0.01f) && NIte < 1) {
    z1 = alt.amax == 0.0 ? -double(0.01f) : alt.amax;
    z2 = alt.amax == 0.0 ? -double(0.01f) : alt.amin;
  } else {
    P = O::nbTxZFAIcon;
    // A receiver hanging below the transmitter must stay above the ground: dz = 2 gives z1 = -2.1
    // and puts the receiver at -0.1. The far end lies 20 % beyond the highest position in data or
    // models, so -50 gives z2 = -60.
    z1 = dz > double(0.1f) ? -double(0.1f) - dz : -double(0.1f);
    z2 = double(1.2f) * std::min(sc.zmin, alt.amin);
  }
  if (limit && z2 < -150.0) {
    units::write_line(units::kConsole,
                      ffmt::list_item("Be careful, TxZ >150m may occur during inversion of the dataset"));
    z2 = -150.0;
  }
  // A grid that does not rise (all heights near the ground) is one height.
  if (P > 1 && z2 >= z1) P = 1;
  tab.FAINTxZ = P;
  tab.FAITxZGrid.assign(static_cast<std::size_t>(P), 0.0);

  // 4. Components: one shared component 1..3, else all three.
  const int rx = nint(dat.SetPar(tem_rows::kRxType, sc.device));
  if (!sc.rx_differ && rx >= 1 && rx <= 3) tab.RxLo = tab.RxHi = rx;
  else tab.RxLo = 1, tab.RxHi = 3;
  // The table loop indexes SigRefFAI up to NSigRef, so the count is held to the length of the
  // list.
  tab.NSigRef = std::min<int>(O::nbSigRefFAI, static_cast<int>(O::SigRefFAI.size()));

  // 5. The device in this thread's kernel state.
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  const bool cache_was_active = F.TEMRespCache.Active;
  F.TEMRespCache.Active = false;  // the tables' fields are not the run's
  const int dev = sc.device;
  S.RxType = rx;
  F.SType = tab.FAISType;
  S.TxX = S.TxY = 0.0;
  S.RxX = tab.FAIRxOffset[0];
  S.RxY = tab.FAIRxOffset[1];
  S.TxZ = z1;
  S.RxZ = z1 + dz;
  if (tab.FAISType == 7) {
    S.LoopSideX = sc.side_x;
    S.LoopSideY = sc.side_y;
  } else {
    // The loop's wires relative to its own transmitter point, which the tables put at (0, 0).
    const MDATA::TWIRELOOP& wl = dat.WireLoop[static_cast<std::size_t>(dev - 1)];
    const double tx = dat.SetPar(tem_rows::kTxX, dev), ty = dat.SetPar(tem_rows::kTxX + 1, dev);
    const int nw = wl.Wires.extent(1);
    S.TxWires.resize(static_cast<std::size_t>(nw));
    for (int i = 1; i <= nw; ++i)
      S.TxWires[static_cast<std::size_t>(i - 1)] = {wl.Wires(1, i) - tx, wl.Wires(2, i) - ty,
                                                    wl.Wires(3, i) - tx, wl.Wires(4, i) - ty};
  }
  S.Transforms.TxWaveCode = kTxWaveStep;
  {
    const MDATA::TDATASET& ds = dat.DataSet[static_cast<std::size_t>(dev - 1)];
    int pos = 1, last = 0;
    // The filters must be in place before the first transform, and the type-73 reference response
    // reads them again. They are those of the last accepted set.
    FILTINIT(
        S.Transforms.InstrumentFilters, pos, last,
        std::span<const double>(&MEMINV::DataTable(ds.IDataFirst, 5), static_cast<std::size_t>(ds.NData)),
        ds.NData, dat.FilterSet[static_cast<std::size_t>(dev - 1)].Filters, dev, false);
  }

  // 6, 7. Time range and the sizing transform.
  double tmin = sc.tearly / kWiden / 10.0;
  const double tmax = sc.tlate * O::MaxRes * kWiden / 1000.0;
  half_space(S, 1.0);
  F.FreqScaleOn = 0;
  F.FreqScale = 1.0;
  if (tab.FAISType == 73) {
    tmin = 1e-8;
    RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
    MHANKFILT::INITHANKELFILTERS();
  }
  // Zero leaves the free-space field out. It is raised to 1 only for the reference response and
  // set back before the tables are filled.
  S.PrimaryFieldFactor = 0.0;
  device_transform(tab, S, F, tmin, tmax);
  TCOSSINSTATE& C = S.Transforms.CosSin;
  // The number of times is known only after a transform has run. Later ones use the same tmin,
  // tmax and filter code, and K sizes every array and copy below, so these three must not change
  // between calls.
  const int K = C.TransientN;
  if (K < 2)
    MERROR::FATALEXIT(
        "The fast approximate tables need at least two times; the transform gave " + std::to_string(K) + ".",
        1);
  tab.FAINTimes = K;
  tab.FAITimes.assign(C.TransientTimes.begin(), C.TransientTimes.begin() + K);
  const int nc = tab.ncomp();
  tab.FAIResp.assign(static_cast<std::size_t>(nc) * tab.NSigRef * P * K, 0.0);
  tab.FAIFreeResp.assign(static_cast<std::size_t>(nc) * K, 0.0);
  auto keep_times = [&] { std::copy_n(C.TransientTimes.begin(), K, tab.FAITimes.begin()); };

  // 9. Reference response of the device (far above a resistive half-space).
  half_space(S, double(1e-6f));
  S.TxZ = -1000.0;
  S.RxZ = -1000.0 + dz;
  S.PrimaryFieldFactor = 1.0;
  for (int c = tab.RxLo; c <= tab.RxHi; ++c) {
    S.RxType = c;
    if (tab.FAISType != 73) {
      device_transform(tab, S, F, tmin, tmax);
      keep_times();
      for (int t = 1; t <= K; ++t)
        tab.FAIFreeResp[tab.free_index(c, t)] = C.TransientValues[static_cast<std::size_t>(t - 1)];
      continue;
    }
    // The switch-off of the static field, as one instrument filter passes it.
    const TINSTRUMENTFILTERS& inf = S.Transforms.InstrumentFilters;
    if (inf.NLowPass == 1) {
      const double fc = std::min(inf.LowPassFreq[0], 1e10);
      // The layout filter_of reads: filter count, type, cut-off in Hz, then order or damping.
      const double desc[4] = {1.0, double(inf.LowPassType[0]), fc, inf.LowPassParam[0]};
      for (int t = 1; t <= K; ++t) {
        const double tt = tab.FAITimes[static_cast<std::size_t>(t - 1)];
        // Stops at about ten time constants: for fc = 1e5 Hz that is 1.6e-5 s, where a first-order
        // step has fallen to exp(-10), about 4.5e-5. Later entries stay zero, as do all of them
        // when the number of low-pass filters is not one.
        if (!(tt < 10.0 / (2.0 * double(3.1415f) * fc))) continue;
        double r = 0.0;
        MFILTERFUNCTIONS::CONVOLVESTEPFILTERSTD(tt, r, desc);
        tab.FAIFreeResp[tab.free_index(c, t)] = r;
      }
    }
    for (int t = 1; t <= K; ++t) tab.FAIFreeResp[tab.free_index(c, t)] *= -tab.FAIStaticField;
  }
  S.PrimaryFieldFactor = 0.0;

  // 10. The tables: heights outermost, then references, then components.
  for (int k = 1; k <= P; ++k) {
    // Even steps from z1 to z2: -0.1 to -60.1 with P = 4 gives -0.1, -20.1, -40.1, -60.1. A single
    // height is split off because P - 1 would be zero.
    const double z = P == 1 ? z1 : z1 + (z2 - z1) * (k - 1) / (P - 1);
    tab.FAITxZGrid[static_cast<std::size_t>(k - 1)] = z;
    S.TxZ = z;
    S.RxZ = z + dz;
    for (int j = 1; j <= tab.NSigRef; ++j) {
      const double sref = O::SigRefFAI[static_cast<std::size_t>(j - 1)];
      half_space(S, sref);
      F.FreqScale = 1.0;
      if (tab.FAISType == 73) {
        F.FreqScaleOn = 0;
      } else {
        F.FreqScaleOn = 1;
        // The scale is taken from the unscaled conductivity half_space has just written. A
        // reference of 0.01 gives s = 0.01; a reference of 1 is above 0.9 and gives s = 0.1.
        const double s = FINDFREQSCALE_TEM(kFilterCode, S.Sigma, 1.0, S.NLay);
        F.FreqScale = s;
        // Dividing conductivity by s and permittivity by s^2 keeps frequency times conductivity
        // and squared frequency times permittivity unchanged when frequencies are multiplied by s.
        // For s = 0.01 and 0.01 S/m the layer becomes 1 S/m with Epsi 1e4.
        S.Sigma[1] = cd(sref / s, 0.0);
        S.Epsi[1] = 1.0 / (s * s);
      }
      for (int c = tab.RxLo; c <= tab.RxHi; ++c) {
        S.RxType = c;
        device_transform(tab, S, F, tmin, tmax);
        keep_times();
        for (int t = 1; t <= K; ++t)
          tab.FAIResp[tab.resp_index(c, j, k, t)] = C.TransientValues[static_cast<std::size_t>(t - 1)];
      }
    }
  }
  F.FreqScaleOn = 0;
  F.FreqScale = 1.0;
  // The cache is emptied before its old setting returns, and the flags below are raised, so the
  // run does not start from the last table half-space. Heights, component and PrimaryFieldFactor
  // stay as the last transform had them.
  F.TEMRespCache.clear();
  F.TEMRespCache.Active = cache_was_active;
  S.NewModel = S.NewTx = S.NewRx = 1;
  tab.Built = true;
}

}  // namespace FASTAPPROXTEM
