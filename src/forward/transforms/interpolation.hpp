// Four-point interpolation weights for reading the logarithmic result tables.
#pragma once

// Weights of the cubic Hermite interpolant on [u1, u2] of four consecutive
// samples y0..y3 at u0 < u1 < u2 < u3, with central-difference slopes
// (y2 - y0)/(h0 + h1) at u1 and (y3 - y1)/(h1 + h2) at u2:
//     y(u) = w1 y0 + w2 y1 + w3 y2 + w4 y3,
// h0 = u1 - u0, h1 = u2 - u1, h2 = u3 - u2, t = u - u1 (t outside [0, h1]
// extrapolates). Equal spacings give the Catmull-Rom weights. Checks nothing:
// h1, h0 + h1 and h1 + h2 must be nonzero. Pure and branch-free.
inline void INTP4CD(double t, double h0, double h1, double h2, double& w1, double& w2, double& w3,
                    double& w4) {
  const double s = t / h1;
  const double e = s * s * (3.0 - 2.0 * s);
  const double d = (1.0 - 2.0 * s + s * s) * t / (h0 + h1);
  const double q = t * (s * s - s) / (h2 + h1);
  w1 = -d;
  w2 = 1.0 - e - q;
  w3 = e + d;
  w4 = q;
}
