// Pieces of the sheet solver's Hankel transforms.
#include "sheets/restmodsheet.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "numerics/blas_lapack.hpp"

namespace RESTMODSHEET {

namespace {
// Thickness below which the host has no overburden: the single-precision 1e-7.
constexpr double kNoOverburden = double(1e-7f);
}  // namespace

// Fills the state of the calling thread alone, so every thread that reads the filter from its own
// state needs its own call first.
void HFILTER() {
  SHEETSTATE& S = SheetState();
  S.SheetHankelN = kHankelN;
  S.SheetHankelShift = kHankelShift;
  S.SheetHankelWeights = kHankelWeights;
}

std::complex<double> CEXPCSHEET(std::complex<double> z) {
  const double a = std::abs(z.real());
  // The test is on the magnitude, so a large positive real part also gives 0 instead of
  // overflowing. For the decaying arguments the dropped value is below about 4e-31.
  if (a > 70.0) return {0.0, 0.0};
  if (a > 1e-7) return std::exp(z);
  // Keeps the imaginary part as its linear term, which assumes that it is small along with the
  // real part.
  return {1.0 + z.real(), z.imag()};
}

void RTESHEET(std::complex<double>& R, double lambda, std::complex<double> u1, std::complex<double> u2,
              double d) {
  // ra belongs to the surface under the air and rb to the base of the overburden. Equal roots u1 =
  // u2 make rb = 0 and leave R = ra e, the surface reflection damped over the two-way path. A
  // thick overburden gives e = 0 and R = rb. Below the thickness limit u2 is not read.
  const std::complex<double> ra = (u1 - lambda) / (u1 + lambda);
  if (d < kNoOverburden) {
    R = ra;
    return;
  }
  const std::complex<double> rb = (u2 - u1) / (u2 + u1);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (rb + ra * e) / (1.0 + ra * rb * e);
}

void RTMSHEET(std::complex<double>& R, std::complex<double> u1, std::complex<double> u2, double rho1,
              double rho2, double d) {
  // The early result is the limit of the formula below: d = 0 gives e = 1 and (r + 1)/(1 + r) = 1.
  // At the other end, a thick overburden gives e = 0 and R = r.
  if (d < kNoOverburden) {
    R = {1.0, 0.0};
    return;
  }
  const std::complex<double> r = (rho1 * u1 - rho2 * u2) / (rho1 * u1 + rho2 * u2);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (r + e) / (1.0 + r * e);
}

void SPLIN1(int N, const std::complex<double>* Y, std::complex<double>* C) {
  using cd = std::complex<double>;
  auto c = [C](int j, int i) -> cd& { return C[3 * (i - 1) + (j - 1)]; };
  if (N < 1) return;
  if (N == 1) {
    c(1, 1) = 0.0;
    c(3, 1) = Y[0];
    return;
  }
  // Right-hand sides of the tridiagonal system C(1, i-1) + 4 C(1, i) + C(1, i+1) = second
  // difference of Y, kept in row 1 until the back substitution replaces them. With N = 2 there is
  // no inner node and these loops do nothing.
  for (int i = 2; i <= N - 1; ++i) c(1, i) = Y[i] - 2.0 * Y[i - 1] + Y[i - 2];
  c(2, 1) = c(3, 1) = 0.0;
  // Forward elimination, with rows 2 and 3 as scratch space. The pivot q stays between 3.7 and 4,
  // so no pivoting is needed.
  for (int i = 2; i <= N - 1; ++i) {
    const cd q = 4.0 + c(2, i - 1);
    c(2, i) = -1.0 / q;
    c(3, i) = (c(1, i) - c(3, i - 1)) / q;
  }
  c(1, N) = 0.0;
  for (int i = N - 1; i >= 2; --i) c(1, i) = c(2, i) * c(1, i + 1) + c(3, i);
  c(1, 1) = 0.0;
  // Must follow the back substitution, since it needs the final row 1 and overwrites the scratch
  // values. For Y = 0, 1, 0: C(1, 2) = -0.5, C(2, 1) = 1.5 and C(3, 1) = 0, so S(t) = 1.5 t - 0.5
  // t^3 on the first interval, which reaches 1 at t = 1.
  for (int i = 1; i <= N - 1; ++i) {
    c(2, i) = Y[i] - Y[i - 1] - c(1, i + 1) + c(1, i);
    c(3, i) = Y[i - 1] - c(1, i);
  }
  c(3, N) = Y[N - 1];
}

std::complex<double> SPLIN2(int N, float X, float X1, float X2, const std::complex<double>* C) {
  return spline_value(C, spline_position(N, X, X1, X2));
}

TSHEETFRAME sheet_frame(const SHEETSTATE& S, int s) {
  // cd is the cosine of the dip here, not the complex type. Strike along x (cs = 1, ss = 0) with a
  // vertical dip (cd = 0, sd = 1) gives es = (1, 0, 0), ed = (0, 0, 1) pointing down, and en = (0,
  // -1, 0).
  const double cs = S.CosStrike[s], ss = S.SinStrike[s], cd = S.CosDip[s], sd = S.SinDip[s];
  using sheets::r4;
  return {{cs, ss, 0.0}, {-r4(ss * cd), r4(cs * cd), sd}, {r4(ss * sd), -r4(cs * sd), cd}};
}

void CORIGE(double X, double Y, double Z, double A, double B, int IField, int ISource,
            std::complex<double> Gamma, std::complex<double>& E0, std::complex<double>& Fsu,
            std::complex<double>& Fsv, std::complex<double>& Fdu, std::complex<double>& Fdv, int NS) {
  const SHEETSTATE& S = SheetState();
  // Whether the sheets are the same is decided by number, not by geometry: two coplanar sheets
  // with different numbers count as different. The frames come from the calling thread's state.
  CORIGE(X, Y, Z, A, B, sheet_frame(S, IField - 1), sheet_frame(S, ISource - 1), IField == ISource, Gamma, E0,
         Fsu, Fsv, Fdu, Fdv, NS);
}

void CORIGE(double X, double Y, double Z, double A, double B, const TSHEETFRAME& fld, const TSHEETFRAME& src,
            bool SameSheet, std::complex<double> Gamma, std::complex<double>& E0, std::complex<double>& Fsu,
            std::complex<double>& Fsv, std::complex<double>& Fdu, std::complex<double>& Fdv, int NS) {
  using cd = std::complex<double>;
  auto dot = [](const std::array<double, 3>& e, double x, double y, double z) {
    return e[0] * x + e[1] * y + e[2] * z;
  };
  // Cell centre in the source frame, seen from the field point. The cell is flat, so w holds for
  // all its points and only u and v vary between the edges below.
  const float u = static_cast<float>(dot(src.es, X, Y, Z));
  const float v = static_cast<float>(dot(src.ed, X, Y, Z));
  const float w = static_cast<float>(dot(src.en, X, Y, Z));
  const float U1 = static_cast<float>(u - A / 2), U2 = static_cast<float>(u + A / 2);
  const float V1 = static_cast<float>(v - B / 2), V2 = static_cast<float>(v + B / 2);
  // On the field point's own sheet the static kernels are taken out of the
  // integrands and added back in closed form for every cell and frequency: the
  // rule then integrates only their dynamic change, whose error grows smoothly
  // with frequency, where the plain kernels of a neighbouring cell carry the
  // rule's error on 1/R^3 (several per cent on cells of 4 intervals), and a
  // switch between the two stepped in frequency.
  const bool nearOwn = SameSheet;
  const double delta = nearOwn ? 1.0 : 0.0;
  const float du = static_cast<float>(A / NS), dv = static_cast<float>(B / NS);
  // Global vector of the cell point (u', v') from the field point, its distance
  // and the two kernels there.
  struct Point {
    double qs, qd;  // Q . e_s and Q . e_d of the field sheet
    float R2, R;
  };
  // Goes from the source frame back to global axes so that the vector can be projected on the
  // field sheet, which may be oriented differently.
  auto point = [&](float up, float vp) {
    const double qx = up * src.es[0] + vp * src.ed[0] + w * src.en[0];
    const double qy = up * src.es[1] + vp * src.ed[1] + w * src.en[1];
    const double qz = up * src.es[2] + vp * src.ed[2] + w * src.en[2];
    const float R2 = up * up + vp * vp + w * w;
    return Point{dot(fld.es, qx, qy, qz), dot(fld.ed, qx, qy, qz), R2, std::sqrt(R2)};
  };
  // There is no branch for R = 0, so the field point must not fall on an edge node. A cell's own
  // centre is A/2 and B/2 away from its edges. With delta = 1 the 1/R^3 growth cancels, leaving
  // roughly -Gamma^2/(2R) at small Gamma R.
  auto edgeKernel = [&](const Point& p) {
    const cd gR = Gamma * static_cast<double>(p.R);
    const float R3 = p.R2 * p.R;
    return (CEXPCSHEET(-gR) * (1.0 + gR) - delta) / static_cast<double>(R3);
  };
  cd fsu = 0.0, fdu = 0.0, fsv = 0.0, fdv = 0.0;
  {
    float tu = U1, tv = V1;
    // One pass walks all four edges: a and b run along v at U1 and U2, e and f along u at V1 and
    // V2. Each difference is the upper edge minus the lower one.
    for (int k = 0; k <= NS; ++k) {
      const double c = simpson_weight(k, NS);
      const Point a = point(U1, tv), b = point(U2, tv), e = point(tu, V1), f = point(tu, V2);
      const cd ga = edgeKernel(a), gb = edgeKernel(b), ge = edgeKernel(e), gf = edgeKernel(f);
      fsu += c * (b.qs * gb - a.qs * ga);
      fdu += c * (b.qd * gb - a.qd * ga);
      fsv += c * (f.qs * gf - e.qs * ge);
      fdv += c * (f.qd * gf - e.qd * ge);
      tu += du;
      tv += dv;
    }
  }
  fsu *= double(dv) / 3.0;
  fdu *= double(dv) / 3.0;
  fsv *= double(du) / 3.0;
  fdv *= double(du) / 3.0;
  cd e0 = 0.0;
  {
    float tu = U1;
    for (int k = 0; k <= NS; ++k) {
      float tv = V1;
      for (int l = 0; l <= NS; ++l) {
        const float R2 = tu * tu + tv * tv + w * w;
        const float R = std::sqrt(R2);
        // -Gamma is the limit of (exp(-Gamma R) - 1)/R. It is needed for a cell's own centre,
        // where the middle node k = l = NS/2 has R = 0 because NS is even.
        const cd f = R >= 1e-8f ? (CEXPCSHEET(-Gamma * double(R)) - delta) / double(R) : -Gamma;
        const float cc = static_cast<float>(simpson_weight(k, NS)) *
                         static_cast<float>(simpson_weight(l, NS));
        e0 += double(cc) * f;
        tv += dv;
      }
      tu += du;
    }
  }
  e0 *= double(du) * double(dv) / 9.0;
  if (nearOwn) {
    // The signs form F(U2,V2) - F(U1,V2) - F(U2,V1) + F(U1,V1), the double integral from its
    // antiderivative. A 2 m by 2 m cell seen from its centre has corners at +-1 and adds 8 ln(1 +
    // sqrt 2) = 7.05 to e0, about 0.56 m after the division by 4 pi.
    const float Us[4] = {U1, U2, U1, U2}, Vs[4] = {V1, V1, V2, V2};
    const double sg[4] = {1, -1, -1, 1};
    for (int c = 0; c < 4; ++c) {
      const float U = Us[c], V = Vs[c];
      const float Rc = std::sqrt(U * U + w * w + V * V);
      const double inv = 1.0f / Rc, Ud = U, Vd = V;
      e0 += sg[c] * (Ud * std::log(Vd + double(Rc)) + Vd * std::log(Ud + double(Rc)));
      // On the same sheet Q.e_s = u and Q.e_d = v, so the edge integrals of u/R^3 and v/R^3 reduce
      // to V/(U R) and -1/R, and likewise with the roles swapped. U and V are divisors: the field
      // point must not lie in line with a cell edge.
      fsu += sg[c] * Vd / Ud * inv;
      fdu += -sg[c] * inv;
      fsv += -sg[c] * inv;
      fdv += sg[c] * Ud / Vd * inv;
    }
  }
  constexpr double fourPi = double(12.566370964050293f);
  E0 = e0 / fourPi;
  Fsu = fsu / fourPi;
  Fsv = fsv / fourPi;
  Fdu = fdu / fourPi;
  Fdv = fdv / fourPi;
}

void SOLVEALLREC(int LdSystem, int NUnknown, std::span<const std::complex<double>> CouplingLU,
                 std::span<const int> CouplingPivots, int NTx, std::span<std::complex<double>> SheetRHS,
                 std::span<std::complex<double>> SheetSolution) {
  using cd = std::complex<double>;
  if (NTx < 1) return;
  const std::size_t ld = static_cast<std::size_t>(LdSystem);
  // The flag has to match the way CouplingLU was factorised, since the two layouts of factors and
  // pivots cannot be told apart here. This branch solves for NUnknown unknowns; the other takes
  // LdSystem as the order.
  if (SheetLapackLU.load(std::memory_order_acquire)) {
    int info = 0;
    zgetrs_("N", &NUnknown, &NTx, CouplingLU.data(), &LdSystem, CouplingPivots.data(), SheetRHS.data(),
            &LdSystem, &info, 1);
    std::copy_n(SheetRHS.begin(), ld * static_cast<std::size_t>(NTx), SheetSolution.begin());
    return;
  }
  // Row-index factors: the rows p(i) are read along a row, so from a transposed
  // copy (row p(i) of A is column p(i) of T).
  const int n = LdSystem;
  // Built once per call and shared by all columns, at the cost of a second matrix of the same
  // size.
  std::vector<cd> T(ld * ld);
  for (std::size_t j = 0; j < ld; ++j)
    for (std::size_t i = 0; i < ld; ++i) T[i * ld + j] = CouplingLU[j * ld + i];
  auto row = [&](int i) { return &T[static_cast<std::size_t>(CouplingPivots[i - 1] - 1) * ld]; };
  auto divide = [](cd z, cd a) { return z * std::conj(a) / std::norm(a); };
  for (int k = 0; k < NTx; ++k) {
    const cd* b = &SheetRHS[static_cast<std::size_t>(k) * ld];
    cd* y = &SheetSolution[static_cast<std::size_t>(k) * ld];
    // Forward substitution takes b in pivot order and needs no division, the lower factor having a
    // unit diagonal. Pivots {2, 1}, matrix rows (0.5, 3) and (2, 1) and b = (8, 4) give y = (4, 8
    // - 0.5 * 4) = (4, 6).
    y[0] = b[CouplingPivots[0] - 1];
    for (int i = 2; i <= n; ++i) {
      const cd* a = row(i);
      cd sum = b[CouplingPivots[i - 1] - 1];
      for (int j = 1; j < i; ++j) sum -= a[j - 1] * y[j - 1];
      y[i - 1] = sum;
    }
    // Back substitution works in place from the last row up, so entries beyond i are already
    // final. The example goes on with x2 = 6/3 = 2 and x1 = (4 - 1 * 2)/2 = 1.
    y[n - 1] = divide(y[n - 1], row(n)[n - 1]);
    for (int i = n - 1; i >= 1; --i) {
      const cd* a = row(i);
      cd sum = y[i - 1];
      for (int j = i + 1; j <= n; ++j) sum -= a[j - 1] * y[j - 1];
      y[i - 1] = divide(sum, a[i - 1]);
    }
  }
}

}  // namespace RESTMODSHEET
