// Interpolation of face fields to receiver points: trilinear weights on the
// staggered grid of face centres, built once per transmitter.
#include <cmath>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace M3DTEMSETUP {

namespace {

using MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR;

// One axis of a point in cell c (1-based) of nodes `node`, widths `d`: the side
// s of the nearer neighbouring cell and the reciprocal centre-to-centre distance
// g to it (0 when that neighbour does not exist: the own cell then carries the
// weight along this axis alone).
struct Axis {
  int c, s;
  double g;
};

Axis axis(const std::vector<double>& node, const std::vector<double>& d, int c, double p) {
  const std::size_t i = std::size_t(c - 1);
  const int s = p - node[i] < node[i + 1] - p ? -1 : 1;
  const int nb = c + s;
  const double g = nb >= 1 && nb <= int(d.size()) ? 2.0 / (d[i] + d[std::size_t(nb - 1)]) : 0.0;
  return {c, s, g};
}

// Cell centre along an axis.
double centre(const std::vector<double>& node, const std::vector<double>& d, int c) {
  return node[std::size_t(c - 1)] + 0.5 * d[std::size_t(c - 1)];
}

}  // namespace

void M3DTEMMAKEINTERPOLATIONMATRIX(const TFWPROBLEMDESCRIPTOR& desc,
                                   const std::vector<std::array<double, 4>>& RxPoints,
                                   MSMAT::TSPARSEMATCONTAINER& InterpolationMatrix) {
  const int npoints = static_cast<int>(RxPoints.size());
  const int nfaces = MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(desc);
  MSMAT::SMATCREATE(InterpolationMatrix, npoints, nfaces, "InterpolationMatrix");
  const int nx = desc.Nx, ny = desc.Ny, nz = desc.Nz;
  for (int r = 1; r <= npoints; ++r) {
    const auto& pt = RxPoints[std::size_t(r - 1)];
    const double px = pt[0], py = pt[1], pz = pt[2];
    const int code = static_cast<int>(pt[3]);
    if (code < 1 || code > 3)
      MERROR::FATALEXIT("Receiver component must be 1, 2 or 3 (x, y, z): point " + ffmt::I(r, 6) + " has " +
                            ffmt::I(code, 6),
                        1);
    std::array<int, 3> ijk{};
    MFWPROBLEMDESCRIPTOR::LOCATEGRIDCELLINMESH(desc, {px, py, pz}, ijk);
    if (ijk[0] == 0 || ijk[0] == nx || ijk[1] == 0 || ijk[1] == ny || ijk[2] == 0 || ijk[2] == nz)
      MERROR::FATALEXIT("Point is outside the forward mesh. No extrapolation!", 1);
    const Axis ax = axis(desc.x, desc.dx, ijk[0], px), ay = axis(desc.y, desc.dy, ijk[1], py),
               az = axis(desc.z, desc.dz, ijk[2], pz);
    // Candidates per axis: the node planes {c, c + 1} along the face normal, the
    // cells {c, c + s} across it (kept while inside 1..N-1).
    const auto add = [&](int I, int J, int K, double w) {
      int index = 0;
      MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETINDEXFROMIJKFW(desc, index, {I, J, K, code}, 1);
      int status = 0;
      MSMAT::SMATADD_REAL(InterpolationMatrix, w, r - 1, index - 1, status);  // 0-based in the container
    };
    const auto plane_weight = [](const std::vector<double>& node, const std::vector<double>& inv, int c,
                                 int n, double p) {
      return 1.0 - std::abs(node[std::size_t(n - 1)] - p) * inv[std::size_t(c - 1)];
    };
    const auto cell_weight = [](const std::vector<double>& node, const std::vector<double>& d, const Axis& a,
                                int n, double p) { return 1.0 - std::abs(centre(node, d, n) - p) * a.g; };
    const auto cells = [](const Axis& a, int ncell) {
      std::array<int, 2> c{a.c, a.c + a.s};
      return std::pair{c, a.c + a.s >= 1 && a.c + a.s <= ncell ? 2 : 1};
    };
    const auto [cx, ncx] = cells(ax, nx - 1);
    const auto [cy, ncy] = cells(ay, ny - 1);
    const auto [cz, ncz] = cells(az, nz - 1);
    if (code == 1) {
      for (int I : {ax.c, ax.c + 1})
        for (int b = 0; b < ncy; ++b)
          for (int c = 0; c < ncz; ++c)
            add(I, cy[b], cz[c],
                plane_weight(desc.x, desc.InvDx, ax.c, I, px) * cell_weight(desc.y, desc.dy, ay, cy[b], py) *
                    cell_weight(desc.z, desc.dz, az, cz[c], pz));
    } else if (code == 2) {
      for (int a = 0; a < ncx; ++a)
        for (int J : {ay.c, ay.c + 1})
          for (int c = 0; c < ncz; ++c)
            add(cx[a], J, cz[c],
                cell_weight(desc.x, desc.dx, ax, cx[a], px) * plane_weight(desc.y, desc.InvDy, ay.c, J, py) *
                    cell_weight(desc.z, desc.dz, az, cz[c], pz));
    } else {
      for (int a = 0; a < ncx; ++a)
        for (int b = 0; b < ncy; ++b)
          for (int K : {az.c, az.c + 1})
            add(cx[a], cy[b], K,
                cell_weight(desc.x, desc.dx, ax, cx[a], px) * cell_weight(desc.y, desc.dy, ay, cy[b], py) *
                    plane_weight(desc.z, desc.InvDz, az.c, K, pz));
    }
  }
  MSMAT::SMATFINALIZE(InterpolationMatrix);
}

}  // namespace M3DTEMSETUP
