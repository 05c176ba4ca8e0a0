// The tensor mesh descriptor: creation, counts, index conversions, locator.
#include "tem3d/mfwproblemdescriptor.hpp"

#include <cstddef>

#include "driver/merror.hpp"

namespace MFWPROBLEMDESCRIPTOR {

namespace {

// Builds the tensor mesh descriptor and converts between its linear indices and (i, j, k)
// positions. Creation copies the node coordinates and derives widths and reciprocals from them;
// the counts, conversions and locator then only read the descriptor. The two FW conversions branch
// on Ordering, and for ordering 2 both take their block sizes from the same table, which keeps
// them inverse to each other. Index and argument errors go through this helper, which does not
// return, so the code after a failed check can rely on the check.
[[noreturn]] void fatal(std::string_view message) { MERROR::FATALEXIT(message, 1); }

constexpr std::string_view kOutOfRange = "index out of range in mFWProblemDescriptorGetijkFromIndexFW";
constexpr std::string_view kOnlyDim3 = "Only dimension = 3 for Ordering = 2 (XYZ ordered)";

void widths(const std::vector<double>& c, std::vector<double>& d, std::vector<double>& inv) {
  // The test comes before the subtraction because size() is unsigned: an empty list would
  // otherwise wrap to a huge count.
  const std::size_t n = c.size() > 1 ? c.size() - 1 : 0;
  d.resize(n);
  inv.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = c[i + 1] - c[i];
    inv[i] = 1.0 / d[i];
  }
}

// One direction block of ordering 2: its count, row length a and plane size b.
struct Block {
  // Entry (i, j, k) of a block sits at i + a(j-1) + b(k-1), so b / a is the number of rows in a
  // plane.
  int count, a, b;
};

// Blocks of faces (component 1), edges (2) or inner faces (3) along x, y, z.
std::array<Block, 3> blocks(const TFWPROBLEMDESCRIPTOR& d, int component) {
  const int nx = d.Nx, ny = d.Ny, nz = d.Nz;
  switch (component) {
    case 1:
      return {{{nx * (ny - 1) * (nz - 1), nx, nx * (ny - 1)},
               {(nx - 1) * ny * (nz - 1), nx - 1, (nx - 1) * ny},
               {(nx - 1) * (ny - 1) * nz, nx - 1, (nx - 1) * (ny - 1)}}};
    case 2:
      return {{{(nx - 1) * ny * nz, nx - 1, (nx - 1) * ny},
               {nx * (ny - 1) * nz, nx, nx * (ny - 1)},
               {nx * ny * (nz - 1), nx, nx * ny}}};
    default:
      // Along its own direction an inner face has two planes fewer, the outer ones, so i, j or k
      // counts from the first inner plane there.
      return {{{(nx - 2) * (ny - 1) * (nz - 1), nx - 2, (nx - 2) * (ny - 1)},
               {(nx - 1) * (ny - 2) * (nz - 1), nx - 1, (nx - 1) * (ny - 2)},
               {(nx - 1) * (ny - 1) * (nz - 2), nx - 1, (nx - 1) * (ny - 1)}}};
  }
}

// Bisection over 1-based node numbers; c must be ascending and hold at least one node.
int locate(const std::vector<double>& c, double p) {
  const int n = static_cast<int>(c.size());
  if (p < c.front()) return 0;
  if (p > c.back()) return n;
  if (n <= 2) return 1;
  // Node hi is never tested, so a point on the last node stays in the last cell: for nodes 0, 1,
  // 2, 3 and p = 3, lo goes 1, 2, 3 and the result is 3.
  int lo = 1, hi = n;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (p >= c[static_cast<std::size_t>(mid - 1)]) lo = mid;
    else hi = mid;
  }
  return lo;
}

}  // namespace

