// Receiver series of a 3D grid to the gate data of their data sets, and the
// moves of those data between the receivers, packed vectors and the run's
// forward data.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/convert_real_data.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace M3DTEMRESP {

namespace {

// Module scratch of the 3D routines; one 3D solve at a time.
std::vector<double> g_samples;  // NRx x nT receiver samples of one transmitter
std::vector<double> g_tau;      // sample times (s)
std::vector<double> g_T, g_V;   // the work response (s, T/s)
// The system response branch also borrows this array for its input samples, before the centres are
// filled in.
std::vector<double> g_centres;  // gate centres of one data set (s)
std::vector<double> g_logV;     // the step-off series at log-uniform times (A/m/s)

constexpr double kWindowLow = 0.9763000989628074;   // 10^(-1/96)
constexpr double kWindowHigh = 1.0242752213815922;  // 10^(1/96)

// Stops the run unless the receiver holds one value per datum of its set. The bounds are
// inclusive, so 11 to 14 needs 4 values, and a last index below the first counts as none.
void check_length(const M3DTEMVARIABLES::T3DTEMTX& tx, std::size_t r) {
  const int s = tx.RxDataSet[r];
  const auto& set = MDATA::Dat.DataSet[std::size_t(s - 1)];
  const std::int64_t n = std::int64_t(set.IDataLast) - set.IDataFirst + 1;
  if (std::int64_t(tx.RxResp[r].size()) != std::max<std::int64_t>(n, 0))
    MERROR::FATALEXIT(rx_length_message(s, std::int64_t(tx.RxResp[r].size()), n));
}

}  // namespace

std::string rx_length_message(int set, std::int64_t values, std::int64_t data) {
  return "3D TEM receiver of data set " + ffmt::I(set, 6) + " holds " + ffmt::I(values, 8) + " values for " +
         ffmt::I(data, 8) + " data";
}

void M3DTEMCALCTHEOOUTPUT(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, bool DerivGrid, int rx) {
  for (int itx = 1; itx <= int(problem.Tx.size()); ++itx) {
    const auto& tx = problem.Tx[std::size_t(itx - 1)];
    const std::size_t nrows = std::size_t(tx.InterpolationMatrix.nRows);
    const std::size_t nt = (DerivGrid ? tx.TimesDeriv : tx.Times).size();
    MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(nrows * nt), g_samples);
    // The span fixes the length at nrows * nt, so the calls below do not depend on the size of the
    // shared buffer.
    const std::span<double> samples(g_samples.data(), nrows * nt);
    M3DTEMINTERPOLATETORECEIVERS(problem, itx, samples, DerivGrid);
    M3DTEMAPPLYSYSTEMSETUP(problem, itx, samples, DerivGrid, rx);
  }
}

