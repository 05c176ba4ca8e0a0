// System responses of transient systems and the evaluation of convolved
// signals at the gates.
//
// The system-response table holds every system response of the run: the ones
// of the ".ssr" file as numbers 1..Dat.NSysResp, then the synthetic responses
// the transient reader appends. A response's number is its 1-based slot; the
// arrays below are 0-based (slot r is element r − 1). The table is written
// during input on one thread and only read afterwards, by any number of threads.
//
// Splines, interval search and gate integrals work on MFUNCTYPE::TFUNC. The
// convolved signals come as samples (t_j, y_j) with t_j > 0 ascending; the gate
// routines spline them in x = ln t, so that the signal at time t is Q_i(ln t) on
// piece i.
#pragma once

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "forward/tem/mfilterfunctions.hpp"
#include "forward/tem/mfunctype.hpp"
#include "forward/transforms/instrument_filters.hpp"  // TINSTRUMENTFILTERS: the filter set of CONVFILTER
#include "model/mdata.hpp"

namespace MSYSRESPCONV {

using MFUNCTYPE::TFUNC;

// Pulse repetition of one response: a measurement adds the responses of
// NSRPulses pulses, pulse p (1-based) emitted (p − 1)·SRPeriod before the pulse
// whose switch-off is time 0 and weighted by SRSignpattern[p − 1].
struct TSYSRESPPULSES {
  int NSRPulses = 0;                  // number of pulses (≥ 1 in a filled slot)
  double SRPeriod = 0.0;              // time between two pulses (s); 0 for one pulse
  std::vector<double> SRSignpattern;  // factor of each pulse (-); (1.0) for one pulse
};

// ---- The table (module data, shared by all threads) ---------------------------------
extern int NSysResp;                               // slots of the table, synthetic ones included
extern std::vector<TFUNC> SysResp;                 // X sample times (s), Y values, linear table
extern std::vector<bool> SysRespReady;             // the slot has been filled
extern std::vector<TSYSRESPPULSES> SysRespPulses;  // pulses of each slot

// Discards every slot and creates n fresh ones (none for n ≤ 0).
void SETNSYSRESP(int n);

// Fills slot i (1-based) with the samples (times[k], values[k]), k < times.size()
// (values holds as many), its linear table and its pulses: nPulses < 2 gives one
// pulse of factor 1.0 and period 0 (period and signpattern are not read);
// otherwise signpattern holds nPulses factors. A slot number outside 1..NSysResp
// is ignored without a message. A backward or repeated time gives a flat piece.
void SETSYSRESP(std::span<const double> times, std::span<const double> values, int i, int nPulses,
                double period, std::span<const double> signpattern);

// Appends one response behind the existing ones (which keep their numbers and
// contents) and returns its number, NSysResp after the call.
int ADDSYSRESP(std::span<const double> times, std::span<const double> values, int nPulses, double period,
               std::span<const double> signpattern);

// The samples of filled slot i: times and values are replaced by exactly N
// elements; returns N. The getters do not check i.
int GETSYSRESP(int i, std::vector<double>& times, std::vector<double>& values);
// First sample time of slot i (s; may be negative); 0 for a slot without samples.
double GETBEGINSYSTEMRESPONSE(int i);
// Time between two pulses of slot i (s).
double GETSYSTEMRESPONSEPERIOD(int i);
// Number of pulses of slot i.
int GETSYSTEMRESPONSENWAVES(int i);

// ---- Splines -------------------------------------------------------------------------
// This thread's coefficient work table (4 columns, rows ≥ the largest spline
// built so far on the thread); shared with the response spline of the
// convolutions, which never runs nested with the routines below.
MFUNCTYPE::TCOEFTABLE& SplineCoefWork();

// Fills F with the n = x.size() points (x, y) and the 4-column table of their
// natural cubic spline (second derivative 0 at both ends); n ≤ 2 gives the
// straight line (slope 0 for one point), n = 0 an empty function. x ascending.
// Storage of F and of the work table is kept when large enough, otherwise
// replaced by 2n + 1 rows, so repeated splines of similar size allocate nothing.
void INITANDSPLINE(std::span<const double> x, std::span<const double> y, TFUNC& F);
// The same over X = ln x (all x > 0).
void INITANDSPLINELOGX(std::span<const double> x, std::span<const double> y, TFUNC& F);

// ---- Search, evaluation and piece integrals ----------------------------------------
// Piece j of the ascending table F (0-based) with X[j] ≤ x < X[j+1]; −1 when
// x < X[0], N − 1 when x > X[N−1]; x = X[N−1] gives N − 2. A guess in 0..N−1
// starts a hunt from there (the result does not depend on it); other guesses
// are ignored. Fatal: fewer than 2 points.
int LOCATEBISECTION(const TFUNC& F, double x, int guess = -1);

// F at x by its table (linear or cubic), 0 outside [X[0], X[N−1]]. With j given:
// the search starts from *j, and *j receives the piece used (unchanged outside).
double EVALSPLINE(const TFUNC& F, double x, int* j = nullptr);

// ∫ Q_i(ln t) dt for t from e^lo to e^hi on piece i of the log-time spline F
// (lo, hi in ln s, X[i] ≤ lo ≤ hi ≤ X[i+1]), in closed form:
//   [e^x (Q − Q′ + Q″ − Q‴)(x)] from lo to hi.
// Fatal: hi < lo, lo before the piece, hi after it.
double ANALYTICGATEINTEGRATION(const TFUNC& F, int i, double lo, double hi);

// ---- Gates ---------------------------------------------------------------------------
// Time average of the signal (times, values) over each gate [gateOpen[g],
// gateClose[g]] (s), exact on the signal's log-time spline, into out[g]. A gate
// with open > close gives 0, one of zero width the signal at its time. With
// fullWave true, the sum over the pulses p of response r (1-based number) of
// SRSignpattern[p−1] × the average over the gate shifted by (p − 1)·SRPeriod.
// Fatal: a (shifted) gate opening before the first sample time or closing after
// the last one.
void FULLWAVEGATEINTECONVSIGNAL(std::span<const double> times, std::span<const double> values,
                                std::span<const double> gateOpen, std::span<const double> gateClose, int r,
                                std::span<double> out, bool fullWave = false);

// The signal (times, values) at each gate centre (s) into out[g]: by its log-time
// spline, or with linear true by straight lines in linear time. Fatal: a centre
// before the first or after the last sample time.
void CONVSIGNALGATECENTEREVAL(std::span<const double> times, std::span<const double> values,
                              std::span<const double> centres, std::span<double> out, bool linear = false);

// ---- Response spline and adaptive sampling (one state per thread) -------------------
//
// The time-domain convolutions below work on RespSpline, this thread's natural
// cubic spline of the response being convolved (4-column table; abscissa t in s,
// or ln t for the waveform convolution). Outside [X[0], X[N−1]] it counts as 0.

// Per-thread state of the convolutions; its arrays grow on demand and keep their
// storage, so a thread allocates only when a longer response or grid than any
// before arrives. Between calls only RespSpline and RespSplineReady carry meaning.
struct TCONVSTATE {
  TFUNC RespSpline;                    // spline of the response being convolved
  bool RespSplineReady = false;        // set by every UPDATERESP
  std::vector<double> SampTimes;       // grid times of the sampling (s)
  std::vector<double> SampValues;      // sample values, kSampleMissing where not evaluated
  std::vector<double> SampTestValues;  // test ordinates (value or ln value)
  std::vector<double> SampLogTimes;    // test abscissae (ln t or t)
  std::vector<double> ConvTimes;       // samples of the current filter stage / waveform result (s)
  std::vector<double> ConvValues;
  std::vector<double> LogTimes;     // ln t of the response of the waveform convolution
  std::vector<double> NegValues;    // its negated values
  std::vector<double> PieceBounds;  // bounds of RespSpline for CONVBUTTERWORTH1 (piece_bounds)
};
TCONVSTATE& ConvState();
inline TFUNC& RespSpline() { return ConvState().RespSpline; }

// Value of a grid point that has not been evaluated. An evaluated value equal to
// it is taken for a missing sample.
inline constexpr double kSampleMissing = -1000.0;

// Points per decade of the first pass and of the finest grid of ADAPTIVESAMPLING.
// The waveform convolution takes the densities of the filter convolution that ran
// before it in the same assembly (CONVFILTER returns them), else these defaults.
struct TSAMPLINGDENSITIES {
  int CoarsePPD = 6;
  int FinePPD = 24;
};

// Builds RespSpline from the N samples (Times[k], Values[k]), Times ascending,
// N ≥ 2, and sets RespSplineReady. With LinearBeforeZero the pieces that end at
// or before t = 0 are straight lines and the natural spline starts at the first
// time whose successor is positive (all pieces straight when no time is positive).
void UPDATERESP(std::span<const double> Times, std::span<const double> Values, int N,
                bool LinearBeforeZero = false);

namespace detail {
using sample_fn = double (*)(void* context, double t);
void adaptive_sampling(double TMin, double TMax, sample_fn f, void* context, int& NOut,
                       std::vector<double>& TimesOut, std::vector<double>& ValuesOut, bool LogAbscissa,
                       bool LogValues, double RefineLimit, TSAMPLINGDENSITIES densities);
}  // namespace detail

// Tabulates Evaluate(t) (a callable double(double)) on the geometric grid
// t_j = TMin·10^(j/Fine), j = 0..H−1, H = floor(log10(TMax/TMin)·Fine) + 2 (the
// last point lies beyond TMax), evaluating first every E-th point
// (E = nint(Fine/Coarse)) and the first and last two, then halving E while a
// window of three evaluated samples i, i+E, i+2E misses its middle by more than
// RefineLimit relatively on a straight line in the test coordinates (ln t with
// LogAbscissa, ln value with LogValues); a failing window gets its points
// i+E/2 and i+3E/2. TimesOut/ValuesOut (grown as needed) receive the evaluated
// samples in ascending time, NOut their count (0 when H < 1). TMin > 0.
template <class F>
void ADAPTIVESAMPLING(double TMin, double TMax, F&& Evaluate, int& NOut, std::vector<double>& TimesOut,
                      std::vector<double>& ValuesOut, bool LogAbscissa = false, bool LogValues = false,
                      double RefineLimit = 0.25, TSAMPLINGDENSITIES densities = {}) {
  using Fn = std::remove_reference_t<F>;
  detail::adaptive_sampling(
      TMin, TMax, [](void* c, double t) -> double { return (*static_cast<Fn*>(c))(t); },
      const_cast<void*>(static_cast<const void*>(&Evaluate)), NOut, TimesOut, ValuesOut, LogAbscissa,
      LogValues, RefineLimit, densities);
}

// ---- Convolution with a system response ---------------------------------------------
//
// y(t) = ∫ S(τ) E(t − τ) dτ over the samples T_0..T_{K−1} of system response r
// (linear pieces, 0 outside) and the earth response E of RespSpline (cubic
// pieces in linear time from x_0 = 0, 0 outside).

// The response (timesIn, valuesIn)[0..n) with t = 0 in front (value on the line
// through the first two samples; the first value for n = 1), or unchanged when
// timesIn[0] is 0, into timesOut/valuesOut (grown as needed), nOut points (0 for
// n < 1).
void ADDRESPEARLYTIMES(std::span<const double> timesIn, std::span<const double> valuesIn, int n,
                       std::vector<double>& timesOut, std::vector<double>& valuesOut, int& nOut);

// y on a log-time grid of P = C·2^S points per decade from tmin/q (q = 10^(1/P))
// to one point beyond tmax, evaluated every 2^S-th point and at both pairs of
// ends, refined where a straight line in ln t misses a middle value by more than
// the relative limit L (C, S, L: settings SRConvCoarsestSampling,
// SRConvNSamplingSteps, SRConvRefinementLimit, read at every call). The
// evaluated points go to timesOut/valuesOut (grown as needed), nOut their count.
// Requires UPDATERESP on this thread with the same sounding's response.
void ADAPTIVESAMPLINGCONVOLUTION(double tmin, double tmax, int r, int& nOut, std::vector<double>& timesOut,
                                 std::vector<double>& valuesOut);

// y(t) with response r (1-based) and this thread's RespSpline, piece by piece.
// Fatal: r not a filled slot, RespSpline not built on this thread, a spline of
// fewer than 2 points.
void SYSRESPCONV(double t, int r, double& value);

// ∫ from b to c of (v_k + s_k(τ − T_k))·E_m(t − τ) dτ for piece k (0-based) of
// response r and piece m of RespSpline, in closed form. b = c gives 0.
// Fatal: b > c, b < T_k, c > T_{k+1}.
void CONVINTANA(double b, double c, double t, int k, int m, int r, double& value);

// S(t) of response r: 0 when r is not a slot of the table or t ∉ (T_0, T_{K−1}).
void EVALUATESYSTEMRESPONSE(int r, double t, double& value);

// ---- Time-domain convolution with the receiver low-pass filters --------------------

// bound[i] = max over pieces j ≤ i of Σ_p |Coef(j,p)|·h_j^p, a bound of |R| on
// pieces 0..i (grown as needed).
void piece_bounds(const TFUNC& R, std::vector<double>& bound);

// First-order Butterworth stage in closed form: Y = ∫ ω e^(−ωs) R(T − s) ds over
// the pieces of the spline R (whole past, 0 outside [X[0], X[N−1]]), ω = par.w.
// With the piece bounds of R the sum over the past stops where the remaining
// pieces cannot change it by more than 2^−60 of its value.
void CONVBUTTERWORTH1(double T, double& Y, const MFILTERFUNCTIONS::TFILTERPAR& par, const TFUNC& R,
                      std::span<const double> bound = {});

// ω ∫ from LagLow to LagHigh of P(T − s) e^(−ωs) ds for the cubic piece P(x) =
// Y0 + B(x − X0) + C(x − X0)² + D(x − X0)³, Piece = {X0, Y0, B, C, D}; 0 when
// LagHigh ≤ LagLow.
void ANACONVBUT1(double omega, double T, const double Piece[5], double LagLow, double LagHigh, double& Y);

// Stage output by quadrature over ten time constants before T:
// Y = ∫ FilterKernel(T − τ) R(τ) dτ from max(0, T − 10/ω) (T − 10/ω when R starts
// before 0) to T. Fatal: "Error in integration routine called in ConvFilterOnResp".
void CONVFILTERONRESP(double T, double& Y, MFILTERFUNCTIONS::filter_kernel FilterKernel,
                      const MFILTERFUNCTIONS::TFILTERPAR& par, const TFUNC& R);

// Integrand of CONVFILTERONRESP at response time tau for output time KernelTime;
// guess (optional) carries the piece of the previous call. Fatal: R of fewer than
// 2 points.
double CONVFILTERONRESPKERNEL(double tau, double KernelTime, MFILTERFUNCTIONS::filter_kernel FilterKernel,
                              const MFILTERFUNCTIONS::TFILTERPAR& par, const TFUNC& R, int* guess = nullptr);

// Convolves RespSpline (t in s) with the low-pass filters of `filters`, in their
// order (type 0 order 1 in closed form, type 0 order 2 and type 1 by quadrature),
// each stage sampled adaptively in ln t with the settings TDFiltConvCoarsestSamp,
// TDFiltConvNSamplingSteps and TDFiltConvRefineLimit (read at every call): every
// stage but the last over [1e-8 s, last time of its input], the last over
// [TMin, TMax] (ending one fine step beyond TMax). The response is the constant
// −StaticField before t = 0: each stage subtracts StaticField times its step-off
// response, and an intermediate output starts with the sample (0, −StaticField).
// Intermediate outputs replace RespSpline. TimesOut/ValuesOut (grown as needed)
// receive the NOut samples of the last stage. NPerDecade is 0 in every call of the
// system (adaptive sampling) and not otherwise used. Returns the densities used,
// for the waveform convolution that follows.
// Fatal: no low-pass filter; a filter without a time-domain route (FilterType 0
// with a truncated order other than 1 or 2, other types); the filter kernels' own
// errors; a failed quadrature.
TSAMPLINGDENSITIES CONVFILTER(double TMin, double TMax, double StaticField, int NPerDecade,
                              std::vector<double>& TimesOut, std::vector<double>& ValuesOut, int& NOut,
                              const TINSTRUMENTFILTERS& filters);

// ---- Time-domain convolution with the transmitter waveform -------------------------

// Convolution at t of the response spline G(ln s) = −v(s) (RespSpline as built by
// CONVWAVEFORMSIGNAL) with the ramps of W: Σ over the ramps that begin before t of
// slope_i·(v(t − T1_i) − v(t − T0_i)).
double CONVWAVEFORMSIGNALKERNEL(double t, const MDATA::TWAVEFORM& W, const TFUNC& G);

// Replaces the N samples (Times, Values) (t > 0 ascending, N ≥ 2) of data set
// SetIndex by their convolution with its waveform WaveIndex (1-based), resampled
// adaptively in ln t with `densities` between max(t_1 + end of the last ramp when
// after 0, or the front-gate time of filter set FilterIndex when the front gate
// is on, t_2) and min(t_N + begin of the first ramp when before 0, t_{N−1}).
// Acts only for Wtype 2, 3, 4 (SetPar row 21); otherwise nothing changes.
// Fatal: front gate on and the lower bound after the front-gate time.
void CONVWAVEFORMSIGNAL(int& N, std::vector<double>& Times, std::vector<double>& Values, int WaveIndex,
                        int FilterIndex, int SetIndex, TSAMPLINGDENSITIES densities = {});

}  // namespace MSYSRESPCONV
