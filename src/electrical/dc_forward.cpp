// Surface DC arrays, and the set view and the interpolation shared by the DC forwards.
#include "electrical/dc_forward.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "electrical/dc_forward_internal.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/interpolation.hpp"
#include "forward/transforms/zero_quadrature.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace dc_forward {

namespace {

constexpr const char* kRoutine = "Fatal ERROR in subroutine CalcDCP";

// e of the recursion of KDCP for the thread's earth.
inline double surface_reflection(const TKERNELSTATE& S, double lambda) {
  double e = 0.0;
  for (int i = S.NLay - 1; i >= 1; --i) {
    const double r = ((S.Sigma[i + 1] - S.Sigma[i]) / (S.Sigma[i + 1] + S.Sigma[i])).real();
    e = SREXP(-2.0 * lambda * S.Thick[i]) * (e + r) / (e * r + 1.0);
  }
  return e;
}

inline double kdcp(const TKERNELSTATE& S, double lambda) {
  const double e = surface_reflection(S, lambda);
  return -2.0 * e / (e + 1.0);
}

// Potential (mode 0) or radial field (mode 1) of one surface electrode at the
// radii R_m s of the transform's lattice (the kernel scaled by s).
void surface_table(TKERNELSTATE& S, int mode, double RMin, double RMax, int CacheFlag, int& IErr,
                   double s = 1.0) {
  auto kernel = [&S, mode, s](double mu, int) -> std::complex<double> {
    const double lambda = mu / s;
    const double k = kdcp(S, lambda);
    return (mode == 0 ? k : lambda * k) / s;
  };
  hankel_table(S, mode, RMin, RMax, kernel, CacheFlag, IErr);
  if (IErr != 0) return;
  THANKELRESULTS& R = S.hankel();
  const double f = (1.0 / (phys::kTwoPi * S.Sigma[1])).real();
  for (int j = 0; j < R.HankelNR; ++j) {
    const double r = R.HankelRadius[j] * s;
    const double direct = mode == 0 ? 1.0 / r : 1.0 / (r * r);
    R.HankelRadius[j] = r;
    R.HankelValue[j] = f * (direct + R.HankelValue[j].real());
  }
}

// Number of electrode distances (pairs) of a datum of source type s.
int pair_count(int s) { return s == 20 ? 1 : (s == 21 ? 2 : 4); }

// The read of the log table L two interpolation orders lower.
double inner_read(const double* L, int First, double T) { return SREXP(inner_log_read(L, First, T)); }

// The potential (mode 0) or field (mode 1) at distance r itself, by
// quadrature between the zeros of the Bessel function to 1e-12: the filter's
// own error (about 1e-7 of the direct term) is not divided by how nearly the
// transform cancels the direct term. `table` (the table's read) where the
// quadrature does not converge.
double direct_value(TKERNELSTATE& S, int mode, double r, double table) {
  auto kernel = [&S, mode](double lambda, int) -> std::complex<double> {
    const double k = kdcp(S, lambda);
    return mode == 0 ? k : lambda * k;
  };
  // The kernel falls as exp(-2 lambda h_1), to 1e-17 at 20/h_1; beyond 2000
  // intervals the extrapolation sums what is left.
  const double head = std::min(S.NLay > 1 ? 20.0 / S.Thick[1] : 0.0, 2000.0 * phys::kPi / r);
  const hankel::QuadratureResult q = hankel::zero_quadrature(mode, r, kernel, 0, head, 0.0, 1e-12);
  if (!q.converged) return table;
  const double f = (1.0 / (phys::kTwoPi * S.Sigma[1])).real();
  const double v = std::abs(f * ((mode == 0 ? 1.0 / r : 1.0 / (r * r)) + q.value.real()));
  return std::isfinite(v) && v > 0.0 ? v : table;
}

// The transform nearly cancels the direct term (a resistive cover over a
// conductive basement): the value, in units of the top layer's half-space
// value at r, below kCancelled.
bool cancelled(const TKERNELSTATE& S, int mode, double r, double value) {
  const double f = (1.0 / (phys::kTwoPi * S.Sigma[1])).real();
  return value < kCancelled * f * (mode == 0 ? 1.0 / r : 1.0 / (r * r));
}

}  // namespace

