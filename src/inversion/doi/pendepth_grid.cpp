// The DOI layer grid, the grid resistivities of a layered model and the
// crossing depths of the DOI curves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/orgconvalues.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/doi/pendepth_internal.hpp"

namespace {

// Step of the growth-factor search: the single-precision 1e-5 widened.
constexpr double kGrowthStep = double(1.0e-5f);
// Depth standing for the bottom of the grid half-space (m).
constexpr double kHalfSpaceBottom = 1.0e9;

// Thk(2 .. N - 1) = h Thk(i - 1) from Thk(1); returns the half-space point
// Thk(1) + ... + Thk(N - 1) + Thk(N - 1)/2.
double grow(std::span<double> Thk, double h) {
  double s = Thk[0];
  for (std::size_t i = 1; i < Thk.size(); ++i) {
    Thk[i] = h * Thk[i - 1];
    s += Thk[i];
  }
  // Half a thickness is added to the sum because the half-space has no centre of its own. With
  // Thk(1) = 2, h = 2 and three finite layers, the thicknesses are 2, 4 and 8 and the result is 14
  // + 4 = 18.
  return s + Thk.back() / 2.0;
}

}  // namespace

// Linear search for the smallest tried factor whose half-space point reaches DepthN. If equal
// layers already get there, h stays 1 and Trials is 1. The loop ends only if the point grows with
// h, so N must be at least 3 and Depth1 positive.
double doi_growth_factor(int N, double Depth1, double DepthN, long* Trials) {
  std::vector<double> thk(static_cast<std::size_t>(std::max(N - 1, 1)), 0.0);
  // The first centre lies at half the first thickness, so doubling Depth1 puts it exactly at
  // Depth1.
  thk[0] = 2.0 * Depth1;
  double h = 1.0;
  long n = 1;
  while (grow(thk, h) < DepthN) {
    h += kGrowthStep;
    ++n;
  }
  if (Trials != nullptr) *Trials = n;
  return h;
}

void PENDEPTHNEWTHK(std::span<double> Thk, std::span<double> Depth, int N) {
  using namespace OrgConValues;
  doi_detail::require_grid_layers(N);
  doi_detail::require_grid_depths();
  const std::span<double> thk = Thk.first(static_cast<std::size_t>(N - 1));
  thk[0] = 2.0 * DOIDepth1;
  // Run once more with the final factor, this time to fill the caller's thicknesses; the returned
  // point is not needed because Depth is built from them below.
  grow(thk, doi_growth_factor(N, DOIDepth1, DOIDepthN));
  Depth[0] = thk[0] / 2.0;
  for (int i = 2; i <= N - 1; ++i)
    Depth[static_cast<std::size_t>(i - 1)] = Depth[static_cast<std::size_t>(i - 2)] +
                                             (thk[static_cast<std::size_t>(i - 2)] +
                                              thk[static_cast<std::size_t>(i - 1)]) /
                                                 2.0;
  // The centre of layer N - 1 plus its full thickness lies half a thickness below the half-space
  // top, the same point that grow compared with DepthN.
  Depth[static_cast<std::size_t>(N - 1)] = Depth[static_cast<std::size_t>(N - 2)] + thk.back();
}

