// Receiver interpolation of face fields and dB/dt at the receivers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "support/fatal_message.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace {

using namespace MFWPROBLEMDESCRIPTOR;
using Row = std::array<double, 4>;

// Uneven widths on each axis, so that interpolation weights which ignored the spacing would show.
// The 6 by 5 by 7 nodes give 144 + 150 + 140 = 434 faces.
TFWPROBLEMDESCRIPTOR mesh() {
  TFWPROBLEMDESCRIPTOR d;
  const std::vector<double> x{-5, -2, 0, 1.5, 4, 8}, y{0, 1, 3, 3.5, 6}, z{-3, -1, 0, 2, 2.5, 5, 9};
  MFWPROBLEMDESCRIPTORCREATE(d, int(x.size()), int(y.size()), int(z.size()), x, y, z, 3);
  d.Ordering = 2;
  return d;
}

// Face centre of face f.
std::array<double, 4> face_centre(const TFWPROBLEMDESCRIPTOR& d, int f) {
  std::array<int, 4> ijkd{};
  MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, f, ijkd, 1);
  // Starts at the lowest node of the face and carries the direction as fourth value, the same
  // layout as a receiver row. Half a width is then added along the two axes that span the face.
  // Face (3, 2, 4, 1) gives x = 0, y = 1 + 1 = 2 and z = 2 + 0.25 = 2.25. The normal axis must be
  // skipped: its plane can be the last one, which has no width entry.
  std::array<double, 4> c{d.x[ijkd[0] - 1], d.y[ijkd[1] - 1], d.z[ijkd[2] - 1], double(ijkd[3])};
  if (ijkd[3] != 1) c[0] += 0.5 * d.dx[ijkd[0] - 1];
  if (ijkd[3] != 2) c[1] += 0.5 * d.dy[ijkd[1] - 1];
  if (ijkd[3] != 3) c[2] += 0.5 * d.dz[ijkd[2] - 1];
  return c;
}

// A field per component, c0 + c1 x + c2 y + c3 z (component 1, 2, 3).
double linear(const std::array<double, 4>& p) {
  // Different coefficients per component, so a receiver that picked up faces of another direction
  // would miss its value. At (0, 2, 2.25) component 1 is 0.3 - 1.4 + 0.9 = -0.2.
  static const double coef[3][4] = {{0.3, 1.2, -0.7, 0.4}, {-1.1, 0.2, 0.9, -0.3}, {2.0, -0.6, 0.1, 1.3}};
  const double* c = coef[int(p[3]) - 1];
  return c[0] + c[1] * p[0] + c[2] * p[1] + c[3] * p[2];
}

std::vector<double> mat_vec(MSMAT::TSPARSEMATCONTAINER& m, const std::vector<double>& v) {
  std::vector<double> out(std::size_t(m.nRows));
  MSMAT::SMATAMULTV_VECTOR(m, v, out);
  return out;
}

// Linear interpolation between face centres is exact for a linear field, so the results must agree
// to rounding whatever the cell widths.
TEST(ReceiverInterpolation, ReproducesLinearFieldsInside) {
  const TFWPROBLEMDESCRIPTOR d = mesh();
  const int nf = MFWPROBLEMDESCRIPTORGETNOFACES(d);
  const std::size_t nfs = static_cast<std::size_t>(nf);
  std::vector<double> field(nfs), ones(nfs, 1.0);
  for (int f = 1; f <= nf; ++f) field[f - 1] = linear(face_centre(d, f));
  // Interior points: away from the outer halves of the first and last cells.
  std::mt19937 rng(3);
  // The bounds are the centres of the first and last cells: -3.5 and 6 in x, 0.5 and 4.75 in y, -2
  // and 7 in z. Within them a point has face centres on both sides along each axis, for all three
  // components.
  std::uniform_real_distribution<double> ux(-3.5, 6.0), uy(0.5, 4.75), uz(-2.0, 7.0);
  std::vector<Row> pts;
  for (int n = 0; n < 30; ++n) pts.push_back({ux(rng), uy(rng), uz(rng), double(1 + n % 3)});
  MSMAT::TSPARSEMATCONTAINER m;
  M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(d, pts, m);
  EXPECT_EQ(m.Name, "InterpolationMatrix");
  // Multiplying by ones yields the row sums; weights that sum to 1 are what keeps a constant field
  // constant.
  const std::vector<double> got = mat_vec(m, field), sums = mat_vec(m, ones);
  for (std::size_t r = 0; r < pts.size(); ++r) {
    EXPECT_NEAR(got[r], linear(pts[r]), 1e-12) << r;
    EXPECT_NEAR(sums[r], 1.0, 1e-14) << r;
    // Two neighbours per axis make at most 2 * 2 * 2 faces in a row.
    EXPECT_LE(m.RowIdx[r + 1] - m.RowIdx[r], 8);
  }
}

