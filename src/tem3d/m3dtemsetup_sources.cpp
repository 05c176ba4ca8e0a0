// Static magnetic field of a transmitter loop on the faces of a tensor mesh,
// from the closed-form vector potential of its straight segments.
#include <cassert>
#include <cmath>

#include "driver/merror.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace M3DTEMSETUP {

namespace {

using MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR;
using Mat3 = double[3][3];

void identity(Mat3& r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = i == j ? 1.0 : 0.0;
}

void set_rows(Mat3& r, std::initializer_list<double> v) {
  auto it = v.begin();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = *it++;
}

void multiply(const Mat3& a, const Mat3& b, Mat3& c) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// int ds'/|P - r(s')| over a straight segment for a point at s1 from its start
// and s2 from its end along the segment's line (signed with the local axis,
// s2 = s1 - L) and rho2 = rho^2 from the line:
//   off the line asinh(s1/rho) - asinh(s2/rho), written with one logarithm in
//   the form that does not cancel for the signs of s1 and s2 (r + s = rho^2 /
//   (r - s)): ln((r1 + s1)/(r2 + s2)) ahead, ln((r2 - s2)/(r1 - s1)) behind,
//   +-ln((r1 +- s1)(r2 -+ s2)/rho^2) beside the segment;
//   on the line (rho^2 < 1e-10) 0 on the segment, |ln(|s1|/|s2|)| signed by L
//   beyond its ends.
double segment_integral(double s1, double s2, double rho2, double len) {
  if (std::abs(rho2) < 1e-10)
    return s1 * s2 > 0.0 ? std::copysign(std::abs(std::log(std::abs(s1) / std::abs(s2))), len) : 0.0;
  const double r1 = std::sqrt(rho2 + s1 * s1), r2 = std::sqrt(rho2 + s2 * s2);
  if (s1 >= 0.0 && s2 >= 0.0) return std::log((r1 + s1) / (r2 + s2));
  if (s1 < 0.0 && s2 < 0.0) return std::log((r2 - s2) / (r1 - s1));
  if (s1 >= 0.0) return std::log((r1 + s1) * (r2 - s2) / rho2);
  return -std::log((r1 - s1) * (r2 + s2) / rho2);
}

}  // namespace

void M3DTEMVECTORPOTENTIALFROMLINESEGMENT(const TFWPROBLEMDESCRIPTOR& desc,
                                          const std::array<double, 3>& start,
                                          const std::array<double, 3>& end, std::span<double> values) {
  const double ax = end[0] - start[0], ay = end[1] - start[1], az = end[2] - start[2];
  if (ax == 0.0 && ay == 0.0 && az == 0.0) {
    std::fill(values.begin(), values.end(), 0.0);
    return;
  }
  // R1 about z removes the y component, R2 about y the z component: R a = (L, 0, 0).
  Mat3 r1, r1i, r2, r2i;
  double apx = ax;  // x component after the first rotation
  if (ay != 0.0 && ax != 0.0) {
    ROTATIONMATRIX(-std::atan(ay / ax), 3, r1);
    ROTATIONMATRIX(std::atan(ay / ax), 3, r1i);
    apx = r1[0][0] * ax + r1[0][1] * ay;
  } else if (ay != 0.0) {
    set_rows(r1, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    set_rows(r1i, {0, -1, 0, 1, 0, 0, 0, 0, 1});
    apx = ay;
  } else {
    identity(r1);
    identity(r1i);
  }
  if (az != 0.0 && apx != 0.0) {
    ROTATIONMATRIX(std::atan(az / apx), 2, r2);
    ROTATIONMATRIX(-std::atan(az / apx), 2, r2i);
  } else if (az != 0.0) {
    set_rows(r2, {0, 0, -1, 0, 1, 0, 1, 0, 0});
    set_rows(r2i, {0, 0, 1, 0, 1, 0, -1, 0, 0});
  } else {
    identity(r2);
    identity(r2i);
  }
  Mat3 r, ri;
  multiply(r2, r1, r);
  multiply(r1i, r2i, ri);
  const double len = r[0][0] * ax + r[0][1] * ay + r[0][2] * az;  // signed length L

  // Edges block by block (x-, y-, z-edges), x index fastest: the numbering of
  // the mesh descriptor, walked without converting every index.
  const int nx = desc.Nx, ny = desc.Ny, nz = desc.Nz;
  std::size_t e = 0;
  for (int dir = 1; dir <= 3; ++dir) {
    const int ni = dir == 1 ? nx - 1 : nx, nj = dir == 2 ? ny - 1 : ny, nk = dir == 3 ? nz - 1 : nz;
    const double u = ri[dir - 1][0] * phys::kInvFourPi;  // the edge's share of a/L, over 4 pi
    for (int k = 0; k < nk; ++k)
      for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i, ++e) {
          // Edge midpoint relative to the start.
          const double d0 = (dir == 1 ? desc.x[i] + 0.5 * desc.dx[i] : desc.x[i]) - start[0];
          const double d1 = (dir == 2 ? desc.y[j] + 0.5 * desc.dy[j] : desc.y[j]) - start[1];
          const double d2 = (dir == 3 ? desc.z[k] + 0.5 * desc.dz[k] : desc.z[k]) - start[2];
          const double s1 = r[0][0] * d0 + r[0][1] * d1 + r[0][2] * d2;
          const double q1 = r[1][0] * d0 + r[1][1] * d1 + r[1][2] * d2;
          const double q2 = r[2][0] * d0 + r[2][1] * d1 + r[2][2] * d2;
          const double s2 = s1 - len, rho2 = q1 * q1 + q2 * q2;
          values[e] = segment_integral(s1, s2, rho2, len) * u;
        }
  }
  assert(e == values.size());
}

void M3DTEMSTATICHFROMLINES(const TFWPROBLEMDESCRIPTOR& desc, M3DTEMVARIABLES::T3DTEMOPERATORS& ops,
                            const std::vector<std::array<double, 3>>& Wire, std::span<double> StaticH) {
  if (desc.Ordering == 1) MERROR::FATALEXIT("only ordering == 2 is allowed", 1);
  const std::size_t nedges = static_cast<std::size_t>(ops.Curl.nCols);
  std::vector<double> a(nedges, 0.0), w(nedges);
  const std::size_t npts = Wire.size();
  for (std::size_t p = 0; p < npts; ++p) {
    const std::array<double, 3>& start = Wire[p];
    const std::array<double, 3>& end = Wire[(p + 1) % npts];
    if (start == end) continue;  // a zero-length segment carries no potential
    M3DTEMVECTORPOTENTIALFROMLINESEGMENT(desc, start, end, w);
    for (std::size_t e = 0; e < nedges; ++e) a[e] += w[e];
  }
  MSMAT::SMATAMULTV_VECTOR(ops.Curl, a, StaticH);
}

}  // namespace M3DTEMSETUP