void PENDEPTHNEWRES(std::span<const double> Source, int M, std::span<const double> Thk, std::span<double> Res,
                    int N, int DCEM) {
  const auto rho = [&](int j) { return Source[static_cast<std::size_t>(j - 1)]; };
  // Source holds M resistivities followed by M - 1 thicknesses.
  const std::vector<double> z = doi_detail::boundaries(Source.subspan(static_cast<std::size_t>(M)), M);
  const auto zb = [&](int j) { return z[static_cast<std::size_t>(j - 1)]; };
  // Source layer holding depth d; a depth on a boundary belongs to the layer above.
  const auto locate = [&](double d) {
    // M == 1 has to be tested first, since a single layer has no boundary for zb to read.
    if (M == 1 || d <= zb(1)) return 1;
    if (d > zb(M - 1)) return M;
    for (int j = 2; j <= M - 1; ++j)
      if (zb(j - 1) < d && d <= zb(j)) return j;
    return M;
  };
  std::fill(Res.begin(), Res.begin() + N, 0.0);
  double top = 0.0;
  for (int k = 1; k <= N; ++k) {
    // The half-space gets a finite bottom so that its mean can be formed like that of the other
    // layers.
    const double bottom = k < N ? top + Thk[static_cast<std::size_t>(k - 1)] : kHalfSpaceBottom;
    const int b = locate(top), e = locate(bottom);
    const double T = bottom - top;
    double R = 0.0, C = 0.0;
    // R sums resistivity times thickness and C sums thickness over resistivity, from which the two
    // kinds of mean are taken below.
    const auto add_slice = [&](int j, double s) {
      R += rho(j) * s;
      C += s / rho(j);
    };
    if (e - b == 0) {
      add_slice(b, T);
    } else if (e - b >= 1) {
      // The remainder of layer b, then the whole layers between, then the top part of layer e. If
      // top lies on a boundary, locate returns the layer above, and this first slice has zero
      // thickness and adds nothing.
      add_slice(b, zb(b) - top);
      for (int j = b + 1; j <= e - 1; ++j) add_slice(j, zb(j) - zb(j - 1));
      add_slice(e, bottom - zb(e - 1));
    } else {
      doi_detail::fail("Value of LayerDiff not recognized.", doi_detail::kTagNewRes);
    }
    // For 1 m of 10 and 3 m of 100, DCEM 2 gives 4 / (0.1 + 0.03) = 30.8 and DCEM 1 gives 310 / 4
    // = 77.5.
    if (DCEM == 2) Res[static_cast<std::size_t>(k - 1)] = 1.0 / (C / T);
    else if (DCEM == 1) Res[static_cast<std::size_t>(k - 1)] = R / T;
    else doi_detail::fail("Value of DCEM not recognized.", doi_detail::kTagNewRes);
    top = bottom;
  }
}

double doi_falling_crossing(std::span<const double> v, std::span<const double> z, double T) {
  const std::size_t n = v.size();
  // Takes the shallowest crossing and interpolates linearly. The scan stops at the first v[k] <=
  // T, so v[k - 1] > T and the divisor is positive. For v = 1, 0.6, 0.2 at z = 1, 2, 4 and T =
  // 0.5, k is 2 and the depth is 4 - 0.75 * 2 = 2.5.
  if (v[n - 1] < T && T < v[0]) {
    std::size_t k = 1;
    while (k < n - 1 && !(v[k] <= T)) ++k;
    return z[k] - (1.0 - (v[k - 1] - T) / (v[k - 1] - v[k])) * (z[k] - z[k - 1]);
  }
  // A curve still at or above T at the bottom gives the deepest centre; one that starts at or
  // below T gives the shallowest.
  if (T <= v[n - 1]) return z[n - 1];
  return z[0];
}

double doi_rising_crossing(std::span<const double> u, std::span<const double> z, double T) {
  const std::size_t n = u.size();
  if (u[0] < T && T < u[n - 1]) {
    std::size_t j = 1;
    while (j < n - 1 && !(u[j] >= T)) ++j;
    return z[j] - (1.0 - (u[j - 1] - T) / (u[j - 1] - u[j])) * (z[j] - z[j - 1]);
  }
  // Tested before the shallow end, so a flat curve equal to T gives the deepest centre.
  if (T >= u[n - 1]) return z[n - 1];
  if (T <= u[0]) return z[0];
  // Reached only when a NaN takes part in the comparisons, since the cases above cover all ordered
  // values.
  return 0.0;
}

namespace {

// The field of `w` characters, widened until the value fits (a count of 100 or
// a depth of 1000 m would otherwise print as stars).
template <class Format>
std::string widened(Format field, int w) {
  std::string s = field(w);
  while (s.find('*') != std::string::npos && w < 24) s = field(++w);
  return s;
}

}  // namespace

std::string doi_log_line(int N) {
  using namespace OrgConValues;
  return "-> Calculating DOI with " + widened([&](int w) { return ffmt::I(N, w); }, 2) + " points from " +
         widened([&](int w) { return ffmt::F(DOIDepth1, w, 2); }, 5) + " m to " +
         widened([&](int w) { return ffmt::F(DOIDepthN, w, 2); }, 6) + " m";
}
