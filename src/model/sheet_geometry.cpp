// Where a thin sheet lies in its host.
#include "model/sheet_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace sheet_geometry {

// Compares the two ends of the sheet along its dip, with depth counted downwards. For z = 50 and
// height = 20, a dip of 30 degrees gives 50, while -30 gives 40.
double shallowest_depth(double z, double height, double dip) {
  constexpr double deg = 3.141592653589793 / 180.0;
  return std::min(z, z + height * std::sin(dip * deg));
}

namespace {

// Maps all resistivities above 99999 to one value, so that 100000 and 200000 compare as equal
// layers.
double raised(double r) { return r > 99999 ? 1.0000000200408773e20 : r; }

}  // namespace

// Depth of the only interface that counts, or 0 when there is a single layer or both resistivities
// compare equal.
double basement_top(int nlay, double rho1, double rho2, double thick1) {
  if (nlay < 2) return 0.0;
  return raised(rho1) != raised(rho2) ? thick1 : 0.0;
}

// Joins neighbouring equal layers in place. Resistivities 100, 100, 10 with thicknesses 5, 7, 0
// become 100, 10 with 12, 0. The write index n never passes i, so no unread layer is overwritten.
void merge_equal_layers(std::vector<double>& rho, std::vector<double>& thick) {
  thick.resize(rho.size(), 0.0);
  std::size_t n = 0;  // layers kept
  for (std::size_t i = 0; i < rho.size(); ++i) {
    if (n > 0 && raised(rho[i]) == raised(rho[n - 1])) {
      thick[n - 1] += thick[i];
    } else {
      rho[n] = rho[i], thick[n] = thick[i];
      ++n;
    }
  }
  rho.resize(n);
  thick.resize(n);
  if (n > 0) thick[n - 1] = 0.0;  // the basement
}

double basement_top(std::span<const double> rho, std::span<const double> thick) {
  // Works on copies because merging changes its arguments. Surplus thicknesses are dropped, and
  // missing ones count as zero.
  std::vector<double> r(rho.begin(), rho.end());
  std::vector<double> t(thick.begin(), thick.begin() + std::min(thick.size(), r.size()));
  merge_equal_layers(r, t);
  return basement_top(static_cast<int>(r.size()), r.empty() ? 0.0 : r[0], r.size() > 1 ? r[1] : 0.0,
                      t.empty() ? 0.0 : t[0]);
}

// Moves the sheet down just far enough for its shallowest point to meet top, and reports whether
// it moved. If that point is at 40 and top is 45, z grows by 5.
bool keep_below(double& z, double height, double dip, double top) {
  const double shallowest = shallowest_depth(z, height, dip);
  if (!above(shallowest, top)) return false;
  z += top - shallowest;
  return true;
}

bool above(double shallowest, double top) {
  // The tolerance grows with the depths, so rounding after a move by keep_below does not make the
  // sheet count as above again.
  return shallowest < top - 1e-9 * (1.0 + std::abs(top) + std::abs(shallowest));
}