void MFWPROBLEMDESCRIPTORCREATE(TFWPROBLEMDESCRIPTOR& desc, int Nx, int Ny, int Nz, std::span<const double> x,
                                std::span<const double> y, std::span<const double> z,
                                std::optional<int> Dimension, std::optional<std::string_view> Name,
                                std::optional<int> Ordering) {
  // The reset drops the name and widths of an earlier mesh. The spans and Name must not view
  // desc's own storage, which is replaced here before they are copied.
  desc = TFWPROBLEMDESCRIPTOR{};
  desc.Nx = Nx;
  desc.Ny = Ny;
  desc.Nz = Nz;
  desc.x.assign(x.begin(), x.begin() + Nx);
  desc.y.assign(y.begin(), y.begin() + Ny);
  desc.z.assign(z.begin(), z.begin() + Nz);
  if (Dimension && *Dimension != 1 && *Dimension != 3)
    fatal("Dimension has to be 1 or 3 in mFWProblemDescriptorCreate");
  desc.Dimension = Dimension.value_or(1);
  widths(desc.x, desc.dx, desc.InvDx);
  widths(desc.y, desc.dy, desc.InvDy);
  widths(desc.z, desc.dz, desc.InvDz);
  if (Name) desc.Name = std::string(Name->substr(0, 256));
  desc.Ordering = Ordering.value_or(1);
  // Dimension defaults to 1, so a caller asking for ordering 2 must pass Dimension 3 explicitly.
  if (desc.Dimension == 1 && desc.Ordering == 2) fatal("Only XYZ ordering (order=2) for the 3D case.");
}

// Equals the sum of the three block counts for component 2, hence the largest valid edge index in
// ordering 2. A 3 x 3 x 3 node mesh has 36 + 18 = 54 edges.
int MFWPROBLEMDESCRIPTORGETNOEDGES(const TFWPROBLEMDESCRIPTOR& d) {
  return d.Nz * (d.Ny * (d.Nx - 1) + d.Nx * (d.Ny - 1)) + d.Nx * d.Ny * (d.Nz - 1);
}

int MFWPROBLEMDESCRIPTORGETNOFACES(const TFWPROBLEMDESCRIPTOR& d) {
  return (d.Ny * (d.Nx - 1) + d.Nx * (d.Ny - 1)) * (d.Nz - 1) + (d.Nx - 1) * (d.Ny - 1) * d.Nz;
}

void MFWPROBLEMDESCRIPTORGETIJKFROMINDEXFW(const TFWPROBLEMDESCRIPTOR& d, int Index, std::array<int, 4>& ijkd,
                                           int Component) {
  const int nx = d.Nx, ny = d.Ny, nz = d.Nz;
  if (d.Ordering == 1) {
    if (Index < 1 || Index > d.Dimension * nx * ny * nz) fatal(kOutOfRange);
    if (d.Dimension == 3) {
      // Peels off the fastest index first. With ny = 3, nz = 4 and Index 29: dir = 2, m = 9, k =
      // 2, j = 3, i = 1, and the inverse gives 2 + 3 + 24 = 29.
      int dir = Index % 3;
      if (dir == 0) dir = 3;
      const int m = (Index - dir) / 3;
      const int k = m % nz + 1;
      const int j = ((m - (k - 1)) / nz) % ny + 1;
      const int i = (m - (k - 1) - nz * (j - 1)) / (nz * ny) + 1;
      ijkd = {i, j, k, dir};
    } else {
      int k = Index % nz;
      if (k == 0) k = nz;
      const int j = ((Index - k) / nz) % ny + 1;
      const int i = (Index - k - nz * (j - 1)) / (nz * ny) + 1;
      ijkd[0] = i;
      ijkd[1] = j;
      ijkd[2] = k;
    }
    return;
  }
  if (d.Ordering != 2) return;
  if (d.Dimension == 1) fatal(kOnlyDim3);
  if (Component != 1 && Component != 2) fatal("Component has to 1 or 2 for ordering = 2.");
  const std::array<Block, 3> bl = blocks(d, Component);
  if (Index < 1 || Index > bl[0].count + bl[1].count + bl[2].count) fatal(kOutOfRange);
  // Subtracts whole blocks until p is a 1-based position inside its own block. For faces of 3 x 3
  // x 3 nodes each block holds 12, so Index 17 becomes p = 5 in the y block.
  int dir = 1, p = Index;
  while (dir < 3 && p > bl[static_cast<std::size_t>(dir - 1)].count) {
    p -= bl[static_cast<std::size_t>(dir - 1)].count;
    ++dir;
  }
  const Block& b = bl[static_cast<std::size_t>(dir - 1)];
  // A remainder of 0 means the last entry of a row, not the first of the next. Continuing with p =
  // 5, a = 2, b = 6: i = 1, j = 3, k = 1.
  int i = p % b.a;
  if (i == 0) i = b.a;
  const int j = ((p - i) / b.a) % (b.b / b.a) + 1;
  const int k = (p - i - b.a * (j - 1)) / b.b + 1;
  ijkd = {i, j, k, dir};
}

void MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(const TFWPROBLEMDESCRIPTOR& d, int& Index,
                                           const std::array<int, 4>& ijkd, int Component) {
  const auto [i, j, k, dir] = ijkd;
  if (d.Ordering == 1) {
    if (i < 1 || i > d.Nx) fatal("i out of limits in mFWProblemDescriptorGetIndexFromijkFW");
    if (j < 1 || j > d.Ny) fatal("j out of limits in mFWProblemDescriptorGetIndexFromijkFW");
    if (k < 1 || k > d.Nz) fatal("k out of limits in mFWProblemDescriptorGetIndexFromijkFW");
    if (d.Dimension == 3) {
      if (dir < 1 || dir > 3) fatal("dir out of limits in mFWProblemDescriptorGetIndexFromijkFW");
      Index = dir + 3 * (k - 1) + 3 * d.Nz * (j - 1) + 3 * d.Nz * d.Ny * (i - 1);
    } else {
      Index = k + d.Nz * (j - 1) + d.Nz * d.Ny * (i - 1);
    }
    return;
  }
  if (d.Ordering != 2) return;
  if (d.Dimension == 1) fatal(kOnlyDim3);
  if (Component < 1 || Component > 3)
    fatal("Component has to be 1, 2 or 3 in mFWProblemDescriptorGetIndexFromijkFW");
  const std::array<Block, 3> bl = blocks(d, Component);
  const int block = dir == 1 ? 0 : dir == 2 ? 1 : 2;
  int offset = 0;
  // The blocks before the chosen one shift its indices, mirroring the subtraction in the opposite
  // conversion.
  for (int b = 0; b < block; ++b) offset += bl[static_cast<std::size_t>(b)].count;
  const Block& b = bl[static_cast<std::size_t>(block)];
  Index = offset + i + b.a * (j - 1) + b.b * (k - 1);
}

void LOCATEGRIDCELLINMESH(const TFWPROBLEMDESCRIPTOR& d, const std::array<double, 3>& point,
                          std::array<int, 3>& ijk) {
  ijk = {locate(d.x, point[0]), locate(d.y, point[1]), locate(d.z, point[2])};
}

// No range check: N1 and N2 must be positive and Index at least 1. With N1 = 4, N2 = 3, Index 8
// has remainder 0, so i = 4, j = 2, k = 1.
void CONVERTINDEXTOIJK(int Index, int N1, int N2, int /*N3*/, std::array<int, 3>& ijk) {
  int i = Index % N1;
  if (i == 0) i = N1;
  const int j = ((Index - i) / N1) % N2 + 1;
  const int k = (Index - N1 * (j - 1) - i) / (N1 * N2) + 1;
  ijk = {i, j, k};
}

void CONVERTIJKTOINDEX(int& Index, int N1, int N2, int /*N3*/, const std::array<int, 3>& ijk) {
  // Nested form of the same numbering: (4, 2, 1) in that box gives (2 + 0 - 1) * 4 + 4 = 8.
  Index = (ijk[1] + (ijk[2] - 1) * N2 - 1) * N1 + ijk[0];
}

}  // namespace MFWPROBLEMDESCRIPTOR
