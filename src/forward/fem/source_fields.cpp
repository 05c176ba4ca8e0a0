// Source fields at one frequency (source_fields.hpp).
#include "forward/fem/source_fields.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "forward/kernels/hed.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/hmd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/lagged_convolution.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/physical_constants.hpp"

TSOURCESTATE& SourceState() {
  thread_local std::unique_ptr<TSOURCESTATE> state = std::make_unique<TSOURCESTATE>();
  return *state;
}

namespace source_fields {
namespace {

constexpr double kStep = hankel::kGridRatio;  // 10^0.1
constexpr double kStep4 = kStep * kStep * kStep * kStep;
constexpr double kGridLow = 1e-4, kGridHigh = 1e6;  // ends of the radius grid, m
constexpr int kCLoopReadPower = 1;                  // TKFCLOOP's read

[[noreturn]] void field_error(const char* text, int ierr, bool report) {
  std::string msg = ffmt::list_item(text) + ffmt::list_item(ierr);
  if (report) msg += ffmt::list_item(" Please report this problem");
  MERROR::FATALEXIT(msg, 1);
}

[[noreturn]] void outside_grid() {
  MERROR::FATALEXIT("Dist outside range in subroutine TKCalcSplines.  Please report this problem", 1);
}

double scaled_omega(const TSOURCESTATE& F, double freq) {
  const double w = phys::kTwoPi * freq;
  return F.FreqScaleOn == 1 ? w * F.FreqScale : w;
}

// Layer conductivity and relative permittivity of a frequency-dependent model at
// the true frequency, scaled for the frequency scaling.
void refresh(TKERNELSTATE& S, const TSOURCESTATE& F, double freq) {
  const MMODEL::TMOD* mod = MMODEL::Mod;
  if (mod == nullptr || F.KernelModel < 1 || F.KernelModel > static_cast<int>(mod->ID.size())) return;
  const MTMODID::TMODIDEXTENDED& id = mod->ID[static_cast<std::size_t>(F.KernelModel - 1)];
  if (!id.FreqDependent) return;
  const bool scaled = F.FreqScaleOn == 1;
  const double s = F.FreqScale;
  for (int i = 1; i <= S.NLay; ++i) {
    const cd sigma = MTMODID::MTMODIDCSIGMA(id, i, freq);
    const double eps = MTMODID::MTMODIDCEPSI(id, i, freq).real();
    S.Sigma[i] = scaled ? sigma / s : sigma;
    S.Epsi[i] = scaled ? eps / (s * s) : eps;
  }
}

bool electric(int rx) { return rx >= kernel::kEx && rx <= kernel::kEz; }

void rescale(const TKERNELSTATE& S, const TSOURCESTATE& F, cd& F1, cd* F2) {
  if (F.FreqScaleOn != 1 || !electric(S.RxType)) return;
  F1 /= F.FreqScale;
  if (F2 != nullptr) *F2 /= F.FreqScale;
}

double offset(const TKERNELSTATE& S) { return std::hypot(S.RxX - S.TxX, S.RxY - S.TxY); }

// Interpolating member: field routine call(RMin, RMax, ierr) on the kept or new
// range, then the read at the prepared distance (r^power times the table
// interpolated in log r).
template <class Call, class Prepare>
void interpolating(TKERNELSTATE& S, TSOURCESTATE& F, TGRIDREAD& G, double freq, cd& F1, cd& F2, bool& NewGeom,
                   const char* text, bool report, Prepare prepare, Call call, int power = 3) {
  S.Omega = scaled_omega(F, freq);
  if (NewGeom) G.D = prepare(G.RMin, G.RMax);
  int ierr = 0;
  {
    // The quadrature road may serve the read distance itself; the distance is
    // cleared however the call ends (a fatal error that a caller catches must
    // not leave it to the next transform on this thread).
    struct ReadScope {
      THANKELRESULTS& R;
      ~ReadScope() {
        R.ReadAt = 0.0;
        R.ReadPower = THANKELRESULTS::kDefaultReadPower;
      }
    } scope{S.hankel()};
    scope.R.ReadAt = G.D;
    scope.R.ReadPower = power;
    call(G.RMin, G.RMax, ierr);
  }
  if (ierr != 0) field_error(text, ierr, report);
  if (NewGeom) {
    prepare_read(S.hankel(), G.D, G, power);
    NewGeom = false;
  }
  const bool single = S.RxType == kernel::kHz || S.RxType == kernel::kEz;
  TKFSPLINEFIELDS(S.hankel(), G, S.RxType, F1, F2);
  rescale(S, F, F1, single ? nullptr : &F2);
}

template <class Call>
void offset_member(TKERNELSTATE& S, TSOURCESTATE& F, TGRIDREAD& G, double freq, cd& F1, cd& F2, bool& NewGeom,
                   const char* text, bool report, Call call) {
  interpolating(
      S, F, G, freq, F1, F2, NewGeom, text, report,
      [&](double& lo, double& hi) {
        const double d = offset(S);
        offset_range(d, lo, hi);
        return d;
      },
      call);
}

// Wire loops: the field routine finds the distance range on a new receiver.
template <class Call>
void wire_member(TKERNELSTATE& S, TSOURCESTATE& F, TWIRERANGE& W, double freq, cd& F1, cd& F2, bool& NewGeom,
                 const char* text, Call call) {
  S.Omega = phys::kTwoPi * freq;
  refresh(S, F, freq);
  S.Omega = scaled_omega(F, freq);
  if (NewGeom) W.DistKnown = 0;
  int state = W.DistKnown;  // the routine advances its own copy
  int ierr = 0;
  call(W.RMin, W.RMax, state, ierr);
  if (ierr != 0) field_error(text, ierr, true);
  if (NewGeom) {
    W.DistKnown = 1;
    NewGeom = false;
  }
  rescale(S, F, F1, &F2);
}

}  // namespace

void stencil_range(double D, double& RMin, double& RMax) {
  RMin = D / kStep4;
  // The grid's first exponent is truncated toward zero: below 1 m one more step
  // keeps four radii below D.
  if (RMin < 1.0) RMin /= kStep;
  RMax = D * kStep4;
  RMin = std::clamp(RMin, kGridLow, kGridHigh);
  RMax = std::clamp(RMax, kGridLow, kGridHigh);
}

bool free_space_component_zero(int SType, int RxType, double dx, double dy, double dz) {
  if (SType < 1 || SType > 3 || RxType < 1 || RxType > 3 || SType == RxType) return false;
  // The vertical dipole's free-space field is its vertical component for the x
  // and z receivers; a y receiver has none, wherever it is.
  if (SType == 3) return RxType == 2;
  const double d[] = {dx, dy, dz};
  return d[SType - 1] * d[RxType - 1] == 0.0;
}

bool offset_in_range(double d) {
  double lo = d / kStep;
  if (lo < 1.0) lo /= kStep;
  const double hi = d * kStep;
  return lo >= double(1e-4f) && hi <= 1e6;
}

void offset_range(double d, double& RMin, double& RMax) {
  if (!offset_in_range(d))
    MERROR::FATALEXIT(
        "The distance between the receiver and the transmitter is outside convolution limits in "
        "subroutine TKFCalcDistances.",
        1);
  stencil_range(d, RMin, RMax);
}

void prepare_read(const THANKELRESULTS& R, double D, TGRIDREAD& G, int power) {
  const int n = R.HankelNR;
  if (n < 2 || !(D >= R.HankelRadius[0] - 1e-5) ||
      !(D <= R.HankelRadius[static_cast<std::size_t>(n - 1)] + 1e-5))
    outside_grid();
  // Interval [r_i, r_(i+1)] holding D, and the stencil centred on it.
  int i = 0;
  while (i < n - 2 && R.HankelRadius[static_cast<std::size_t>(i + 1)] <= D) ++i;
  const int m = std::min(kStencil, n);
  const int first = std::clamp(i - (m / 2 - 1), 0, n - m);
  G.First = first;
  G.N = m;
  G.Weights.fill(0.0);
  const double u = std::log10(D);
  std::array<double, kStencil> uj{};
  for (int j = 0; j < m; ++j) uj[j] = std::log10(R.HankelRadius[static_cast<std::size_t>(first + j)]);
  for (int j = 0; j < m; ++j) {
    double w = 1.0;
    for (int l = 0; l < m; ++l)
      if (l != j) w *= (u - uj[l]) / (uj[j] - uj[l]);
    const double q = R.HankelRadius[static_cast<std::size_t>(first + j)] / D;
    G.Weights[j] = w * hankel::detail::ipow(q, power);  // r^p H interpolated, divided by D^p
  }
}

}  // namespace source_fields