namespace {

using V3 = std::array<double, 3>;

V3 operator+(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 operator*(double t, V3 a) { return {t * a[0], t * a[1], t * a[2]}; }
double dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }

// Corner, unit strike and dip axes and sizes of a plate.
struct TRECT {
  V3 C, A, B;
  double W, H;
};

// X, Y, Z is the middle of the edge where the dip extent starts, so the corner lies half a length
// back along strike. A and B are perpendicular unit vectors, on which the projections below rely.
TRECT rect(const TPLATE& p) {
  constexpr double deg = 3.141592653589793 / 180.0;
  const double cs = std::cos(p.Strike * deg), ss = std::sin(p.Strike * deg);
  const double cd = std::cos(p.Dip * deg), sd = std::sin(p.Dip * deg);
  return {{p.X - 0.5 * p.Length * cs, p.Y - 0.5 * p.Length * ss, p.Z},
          {cs, ss, 0.0},
          {-ss * cd, cs * cd, sd},
          p.Length,
          p.Extent};
}

double point_rect(V3 x, const TRECT& r) {
  const V3 d = x - r.C;
  // As the axes are perpendicular, clamping each coordinate separately gives the nearest point of
  // the rectangle.
  const double p = std::clamp(dot(d, r.A), 0.0, r.W), q = std::clamp(dot(d, r.B), 0.0, r.H);
  return norm(x - (r.C + p * r.A + q * r.B));
}

// Shortest distance between the segments p0-p1 and q0-q1.
double segment_segment(V3 p0, V3 p1, V3 q0, V3 q1) {
  const V3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s = 0.0, t = 0.0;
  // Segments of practically zero length are treated as points, which avoids dividing by their
  // squared length.
  if (a <= 1e-300 && e <= 1e-300) return norm(r);
  if (a <= 1e-300) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 1e-300) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2), den = a * e - b * b;
      // For nearly parallel segments the denominator is close to zero, so s starts at 0 and t is
      // fitted to it.
      s = den > 1e-12 * a * e ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // When t leaves its range it is set to the nearer end, and s must then be computed again for
      // that end.
      if (t < 0.0) t = 0.0, s = std::clamp(-c / a, 0.0, 1.0);
      else if (t > 1.0) t = 1.0, s = std::clamp((b - c) / a, 0.0, 1.0);
    }
  }
  return norm((p0 + s * d1) - (q0 + t * d2));
}

std::array<V3, 4> corners(const TRECT& r) {
  return {r.C, r.C + r.W * r.A, r.C + r.W * r.A + r.H * r.B, r.C + r.H * r.B};
}

// Shortest distance between the segment x0-x1 and a rectangle.
double segment_rect(V3 x0, V3 x1, const TRECT& r) {
  const V3 n = {r.A[1] * r.B[2] - r.A[2] * r.B[1], r.A[2] * r.B[0] - r.A[0] * r.B[2],
                r.A[0] * r.B[1] - r.A[1] * r.B[0]};
  // Signed heights of both ends over the plane; opposite signs mean that the segment crosses it.
  const double h0 = dot(x0 - r.C, n), h1 = dot(x1 - r.C, n);
  if ((h0 <= 0.0 && h1 >= 0.0) || (h0 >= 0.0 && h1 <= 0.0)) {
    // The crossing of the plane (or, in the plane, the nearer end).
    const double t = h0 == h1 ? 0.0 : h0 / (h0 - h1);
    const V3 x = x0 + t * (x1 - x0), d = x - r.C;
    const double p = dot(d, r.A), q = dot(d, r.B);
    if (p >= 0.0 && p <= r.W && q >= 0.0 && q <= r.H) return 0.0;
  }
  // Without a crossing inside the rectangle, the shortest distance is reached at an end of the
  // segment or on an edge of the rectangle.
  double best = std::min(point_rect(x0, r), point_rect(x1, r));
  const std::array<V3, 4> k = corners(r);
  for (int i = 0; i < 4; ++i) best = std::min(best, segment_segment(x0, x1, k[i], k[(i + 1) % 4]));
  return best;
}

}  // namespace

double point_distance(const TPLATE& a, double x, double y, double z) {
  return point_rect({x, y, z}, rect(a));
}

double plate_distance(const TPLATE& a, const TPLATE& b) {
  const TRECT ra = rect(a), rb = rect(b);
  const std::array<V3, 4> ka = corners(ra), kb = corners(rb);
  double best = segment_rect(ka[0], ka[1], rb);
  // Edges of each plate are tested against the other, since either one may pierce the other;
  // intersecting plates give 0.
  for (int i = 0; i < 4; ++i) {
    best = std::min(best, segment_rect(ka[i], ka[(i + 1) % 4], rb));
    best = std::min(best, segment_rect(kb[i], kb[(i + 1) % 4], ra));
  }
  return best;
}

}  // namespace sheet_geometry
