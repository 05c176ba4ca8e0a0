// System-response table: slots, their linear tables and pulse repetitions.
#include "forward/tem/msysrespconv.hpp"

#include <cassert>

#include "driver/marrays.hpp"

namespace MSYSRESPCONV {

// The four variables describe one table: element r − 1 of each vector belongs to response r, so
// the vectors are resized together and the count is set with them.
int NSysResp = 0;
std::vector<TFUNC> SysResp;
std::vector<bool> SysRespReady;
std::vector<TSYSRESPPULSES> SysRespPulses;

void SETNSYSRESP(int n) {
  const std::size_t slots = n > 0 ? static_cast<std::size_t>(n) : 0;
  SysResp.assign(slots, TFUNC{});
  SysRespReady.assign(slots, false);
  SysRespPulses.assign(slots, TSYSRESPPULSES{});
  // A negative n is stored as given: SETSYSRESP then accepts no slot number, and ADDSYSRESP counts
  // from 0.
  NSysResp = n;
}

void SETSYSRESP(std::span<const double> times, std::span<const double> values, int i, int nPulses,
                double period, std::span<const double> signpattern) {
  if (i < 1 || i > NSysResp) return;
  const int n = static_cast<int>(times.size());
  assert(values.size() >= times.size());
  TFUNC& F = SysResp[i - 1];
  MARRAYS::MARRAYSCHECKANDINCALLOC2REALS(n, F.X, F.Y);
  for (int k = 0; k < n; ++k) {
    F.X[k] = times[k];
    F.Y[k] = values[k];
  }
  // X and Y can be longer than n, so readers must take the length from N, not from the vector
  // sizes.
  F.N = n;
  // Linear table; a time that does not advance gives a flat piece.
  F.Coef.assign(n > 1 ? n - 1 : 0, 2);
  for (int k = 0; k + 1 < n; ++k) {
    const double dt = times[k + 1] - times[k];
    F.Coef(k, 0) = values[k];
    // Times 0, 2, 2 with values 1, 5, 7 give the rows (1, 2) and (5, 0). The test avoids a
    // division by zero where a time repeats, as at the start of each grid run of MAKESYNSR.
    F.Coef(k, 1) = dt > 0.0 ? (values[k + 1] - values[k]) / dt : 0.0;
  }
  SysRespReady[i - 1] = true;
  TSYSRESPPULSES& P = SysRespPulses[i - 1];
  if (nPulses < 2) {
    P.NSRPulses = 1;
    P.SRPeriod = 0.0;
    P.SRSignpattern.assign(1, 1.0);
  } else {
    assert(signpattern.size() >= static_cast<std::size_t>(nPulses));
    P.NSRPulses = nPulses;
    P.SRPeriod = period;
    P.SRSignpattern.assign(signpattern.begin(), signpattern.begin() + nPulses);
  }
}

int ADDSYSRESP(std::span<const double> times, std::span<const double> values, int nPulses, double period,
               std::span<const double> signpattern) {
  // Growing the vectors moves the existing slots unchanged.
  const int n = NSysResp > 0 ? NSysResp : 0;
  // Growth may reallocate, so a reference to a slot taken before this call must not be used after
  // it.
  SysResp.resize(static_cast<std::size_t>(n) + 1);
  SysRespReady.resize(static_cast<std::size_t>(n) + 1, false);
  SysRespPulses.resize(static_cast<std::size_t>(n) + 1);
  // The count must rise before SETSYSRESP runs, because its range check would otherwise silently
  // drop the new slot. With 2 responses present, the new one is filled and returned as number 3.
  NSysResp = n + 1;
  SETSYSRESP(times, values, NSysResp, nPulses, period, signpattern);
  return NSysResp;
}

int GETSYSRESP(int i, std::vector<double>& times, std::vector<double>& values) {
  const TFUNC& F = SysResp[i - 1];
  times.assign(F.X.begin(), F.X.begin() + F.N);
  values.assign(F.Y.begin(), F.Y.begin() + F.N);
  return F.N;
}

double GETBEGINSYSTEMRESPONSE(int i) {
  const TFUNC& F = SysResp[i - 1];
  return F.N > 0 ? F.X[0] : 0.0;
}
double GETSYSTEMRESPONSEPERIOD(int i) { return SysRespPulses[i - 1].SRPeriod; }
int GETSYSTEMRESPONSENWAVES(int i) { return SysRespPulses[i - 1].NSRPulses; }

}  // namespace MSYSRESPCONV