// Turns the samples of one transmitter into gate data in RxResp. Samples are stored receiver by
// receiver within each time, so receiver ri at step k sits at k * ld + ri. Step-off sets on the
// forward grid go through the layered road and finish early; the other cases build a series T, V
// of length n and share the gate step at the end.
void M3DTEMAPPLYSYSTEMSETUP(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, std::span<const double> samples,
                            bool DerivGrid, int rx) {
  auto& tx = problem.Tx[std::size_t(itx - 1)];
  const std::vector<double>& t = DerivGrid ? tx.TimesDeriv : tx.Times;
  const int nt = static_cast<int>(t.size());
  const int nrx = static_cast<int>(tx.RxResp.size());
  const std::size_t ld = std::size_t(tx.InterpolationMatrix.nRows);
  if (nt < 1) return;
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt, g_tau);
  g_tau[0] = 0.5 * t[0];
  // The backward-Euler first step lags by about half its length; the later
  // steps are second order and sampled at their own times.
  for (int k = 1; k < nt; ++k) g_tau[std::size_t(k)] = t[std::size_t(k)];
  // e is the first step at ten times the first time or later. With times of 1, 5 and 20 us it is
  // 3; if no step gets that far it stays 1 and all steps are used.
  int e = 1;
  for (int k = 1; k <= nt; ++k)
    if (t[std::size_t(k - 1)] >= 10.0 * t[0]) {
      e = k;
      break;
    }
  // An rx outside 1..nrx selects all receivers of the transmitter.
  const int r0 = rx >= 1 && rx <= nrx ? rx : 1, r1 = rx >= 1 && rx <= nrx ? rx : nrx;
  for (int r = r0; r <= r1; ++r) {
    const std::size_t ri = std::size_t(r - 1);
    check_length(tx, ri);
    const int s = tx.RxDataSet[ri];
    const auto& set = MDATA::Dat.DataSet[std::size_t(s - 1)];
    const auto& wave = MDATA::Dat.WaveSet[std::size_t(s - 1)];
    const auto& gates = MDATA::Dat.GateSet[std::size_t(s - 1)];
    const int ndata = set.IDataLast - set.IDataFirst + 1;
    if (ndata < 1) continue;
    std::vector<double>& out = tx.RxResp[ri];
    const bool sr_road = system_response_road(s);
    if (!DerivGrid && !sr_road) {
      // The step-off series dhz/dt = (dBz/dt)/mu0 through the road of the
      // layered transient: waveform, filters, gates, data transform.
      MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt, g_V);
      for (int k = 0; k < nt; ++k) g_V[std::size_t(k)] = samples[std::size_t(k) * ld + ri] / phys::kMu0;
      log_uniform_series(std::span<const double>(g_tau.data(), std::size_t(nt)),
                         std::span<const double>(g_V.data(), std::size_t(nt)), kStepOffPerDecade, g_T,
                         g_logV);
      // This branch leaves the loop here because its samples were already divided by mu0; falling
      // through would scale them a second time.
      MCALCFIELDSTEM::GATESFROMSTEPOFF(out, s, g_T, g_logV);
      continue;
    }
    int n = 0;
    // The derivative grid takes this branch for all waveforms, with the samples entering under
    // reversed sign and at their own times.
    if (DerivGrid || !sr_road) {
      MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt, g_T);
      MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt, g_V);
      for (int k = 0; k < nt; ++k) {
        g_T[std::size_t(k)] = g_tau[std::size_t(k)];
        g_V[std::size_t(k)] = -samples[std::size_t(k) * ld + ri];
      }
      n = nt;
    } else {
      // Steps e to nT inclusive: 40 steps with e = 12 leave 29 samples.
      const int c = nt - e + 1;
      std::vector<double>& v_in = g_centres;  // the samples of steps e..nT of this receiver
      v_in.resize(std::size_t(c));
      for (int k = 0; k < c; ++k) v_in[std::size_t(k)] = samples[std::size_t(e - 1 + k) * ld + ri];
      MARRAYS::MARRAYSCHECKANDINCALLOCREAL(c + 1, g_T);
      MARRAYS::MARRAYSCHECKANDINCALLOCREAL(c + 1, g_V);
      // From here on n, not c, is the length of the series in g_T and g_V.
      MSYSRESPCONV::ADDRESPEARLYTIMES(std::span<const double>(g_tau.data() + e - 1, std::size_t(c)), v_in, c,
                                      g_T, g_V, n);
      // Trapezoidal integral of the response, taken before the convolution below replaces g_T and
      // g_V. Times 1 and 3 with values 4 and 2 give 0.5 * 2 * 6 = 6.
      double area = 0.0;
      for (int j = 0; j + 1 < n; ++j)
        area += 0.5 * (g_T[std::size_t(j + 1)] - g_T[std::size_t(j)]) *
                (g_V[std::size_t(j + 1)] + g_V[std::size_t(j)]);
      MSYSRESPCONV::UPDATERESP(std::span<const double>(g_T.data(), std::size_t(n)),
                               std::span<const double>(g_V.data(), std::size_t(n)), n);
      // The convolution has to cover the outer gate edges, or the first and last centre times when
      // the gates have no width. The two factors widen that range by about 2.4 percent at each
      // end, so 1e-5 to 1e-3 s becomes about 9.76e-6 to 1.024e-3 s.
      const double first = gates.FiniteGates ? gates.GateOpen[0] : MEMINV::DataTable(set.IDataFirst, 1);
      const double last = gates.FiniteGates ? gates.GateClose[std::size_t(ndata - 1)]
                                            : MEMINV::DataTable(set.IDataLast, 1);
      MSYSRESPCONV::ADAPTIVESAMPLINGCONVOLUTION(kWindowLow * first, kWindowHigh * last, wave.SRID, n, g_T,
                                                g_V);
      // Adds the system response scaled by the integral, which is what an impulse of that weight
      // at time zero contributes to the convolution.
      for (int j = 0; j < n; ++j) {
        double sr = 0.0;
        MSYSRESPCONV::EVALUATESYSTEMRESPONSE(wave.SRID, g_T[std::size_t(j)], sr);
        g_V[std::size_t(j)] += area * sr;
      }
    }
    // The work arrays can be longer than the series, so the gate routines see only the first n
    // entries.
    const std::span<const double> T(g_T.data(), std::size_t(n)), V(g_V.data(), std::size_t(n));
    if (gates.FiniteGates) {
      MSYSRESPCONV::FULLWAVEGATEINTECONVSIGNAL(
          T, V, std::span<const double>(gates.GateOpen.data(), std::size_t(ndata)),
          std::span<const double>(gates.GateClose.data(), std::size_t(ndata)), wave.SRID, out,
          wave.SRID >= 1);
    } else {
      // Overwrites the samples that the system response branch may have left here; they are no
      // longer needed.
      g_centres.resize(std::size_t(ndata));
      for (int i = 0; i < ndata; ++i) g_centres[std::size_t(i)] = MEMINV::DataTable(set.IDataFirst + i, 1);
      MSYSRESPCONV::CONVSIGNALGATECENTEREVAL(T, V, g_centres, out, DerivGrid);
    }
    // dB/dt to the layered unit dH/dt, then the data transform of the set.
    for (double& v : out) v /= phys::kMu0;
    // The set parameter is stored as a real number and is rounded to the nearest integer before it
    // is passed on.
    MCALCFIELDSTEM::CONVERTREALDATA(
        std::span<const double>(&MEMINV::DataTable(set.IDataFirst, 1), std::size_t(ndata)), out, ndata,
        static_cast<int>(std::lround(MDATA::Dat.SetPar(1, s))), s);
  }
}