void hankel_table(TKERNELSTATE& S, int mode, double RMin, double RMax, CKernelRef kernel, int CacheFlag,
                  int& IErr) {
  double tol = kTransformAccuracy;
  CCONVJ01(S.hankel(), hankel::Table::Accurate, mode, RMin, RMax, kernel, CacheFlag, tol, 0, IErr);
}

void fail(const char* routine, const std::string& line) {
  units::write_line(MERROR::LogUnit, line);
  MERROR::FATALEXIT(routine, 1);
}

void fail_transform(const char* routine, int IErr) {
  fail(routine, "Error in convolution routine rconvj01 #" + ffmt::list_item(IErr));
}

void fail_position(const char* routine, int where) {
  fail(routine, where < 0 ? "Spline index out of low range. Report this problem"
                          : "Spline index out of high range. Report this problem");
}

void load_layers(TKERNELSTATE& S, std::span<const double> Model, int NPar, int first) {
  const int n = (NPar + 1) / 2;
  S.NLay = n + first - 1;
  for (int i = 1; i <= n; ++i) S.Sigma[first - 1 + i] = 1.0 / Model[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i < n; ++i) S.Thick[first - 1 + i] = Model[static_cast<std::size_t>(n + i - 1)];
}

void store_position(const char* routine, const double* R, int M, double r, int slot, int d) {
  int first = 0;
  double t = 0.0;
  const int where = locate_distance(R, M, r, first, t);
  if (where != 0) fail_position(routine, where);
  MEMINV::DCIntpIndex(1, slot, d) = first;
  MEMINV::DCIntpWeights(1, 1, slot, d) = t;
}

double stored_value(const double* L, int slot, int d) {
  return interpolate_log(L, MEMINV::DCIntpIndex(1, slot, d), MEMINV::DCIntpWeights(1, 1, slot, d));
}

TDCSETVIEW set_view(int ISet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(ISet - 1)];
  TDCSETVIEW v;
  v.SType = static_cast<int>(std::lround(dat.SetPar(1, ISet)));
  v.NData = h.NData;
  v.FirstDatum = h.IDataFirst;
  v.Transform = static_cast<int>(std::lround(dat.SetPar(24, ISet)));
  v.DistMin = dat.SetPar(4, ISet);
  v.DistMax = dat.SetPar(5, ISet);
  return v;
}

int locate_distance(const double* R, int M, double r, int& First, double& T) {
  if (M < kStencil) return 1;
  // First radius R_(n+1) not below r, a distance within 1e-6 above it counting as it.
  int n = 0;
  while (n < M && r > R[n] * (1.0 + kLatticeTolerance)) ++n;
  if (n == M) return 1;
  if (r < R[0] * (1.0 - kLatticeTolerance)) return -1;
  // R_n < r <= R_(n+1): n - kStencil/2 + 1 radii below r's interval, held in the table.
  First = std::clamp(n - kStencil / 2 + 1, 1, M - kStencil + 1);
  T = std::log10(r / R[First - 1]) / kFineStep;
  return 0;
}

void lagrange_weights(double T, double* w) {
  // w_j = c_j prod_(i != j) (T - i) on the nodes 0..kStencil-1, c_j = 1/prod_(i != j) (j - i),
  // the products from prefix and suffix products of T - i.
  static const std::array<double, kStencil> c = [] {
    std::array<double, kStencil> v{};
    for (int j = 0; j < kStencil; ++j) {
      double p = 1.0;
      for (int i = 0; i < kStencil; ++i)
        if (i != j) p *= j - i;
      v[static_cast<std::size_t>(j)] = 1.0 / p;
    }
    return v;
  }();
  double prefix[kStencil + 1], suffix = 1.0;
  prefix[0] = 1.0;
  for (int i = 0; i < kStencil; ++i) prefix[i + 1] = prefix[i] * (T - i);
  for (int j = kStencil - 1; j >= 0; --j) {
    w[j] = c[static_cast<std::size_t>(j)] * prefix[j] * suffix;
    suffix *= T - j;
  }
}

double full_space_factor(double AM, double BM, double AN, double BN, double zA, double zM, double zN,
                         double zB) {
  return 2.0 * phys::kTwoPi /
         (1.0 / std::hypot(AM, zA - zM) - 1.0 / std::hypot(BM, zB - zM) - 1.0 / std::hypot(AN, zA - zN) +
          1.0 / std::hypot(BN, zB - zN));
}

