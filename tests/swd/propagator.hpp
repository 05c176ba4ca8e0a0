// An independent Rayleigh determinant for the dispersion tests: the
// motion-stress vector (ux, uz, σzx, σzz) of a layer obeys dr/dz = A r with the
// 4 × 4 system matrix A of an isotropic solid (z down); the two solutions that
// decay in the half-space are carried up through each layer by exp(−hA), and
// the free surface asks for a zero 2 × 2 determinant of their stresses. A
// liquid top layer carries (uz, σzz) of the combination that is free of shear
// at its base by its own 2 × 2 system to the surface, where σzz must vanish.
// Everything in long double; the exponentials by Sylvester's formula in A²,
// whose eigenvalues are νP² = k² − (ω/Vp)² and νS² = k² − (ω/Vs)².
#pragma once

#include <cmath>
#include <vector>

namespace swd_test {

using LD = long double;
using M4 = LD[4][4];

struct Earth {
  std::vector<double> h, vs, vp, rho;  // m, m/s, m/s, kg/m³; the last layer the half-space
  int n() const { return static_cast<int>(vs.size()); }
};

inline void system_matrix(LD k, LD w, LD vp, LD vs, LD rho, M4& a) {
  const LD mu = rho * vs * vs, l2m = rho * vp * vp, lam = l2m - 2 * mu;
  const LD zeta = 4 * mu * (lam + mu) / l2m;
  const LD m[4][4] = {{0, k, 1 / mu, 0},
                      {-k * lam / l2m, 0, 0, 1 / l2m},
                      {k * k * zeta - w * w * rho, 0, 0, k * lam / l2m},
                      {0, -w * w * rho, -k, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = m[i][j];
}

// cosh(t√x) and sinh(t√x)/√x for real x of either sign.
inline void even_odd(LD x, LD t, LD& c, LD& s) {
  if (x > 0) {
    const LD r = std::sqrt(x);
    c = std::cosh(t * r);
    s = std::sinh(t * r) / r;
  } else if (x < 0) {
    const LD r = std::sqrt(-x);
    c = std::cos(t * r);
    s = std::sin(t * r) / r;
  } else {
    c = 1;
    s = t;
  }
}

// exp(tA) = C(A²) + A·S(A²), C and S the even and odd functions above, each a
// function of A² by Sylvester's formula over its eigenvalues p, q.
inline void exp_matrix(const M4& a, LD t, LD p, LD q, M4& e) {
  M4 b{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int l = 0; l < 4; ++l) b[i][j] += a[i][l] * a[l][j];
  LD cp, sp, cq, sq;
  even_odd(p, t, cp, sp);
  even_odd(q, t, cq, sq);
  M4 cm, sm;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const LD id = i == j ? 1 : 0;
      cm[i][j] = (cp * (b[i][j] - q * id) - cq * (b[i][j] - p * id)) / (p - q);
      sm[i][j] = (sp * (b[i][j] - q * id) - sq * (b[i][j] - p * id)) / (p - q);
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      e[i][j] = cm[i][j];
      for (int l = 0; l < 4; ++l) e[i][j] += a[i][l] * sm[l][j];
    }
}

inline LD det3(const LD m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// A null vector of the singular matrix m: the cofactors of its row with the
// largest cofactor norm.
inline void null_vector(const M4& m, LD v[4]) {
  LD best = -1;
  for (int i = 0; i < 4; ++i) {
    LD c[4], norm = 0;
    for (int j = 0; j < 4; ++j) {
      LD minor[3][3];
      for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int s = 0, ss = 0; s < 4; ++s)
          if (s != j) minor[rr][ss++] = m[r][s];
        ++rr;
      }
      c[j] = ((i + j) % 2 == 0 ? 1 : -1) * det3(minor);
      norm += c[j] * c[j];
    }
    if (norm > best) {
      best = norm;
      for (int j = 0; j < 4; ++j) v[j] = c[j];
    }
  }
}

// The free-surface determinant at wavenumber k and angular frequency w; the
// half-space must be evanescent for both waves (k > w / Vs there).
inline LD determinant(const Earth& m, LD k, LD w, bool liquid) {
  const int n = m.n();
  M4 a;
  system_matrix(k, w, m.vp[n - 1], m.vs[n - 1], m.rho[n - 1], a);
  LD r[2][4];
  const LD nu[2] = {std::sqrt(k * k - w * w / (LD(m.vp[n - 1]) * m.vp[n - 1])),
                    std::sqrt(k * k - w * w / (LD(m.vs[n - 1]) * m.vs[n - 1]))};
  for (int s = 0; s < 2; ++s) {
    M4 b;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) b[i][j] = a[i][j] + (i == j ? nu[s] : 0);
    null_vector(b, r[s]);
  }
  const int top = liquid ? 1 : 0;
  for (int i = n - 2; i >= top; --i) {
    system_matrix(k, w, m.vp[i], m.vs[i], m.rho[i], a);
    const LD p = k * k - w * w / (LD(m.vp[i]) * m.vp[i]), q = k * k - w * w / (LD(m.vs[i]) * m.vs[i]);
    M4 e;
    exp_matrix(a, -LD(m.h[i]), p, q, e);
    for (int s = 0; s < 2; ++s) {
      LD x[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j)
        for (int l = 0; l < 4; ++l) x[j] += e[j][l] * r[s][l];
      const LD scale = std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) + std::fabs(x[3]);
      for (int j = 0; j < 4; ++j) r[s][j] = x[j] / scale;
    }
  }
  if (!liquid) return r[0][2] * r[1][3] - r[0][3] * r[1][2];
  // Shear-free combination, then the liquid's (uz, σzz) system
  // d/dz (uz, σzz) = [[0, 1/(ρVp²) − k²/(ω²ρ)], [−ω²ρ, 0]] (uz, σzz).
  const LD uz = r[0][1] * r[1][2] - r[1][1] * r[0][2];
  const LD szz = r[0][3] * r[1][2] - r[1][3] * r[0][2];
  const LD rho = m.rho[0], vp = m.vp[0];
  const LD f21 = -w * w * rho;
  LD c, s;
  even_odd(k * k - w * w / (vp * vp), -LD(m.h[0]), c, s);
  return f21 * s * uz + c * szz;
}

}  // namespace swd_test