// Resamples y(t) at times evenly spaced in log t, with at least n intervals per decade and both
// end times kept. The times must be positive and increasing. Fewer than two points are copied
// unchanged.
void log_uniform_series(std::span<const double> t, std::span<const double> y, int n, std::vector<double>& T,
                        std::vector<double>& Y) {
  const std::size_t m = std::min(t.size(), y.size());
  // The outputs are emptied before the inputs are read, so T and Y must not be the vectors behind
  // t and y.
  T.clear();
  Y.clear();
  if (m < 2) {
    T.assign(t.begin(), t.begin() + std::ptrdiff_t(m));
    Y.assign(y.begin(), y.begin() + std::ptrdiff_t(m));
    return;
  }
  const double a = t[0], b = t[m - 1];
  // Three decades at n = 10 give 30 intervals and 31 points. The small subtraction stops a
  // rounding error just above 30 from adding an interval, and the minimum of 1 keeps both ends for
  // a very short range.
  const int count = std::max(1, static_cast<int>(std::ceil(n * std::log10(b / a) - 1e-9)));
  const double step = std::log(b / a) / count;
  // The index only moves forward because x rises, and it stops at the last piece, so t[i + 1]
  // stays in range.
  std::size_t i = 0;  // the piece [t(i), t(i+1)] holding the point
  for (int k = 0; k <= count; ++k) {
    // The last point is set to b itself, since the exponential could land slightly beside it.
    const double x = k == count ? b : a * std::exp(step * k);
    while (i + 2 < m && t[i + 1] <= x) ++i;
    const double t0 = t[i], t1 = t[i + 1], y0 = y[i], y1 = y[i + 1];
    double v;
    // Values at a node are taken over exactly. Between nodes of equal sign the curve is a power
    // law: from 8 at t = 1 to 2 at t = 100 it gives 4 at t = 10. A zero or a sign change has no
    // usable logarithm, so those pieces are linear in t.
    if (x == t0) v = y0;
    else if (x == t1) v = y1;
    else if (y0 * y1 > 0.0) v = y0 * std::exp(std::log(y1 / y0) * std::log(x / t0) / std::log(t1 / t0));
    else v = y0 + (y1 - y0) * (x - t0) / (t1 - t0);
    T.push_back(x);
    Y.push_back(v);
  }
}