void TKFSPLINEFIELDS(const THANKELRESULTS& R, const source_fields::TGRIDREAD& G, int RxType,
                     std::complex<double>& F1, std::complex<double>& F2) {
  if (G.First < 0 || G.N < 1 || G.First + G.N > R.HankelNR) source_fields::outside_grid();
  const auto* v1 = R.HankelValue.data() + G.First;
  std::complex<double> s1 = 0.0;
  for (int j = 0; j < G.N; ++j) s1 += G.Weights[j] * v1[j];
  F1 = s1;
  if (RxType == kernel::kHz || RxType == kernel::kEz) return;
  const auto* v2 = R.HankelValue2.data() + G.First;
  std::complex<double> s2 = 0.0;
  for (int j = 0; j < G.N; ++j) s2 += G.Weights[j] * v2[j];
  F2 = s2;
}

using source_fields::cd;

void TKFHMD(double Freq, cd& F1, cd& F2, bool& NewGeom, bool AddDirect) {
  TKFHMD(KernelState(), SourceState(), Freq, F1, F2, NewGeom, AddDirect);
}
void TKFHMD(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom, bool AddDirect) {
  const int orientation = F.SType == 2 ? 2 : 1;
  source_fields::offset_member(
      S, F, F.HMD, Freq, F1, F2, NewGeom, "Convolution error in subroutine TKFHMD, #", true,
      [&](double lo, double hi, int& e) { HMDIP1(S, orientation, lo, hi, e, AddDirect); });
}

