// Geometry matrices and the curl, divergence and gradient of a tensor mesh,
// against matrices assembled entity by entity from the numbering.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sparse/msmat.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

namespace {

using namespace MFWPROBLEMDESCRIPTOR;
using MSMAT::TSPARSEMATCONTAINER;
using Dense = std::vector<double>;  // column-major

// Entry (r, c) of the result sits at r + nRows * c, the layout that the index arithmetic in the
// tests below relies on. The row count is widened to size_t before the product, so the size is not
// computed in int. The matrix is taken by non-const reference, so temporaries cannot be passed.
Dense dense(TSPARSEMATCONTAINER& m) {
  Dense d(static_cast<std::size_t>(m.nRows) * m.nCols);
  MSMAT::SMATTODENSE(m, d);
  return d;
}

// Ordering is assigned after the create call, so the nodes and widths are built the same way
// whichever ordering a test asks for. The default 2 is the one the face and edge numbering here
// needs.
TFWPROBLEMDESCRIPTOR make_mesh(const std::vector<double>& x, const std::vector<double>& y,
                               const std::vector<double>& z, int ordering = 2) {
  TFWPROBLEMDESCRIPTOR d;
  MFWPROBLEMDESCRIPTORCREATE(d, int(x.size()), int(y.size()), int(z.size()), x, y, z, 3);
  d.Ordering = ordering;
  return d;
}

// Increasing nodes with random widths in [0.5, 3).
std::vector<double> random_nodes(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> w(0.5, 3.0);
  // The fixed start at -2 puts the origin away from the first node; n nodes give n - 1 widths.
  std::vector<double> v{-2.0};
  for (int i = 1; i < n; ++i) v.push_back(v.back() + w(rng));
  return v;
}

// The topological matrices assembled entity by entity, 1-based (i, j, k).
struct Reference {
  // Held by reference, so the descriptor must outlive the Reference. The declaration order matters
  // too: members are initialised in this order, and the matrix sizes below read nf, ne, nn and nc.
  const TFWPROBLEMDESCRIPTOR& d;
  int nf, ne, nn, nc;
  Dense C, D, G;
  explicit Reference(const TFWPROBLEMDESCRIPTOR& desc)
      : d(desc),
        nf(MFWPROBLEMDESCRIPTORGETNOFACES(desc)),
        ne(MFWPROBLEMDESCRIPTORGETNOEDGES(desc)),
        nn(desc.Nx * desc.Ny * desc.Nz),
        nc((desc.Nx - 1) * (desc.Ny - 1) * (desc.Nz - 1)),
        C(std::size_t(nf) * ne),
        D(std::size_t(nc) * nf),
        G(std::size_t(ne) * nn) {
    const int nx = d.Nx, ny = d.Ny, nz = d.Nz;
    // Component 1 selects the face numbering and component 2 the edge numbering. Both return
    // 1-based indices, hence the - 1 in each matrix write.
    const auto face = [&](int i, int j, int k, int dir) { return index({i, j, k, dir}, 1); };
    const auto edge = [&](int i, int j, int k, int dir) { return index({i, j, k, dir}, 2); };
    // Nodes run fastest in x, then y, then z, starting at 1. With nx = 4 and ny = 3, node (1, 2,
    // 1) is 5 and node (1, 1, 2) is 13.
    const auto node = [&](int i, int j, int k) { return i + nx * (j - 1) + nx * ny * (k - 1); };
    // Assigns instead of adding, which is enough because the four edges of a face are distinct and
    // each face is visited once.
    const auto c = [&](int f, int e, double v) { C[std::size_t(f - 1) + std::size_t(e - 1) * nf] = v; };
    // The loops run over nodes, and each entity belongs to its lowest node. The guards inside drop
    // entities that would reach past the last plane: an x-face spans y and z, so it needs j < ny
    // and k < nz but exists on every i plane, including i = nx.
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          // The signs follow (curl E)_x = dEz/dy - dEy/dz: the y-edge at k enters with +1 and the
          // one at k + 1 with -1, while the z-edge at j enters with -1 and the one at j + 1 with
          // +1. The other two face directions are cyclic permutations of this.
          if (j < ny && k < nz) {  // x-face: y then z in the right-hand sense
            const int f = face(i, j, k, 1);
            c(f, edge(i, j, k, 2), 1);
            c(f, edge(i, j, k + 1, 2), -1);
            c(f, edge(i, j, k, 3), -1);
            c(f, edge(i, j + 1, k, 3), 1);
          }
          if (i < nx && k < nz) {  // y-face: z then x
            const int f = face(i, j, k, 2);
            c(f, edge(i, j, k, 3), 1);
            c(f, edge(i + 1, j, k, 3), -1);
            c(f, edge(i, j, k, 1), -1);
            c(f, edge(i, j, k + 1, 1), 1);
          }
          if (i < nx && j < ny) {  // z-face: x then y
            const int f = face(i, j, k, 3);
            c(f, edge(i, j, k, 1), 1);
            c(f, edge(i, j + 1, k, 1), -1);
            c(f, edge(i, j, k, 2), -1);
            c(f, edge(i + 1, j, k, 2), 1);
          }
          if (i < nx && j < ny && k < nz) {
            // Zero-based cell number, x fastest over the nx - 1 by ny - 1 cells of a layer. With
            // nx = 4 and ny = 3, cell (1, 1, 2) is 1 + 0 + 6 - 1 = 6. Only the face index keeps
            // its 1-based offset in the write below.
            const std::size_t cell = std::size_t(i + (nx - 1) * (j - 1) + (nx - 1) * (ny - 1) * (k - 1) - 1);
            const auto dv = [&](int f, double v) { D[cell + std::size_t(f - 1) * nc] = v; };
            // Net outflow: fields point along the positive axes, so the low face of each pair
            // counts -1 and the high face +1.
            dv(face(i, j, k, 1), -1);
            dv(face(i + 1, j, k, 1), 1);
            dv(face(i, j, k, 2), -1);
            dv(face(i, j + 1, k, 2), 1);
            dv(face(i, j, k, 3), -1);
            dv(face(i, j, k + 1, 3), 1);
          }
          const auto g = [&](int e, int n, double v) { G[std::size_t(e - 1) + std::size_t(n - 1) * ne] = v; };
          if (i < nx) {
            g(edge(i, j, k, 1), node(i, j, k), -1);
            g(edge(i, j, k, 1), node(i + 1, j, k), 1);
          }
          if (j < ny) {
            g(edge(i, j, k, 2), node(i, j, k), -1);
            g(edge(i, j, k, 2), node(i, j + 1, k), 1);
          }
          if (k < nz) {
            g(edge(i, j, k, 3), node(i, j, k), -1);
            g(edge(i, j, k, 3), node(i, j, k + 1), 1);
          }
        }
  }
  // The descriptor's own index routine supplies the numbering, so the reference checks the signs
  // and the pattern of the matrices but not the numbering itself.
  int index(std::array<int, 4> ijkd, int component) const {
    int n = 0;
    MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(d, n, ijkd, component);
    return n;
  }
};