// Waveform type 5 always takes the system response road, type 6 only when its filter set has
// UseFrontG off.
bool system_response_road(int set) {
  const int w = MDATA::Dat.WaveSet[std::size_t(set - 1)].Wtype;
  return w == 5 || (w == 6 && !MDATA::Dat.FilterSet[std::size_t(set - 1)].UseFrontG);
}

// Packs the receiver values in order of transmitter, receiver and gate; itx = 0 takes all
// transmitters.
void M3DTEMGETDATAVECTOR(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<double>& d, int itx) {
  std::size_t total = 0;
  for (int k = 1; k <= int(problem.Tx.size()); ++k)
    if (itx == 0 || k == itx)
      for (const auto& v : problem.Tx[std::size_t(k - 1)].RxResp) total += v.size();
  // With nothing to pack, d keeps its old size and contents, so a caller cannot read an empty
  // result from it.
  if (total == 0) return;
  if (d.size() != total) d.assign(total, 0.0);
  std::size_t pos = 0;
  for (int k = 1; k <= int(problem.Tx.size()); ++k)
    if (itx == 0 || k == itx)
      for (const auto& v : problem.Tx[std::size_t(k - 1)].RxResp) {
        std::copy(v.begin(), v.end(), d.begin() + std::ptrdiff_t(pos));
        pos += v.size();
      }
}

// Uses the packing order of M3DTEMGETDATAVECTOR with itx = 0, so entry i names the 1-based datum
// of packed value i. A receiver with 3 values whose set starts at 21 yields 21, 22, 23.
void M3DTEMGETDATAINDEXVECTOR(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<int>& idx) {
  std::size_t total = 0;
  for (const auto& tx : problem.Tx)
    for (const auto& v : tx.RxResp) total += v.size();
  if (total == 0) return;
  if (idx.size() != total) idx.assign(total, 0);
  std::size_t pos = 0;
  for (const auto& tx : problem.Tx)
    for (std::size_t r = 0; r < tx.RxResp.size(); ++r) {
      const int f = MDATA::Dat.DataSet[std::size_t(tx.RxDataSet[r] - 1)].IDataFirst;
      for (std::size_t j = 0; j < tx.RxResp[r].size(); ++j) idx[pos++] = f + int(j);
    }
}

// Writes each receiver's values to the places of its data set, with datum i at fwr[i - 1], so fwr
// must reach the largest IDataLast. Entries of other data stay as they were, and if two receivers
// share a set the later one wins.
void M3DTEMCOPYDATATOTHDATA(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<double> fwr) {
  for (const auto& tx : problem.Tx)
    for (std::size_t r = 0; r < tx.RxResp.size(); ++r) {
      // The copy below runs over the data range of the set, so the length has to match before
      // RxResp is indexed.
      check_length(tx, r);
      const auto& set = MDATA::Dat.DataSet[std::size_t(tx.RxDataSet[r] - 1)];
      for (int i = set.IDataFirst; i <= set.IDataLast; ++i)
        fwr[std::size_t(i - 1)] = tx.RxResp[r][std::size_t(i - set.IDataFirst)];
    }
}

}  // namespace M3DTEMRESP