TEST(ReceiverInterpolation, FaceCentresEdgesOfTheMeshAndErrors) {
  const TFWPROBLEMDESCRIPTOR d = mesh();
  const int nf = MFWPROBLEMDESCRIPTORGETNOFACES(d);
  // A point at an interior face centre takes that face alone.
  for (auto [I, J, K, dir] : {std::array{3, 2, 4, 1}, {2, 3, 3, 2}, {3, 2, 4, 3}}) {
    int f = 0;
    MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(d, f, {I, J, K, dir}, 1);
    MSMAT::TSPARSEMATCONTAINER m;
    // The centre carries its direction as fourth entry, so it serves directly as a receiver of
    // that component.
    M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(d, {face_centre(d, f)}, m);
    std::vector<double> e(static_cast<std::size_t>(nf), 0.0);
    for (int g = 1; g <= nf; ++g) {
      std::fill(e.begin(), e.end(), 0.0);
      // A unit vector picks out column g, so the loop reads the whole row and also proves that the
      // other faces get no weight.
      e[g - 1] = 1.0;
      EXPECT_NEAR(mat_vec(m, e)[0], g == f ? 1.0 : 0.0, 1e-15) << f << " " << g;
    }
  }
  // Points in the outer halves of first and last cells, and on the outer node
  // planes: a constant field per component is reproduced.
  std::vector<Row> edge_pts;
  for (int code = 1; code <= 3; ++code)
    for (const Row& p : {Row{-4.9, 5.9, 8.9, 0}, Row{7.9, 0.1, -2.9, 0}, Row{-5, 0, -3, 0}, Row{8, 6, 9, 0},
                         Row{1.0, 5.5, 8.0, 0}})
      edge_pts.push_back({p[0], p[1], p[2], double(code)});
  MSMAT::TSPARSEMATCONTAINER m;
  M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(d, edge_pts, m);
  std::vector<double> constant(static_cast<std::size_t>(nf));
  for (int f = 1; f <= nf; ++f) constant[f - 1] = 1.5 + face_centre(d, f)[3];  // 2.5, 3.5, 4.5 by component
  // Beyond the last face centre a linear field need not be matched, but a constant must be. The
  // constant differs by component, so mixing in faces of another direction would pull the result
  // off 2.5, 3.5 or 4.5.
  const std::vector<double> got = mat_vec(m, constant);
  for (std::size_t r = 0; r < edge_pts.size(); ++r) EXPECT_NEAR(got[r], 1.5 + edge_pts[r][3], 1e-14) << r;

  struct Bad {
    Row p;
    std::string text;
  } bad[] = {{{1, 1, 9.0001, 3}, "Point is outside the forward mesh. No extrapolation!"},
             {{-5.1, 1, 1, 1}, "Point is outside the forward mesh. No extrapolation!"},
             {{1, 6.5, 1, 2}, "Point is outside the forward mesh. No extrapolation!"},
             {{1, 1, 1, 4}, "Receiver component must be 1, 2 or 3 (x, y, z): point      2 has      4"},
             {{1, 1, 1, 0.5}, "Receiver component must be 1, 2 or 3 (x, y, z): point      2 has      0"}};
  // A valid point goes first, so the component messages must name point 2. A component of 0.5 is
  // reported as 0, its integer part. The fourth component code is tested inside the mesh, so that
  // the range check on the position does not fire first.
  for (const Bad& b : bad) {
    MSMAT::TSPARSEMATCONTAINER mb;
    EXPECT_EQ(test_support::fatal_message([&] {
                M3DTEMSETUP::M3DTEMMAKEINTERPOLATIONMATRIX(d, {Row{1, 1, 1, 1}, b.p}, mb);
              }),
              b.text);
  }
}

