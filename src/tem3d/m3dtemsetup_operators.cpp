// Geometry matrices and the curl, divergence and gradient of a tensor mesh, from
// Kronecker products of one-dimensional blocks.
#include <vector>

#include "tem3d/m3dtemsetup.hpp"

namespace M3DTEMSETUP {

namespace {

using MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR;
using MSMAT::TSPARSEMATCONTAINER;
using Mat = TSPARSEMATCONTAINER;

// z (x) (y (x) x) into out.
void kron3(Mat& z, Mat& y, Mat& x, Mat& out) {
  // The product y (x) x is formed first, so the x index runs fastest, then y, then z, as in the
  // mesh numbering: with 4 entries in x and 3 in y, the 0-based triple (1, 2, 1) lands at 1 + 4 (2
  // + 3 * 1) = 21.
  Mat inner;
  MSMAT::SMATKRONECKERPRODREAL(y, x, inner);
  MSMAT::SMATKRONECKERPRODREAL(z, inner, out);
}

void identity(Mat& m, int n) { MSMAT::SMATCREATEIDENTITY(m, n); }

// The (n-1) x n two-point stencil (a, b) at columns r and r + 1.
void two_point(Mat& m, int n, double a, double b) {
  // One row per cell and one column per node: n = 3 with (-1, 1) gives the rows (-1, 1, 0) and (0,
  // -1, 1).
  const double v[2] = {a, b};
  const int s[2] = {0, 1};
  MSMAT::SMATCREATESHIFTEDDIAGONAL(m, v, s, n - 1, n);
}

// The diagonals of three diagonal products, joined.
void joined_diagonal(Mat (&parts)[3], Mat& out) {
  // The order of the parts (x, y, z) must match the block order of the curl, divergence and
  // gradient, which are scaled by this diagonal. The parts are destroyed as they are read, so a
  // caller cannot use them afterwards.
  std::vector<double> d;
  for (Mat& p : parts) {
    std::vector<double> di(static_cast<std::size_t>(p.nRows));
    MSMAT::SMATGETDIAG_REAL(p, di);
    d.insert(d.end(), di.begin(), di.end());
    MSMAT::SMATDESTROY(p);
  }
  MSMAT::SMATCREATEDIAGONALMATRIX(out, d);
}

std::vector<double> diagonal(Mat& m) {
  std::vector<double> d(static_cast<std::size_t>(m.nRows));
  MSMAT::SMATGETDIAG_REAL(m, d);
  return d;
}

// out = A^T, finalised with sorted columns.
void sorted_transpose(Mat& a, Mat& out) {
  MSMAT::SMATGETTRANSPOSE(a, out);
  MSMAT::SMATFINALIZE(out);
  MSMAT::SMATSORTCOLINDICES(out);
}

// out = (A R)^T L^-1 for diagonal R and L, finalised and sorted: the transpose
// of the row scaling L^-1 A R.
void transposed_scaling(Mat& a, Mat& r, Mat& l, Mat& out) {
  Mat t, u;
  MSMAT::SMATAMULTB(a, r, t, true);
  sorted_transpose(t, u);
  // Scaling the rows of A by L^-1 becomes a column scaling on the transpose; the entries of l act
  // as divisors and must be non-zero.
  MSMAT::SMATAMULTD_1(u, diagonal(l), out);
  MSMAT::SMATFINALIZE(out);
  MSMAT::SMATSORTCOLINDICES(out);
}

void reset(M3DTEMVARIABLES::T3DTEMOPERATORS& ops) {
  for (Mat* m : {&ops.Curl, &ops.CurlT, &ops.Div, &ops.Grad, &ops.GradT, &ops.CellVolume, &ops.FaceArea,
                 &ops.EdgeLength, &ops.AveNodeToCell, &ops.AveFaceToCell, &ops.AveEdgeToCell})
    MSMAT::SMATDESTROY(*m);
}

void widths(const TFWPROBLEMDESCRIPTOR& d, Mat (&w)[3]) {
  MSMAT::SMATCREATEDIAGONALMATRIX(w[0], d.dx);
  MSMAT::SMATCREATEDIAGONALMATRIX(w[1], d.dy);
  MSMAT::SMATCREATEDIAGONALMATRIX(w[2], d.dz);
}

void node_identities(const TFWPROBLEMDESCRIPTOR& d, Mat (&m)[3]) {
  identity(m[0], d.Nx);
  identity(m[1], d.Ny);
  identity(m[2], d.Nz);
}

// Used along an axis where the quantity spans a cell; node_identities serves the axes where it
// sits on a node plane.
void cell_identities(const TFWPROBLEMDESCRIPTOR& d, Mat (&m)[3]) {
  identity(m[0], d.Nx - 1);
  identity(m[1], d.Ny - 1);
  identity(m[2], d.Nz - 1);
}

void stencils(const TFWPROBLEMDESCRIPTOR& d, Mat (&m)[3], double a, double b) {
  two_point(m[0], d.Nx, a, b);
  two_point(m[1], d.Ny, a, b);
  two_point(m[2], d.Nz, a, b);
}

// The outer vector holds block rows, the inner ones the blocks from left to right.
void concatenate(std::vector<std::vector<Mat*>> grid, Mat& out) { MSMAT::SMATCONCATENATEMATRICES(grid, out); }

}  // namespace

void M3DTEMMAKEGEOMETRYMATRICES(const TFWPROBLEMDESCRIPTOR& d, M3DTEMVARIABLES::T3DTEMOPERATORS& ops) {
  // The reset comes before the ordering test, so an unsupported ordering leaves empty operators
  // instead of those of an earlier mesh.
  reset(ops);
  if (d.Ordering != 2) return;
  Mat W[3], I[3];
  widths(d, W);
  node_identities(d, I);
  kron3(W[2], W[1], W[0], ops.CellVolume);
  {
    Mat faces[3];
    // An x-face spans dy dz and sits on an x node plane, hence the identity in x: widths dy = 3
    // and dz = 4 give 12 on each of the Nx planes.
    kron3(W[2], W[1], I[0], faces[0]);
    kron3(W[2], I[1], W[0], faces[1]);
    kron3(I[2], W[1], W[0], faces[2]);
    joined_diagonal(faces, ops.FaceArea);
  }
  {
    Mat edges[3];
    // An x-edge spans a cell in x and sits on nodes in y and z, so its single width factor is dx.
    kron3(I[2], I[1], W[0], edges[0]);
    kron3(I[2], W[1], I[0], edges[1]);
    kron3(W[2], I[1], I[0], edges[2]);
    joined_diagonal(edges, ops.EdgeLength);
  }
  Mat J[3], A[3];
  cell_identities(d, J);
  stencils(d, A, 0.5, 0.5);
  {
    Mat b[3];
    // A cell averages its two faces per direction, so one factor is an averaging stencil. The
    // three blocks stand side by side, which keeps the field components in separate columns.
    kron3(J[2], J[1], A[0], b[0]);
    kron3(J[2], A[1], J[0], b[1]);
    kron3(A[2], J[1], J[0], b[2]);
    concatenate({{&b[0], &b[1], &b[2]}}, ops.AveFaceToCell);
  }
  {
    Mat b[3];
    // Four parallel edges border a cell in each direction, so the two axes across the edge are
    // averaged: 0.5 * 0.5 = 0.25 per edge.
    kron3(A[2], A[1], J[0], b[0]);
    kron3(A[2], J[1], A[0], b[1]);
    kron3(J[2], A[1], A[0], b[2]);
    concatenate({{&b[0], &b[1], &b[2]}}, ops.AveEdgeToCell);
  }
  kron3(A[2], A[1], A[0], ops.AveNodeToCell);
}

void M3DTEMMAKECURLEDGEFIELDSMAT(const TFWPROBLEMDESCRIPTOR& d, TSPARSEMATCONTAINER& C) {
  MSMAT::SMATDESTROY(C);
  if (d.Ordering != 2) return;
  Mat I[3], J[3], D[3];
  node_identities(d, I);
  cell_identities(d, J);
  stencils(d, D, -1.0, 1.0);
  // The diagonal blocks have no entries but still need their sizes to line up in the
  // concatenation. With 3 nodes per axis each face block has 3 * 2 * 2 = 12 rows and each edge
  // block 2 * 3 * 3 = 18 columns, so C is 36 x 54.
  const int nfx = d.Nx * (d.Ny - 1) * (d.Nz - 1), nfy = (d.Nx - 1) * d.Ny * (d.Nz - 1),
            nfz = (d.Nx - 1) * (d.Ny - 1) * d.Nz;
  const int nex = (d.Nx - 1) * d.Ny * d.Nz, ney = d.Nx * (d.Ny - 1) * d.Nz, nez = d.Nx * d.Ny * (d.Nz - 1);
  Mat xx, xy, xz, yx, yy, yz, zx, zy, zz;
  MSMAT::SMATCREATEEMPTY(xx, nfx, nex);
  // Row x is dEz/dy - dEy/dz, row y dEx/dz - dEz/dx and row z dEy/dx - dEx/dy. The entries are
  // bare +-1 differences; lengths and areas enter in M3DTEMINITIALIZEOPERATORS.
  kron3(D[2], J[1], I[0], xy);
  MSMAT::SMATAMULTR(xy, -1.0);
  kron3(J[2], D[1], I[0], xz);
  kron3(D[2], I[1], J[0], yx);
  MSMAT::SMATCREATEEMPTY(yy, nfy, ney);
  kron3(J[2], I[1], D[0], yz);
  MSMAT::SMATAMULTR(yz, -1.0);
  kron3(I[2], D[1], J[0], zx);
  MSMAT::SMATAMULTR(zx, -1.0);
  kron3(I[2], J[1], D[0], zy);
  MSMAT::SMATCREATEEMPTY(zz, nfz, nez);
  concatenate({{&xx, &xy, &xz}, {&yx, &yy, &yz}, {&zx, &zy, &zz}}, C);
}

void M3DTEMMAKEDIVFACEFIELDSMAT(const TFWPROBLEMDESCRIPTOR& d, TSPARSEMATCONTAINER& Dv) {
  MSMAT::SMATDESTROY(Dv);
  if (d.Ordering != 2) return;
  Mat J[3], D[3], b[3];
  cell_identities(d, J);
  stencils(d, D, -1.0, 1.0);
  // Each row is the outflow of a cell, +1 on the far and -1 on the near face per axis. With the
  // signs of the curl blocks the product Dv C vanishes, which a sign change in either would break.
  kron3(J[2], J[1], D[0], b[0]);
  kron3(J[2], D[1], J[0], b[1]);
  kron3(D[2], J[1], J[0], b[2]);
  concatenate({{&b[0], &b[1], &b[2]}}, Dv);
}

void M3DTEMMAKEGRADPHIMAT(const TFWPROBLEMDESCRIPTOR& d, TSPARSEMATCONTAINER& G) {
  MSMAT::SMATDESTROY(G);
  if (d.Ordering != 2) return;
  Mat I[3], D[3], b[3];
  node_identities(d, I);
  stencils(d, D, -1.0, 1.0);
  kron3(I[2], I[1], D[0], b[0]);
  kron3(I[2], D[1], I[0], b[1]);
  kron3(D[2], I[1], I[0], b[2]);
  // Three block rows here, one per edge direction, since the blocks share the node columns.
  concatenate({{&b[0]}, {&b[1]}, {&b[2]}}, G);
}

void M3DTEMINITIALIZEOPERATORS(const TFWPROBLEMDESCRIPTOR& d, M3DTEMVARIABLES::T3DTEMOPERATORS& ops) {
  // Must run first: it clears the operators and builds the lengths, areas and volumes that scale
  // them below.
  M3DTEMMAKEGEOMETRYMATRICES(d, ops);
  if (d.Ordering != 2) return;
  {  // Curl = Af^-1 C Le, as the transpose of CurlT = Le C^T Af^-1.
    Mat C;
    M3DTEMMAKECURLEDGEFIELDSMAT(d, C);
    transposed_scaling(C, ops.EdgeLength, ops.FaceArea, ops.CurlT);
    // Curl is derived from the finished CurlT, so the two stay exact transposes of each other.
    sorted_transpose(ops.CurlT, ops.Curl);
  }
  {  // Div = V^-1 D Af, as the transpose of Af D^T V^-1.
    Mat D, W;
    M3DTEMMAKEDIVFACEFIELDSMAT(d, D);
    transposed_scaling(D, ops.FaceArea, ops.CellVolume, W);
    sorted_transpose(W, ops.Div);
  }
  {  // Grad = Le^-1 G, as the transpose of GradT = G^T Le^-1.
    Mat G, U;
    M3DTEMMAKEGRADPHIMAT(d, G);
    // G needs no scaling on the node side, so it is transposed directly and divided by the edge
    // lengths alone.
    sorted_transpose(G, U);
    MSMAT::SMATAMULTD_1(U, diagonal(ops.EdgeLength), ops.GradT);
    MSMAT::SMATFINALIZE(ops.GradT);
    MSMAT::SMATSORTCOLINDICES(ops.GradT);
    sorted_transpose(ops.GradT, ops.Grad);
  }
}

}  // namespace M3DTEMSETUP
