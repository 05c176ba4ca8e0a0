// Plane geometry of straight transmitter wires.
#include "forward/kernels/wire_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/physical_constants.hpp"

namespace {

// acos with its argument kept in [-1, 1] (rounding can push a cosine just out).
double safe_acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

}  // namespace

// Shifts the origin to the wire's first end and turns the plane by -phi, so the wire runs along +x
// from 0 to L. RxX and RxY are overwritten in that frame, and the source point becomes the wire's
// midpoint. A wire of zero length keeps phi = 0 and is only shifted.
void ROTATECOORDINATES(const double S[4], double& TxX, double& TxY, double& RxX, double& RxY, double& L,
                       double& phi) {
  const double ex = S[2] - S[0], ey = S[3] - S[1];
  L = std::sqrt(ex * ex + ey * ey);
  TxX = L / 2.0;
  TxY = 0.0;
  phi = L > 0.0 ? safe_acos(ex / L) : 0.0;
  // acos covers only 0 to pi, so a wire heading to negative y takes the other half turn: (0,0) to
  // (0,-10) gives 3 pi/2, and a receiver at (5,0) lands on (0,5).
  if (ey < 0.0) phi = phys::kTwoPi - phi;
  const double qx = RxX - S[0], qy = RxY - S[1];
  const double r = std::sqrt(qx * qx + qy * qy);
  if (r == 0.0) {
    RxX = 0.0;
    RxY = 0.0;
    return;
  }
  double theta = safe_acos(qx / r);
  if (qy < 0.0) theta = phys::kTwoPi - theta;
  RxX = r * std::cos(theta - phi);
  RxY = r * std::sin(theta - phi);
}

// Nearest and farthest distance from the point to n segments, each four numbers in S. With n = 0
// the starting values 1e100 and 1e-100 come back.
void WIREDIST(double px, double py, const double* S, int n, double& rmin, double& rmax) {
  rmin = 1e100;
  rmax = 1e-100;
  for (int i = 0; i < n; ++i) {
    const double x1 = S[4 * i], y1 = S[4 * i + 1], x2 = S[4 * i + 2], y2 = S[4 * i + 3];
    const double a = std::hypot(px - x1, py - y1);
    const double b = std::hypot(px - x2, py - y2);
    const double c = std::hypot(x2 - x1, y2 - y1);
    if (a == 0.0 || b == 0.0 || c == 0.0) {
      // On an end point, or a segment that is a point: the angles do not exist.
      rmin = std::min(rmin, std::min(a, b));
      rmax = std::max(rmax, std::max(a, b));
      continue;
    }
    const double angle1 = safe_acos((c * c + a * a - b * b) / (2.0 * c * a));
    const double angle2 = safe_acos((c * c + b * b - a * a) / (2.0 * c * b));
    // With neither end angle obtuse, the perpendicular's foot lies on the segment and gives the
    // minimum; otherwise the nearer end does.
    if (angle1 <= phys::kHalfPi && angle2 <= phys::kHalfPi) {
      rmax = std::max(rmax, std::max(a, b));
      double dx = x2 - x1;
      // Keeps the slope finite for a segment along y, preserving the sign of dx.
      if (dx > -1e-4 && dx < 0.0) dx = -1e-4;
      if (dx >= 0.0 && dx < 1e-4) dx = 1e-4;
      const double s = (y2 - y1) / dx;
      rmin = std::min(rmin, std::abs(y1 - py - s * (x1 - px)) / std::sqrt(s * s + 1.0));
    } else if (angle1 > phys::kHalfPi) {
      rmax = std::max(rmax, b);
      rmin = std::min(rmin, a);
    } else {
      rmax = std::max(rmax, a);
      rmin = std::min(rmin, b);
    }
  }
}

void LINEDIST(double L, double cx, double cy, double px, double py, double& rmin, double& rmax,
              int orientation) {
  const double e = L / 2.0;
  double rA, rB;
  bool within;
  double across;
  if (orientation == 0) {
    rA = std::hypot(px - (cx - e), py - cy);
    rB = std::hypot(px - (cx + e), py - cy);
    within = cx - e <= px && px <= cx + e;
    across = std::abs(cy - py);
  } else {
    rA = std::hypot(px - cx, py - (cy - e));
    rB = std::hypot(px - cx, py - (cy + e));
    within = cy - e <= py && py <= cy + e;
    across = std::abs(cx - px);
  }
  // For L = 10 centred on the origin along x, the point (3,4) gives rmin 4 and rmax 8.94.
  rmin = within ? across : std::min(rA, rB);
  rmax = std::max(rA, rB);
}

// Distances to the rectangle's outline, not its area, so a point inside has rmin above zero.
void SQLOOPDIST(double Lx, double Ly, double cx, double cy, double px, double py, double& rmin,
                double& rmax) {
  const double x1 = cx - Lx / 2.0, x2 = cx + Lx / 2.0;
  const double y1 = cy - Ly / 2.0, y2 = cy + Ly / 2.0;
  double l = 1e100;
  if (x1 < px && px < x2) l = py <= cy ? std::abs(y1 - py) : std::abs(y2 - py);
  if (y1 < py && py < y2) l = std::min(l, cx >= px ? std::abs(x1 - px) : std::abs(x2 - px));
  const double k1 = std::hypot(px - x2, py - y2), k2 = std::hypot(px - x2, py - y1);
  const double k3 = std::hypot(px - x1, py - y1), k4 = std::hypot(px - x1, py - y2);
  // The corners decide when the point is beyond both side ranges; the farthest point is always a
  // corner.
  rmin = std::min({l, k1, k2, k3, k4});
  rmax = std::max({1e-100, k1, k2, k3, k4});
}