// out(r, s) against the interpolation matrix times -Curl E(:, s + 1) formed
// densely, on both axes; an empty axis leaves out untouched; the work vector
// does not grow on later calls.
TEST(ReceiverInterpolation, DerivativeOfFluxAtReceivers) {
  MPARVELOINC::INITCON();
  M3DTEMVARIABLES::T3DTEMPROBLEM p;
  const TFWPROBLEMDESCRIPTOR d = mesh();
  grid_fixture::make_problem(p, d.x, d.y, d.z);
  auto& tx = grid_fixture::add_transmitter(
      p, {{-1, 0.5, 0}, {3, 0.5, 0}, {3, 4, 0}, {-1, 4, 0}},
      {{{1, 2, 1, 3}, {1e-4, 1e-3}}, {{-1.5, 3.2, 4, 1}, {2e-4, 5e-3}}, {{5, 5, -2, 2}, {1e-4, 2e-3}}});
  const int nedges = p.Ops.Curl.nCols, nfaces = p.Ops.Curl.nRows, nrx = 3;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  // Random values replace a computed field. Every time column then differs, and reading the wrong
  // one cannot pass.
  for (double& v : tx.E) v = u(rng);
  std::vector<double> curl(std::size_t(nfaces) * nedges), interp(std::size_t(nrx) * nfaces);
  MSMAT::SMATTODENSE(p.Ops.Curl, curl);
  MSMAT::SMATTODENSE(tx.InterpolationMatrix, interp);
  for (bool deriv : {false, true}) {
    const int nsteps = int(deriv ? tx.TimesDeriv.size() : tx.Times.size());
    // Two rows more than receivers, prefilled with 99, show whether the stride is respected and
    // whether writes stay within the first nrx rows.
    const int ld = nrx + 2;
    std::vector<double> out(std::size_t(ld) * nsteps, 99.0);
    M3DTEMRESP::M3DTEMINTERPOLATETORECEIVERS(p, 1, out, deriv, ld);
    // Read after the first call on this axis and compared after a second call of the same size;
    // the other axis takes its own reading.
    const std::size_t capacity = M3DTEMRESP::receiver_work_capacity();
    for (int s = 1; s <= nsteps; ++s) {
      // Output column s belongs to field column s + 1, so the first column of E is not compared
      // with any output.
      const double* e = tx.Ecol(s + 1, nedges);
      for (int r = 0; r < nrx; ++r) {
        // The scale collects the absolute terms of the sum, so the tolerance still allows for
        // rounding when the terms nearly cancel.
        double want = 0, scale = 0;
        for (int f = 0; f < nfaces; ++f) {
          double w = 0;
          // The minus sign is Faraday's law, dB/dt = -curl E.
          for (int k = 0; k < nedges; ++k) w -= curl[f + std::size_t(k) * nfaces] * e[k];
          want += interp[r + std::size_t(f) * nrx] * w;
          scale += std::abs(interp[r + std::size_t(f) * nrx] * w);
        }
        EXPECT_NEAR(out[std::size_t(s - 1) * ld + r], want, 1e-13 * scale) << deriv << " " << s << " " << r;
      }
      EXPECT_EQ(out[std::size_t(s - 1) * ld + nrx], 99.0);  // rows past NRx untouched
    }
    M3DTEMRESP::M3DTEMINTERPOLATETORECEIVERS(p, 1, out, deriv, ld);
    EXPECT_EQ(M3DTEMRESP::receiver_work_capacity(), capacity);
  }
  // With no derivative times left there are no columns to write, so the prefilled 5.0 must
  // survive.
  tx.TimesDeriv.clear();
  std::vector<double> out(8, 5.0);
  M3DTEMRESP::M3DTEMINTERPOLATETORECEIVERS(p, 1, out, true);
  EXPECT_EQ(out, std::vector<double>(8, 5.0));
  grid_fixture::release_data();
}

}  // namespace