double interpolate_log(const double* L, int First, double T) {
  double w[kStencil];
  lagrange_weights(T, w);
  double v = 0.0;
  for (int j = 0; j < kStencil; ++j) v += w[j] * L[First - 1 + j];
  return SREXP(v);
}

double KDCP(double Lambda) { return kdcp(KernelState(), Lambda); }

double KDCPSCH(double Lambda) { return Lambda * kdcp(KernelState(), Lambda); }

void DCP(double RMin, double RMax, int CacheFlag, int& IErr) {
  surface_table(KernelState(), 0, RMin, RMax, CacheFlag, IErr);
}

void DCPSCH(double RMin, double RMax, int CacheFlag, int& IErr) {
  surface_table(KernelState(), 1, RMin, RMax, CacheFlag, IErr);
}

void calc_dcp(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
              int GeomFlag) {
  const int s = V.SType;
  if (s < 20 || s > 23) fail(kRoutine, "Source type out of range [20:24]. Please report this problem");
  TKERNELSTATE& S = KernelState();
  load_layers(S, Model, NPar, 1);
  // ln|V| on the fine lattice.
  std::array<double, 2 * hankel::kMaxRadii> radii, L;
  const int M = fine_table<hankel::kMaxRadii>(
      [&](double scale, double* r, double* v) {
        int err = 0;
        surface_table(S, s == 20 ? 1 : 0, V.DistMin / kWiden, V.DistMax * kWiden, -1, err, scale);
        if (err != 0) fail_transform(kRoutine, err);
        const THANKELRESULTS& R = S.hankel();
        for (int j = 0; j < R.HankelNR; ++j) {
          r[j] = R.HankelRadius[j];
          v[j] = std::log(std::abs(R.HankelValue[j].real()));
        }
        return R.HankelNR;
      },
      radii.data(), L.data());
  const int npairs = pair_count(s);
  const auto& t = MEMINV::DataTable;
  if (GeomFlag == 1) {
    for (int i = 0; i < V.NData; ++i) {
      const int d = V.FirstDatum + i;
      for (int j = 1; j <= npairs; ++j) {
        const double r = t(d, j + 3);
        if (npairs == 4 && r >= kInfinite) continue;
        store_position(kRoutine, radii.data(), M, r, j, d);
      }
    }
  }
  for (int i = 0; i < V.NData; ++i) {
    const int d = V.FirstDatum + i;
    double P[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 1; j <= npairs; ++j) {
      if (npairs == 4 && t(d, j + 3) >= kInfinite) continue;
      // Where V bends more than the stencil follows (a conductive basement
      // taking the current) or the table's transform nearly cancels the
      // direct term, the distance is computed directly.
      const double p = stored_value(L.data(), j, d);
      const double q = inner_read(L.data(), MEMINV::DCIntpIndex(1, j, d), MEMINV::DCIntpWeights(1, 1, j, d));
      const int mode = s == 20 ? 1 : 0;
      const double r = t(d, j + 3);
      P[j - 1] = std::fabs(q - p) > kReadCheck * p || cancelled(S, mode, r, p) ? direct_value(S, mode, r, p)
                                                                               : p;
    }
    double v = s == 20 ? P[0] : (s == 21 ? 2.0 * (P[0] - P[1]) : P[0] - P[1] - P[2] + P[3]);
    if (V.Transform == 1) {
      const double c4 = t(d, 4), c5 = t(d, 5), c6 = t(d, 6), c7 = t(d, 7);
      if (s == 20) v *= phys::kTwoPi * c4 * c4;
      else if (s == 21) v *= phys::kPi / (1.0 / c4 - 1.0 / c5);
      else v *= phys::kTwoPi / (1.0 / c4 - 1.0 / c5 - 1.0 / c6 + 1.0 / c7);
      if (!(v >= kFloor)) v = kFloor;
    }
    Out[static_cast<std::size_t>(i)] = v;
  }
}

}  // namespace dc_forward

void CALCDCP(std::span<double> Out, std::span<const double> Model, int /*NDataField*/, int NPar, int ISet,
             int& GeomFlag) {
  dc_forward::calc_dcp(dc_forward::set_view(ISet), Out, Model, NPar, GeomFlag);
}
