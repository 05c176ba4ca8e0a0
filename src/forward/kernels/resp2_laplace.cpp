// Inverse-Laplace transform core: Gaver-Stehfest weights, the block kernel and
// the adaptive time-domain J1 transform.
#include "forward/kernels/resp2_laplace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace RESP2_LAPLACE {

int J_Lapset = 0;
int LaplaceHalfTerms = 0;
std::array<std::array<double, kMaxTerms>, kMaxTerms / 2 + 1> LaplaceWeights{};
std::array<bool, kMaxTerms / 2 + 1> LaplaceWeightsReady{};

TLAPLACESTATE& LaplaceState() { return KernelState().Laplace; }

namespace {

std::mutex init_lock;

std::int64_t factorial64(int n) {
  std::int64_t f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// The four lines of the model print-out before a fatal stop of the transform.
void print_model(const TKERNELSTATE& S) {
  units::write_line(units::kConsole, "Current model");
  std::string line = "Sigma =";
  for (int l = 1; l <= S.NLay; ++l) {
    line += " (" + ffmt::list_item(S.Sigma[l].real()) + "," + ffmt::list_item(S.Sigma[l].imag()) + ")";
  }
  units::write_line(units::kConsole, line);
  line = "Thick =";
  for (int l = 1; l < S.NLay; ++l) line += " " + ffmt::list_item(S.Thick[l]);
  units::write_line(units::kConsole, line);
  units::write_line(units::kConsole, "Height = " + ffmt::list_item(S.TxZ));
}

[[noreturn]] void accuracy_failure(const TKERNELSTATE& S, bool upper, double eps, double ratio) {
  const std::string msg = std::string(upper ? "Exceeds max upper Hankel coefficient "
                                            : "Exceeds min lower Hankel coefficient ") +
                          "and did not obtain the demanded accuracy of " + ffmt::list_item(eps) +
                          ". The accuracy is " + ffmt::list_item(ratio);
  print_model(S);
  MERROR::FATALEXIT(msg);
}

// |T/S| >= eps, a NaN ratio included; an exactly zero sum of zero terms has converged.
bool not_converged(double T, double S, double eps) {
  if (T == 0.0 && S == 0.0) return false;
  const double r = std::abs(T / S);
  return !(r < eps);
}

// Value and derivative with respect to the Laplace variable s.
struct dual {
  double v, d;
};
dual operator+(dual a, dual b) { return {a.v + b.v, a.d + b.d}; }
dual operator+(double a, dual b) { return {a + b.v, b.d}; }
dual operator*(dual a, dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
dual operator*(double a, dual b) { return {a * b.v, a * b.d}; }
dual operator/(dual a, dual b) {
  const double q = a.v / b.v;
  return {q, (a.d - q * b.d) / b.v};
}
dual sqrt_of(dual a) {
  const double r = std::sqrt(a.v);
  return {r, a.d / (2.0 * r)};
}
// exp(x) with x clamped to +-300; the clamped exponential does not change with s.
dual exp_clamped(dual x) {
  if (x.v <= -300.0 || x.v >= 300.0) return {std::exp(std::clamp(x.v, -300.0, 300.0)), 0.0};
  const double e = std::exp(x.v);
  return {e, e * x.d};
}

// dK/ds of KERNEL_BLOCKVERSION for n wavenumbers, by the same recursion carried
// with its derivative (the magnetostatic image does not depend on s).
void kernel_block_ds(const TKERNELSTATE& S, const double* lambda, const double* lambdaSq, double* out,
                     double s, int n) {
  const int L = S.NLay;
  const dual b{phys::kMu0 * s, phys::kMu0};
  const double height = S.TxZ + S.RxZ;
  for (int i = 0; i < n; ++i) {
    const dual l2{lambdaSq[i], 0.0};
    double muBelow = S.MyR[L], musBelow = muBelow * S.Sigma[L].real();
    dual ub = sqrt_of(l2 + musBelow * b), Rb{0.0, 0.0};
    for (int j = L - 1; j >= 1; --j) {
      const double mu = S.MyR[j], mus = mu * S.Sigma[j].real();
      const dual u = sqrt_of(l2 + mus * b);
      const dual db = (mus - musBelow) * b;
      const dual r = mu == muBelow
                         ? db / ((u + ub) * (u + ub))
                         : (muBelow * (db / (u + ub)) + (muBelow - mu) * ub) / (muBelow * u + mu * ub);
      const dual E = exp_clamped((-2.0 * S.Thick[j]) * u);
      Rb = E * (r + Rb) / (1.0 + r * Rb);
      ub = u;
      muBelow = mu;
      musBelow = mus;
    }
    const dual lam{lambda[i], 0.0};
    const dual sum0 = lam + ub;
    const dual r0 = muBelow == 1.0
                        ? (-musBelow) * b / (sum0 * sum0)
                        : ((-muBelow * musBelow) * (b / sum0) + (muBelow - 1.0) * ub) / (muBelow * lam + ub);
    const dual R0 = (r0 + Rb) / (1.0 + r0 * Rb);
    out[i] = std::exp(std::clamp(lambda[i] * height, -300.0, 300.0)) * R0.d / lambda[i];
  }
}

}  // namespace

void RESP2_LAPLACE_INIT(int N) {
  if (N > kMaxTerms) MERROR::FATALERROR("J_Lapset should be <= 18 in Resp2_Laplace_Init", 1);
  if (((N % 2) + 2) % 2 == 1) MERROR::FATALERROR("J_Lapset should be even in Resp2_Laplace_Init", 1);
  if (N <= 0) MERROR::FATALERROR("J_Lapset should be at least 2 in Resp2_Laplace_Init", 1);
  const int M = N / 2;
  std::lock_guard<std::mutex> guard(init_lock);
  // Written only when they change: threads that repeat the set-up with the same N
  // while others already transform do not write what those read.
  if (J_Lapset != N) J_Lapset = N;
  if (LaplaceHalfTerms != M) LaplaceHalfTerms = M;
  if (LaplaceWeightsReady[M]) return;
  std::int64_t kM[kMaxTerms / 2 + 1];
  for (int k = 1; k <= M; ++k) {
    kM[k] = 1;
    for (int p = 0; p < M; ++p) kM[k] *= k;
  }
  for (int i = 1; i <= N; ++i) {
    double sum = 0.0;
    for (int k = (i + 1) / 2; k <= std::min(i, M); ++k) {
      const std::int64_t q = factorial64(2 * k) / factorial64(k);  // (2k)!/k!
      const std::int64_t den = factorial64(M - k) * factorial64(k - 1) * factorial64(i - k) *
                               factorial64(2 * k - i);
      sum += static_cast<double>(kM[k]) * static_cast<double>(q) / static_cast<double>(den);
    }
    LaplaceWeights[M][i - 1] = ((M + i) % 2 == 0) ? sum : -sum;
  }
  LaplaceWeightsReady[M] = true;
}

void KERNEL_BLOCKVERSION(const double* lambda, const double* lambdaSq, double* out, int stride, double s,
                         int n) {
  KERNEL_BLOCKVERSION(KernelState(), lambda, lambdaSq, out, stride, s, n);
}

void KERNEL_BLOCKVERSION(const TKERNELSTATE& S, const double* lambda, const double* lambdaSq, double* out,
                         int stride, double s, int n) {
  const int L = S.NLay;
  const double b = phys::kMu0 * s;
  const double height = S.TxZ + S.RxZ;
  // Layer loop outside, wavenumber loop inside: the inner loops run over
  // contiguous arrays of the block and vectorise.
  double ub[kBlock], Rb[kBlock];
  n = std::min(n, kBlock);
  bool permeable = false;
  for (int j = 1; j <= L; ++j) permeable = permeable || S.MyR[j] != 1.0;
  double muBelow = S.MyR[L], musBelow = muBelow * S.Sigma[L].real();
  for (int i = 0; i < n; ++i) {
    ub[i] = std::sqrt(lambdaSq[i] + b * musBelow);
    Rb[i] = 0.0;
  }
  for (int j = L - 1; j >= 1; --j) {
    const double mu = S.MyR[j], mus = mu * S.Sigma[j].real();
    const double db = b * (mus - musBelow), h2 = -2.0 * S.Thick[j];
    if (mu == muBelow) {
      for (int i = 0; i < n; ++i) {
        const double u = std::sqrt(lambdaSq[i] + b * mus);
        const double sum = u + ub[i];
        const double r = db / (sum * sum);
        const double E = std::exp(std::clamp(h2 * u, -300.0, 300.0));
        Rb[i] = E * (r + Rb[i]) / (1.0 + r * Rb[i]);
        ub[i] = u;
      }
    } else {
      // Admittances u/mu: r = (mu_b u - mu u_b) / (mu_b u + mu u_b), with
      // u - u_b = db / (u + u_b) formed without the cancellation.
      for (int i = 0; i < n; ++i) {
        const double u = std::sqrt(lambdaSq[i] + b * mus);
        const double num = muBelow * db / (u + ub[i]) + (muBelow - mu) * ub[i];
        const double r = num / (muBelow * u + mu * ub[i]);
        const double E = std::exp(std::clamp(h2 * u, -300.0, 300.0));
        Rb[i] = E * (r + Rb[i]) / (1.0 + r * Rb[i]);
        ub[i] = u;
      }
    }
    muBelow = mu;
    musBelow = mus;
  }
  const double mu1 = muBelow;
  for (int i = 0; i < n; ++i) {
    const double sum0 = lambda[i] + ub[i];
    // (mu_1 lambda - u_1) / (mu_1 lambda + u_1), the air's admittance lambda.
    const double r0 = mu1 == 1.0
                          ? -b * musBelow / (sum0 * sum0)
                          : (-mu1 * b * musBelow / sum0 + (mu1 - 1.0) * ub[i]) / (mu1 * lambda[i] + ub[i]);
    const double R0 = (r0 + Rb[i]) / (1.0 + r0 * Rb[i]);
    out[static_cast<std::ptrdiff_t>(i) * stride] = std::exp(std::clamp(lambda[i] * height, -300.0, 300.0)) *
                                                   R0 / lambda[i];
  }
  if (!permeable) return;
  // The magnetostatic image of a permeable earth (s -> 0: u_j = lambda in every
  // layer) does not decay: it is taken off, so that the response is that of the
  // induced currents alone.
  for (int i = 0; i < n; ++i) Rb[i] = 0.0;
  for (int j = L - 1; j >= 1; --j) {
    const double mu = S.MyR[j], mub = S.MyR[j + 1];
    const double r = (mub - mu) / (mub + mu), h2 = -2.0 * S.Thick[j];
    for (int i = 0; i < n; ++i) {
      const double E = std::exp(std::clamp(h2 * lambda[i], -300.0, 300.0));
      Rb[i] = E * (r + Rb[i]) / (1.0 + r * Rb[i]);
    }
  }
  const double r0 = (mu1 - 1.0) / (mu1 + 1.0);
  for (int i = 0; i < n; ++i) {
    const double R0 = (r0 + Rb[i]) / (1.0 + r0 * Rb[i]);
    out[static_cast<std::ptrdiff_t>(i) * stride] -= std::exp(std::clamp(lambda[i] * height, -300.0, 300.0)) *
                                                    R0 / lambda[i];
  }
}

void J1INVLAPTRANS(double rmin, double rmax, int& ierr) { J1INVLAPTRANS(KernelState(), rmin, rmax, ierr); }

void J1INVLAPTRANS(TKERNELSTATE& KS, double rmin, double rmax, int& ierr) {
  if (rmin > rmax) {
    ierr = -2;
    return;
  }
  if (KS.TxZ > 0.0 || KS.RxZ > 0.0) {
    print_model(KS);
    MERROR::FATALERROR(
        "Receiver and/or transmitter are in the ground. J1InvLapTrans only allows for transmitter "
        "and receiver int the air.",
        1);
    return;
  }
  TLAPLACESTATE& W = KS.Laplace;
  if (W.LaplaceFilter == nullptr || J_Lapset < 2 || !(W.LaplaceTime > 0.0)) {
    MERROR::FATALERROR(
        "J1InvLapTrans needs the Laplace weights (Resp2_Laplace_Init), the Hankel filter and a "
        "positive time",
        1);
    return;
  }
  const MHANKFILT::THANKELFILTER& F = *W.LaplaceFilter;
  const int N = J_Lapset;
  const auto& V = LaplaceWeights[LaplaceHalfTerms];
  const double t = W.LaplaceTime;
  const double a = 0.6931471805599453 / t;
  const int P = F.PointsPerDecade;
  const double q = std::pow(10.0, 1.0 / P);

  // Radius grid, kept inside the filter's and the tables' index ranges.
  int ja = hankel::grid_index(static_cast<float>(P * std::log10(rmin)));
  int jb = hankel::grid_index(static_cast<float>(P * std::log10(rmax) + 1.0));
  const float g = static_cast<float>(std::pow(10.0, (jb - 1) / static_cast<double>(P)));
  if (std::abs(1.0 - rmax / g) < 1e-6) jb -= 1;
  const int lowEnd = std::max(F.FirstIndex, kRadiusFirst);
  const int highEnd = std::min(F.LastIndex, kRadiusLast);
  ierr = 0;
  if (ja < lowEnd) ierr = 1;
  int jlo = std::max(ja, lowEnd);
  if (jb > highEnd) {
    ierr = 2;
    jb = highEnd;
  }
  if (jb < jlo) jb = jlo;  // a range wholly above the grid: its last radius
  if (jlo > highEnd) jlo = jb = highEnd;
  if (jb - jlo + 1 > kMaxRadii) {
    if (ja < lowEnd) {
      jlo = jb - kMaxRadii + 1;  // the low end is clipped anyway: keep the range's top
    } else {
      ierr = 2;
      jb = jlo + kMaxRadii - 1;
    }
  }
  const int jhi = jb;
  const double rlo = std::pow(10.0, jlo * (1.0 / P));
  for (int j = jlo; j <= jhi; ++j) W.LaplaceRadius[j - jlo] = rlo * std::pow(q, j - jlo);

  const double eps = N >= 13 ? 1e-14 : (N >= 9 ? 1e-13 : 1e-11);

  // Window of wavenumber indices for the first block.
  int lo0 = W.LaplaceWindowLow, hi0 = W.LaplaceWindowHigh;
  if (hi0 - lo0 + 1 > kBlock) {
    hi0 = lo0 + kBlock - 1;
    W.LaplaceWindowHigh = hi0;
  }
  const int nw = hi0 - lo0 + 1;
  const double invr = 1.0 / rlo;
  auto lambda_of = [&](int x) { return std::pow(q, x) * invr; };
  auto at = [](int x) { return x - kCacheFirst; };
  W.LambdaKnown.fill(false);
  for (int k = 0; k < N; ++k) W.KernelKnown[k].fill(false);
  for (int i = 0; i < nw; ++i) {
    const int x = lo0 + i;
    W.BlockLambda[i] = lambda_of(x);
    W.BlockLambdaSq[i] = W.BlockLambda[i] * W.BlockLambda[i];
    W.LambdaCache[at(x)] = W.BlockLambda[i];
    W.LambdaSqCache[at(x)] = W.BlockLambdaSq[i];
    W.LambdaKnown[at(x)] = true;
  }
  // The impulse is the time derivative of the step: its terms take dK/ds, since
  // F itself tends to a constant as s grows, which the weights cannot invert.
  const bool impulse = KS.Transforms.TxWaveCode == kTxWaveImpulse;
  auto kernel_block = [&](double* out, double s, int n) {
    if (impulse) kernel_block_ds(KS, W.BlockLambda.data(), W.BlockLambdaSq.data(), out, s, n);
    else KERNEL_BLOCKVERSION(KS, W.BlockLambda.data(), W.BlockLambdaSq.data(), out, 1, s, n);
  };
  for (int k = 0; k < N; ++k) {
    kernel_block(W.BlockKernel[k].data(), (k + 1) * a, nw);
    for (int i = 0; i < nw; ++i) {
      W.LaplaceKernelCache[k][at(lo0 + i)] = W.BlockKernel[k][i];
      W.KernelKnown[k][at(lo0 + i)] = true;
    }
  }

  // Fills lambda and the kernel of term k for the block x0..x0+3.
  auto fill_block = [&](int x0, int k) {
    if (!W.LambdaKnown[at(x0)]) {
      for (int x = x0; x < x0 + 4; ++x) {
        W.LambdaCache[at(x)] = lambda_of(x);
        W.LambdaSqCache[at(x)] = W.LambdaCache[at(x)] * W.LambdaCache[at(x)];
        W.LambdaKnown[at(x)] = true;
      }
    }
    if (!W.KernelKnown[k][at(x0)]) {
      for (int i = 0; i < 4; ++i) {
        W.BlockLambda[i] = W.LambdaCache[at(x0 + i)];
        W.BlockLambdaSq[i] = W.LambdaSqCache[at(x0 + i)];
      }
      kernel_block(W.BlockKernel[k].data(), (k + 1) * a, 4);
      for (int i = 0; i < 4; ++i) {
        W.LaplaceKernelCache[k][at(x0 + i)] = W.BlockKernel[k][i];
        W.KernelKnown[k][at(x0 + i)] = true;
      }
    }
  };

  TRHANKELRESULTS& R = KS.Transforms.RHankel;
  const int coefHigh = std::min(F.LastIndex, kCacheLast);
  const int coefLow = std::max(F.FirstIndex, kCacheFirst);
  int HI = hi0, LO = lo0;
  double Slast = 0.0;
  for (int j = jlo; j <= jhi; ++j) {
    const int d = j - jlo;
    double acc = 0.0;
    for (int k = 0; k < N; ++k) {
      // The carried window, trimmed where it would use coefficients the filter lacks.
      int lo = std::max(lo0, coefLow - d), hi = std::min(hi0, coefHigh - d);
      if (lo > hi) lo = hi;
      auto term = [&](int x) {
        const double T = F.coef(x + d) * W.LambdaSqCache[at(x)] * W.LaplaceKernelCache[k][at(x)];
        W.LaplaceTerms[at(x)] = T;
        return T;
      };
      double S = 0.0;
      for (int x = lo; x <= hi; ++x) S += term(x);
      while (not_converged(W.LaplaceTerms[at(hi)], S, eps)) {
        if (hi + 4 > kCacheLast || d + hi + 4 > coefHigh)
          accuracy_failure(KS, true, eps, std::abs(W.LaplaceTerms[at(hi)] / S));
        fill_block(hi + 1, k);
        for (int x = hi + 1; x <= hi + 4; ++x) S += term(x);
        hi += 4;
      }
      while (not_converged(W.LaplaceTerms[at(lo)], S, eps)) {
        if (lo - 4 < kCacheFirst || d + lo - 4 < coefLow)
          accuracy_failure(KS, false, eps, std::abs(W.LaplaceTerms[at(lo)] / S));
        fill_block(lo - 4, k);
        for (int x = lo - 4; x <= lo - 1; ++x) S += term(x);
        lo -= 4;
        LO = lo;
      }
      HI = hi;
      Slast = S;
      const double sk = (k + 1) * a;
      double scaled = S;
      if (KS.Transforms.TxWaveCode == kTxWaveStep) scaled = S / sk;
      else if (KS.Transforms.TxWaveCode == kTxWaveIntegral) scaled = S / (sk * sk);
      else if (impulse) scaled = -S / t;  // d/dt sum_k (V_k/k) F(k a) = -(a/t) sum_k V_k F'(s_k)
      acc += V[k] * scaled;
    }
    R.RHankelValue[j - jlo] = acc * a / W.LaplaceRadius[j - jlo];
    R.RHankelRadius[j - jlo] = W.LaplaceRadius[j - jlo];
  }
  R.RHankelNR = jhi - jlo + 1;

  // Window for the next call: the span of significant terms of the last sum,
  // widened to the block residues of the current window.
  auto significant = [&](int x) { return std::abs(W.LaplaceTerms[at(x)] / Slast) > eps; };
  int Lp = LO;
  for (int x = LO; x <= HI; ++x)
    if (significant(x)) {
      Lp = x;
      break;
    }
  int Hp = HI;
  if (Lp <= HI) {
    for (int x = HI; x >= Lp; --x)
      if (significant(x)) {
        Hp = x;
        break;
      }
  }
  auto mod4 = [](int v) { return ((v % 4) + 4) % 4; };
  if (Hp != hi0) {
    int h = Hp + 1;
    while (mod4(h) != mod4(hi0)) ++h;
    while (h > kCacheLast) h -= 4;
    W.LaplaceWindowHigh = h;
  }
  if (Lp != lo0) {
    int l = Lp - 1;
    while (mod4(l) != mod4(lo0)) --l;
    while (l < kCacheFirst) l += 4;
    W.LaplaceWindowLow = l;
  }
  if (W.LaplaceWindowLow > W.LaplaceWindowHigh) {
    W.LaplaceWindowLow = lo0;
    W.LaplaceWindowHigh = hi0;
  }
}

}  // namespace RESP2_LAPLACE
