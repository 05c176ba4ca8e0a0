// Inverse-Laplace transient responses of a circular loop (receiver at the
// centre) and of a polygon loop in the air, and their static fields.
#include <array>
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/kernels/wire_geometry.hpp"
#include "forward/kernels/wire_integration.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/interpolation.hpp"
#include "numerics/special_functions.hpp"

namespace RESP2_LAPLACE {

namespace {

// Multiplying by this ratio twelve times advances the adaptive time grid by one decade.
constexpr double kTimeRatio = 1.2115276586285884;   // 10^(1/12)
constexpr double kLinearTol = 0.05000000074505806;  // single-precision 0.05
constexpr double kStep = 0.06666666666666667;       // 1/15

// The run-time J1 filter of the transient responses into the record's state.
int use_laplace_filter(TKERNELSTATE& S) {
  // The filter is looked up at run time, so a filter with these parameters has to be designed
  // before any loop response is requested. The density of 10 returned after the error equals the
  // one LINELOOP_LAPLACE assumes when no filter is set.
  const MHANKFILT::THANKELFILTER* f = MHANKFILT::GETHANKELFILTER(1.0, 0.0, 0.5, 10);
  if (f == nullptr) {
    MERROR::FATALERROR(
        "The Hankel filter of the inverse-Laplace transform (order 1, 10 per decade) has not "
        "been designed",
        1);
    return 10;
  }
  S.Laplace.LaplaceFilter = f;
  return f->PointsPerDecade;
}

// Fixed time grid t_k = tmin 10^(k/ppd); returns its size (0 when empty).
int fixed_time_grid(TCOSSINSTATE& T, double tmin, double tmax, int ppd, const char* routine) {
  // The + 3 counts the point at tmin and two points beyond tmax. With tmax/tmin = 150 and ppd =
  // 10, log10 gives 2.176, the floor is 21 and n = 24, so the last two times are 158 tmin and 200
  // tmin. Both limits must be positive. The size is checked before the loop below writes to the
  // fixed-size table.
  const int n = static_cast<int>(std::floor(std::log10(tmax / tmin) * ppd)) + 3;
  if (n > kMaxTransientTimes) {
    MERROR::FATALERROR(std::string("Too many times in subroutine ") + routine + ": " + std::to_string(n) +
                           " (at most " + std::to_string(kMaxTransientTimes) + ")",
                       1);
  }
  // A tmax far enough below tmin makes n negative; clamping it leaves an empty table, and the
  // callers' loops then do nothing.
  T.TransientN = std::max(n, 0);
  for (int k = 0; k < T.TransientN; ++k)
    T.TransientTimes[k] = tmin * std::pow(10.0, static_cast<double>(k) / ppd);
  return T.TransientN;
}

// Vertical field at (x', y') of a straight segment from (0, 0) to (L, 0) with
// unit current, the receiver dz below the wire (Biot-Savart); zero on the line
// through the segment, where the field vanishes.
double segment_static_hz(double L, double txX, double txY, double rxX, double rxY, double dz) {
  const double dy = rxY - txY;
  const double rho2 = dy * dy + dz * dz;
  // On the wire's own line dy and dz are both zero and dy / rho2 below would be 0/0.
  if (rho2 == 0.0) return 0.0;
  // Signed distances along x from the receiver to the two ends, with txX taken as the segment's
  // midpoint: for txX = L/2 they are -rxX and L - rxX. Example: L = 2, receiver abreast of the
  // midpoint, dy = 1, dz = 0 gives s1 = -1, s2 = 1, a bracket of 1.414 and a field of 0.1125. The
  // sign follows dy, that is, the side of the wire.
  const double s1 = -L / 2.0 - (rxX - txX), s2 = L / 2.0 - (rxX - txX);
  return phys::kInvFourPi * (dy / rho2) * (s2 / std::sqrt(s2 * s2 + rho2) - s1 / std::sqrt(s1 * s1 + rho2));
}

}  // namespace

void TKLOOP_LAPLACE(double tmin, double tmax, int ppd, double tol, int& ierr, double& staticField) {
  TKLOOP_LAPLACE(KernelState(), tmin, tmax, ppd, tol, ierr, staticField);
}

// Runs one Hankel transform per time over a few radii around the loop and interpolates the result
// at the loop radius. The radius grid depends on rmin, rmax and the filter density but not on
// time, so the bracketing node and the four weights are found at the first time and reused.
void TKLOOP_LAPLACE(TKERNELSTATE& S, double tmin, double tmax, int ppd, double /*tol*/, int& ierr,
                    double& staticField) {
  const int P = use_laplace_filter(S);
  TLAPLACESTATE& W = S.Laplace;
  TCOSSINSTATE& T = S.Transforms.CosSin;
  const double a = S.LoopRadius;
  const double q = std::pow(10.0, 1.0 / P);
  // One grid radius more below the loop than the four nodes need, so that the
  // truncation of the first grid index never leaves the loop without two nodes
  // below it.
  const double rmin = a / (q * q), rmax = a * q * q;
  const int n = fixed_time_grid(T, tmin, tmax, ppd, "TKLoop_Laplace");
  ierr = 0;
  int base = -1;
  double w[4] = {0, 0, 0, 0};
  TRHANKELRESULTS& R = S.Transforms.RHankel;
  for (int k = 0; k < n; ++k) {
    W.LaplaceTime = T.TransientTimes[k];
    int e = 0;
    J1INVLAPTRANS(S, rmin, rmax, e);
    if (e != 0) {
      units::write_line(units::kConsole,
                        " Error in J1InvLapTrans Subroutine TKLoop_Laplace. Error #:" + ffmt::list_item(e));
      // The first code is kept and the series goes on, so later times are still filled.
      if (ierr == 0) ierr = e;
    }
    for (int i = 0; i < R.RHankelNR; ++i) R.RHankelValue[i] *= a / 2.0;
    if (base < 0) {
      // Nodes i-1..i+2 around the loop radius, R(i) <= a <= R(i+1).
      for (int i = 1; i + 2 < R.RHankelNR; ++i) {
        // The 1e-5 m slack accepts a loop radius that falls on a node but differs from it by
        // rounding. Example with 10 radii per decade and a = 9 m: the grid is 5.01, 6.31, 7.94,
        // 10, 12.59, 15.85 m, so base = 2 and nodes 1 to 4 are used. Starting at 1 and stopping at
        // i + 2 keeps all four nodes inside the grid.
        if (a >= R.RHankelRadius[i] - 1e-5 && a <= R.RHankelRadius[i + 1] + 1e-5) {
          base = i;
          break;
        }
      }
      if (base < 0)
        MERROR::FATALERROR("Dist outside range in subroutine RCalcSplines. Please report this problem", 1);
      const double h = 1.0 / P;
      // Interpolation is in log10 of the radius, where the nodes are evenly spaced by h; for a = 9
      // m the offset from the base node is 0.054 of a spacing of 0.1.
      INTP4CD(std::log10(a / R.RHankelRadius[base]), h, h, h, w[0], w[1], w[2], w[3]);
    }
    const double* G = &R.RHankelValue[base - 1];
    bool same = true;
    // Logarithms need four non-zero values of one sign. Near a sign change, or when the kernel
    // gives zeros, the same weights are applied to the values themselves.
    for (int i = 0; i < 4; ++i)
      if (G[i] == 0.0 || ((G[i] < 0.0) != (G[0] < 0.0))) same = false;
    double v;
    if (same) {
      double lg = 0.0;
      for (int i = 0; i < 4; ++i) lg += w[i] * std::log(std::abs(G[i]));
      v = (G[0] < 0.0 ? -1.0 : 1.0) * SREXP(lg);
    } else {
      v = w[0] * G[0] + w[1] * G[1] + w[2] * G[2] + w[3] * G[3];
    }
    T.TransientValues[k] = v;
  }
  if (S.PrimaryFieldFactor != 0.0) staticField = S.PrimaryFieldFactor / (2.0 * a);
}

void LINELOOP_LAPLACE(double& rmin, double& rmax, int& mode, double& result, double tol, int& ierr,
                      int staticFlag) {
  LINELOOP_LAPLACE(KernelState(), rmin, rmax, mode, result, tol, ierr, staticFlag);
}

void LINELOOP_LAPLACE(TKERNELSTATE& S, double& rmin, double& rmax, int& mode, double& result, double /*tol*/,
                      int& ierr, int staticFlag) {
  TLAPLACESTATE& W = S.Laplace;
  // The remainder of a negative odd flag is -1, so the test is against zero; TKLINELOOP_LAPLACE
  // passes -1.
  const bool isStatic = (staticFlag % 2) != 0;
  const int P = W.LaplaceFilter != nullptr ? W.LaplaceFilter->PointsPerDecade : 10;
  const double q = std::pow(10.0, 1.0 / P);
  // Mode 2 does not compare times: unless a change flag is set, the table of the previous
  // LaplaceTime is used again.
  if (mode == 2 && (S.NewModel == 1 || S.NewTx == 1 || S.NewRx == 1)) mode = 1;
  result = 0.0;
  ierr = 0;
  if (S.RxType != kernel::kHz) return;
  const int nseg = static_cast<int>(S.TxWires.size());
  const double* wires = nseg > 0 ? S.TxWires[0].data() : nullptr;
  if (mode == 0) {
    double dmin, dmax;
    WIREDIST(S.RxX, S.RxY, wires, nseg, dmin, dmax);
    // The margin of two grid radii at each end leaves nodes around the extreme distances. With P =
    // 10, distances of 10 to 100 m become 6.31 to 158.5 m. A receiver on the wire gives rmin = 0
    // and is rejected below, before any position has been changed.
    rmin = dmin / (q * q);
    rmax = dmax * q * q;
    const double lowLimit = static_cast<float>(std::pow(10.0, -40.0 / P));
    const double highLimit = std::pow(10.0, 60.0 / P);
    if (rmin < lowLimit || rmax > highLimit) {
      units::write_line(units::kErrorConsole,
                        rmin < lowLimit
                            ? " Minimum distance from Rx to any point on the Tx wire is to small."
                            : " Maximum istance from Rx to any point on the Tx wire is to large.");
      ierr = 1;
      return;
    }
  }
  const double keepRxX = S.RxX, keepRxY = S.RxY, keepTxX = S.TxX, keepTxY = S.TxY;
  // ROTATECOORDINATES overwrites the positions with the segment's own frame, so each segment must
  // start again from the saved ones. LoopSideX is not restored and keeps the last segment's
  // length.
  auto restore = [&]() {
    S.RxX = keepRxX;
    S.RxY = keepRxY;
    S.TxX = keepTxX;
    S.TxY = keepTxY;
  };
  TRHANKELRESULTS& R = S.Transforms.RHankel;
  for (int n = 0; n < nseg; ++n) {
    double phi;
    ROTATECOORDINATES(S.TxWires[n].data(), S.TxX, S.TxY, S.RxX, S.RxY, S.LoopSideX, phi);
    const double L = S.LoopSideX;
    double contribution = 0.0;
    if (isStatic) {
      contribution = S.PrimaryFieldFactor * segment_static_hz(L, S.TxX, S.TxY, S.RxX, S.RxY, S.RxZ - S.TxZ);
    } else {
      // One transform serves all segments, because WIREDIST took its range over the whole polygon.
      if (n == 0 && (mode == 0 || mode == 1)) {
        int e = 0;
        J1INVLAPTRANS(S, rmin, rmax, e);
        if (e != 0) {
          units::write_line(units::kConsole, " Error in J1InvLapTrans Subroutine LineLoop_Laplace. Error #:" +
                                                 ffmt::list_item(e));
          ierr = e;
        }
        // The radii become log10 values in place, once per transform, as the table reader expects.
        // A mode 2 call relies on the shared RHankel set still holding this converted table.
        for (int m = 0; m < R.RHankelNR; ++m) R.RHankelRadius[m] = std::log10(R.RHankelRadius[m]);
      }
      const double xr = S.RxX, yr = S.RxY;
      if (R.RHankelNR < 4) {
        ierr = 1;
        restore();  // the segment's frame must not outlive the call
        break;
      }
      double integral = 0.0;
      // The distance is horizontal only, since the heights already enter through the kernel's
      // exponential. The factor yr / d projects each wire element's contribution onto the vertical
      // field and carries the sign of the receiver's side.
      const bool ok = wireint::adaptive_trapezoid(
          0.0, L, kStep, [&](double x) { return std::hypot(x - xr, yr); },
          [&](double, double d) {
            return (yr / d) *
                   wireint::read_log_table(R.RHankelRadius.data(), R.RHankelValue.data(), R.RHankelNR, P, d);
          },
          integral);
      if (!ok) {
        units::write_line(units::kErrorConsole,
                          " Minimum distance from Rx to any point on the Tx wire is to small.");
        ierr = 1;
      }
      contribution = phys::kInvFourPi * integral;
    }
    result += contribution;
    restore();
    // Code 1 ends the call with a zero result and leaves mode as it was, so a call in mode 1
    // transforms again next time. Other codes let the sum finish and are reported in ierr.
    if (ierr == 1) {
      result = 0.0;
      return;
    }
  }
  if (mode == 1) mode = 2;
}

void GETSTATICFIELD_LAPLACE(double& staticField) { GETSTATICFIELD_LAPLACE(KernelState(), staticField); }

void GETSTATICFIELD_LAPLACE(TKERNELSTATE& S, double& staticField) {
  if (S.RxType != kernel::kHz)
    MERROR::FATALERROR("GetStaticField_Laplace only calculates the z-directed static field", 1);
  staticField = 0.0;
  const double keepRxX = S.RxX, keepRxY = S.RxY, keepTxX = S.TxX, keepTxY = S.TxY;
  // Same sum as the static branch of LINELOOP_LAPLACE, but without its distance check or mode
  // handling. The positions are put back after each segment because the next rotation starts from
  // them.
  for (const auto& seg : S.TxWires) {
    double phi;
    ROTATECOORDINATES(seg.data(), S.TxX, S.TxY, S.RxX, S.RxY, S.LoopSideX, phi);
    staticField += S.PrimaryFieldFactor *
                   segment_static_hz(S.LoopSideX, S.TxX, S.TxY, S.RxX, S.RxY, S.RxZ - S.TxZ);
    S.RxX = keepRxX;
    S.RxY = keepRxY;
    S.TxX = keepTxX;
    S.TxY = keepTxY;
  }
}

void TKLINELOOP_LAPLACE(double tmin, double tmax, int ppd, double tol, int& ierr, double& staticField) {
  TKLINELOOP_LAPLACE(KernelState(), tmin, tmax, ppd, tol, ierr, staticField);
}

void TKLINELOOP_LAPLACE(TKERNELSTATE& S, double tmin, double tmax, int ppd, double tol, int& ierr,
                        double& staticField) {
  use_laplace_filter(S);
  TLAPLACESTATE& W = S.Laplace;
  TCOSSINSTATE& T = S.Transforms.CosSin;
  // Essential for the time loop: the flag turns mode 2 into mode 1 in each LINELOOP_LAPLACE call,
  // which forces a new transform per time while rmin and rmax from the first call are kept.
  // Without it, later times would read the first time's table. The flag stays set on return.
  S.NewModel = 1;
  double rmin = 0.0, rmax = 0.0;
  int mode = 0;
  ierr = 0;
  auto evaluate = [&](double t) {
    W.LaplaceTime = t;
    double v = 0.0;
    LINELOOP_LAPLACE(S, rmin, rmax, mode, v, tol, ierr);
    if (ierr != 0) {
      MERROR::FATALERROR(
          "Error in subroutine TKLineLoop_Laplace, #" + ffmt::list_item(ierr) + " Please report this problem",
          1);
    }
    if (mode == 0) mode = 2;
    return v;
  };
  if (ppd != 0) {
    const int n = fixed_time_grid(T, tmin, tmax, ppd, "TKLineLoop_Laplace");
    for (int k = 0; k < n; ++k) T.TransientValues[k] = evaluate(T.TransientTimes[k]);
  } else {
    // For tmax/tmin = 200 this gives M = 27 and N = 30. The coarse pass then evaluates j = 1, 5,
    // ..., 29, and the separate call adds point 30 so that the grid's end is present.
    const int M = static_cast<int>(std::floor(12.0 * std::log10(tmax / tmin)));
    const int N = M + 3;
    if (N > kMaxAdaptiveTimes) {
      MERROR::FATALERROR("Too many times in subroutine TKLineLoop_Laplace: " + std::to_string(N) +
                             " (at most " + std::to_string(kMaxAdaptiveTimes) + ")",
                         1);
    }
    auto& tt = W.AdaptiveTimes;
    auto& ff = W.AdaptiveValues;
    auto& known = W.AdaptiveKnown;
    // 1-based as in the grid's description: j = 1..N.
    for (int j = 1; j <= N; ++j) {
      tt[j] = j == 1 ? tmin : tt[j - 1] * kTimeRatio;
      known[j] = false;
    }
    auto eval_at = [&](int j) {
      // The bounds test also covers a grid with N below 1, and the known test prevents a second
      // transform for the same time.
      if (j < 1 || j > N || known[j]) return;
      ff[j] = evaluate(tt[j]);
      known[j] = true;
    };
    for (int j = 1; j <= N; j += 4) eval_at(j);
    eval_at(N);
    for (int H : {4, 2}) {
      for (int i = 1; i + 2 * H <= N; i += H) {
        if (!known[i] || !known[i + H] || !known[i + 2 * H]) continue;
        // The middle point is compared with a straight line in linear time, not in its logarithm.
        // For a response 1/t and H = 4, the values 1, 0.464 and 0.215 at t = 1, 2.15 and 4.64 give
        // L = 0.751, a deviation of 62 %, so points i + 2 and i + 6 are added. The pass with H = 2
        // then tests only triples whose three points are known.
        const double L = ff[i] + (tt[i + H] - tt[i]) * (ff[i + 2 * H] - ff[i]) / (tt[i + 2 * H] - tt[i]);
        if (std::abs((ff[i + H] - L) / ff[i + H]) > kLinearTol) {
          eval_at(i + H / 2);
          eval_at(i + 3 * H / 2);
        }
      }
    }
    int count = 0;
    for (int j = 1; j <= N; ++j) count += known[j] ? 1 : 0;
    if (count > kMaxTransientTimes) {
      MERROR::FATALERROR("Too many times in subroutine TKLineLoop_Laplace: " + std::to_string(count) +
                             " (at most " + std::to_string(kMaxTransientTimes) + ")",
                         1);
    }
    int m = 0;
    // Points were evaluated out of order; walking j upwards writes them in increasing time,
    // unevenly spaced and 0-based.
    for (int j = 1; j <= N; ++j) {
      if (!known[j]) continue;
      T.TransientTimes[m] = tt[j];
      T.TransientValues[m] = ff[j];
      ++m;
    }
    T.TransientN = m;
  }
  if (S.PrimaryFieldFactor != 0.0) {
    double v = 0.0;
    LINELOOP_LAPLACE(S, rmin, rmax, mode, v, tol, ierr, -1);
    staticField = v;
  }
}

}  // namespace RESP2_LAPLACE
