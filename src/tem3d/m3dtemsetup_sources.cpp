// Static magnetic field of a transmitter loop on the faces of a tensor mesh,
// from the closed-form vector potential of its straight segments.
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

}  // namespace

void M3DTEMVECTORPOTENTIALFROMLINESEGMENT(const TFWPROBLEMDESCRIPTOR& desc, const std::array<double, 3>& start,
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

  const int nedges = static_cast<int>(values.size());
  for (int e = 1; e <= nedges; ++e) {
    std::array<int, 4> ijkd{};
    MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(desc, e, ijkd, 2);
    const std::size_t i = std::size_t(ijkd[0] - 1), j = std::size_t(ijkd[1] - 1), k = std::size_t(ijkd[2] - 1);
    const int dir = ijkd[3];
    double p[3] = {desc.x[i], desc.y[j], desc.z[k]};
    if (dir == 1) p[0] += 0.5 * desc.dx[i];
    else if (dir == 2) p[1] += 0.5 * desc.dy[j];
    else p[2] += 0.5 * desc.dz[k];
    const double d[3] = {p[0] - start[0], p[1] - start[1], p[2] - start[2]};
    double q[3];
    for (int m = 0; m < 3; ++m) q[m] = r[m][0] * d[0] + r[m][1] * d[1] + r[m][2] * d[2];
    const double s1 = q[0], s2 = s1 - len, rho2 = q[1] * q[1] + q[2] * q[2];
    double v = 0.0;
    if (std::abs(rho2) < 1e-10) {
      // On the line: nothing on the segment itself, int ds/|s| beyond either end.
      if (s1 * s2 > 0.0) v = std::copysign(std::abs(std::log(std::abs(s1) / std::abs(s2))), len);
    } else {
      const double rho = std::sqrt(rho2);
      v = std::asinh(s1 / rho) - std::asinh(s2 / rho);
    }
    values[std::size_t(e - 1)] = v * ri[dir - 1][0] * phys::kInvFourPi;
  }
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