void TKFVMD(double Freq, cd& F1, cd& F2, bool& NewGeom, bool AddDirect) {
  TKFVMD(KernelState(), SourceState(), Freq, F1, F2, NewGeom, AddDirect);
}
void TKFVMD(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom, bool AddDirect) {
  source_fields::offset_member(S, F, F.VMD, Freq, F1, F2, NewGeom,
                               "Convolution error in subroutine TKFVMD, #", true,
                               [&](double lo, double hi, int& e) { VMDIP1(S, lo, hi, -1, e, AddDirect); });
}

void TKFHED(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFHED(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFHED(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  // Source type 5 is the dipole along y: the dipole along x in the frame turned
  // by a quarter, its horizontal field pairs turned back (DIPX2Y).
  const bool alongY = F.SType == 5;
  double sideY = 0.0;
  if (alongY) DIPX2Y(S, true, sideY, F1, F2);
  source_fields::offset_member(S, F, F.HED, Freq, F1, F2, NewGeom,
                               "Convolution error in subroutine TKFHED, #", true,
                               [&](double lo, double hi, int& e) { HEDIP1(S, lo, hi, e); });
  if (alongY) DIPX2Y(S, false, sideY, F1, F2);
}

void TKFVED(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFVED(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFVED(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  // The message names the routine as the run logs have always shown it.
  source_fields::offset_member(S, F, F.VED, Freq, F1, F2, NewGeom,
                               "Convolution error in subroutine TKFEMD, #", true,
                               [&](double lo, double hi, int& e) { VEDIP1(S, lo, hi, -1, e); });
}

void TKFLOOP(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFLOOP(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  source_fields::offset_member(S, F, F.Loop, Freq, F1, F2, NewGeom,
                               "Convolution error in subroutine TKFLoop, #", false,
                               [&](double lo, double hi, int& e) { LOOP(S, lo, hi, -1, e); });
}

void TKFCLOOP(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFCLOOP(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFCLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  source_fields::TGRIDREAD& G = F.CLoop;
  // The range follows the current radius on every call; the weights are those of
  // the first radius of the receiver. The table (over the grid radius r, the
  // centre field of a loop of radius r divided by r) is read as r times it: at
  // low frequencies, where the late gates come from, it goes like r^0 and r^1
  // (a read of r^3 times it left the late gates up to 6.5e-4 off midway
  // between radii), at high frequencies like r^-2.
  if (!NewGeom) source_fields::stencil_range(S.LoopRadius, G.RMin, G.RMax);
  source_fields::interpolating(
      S, F, G, Freq, F1, F2, NewGeom, "Convolution error in subroutine TKFCLoop, #", false,
      [&](double& lo, double& hi) {
        source_fields::stencil_range(S.LoopRadius, lo, hi);
        return S.LoopRadius;
      },
      [&](double lo, double hi, int& e) { CLOOP(S, lo, hi, -1, e); }, source_fields::kCLoopReadPower);
}

void TKFINLOOP(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFINLOOP(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFINLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  source_fields::TRINGS& G = F.InLoop;
  S.Omega = phys::kTwoPi * Freq;
  source_fields::refresh(S, F, Freq);
  S.Omega = source_fields::scaled_omega(F, Freq);
  const double a = S.LoopRadius;
  if (NewGeom) G.StepRatio = 1.2589254117941673;
  G.RMin = a / 10.0;
  G.RMax = a * G.StepRatio;
  int ierr = 0;
  LOOP(S, G.RMin, G.RMax, -1, ierr);
  if (ierr != 0) source_fields::field_error("Convolution error in subroutine TKFInLoop, #", ierr, false);
  const THANKELRESULTS& R = S.hankel();
  if (NewGeom) {
    // Annuli between the geometric midpoints of the grid radii: the disc out to
    // r_0 sqrt(P), annuli (P - 1/P) r_k^2, and the partial annulus out to a
    // carried by the first radius beyond the last full one. Areas over pi.
    const double P = G.StepRatio;
    const auto r = [&](int k) { return R.HankelRadius[static_cast<std::size_t>(k)]; };
    G.RingArea[0] = P * r(0) * r(0);
    int n = 1;
    for (int k = 1; k < R.HankelNR - 1 && a >= P * r(k); ++k) {
      G.RingArea[static_cast<std::size_t>(k)] = (P - 1.0 / P) * r(k) * r(k);
      n = k + 1;
    }
    G.RingArea[static_cast<std::size_t>(n)] = a * a - P * r(n - 1) * r(n - 1);
    G.NRings = n + 1;
    NewGeom = false;
  }
  if (G.NRings > R.HankelNR) source_fields::outside_grid();
  cd sum = 0.0;
  for (int k = 0; k < G.NRings; ++k)
    sum += G.RingArea[static_cast<std::size_t>(k)] * R.HankelValue[static_cast<std::size_t>(k)];
  F1 = sum / (a * a);
  F2 = 0.0;
  source_fields::rescale(S, F, F1, nullptr);
}

void TKFSQLOOP(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFSQLOOP(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFSQLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  source_fields::wire_member(
      S, F, F.SqLoop, Freq, F1, F2, NewGeom, "Error in subroutine TKFSqLoop, #",
      [&](double& lo, double& hi, int& state, int& e) { SQLOOP(S, lo, hi, state, F1, F2, e); });
}

void TKFLINELOOP(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFLINELOOP(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFLINELOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& NewGeom) {
  source_fields::wire_member(
      S, F, F.LineLoop, Freq, F1, F2, NewGeom, "Error in subroutine TKFLineLoop, #",
      [&](double& lo, double& hi, int& state, int& e) { LINELOOP(S, lo, hi, state, F1, F2, e); });
}

void TKFHEDIP2(double Freq, cd& F1, cd& F2, bool& NewGeom) {
  TKFHEDIP2(KernelState(), SourceState(), Freq, F1, F2, NewGeom);
}
void TKFHEDIP2(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, cd& F1, cd& F2, bool& /*NewGeom*/) {
  S.Omega = phys::kTwoPi * Freq;
  source_fields::refresh(S, F, Freq);
  S.Omega = source_fields::scaled_omega(F, Freq);
  int ierr = 0;
  HEDIP2(S, S.LoopSideX < 0.0 ? 1 : 0, F1, F2, ierr);
  if (ierr != 0) source_fields::field_error("Error in subroutine TKFHEDip2, #", ierr, true);
  source_fields::rescale(S, F, F1, &F2);
}