// Sums over the stored values only, so a matrix without entries gives 0. It sets the scale for the
// rounding tolerances of the products.
double frobenius(TSPARSEMATCONTAINER& m) {
  double s = 0;
  for (std::int64_t k = 0; k < m.nnz; ++k) s += m.Values[k] * m.Values[k];
  return std::sqrt(s);
}

double max_abs(TSPARSEMATCONTAINER& m) {
  double s = 0;
  for (std::int64_t k = 0; k < m.nnz; ++k) s = std::max(s, std::abs(m.Values[k]));
  return s;
}

// The cell is 2 by 3 by 4, three different widths, so a mix-up of axes changes an area or a
// length. The volume is 24, the areas are 3 * 4, 2 * 4 and 2 * 3, and each axis has four edges.
TEST(MeshOperators, OneCellEntries) {
  const TFWPROBLEMDESCRIPTOR d = make_mesh({0, 2}, {0, 3}, {1, 5});
  M3DTEMVARIABLES::T3DTEMOPERATORS ops;
  M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(d, ops);
  TSPARSEMATCONTAINER C, D, G;
  M3DTEMSETUP::M3DTEMMAKECURLEDGEFIELDSMAT(d, C);
  M3DTEMSETUP::M3DTEMMAKEDIVFACEFIELDSMAT(d, D);
  M3DTEMSETUP::M3DTEMMAKEGRADPHIMAT(d, G);
  ASSERT_EQ(C.nRows, 6);
  ASSERT_EQ(C.nCols, 12);
  // Differences of consecutive row offsets count the stored entries, here the four edges around
  // each face.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(C.RowIdx[r + 1] - C.RowIdx[r], 4) << r;
  // With a single row, column-major order is simply face order: low and high x, then y, then z.
  EXPECT_EQ(dense(D), (Dense{-1, 1, -1, 1, -1, 1}));
  ASSERT_EQ(G.nRows, 12);
  ASSERT_EQ(G.nCols, 8);
  const Dense g = dense(G);
  for (int r = 0; r < 12; ++r) {
    double sum = 0, abs_sum = 0;
    for (int c = 0; c < 8; ++c) {
      sum += g[r + 12 * c];
      abs_sum += std::abs(g[r + 12 * c]);
    }
    // A signed sum of 0 with an absolute sum of 2 is what one -1 and one +1 per edge give,
    // whichever nodes they fall on.
    EXPECT_EQ(sum, 0) << r;
    EXPECT_EQ(abs_sum, 2) << r;
  }
  EXPECT_EQ(dense(ops.CellVolume), (Dense{2 * 3 * 4}));
  const Dense area = dense(ops.FaceArea), length = dense(ops.EdgeLength);
  const double areas[6] = {12, 12, 8, 8, 6, 6}, lengths[12] = {2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(area[f + 6 * f], areas[f]);
  for (int e = 0; e < 12; ++e) EXPECT_EQ(length[e + 12 * e], lengths[e]);
  struct Ave {
    TSPARSEMATCONTAINER* m;
    int cols;
    double weight, sum;
  } aves[] = {
      {&ops.AveNodeToCell, 8, 0.125, 1}, {&ops.AveFaceToCell, 6, 0.5, 3}, {&ops.AveEdgeToCell, 12, 0.25, 3}};
  for (const Ave& a : aves) {
    const Dense v = dense(*a.m);
    ASSERT_EQ(v.size(), std::size_t(a.cols));
    double sum = 0;
    for (double w : v) {
      EXPECT_EQ(w, a.weight);
      sum += w;
    }
    EXPECT_EQ(sum, a.sum);
  }
}

TEST(MeshOperators, MatchEntityAssemblyAndIdentities) {
  std::mt19937 rng(7);
  // Different node counts per axis (4, 3, 5) give 98 faces, 133 edges, 60 nodes and 24 cells. C++
  // leaves open which argument draws from rng first, so the expected values below come from d and
  // never from fixed widths.
  const TFWPROBLEMDESCRIPTOR d = make_mesh(random_nodes(4, rng), random_nodes(3, rng), random_nodes(5, rng));
  const Reference ref(d);
  TSPARSEMATCONTAINER C, D, G;
  M3DTEMSETUP::M3DTEMMAKECURLEDGEFIELDSMAT(d, C);
  M3DTEMSETUP::M3DTEMMAKEDIVFACEFIELDSMAT(d, D);
  M3DTEMSETUP::M3DTEMMAKEGRADPHIMAT(d, G);
  EXPECT_EQ(dense(C), ref.C);
  EXPECT_EQ(dense(D), ref.D);
  EXPECT_EQ(dense(G), ref.G);
  {  // C G = 0 and D C = 0 exactly
    TSPARSEMATCONTAINER cg, dc;
    MSMAT::SMATAMULTB(C, G, cg, true);
    MSMAT::SMATAMULTB(D, C, dc, true);
    // Exact zero is possible because the entries are -1, 0 and 1. For an x-face and its node (i,
    // j, k), the y-edge gives 1 * -1 and the z-edge -1 * -1, which cancel.
    EXPECT_EQ(max_abs(cg), 0.0);
    EXPECT_EQ(max_abs(dc), 0.0);
  }

  M3DTEMVARIABLES::T3DTEMOPERATORS ops;
  M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(d, ops);
  {  // the scaled identities vanish to rounding of the scalings
    TSPARSEMATCONTAINER cg, dc;
    MSMAT::SMATAMULTB(ops.Curl, ops.Grad, cg, true);
    MSMAT::SMATAMULTB(ops.Div, ops.Curl, dc, true);
    // The product of the Frobenius norms bounds every entry of the matrix product, so the limit
    // scales with the mesh widths.
    EXPECT_LT(max_abs(cg), 1e-12 * frobenius(ops.Curl) * frobenius(ops.Grad));
    EXPECT_LT(max_abs(dc), 1e-12 * frobenius(ops.Div) * frobenius(ops.Curl));
  }
  const int nf = ref.nf, ne = ref.ne, nn = ref.nn, nc = ref.nc;
  const Dense area = dense(ops.FaceArea), length = dense(ops.EdgeLength), volume = dense(ops.CellVolume);
  const Dense curl = dense(ops.Curl), curlt = dense(ops.CurlT), div = dense(ops.Div), grad = dense(ops.Grad),
              gradt = dense(ops.GradT);
  for (int f = 0; f < nf; ++f)
    for (int e = 0; e < ne; ++e) {
      // The scaled curl is the inverse face area times C times the edge length: circulation along
      // the edges divided by area.
      const double want = ref.C[f + std::size_t(e) * nf] * length[e + std::size_t(e) * ne] /
                          area[f + std::size_t(f) * nf];
      // Where the reference entry is 0 the tolerance is 0 as well, so the sparsity pattern must
      // agree exactly.
      EXPECT_NEAR(curl[f + std::size_t(e) * nf], want, 1e-15 * std::abs(want)) << f << " " << e;
      EXPECT_EQ(curlt[e + std::size_t(f) * ne], curl[f + std::size_t(e) * nf]);
    }
  for (int c = 0; c < nc; ++c)
    for (int f = 0; f < nf; ++f) {
      const double want = ref.D[c + std::size_t(f) * nc] * area[f + std::size_t(f) * nf] /
                          volume[c + std::size_t(c) * nc];
      EXPECT_NEAR(div[c + std::size_t(f) * nc], want, 1e-15 * std::abs(want));
    }
  for (int e = 0; e < ne; ++e)
    for (int n = 0; n < nn; ++n) {
      const double want = ref.G[e + std::size_t(n) * ne] / length[e + std::size_t(e) * ne];
      EXPECT_NEAR(grad[e + std::size_t(n) * ne], want, 1e-15 * std::abs(want));
      EXPECT_EQ(gradt[n + std::size_t(e) * nn], grad[e + std::size_t(n) * ne]);
    }

  // Grad x: 1 on every x-edge, 0 on the others (to the rounding of a difference
  // over a width).
  std::vector<double> phi(nn), ge(ne);
  // x runs fastest in the node numbering, so the remainder by Nx is the zero-based x plane.
  for (int n = 0; n < nn; ++n) phi[n] = d.x[n % d.Nx];
  MSMAT::SMATAMULTV_VECTOR(ops.Grad, phi, ge);
  // The x-edges come first in the edge numbering, here 3 * 3 * 5 = 45, so e < nex picks them out.
  const int nex = (d.Nx - 1) * d.Ny * d.Nz;
  for (int e = 0; e < ne; ++e) EXPECT_NEAR(ge[e], e < nex ? 1.0 : 0.0, 1e-14) << e;

  // The y-edges of plane k = 1 give 1/dz(1) on the x-faces (i, j, 1), 0 elsewhere.
  std::vector<double> ey(ne, 0.0), hf(nf);
  for (int j = 1; j < d.Ny; ++j)
    for (int i = 1; i <= d.Nx; ++i) ey[ref.index({i, j, 1, 2}, 2) - 1] = 1.0;
  MSMAT::SMATAMULTV_VECTOR(ops.Curl, ey, hf);
  for (int f = 1; f <= nf; ++f) {
    std::array<int, 4> ijkd{};
    MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(d, f, ijkd, 1);
    // An x-face at k = 1 sees one set edge: dy / (dy * dz) = 1 / dz. A z-face at k = 1 sees two
    // with opposite signs, which cancel.
    const double want = ijkd[3] == 1 && ijkd[2] == 1 ? 1.0 / d.dz[0] : 0.0;
    EXPECT_NEAR(hf[f - 1], want, 1e-15 / d.dz[0]) << f;
  }
}

TEST(MeshOperators, OtherOrderingsLeaveThemEmpty) {
  const TFWPROBLEMDESCRIPTOR d = make_mesh({0, 1, 2}, {0, 1}, {0, 1, 3}, 1);
  M3DTEMVARIABLES::T3DTEMOPERATORS ops;
  const TFWPROBLEMDESCRIPTOR d2 = make_mesh({0, 1, 2}, {0, 1}, {0, 1, 3});
  M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(d2, ops);  // full first: the call must reset them
  // The captured output must be empty: the call has to skip this ordering silently.
  testing::internal::CaptureStdout();
  M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(d, ops);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (TSPARSEMATCONTAINER* m :
       {&ops.Curl, &ops.CurlT, &ops.Div, &ops.Grad, &ops.GradT, &ops.CellVolume, &ops.FaceArea,
        &ops.EdgeLength, &ops.AveNodeToCell, &ops.AveFaceToCell, &ops.AveEdgeToCell}) {
    EXPECT_FALSE(MSMAT::SMATEXISTS(*m));
    EXPECT_EQ(m->nnz, 0);
  }
}

}  // namespace
