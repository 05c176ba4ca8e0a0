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
#include <vector>

#include "forward/tem/mfunctype.hpp"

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
extern int NSysResp;                              // slots of the table, synthetic ones included
extern std::vector<TFUNC> SysResp;                // X sample times (s), Y values, linear table
extern std::vector<bool> SysRespReady;            // the slot has been filled
extern std::vector<TSYSRESPPULSES> SysRespPulses; // pulses of each slot

// Discards every slot and creates n fresh ones (none for n ≤ 0).
void SETNSYSRESP(int n);

// Fills slot i (1-based) with the samples (times[k], values[k]), k < times.size()
// (values holds as many), its linear table and its pulses: nPulses < 2 gives one
// pulse of factor 1.0 and period 0 (period and signpattern are not read);
// otherwise signpattern holds nPulses factors. A slot number outside 1..NSysResp
// is ignored without a message. A backward or repeated time gives a flat piece.
void SETSYSRESP(std::span<const double> times, std::span<const double> values, int i,
                int nPulses, double period, std::span<const double> signpattern);

// Appends one response behind the existing ones (which keep their numbers and
// contents) and returns its number, NSysResp after the call.
int ADDSYSRESP(std::span<const double> times, std::span<const double> values, int nPulses,
               double period, std::span<const double> signpattern);

// The samples of filled slot i: times and values are replaced by exactly N
// elements; returns N. The getters do not check i.
int GETSYSRESP(int i, std::vector<double>& times, std::vector<double>& values);
// First sample time of slot i (s; may be negative).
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
                                std::span<const double> gateOpen,
                                std::span<const double> gateClose, int r, std::span<double> out,
                                bool fullWave = false);

// The signal (times, values) at each gate centre (s) into out[g]: by its log-time
// spline, or with linear true by straight lines in linear time. Fatal: a centre
// before the first or after the last sample time.
void CONVSIGNALGATECENTEREVAL(std::span<const double> times, std::span<const double> values,
                              std::span<const double> centres, std::span<double> out,
                              bool linear = false);

}  // namespace MSYSRESPCONV
