// Two-dimensional IP and DC modelling on the finite-element mesh.
#include "electrical/mip2d.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "electrical/mip2djacobian.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace MIP2D {

// Carries a section of layered models onto a two-dimensional finite-element mesh and prepares each
// thread's solver input from it. MIPMESHUPDATE comes first: it bends the node rows onto the layer
// boundaries, cuts every model into the same number of cells and leaves the result in Cr2Mod and
// the mesh depths. MIPINITCR2INPUT then copies those depths into the thread's input, builds its
// tables and assigns a cell to every element. MIPMOD2MESH follows for each frequency and turns
// layer conductivities into element values. Cr2Mod and the mesh are shared state, so a new update
// makes inputs built earlier out of date.
TCR2MOD Cr2Mod;

namespace {

using cplx = std::complex<double>;

// A negative argument would wrap to a huge size, so counts that can drop below zero are clamped
// with std::max before they get here.
std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// The one-percent tolerance of the row tests, as a single-precision constant.
constexpr double kRowTol = double(0.01f);

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int nint(double v) { return static_cast<int>(std::lround(v)); }

[[noreturn]] void upload_fatal(const std::string& text) {
  MERROR::FATALEXIT(trimmed(text) + " Error in mIPmeshUpload.", 1);
}

// Layer thicknesses of every model in the model vector (no extra parameters):
// t(m, l) at (m - 1) NPar + NLay NParLay + l.
struct TSECTION {
  // A view, not a copy: the caller's model vector must outlive the section.
  std::span<const double> v;
  int NLay = 1, NPar = 0, NParLay = 0;
  // The thicknesses follow the NLay * NParLay layer parameters of their model. With NLay = 3,
  // NParLay = 5 and NPar = 17, t(2, 1) reads v[17 + 15 + 0] = v[32].
  double t(int m, int l) const { return v[sz((m - 1) * NPar + NLay * NParLay + l - 1)]; }
};

void debug_listing(const TSECTION& s, const MMESH2D::TMESH2D& mesh) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  using ffmt::list_item;
  auto line = [](const std::string& text) { units::write_line(MERROR::LogUnit, text); };
  line(list_item("Debug mode with mIPNCloseModels.eq.-1"));
  const int nc = Cr2Mod.NCells;
  for (int i = 1; i <= mod.NModels; ++i) {
    for (int L = 1; L <= s.NLay; ++L) {
      line(list_item("Model Layer Cr2Mod%LowIndex    CR2Mod%UpIndex"));
      const std::size_t k = sz((i - 1) * s.NLay + L - 1);
      line(list_item(i) + list_item(L) + list_item(Cr2Mod.LowIndex[k]) + list_item(Cr2Mod.UpIndex[k]));
    }
    for (int J = 1; J <= nc; ++J) {
      const std::size_t k = sz((i - 1) * nc + J - 1);
      line(list_item("Model Layer Cr2Mod%LayIndex"));
      line(list_item(i) + list_item(J) + list_item(Cr2Mod.LayIndex[k]));
      // The deepest cell has no stored bottom or thickness: Thick holds NCells - 1 entries per
      // model, so thick(i, nc) would read past that model's data.
      if (J < nc) {
        line(list_item("I J  Cr2Mod%elevation Cr2Mod%thick Mod%XYZ(I)%Z"));
        line(list_item(i) + list_item(J) + list_item(Cr2Mod.elevation[k]) + list_item(Cr2Mod.thick(i, J)) +
             list_item(mod.XYZ[sz(i - 1)].Z));
      }
    }
  }
  for (int i = 1; i <= mesh.Nx; ++i) {
    line(list_item("model layer Mesh%y"));
    for (int j = 1; j <= mesh.Ny; ++j)
      line(list_item(i) + list_item(j) + list_item(mesh.y[sz((i - 1) * mesh.Ny + j - 1)]));
  }
}

// Electrode number of DataTable(r, col), the nearest integer.
int electrode(int r, int col) { return nint(MEMINV::DataTable(r, col)); }

// Every slot starts at 0 and keeps that value if no data row reaches it. The tables have exactly
// nquad entries, so the count taken from the mesh, not the data, fixes their size.
void fill_quadrupoles(CR2::TCR2INPUT& in, int nquad) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& T = MEMINV::DataTable;
  in.NQuad = nquad;
  in.QuadA.assign(sz(nquad), 0);
  in.QuadB.assign(sz(nquad), 0);
  in.QuadM.assign(sz(nquad), 0);
  in.QuadN.assign(sz(nquad), 0);
  auto put = [&](int q, int r) {  // quadrupole q (1-based) from row r
    // Rows beyond the counted quadrupoles are dropped here, which keeps the writes below inside
    // the tables.
    if (q < 1 || q > nquad) return;
    in.QuadA[sz(q - 1)] = electrode(r, 4);
    in.QuadM[sz(q - 1)] = electrode(r, 5);
    in.QuadN[sz(q - 1)] = electrode(r, 6);
    in.QuadB[sz(q - 1)] = electrode(r, 7);
  };
  if (nquad <= 0) return;
  if (dat.NDS >= 1 && dat.DataSet[0].DType == MDATA::kDTypeSIP) {
    int q = 1;
    for (int r = 1; r <= dat.NDataT; ++r) {
      // Only a rise of the rounded number opens a new quadrupole. Column 12 holding 1, 1, 2, 2, 3
      // gives q = 1, 1, 2, 2, 3; rows sharing a q overwrite each other, so the last one stays.
      if (r > 1 && nint(T(r - 1, 12)) < nint(T(r, 12))) ++q;
      put(q, r);
    }
    return;
  }
  int q = 0;
  for (int s = 1; s <= dat.NDS; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[sz(s - 1)];
    if (set.NData < 1) continue;
    // Column 9 of the set's first row gives the row just after the DC block. With IDataFirst = 11
    // and 21 in that column, rows 11 to 20 are taken.
    const int last_dc = nint(T(set.IDataFirst, 9)) - 1;
    // q runs on across the data sets, so quadrupole numbers follow the order of the sets.
    for (int r = set.IDataFirst; r <= last_dc; ++r) put(++q, r);
  }
}

}  // namespace

std::string few_columns_message() {
  return "Mesh must have at least two node columns. Mesh file: " + trimmed(MMESH2D::MeshFileName);
}

// The result scales the tolerance in column_owners, so it has to be current before the models are
// put on the mesh. Two neighbouring columns at one place make it 0, and that tolerance with it.
void MIPMINMESHDIST() {
  MMESH2D::TMESH2D& m = *MMESH2D::Mesh;
  if (m.Nx < 2) MERROR::FATALEXIT(few_columns_message(), 1);
  const auto nx = static_cast<std::size_t>(m.Nx);
  assert(m.ColX.size() >= nx && m.ColY.size() >= nx);
  auto gap = [&m](std::size_t j) {  // map distance of columns j and j + 1 (0-based)
    const double dx = m.ColX[j + 1] - m.ColX[j], dy = m.ColY[j + 1] - m.ColY[j];
    return std::sqrt(dx * dx + dy * dy);
  };
  double d = gap(0);
  for (std::size_t j = 1; j + 1 < nx; ++j) d = std::min(d, gap(j));
  m.MinDist = d;
}

// One pass along the columns in which k never decreases, so models and columns must run in the
// same direction along the line. With models at X = 0 and 100, columns at 0, 50, 100 and 150 and Y
// = 0 throughout, the three element columns get owners 1, 1, 2.
std::vector<int> column_owners(const MMESH2D::TMESH2D& m) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const double tol = 0.01 * m.MinDist;
  std::vector<int> owner(sz(std::max(m.Nx - 1, 0)), 1);
  int k = 1;
  for (int c = 1; c <= m.Nx - 1; ++c) {
    // A loop rather than a single test, since one column may pass several models; a model skipped
    // this way owns no column, which MIPMESHUPDATE refuses.
    while (k < mod.NModels) {
      const MMODEL::TMODPOS &p = mod.XYZ[sz(k - 1)], &q = mod.XYZ[sz(k)];
      // The signs let the line run towards falling X or Y: the differences are then tested along
      // the step from p to q.
      const double sx = q.X - p.X < 0.0 ? -1.0 : 1.0, sy = q.Y - p.Y < 0.0 ? -1.0 : 1.0;
      if (sx * (m.ColX[sz(c - 1)] - q.X) >= -tol && sy * (m.ColY[sz(c - 1)] - q.Y) >= -tol) ++k;
      else break;
    }
    owner[sz(c - 1)] = k;
  }
  return owner;
}

void MIPMESHUPDATE(std::span<const double> ModelVector, int NModelVector) {
  MMESH2D::TMESH2D& mesh = *MMESH2D::Mesh;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nmod = mod.NModels, nx = mesh.Nx, ny = mesh.Ny;
  TSECTION s;
  s.v = ModelVector.subspan(0, sz(std::max(NModelVector, 0)));
  // Model 1's layout is used for all models, and NParSec serves as the number of parameters per
  // layer.
  s.NLay = mod.ID[0].NLay;
  s.NParLay = mod.ID[0].NParSec;
  s.NPar = mod.ID[0].NPar;
  assert(static_cast<std::int64_t>(s.NPar) * nmod <= NModelVector);
  const int nlay = s.NLay, nint_rows = std::max(ny - 2, 0);

  // Every model needs an element column of its own.
  const std::vector<int> owner = column_owners(mesh);
  std::vector<char> owns(sz(nmod), 0);
  for (int m : owner) owns[sz(m - 1)] = 1;
  for (int m = 1; m <= nmod; ++m)
    if (!owns[sz(m - 1)]) upload_fatal("Model" + ffmt::I(m, 4) + " owns no column of the mesh.");
  // Neighbouring models nearest to one node column stand on one column.
  int last = 0;
  for (int m = 1; m <= nmod; ++m) {
    const MMODEL::TMODPOS& p = mod.XYZ[sz(m - 1)];
    int nearest = 1;
    // The comparison is strict, so a model midway between two columns takes the one with the lower
    // number.
    for (int c = 2; c <= nx; ++c)
      if (std::hypot(mesh.ColX[sz(c - 1)] - p.X, mesh.ColY[sz(c - 1)] - p.Y) <
          std::hypot(mesh.ColX[sz(nearest - 1)] - p.X, mesh.ColY[sz(nearest - 1)] - p.Y))
        nearest = c;
    if (m > 1 && nearest == last)
      upload_fatal("Models" + ffmt::I(m - 1, 4) + " and" + ffmt::I(m, 4) +
                   " stand on one column of the mesh (column" + ffmt::I(nearest, 5) + ").");
    last = nearest;
  }

  // Work arrays: RowElev(m, k) at (k - 1) nmod + m - 1; BoundaryRows(m, l, j)
  // at ((j - 1)(nlay - 1) + l - 1) nmod + m - 1, 0 while unset.
  std::vector<double> row_elev(sz(nmod) * sz(nint_rows), 0.0);
  const auto elev = [&](int m, int k) -> double& { return row_elev[sz(k - 1) * sz(nmod) + sz(m - 1)]; };
  std::vector<int> brows(sz(nmod) * sz(std::max(nlay - 1, 0)) * 4, 0);
  const auto brow = [&](int m, int l, int j) -> int& {
    return brows[(sz(j - 1) * sz(nlay - 1) + sz(l - 1)) * sz(nmod) + sz(m - 1)];
  };
  // Starting again from the unmoved depths keeps the moves of an earlier update from adding up.
  mesh.y = mesh.NodeDepth;
  std::vector<std::vector<int>> bound_nodes(sz(nmod) * sz(std::max(nlay - 1, 0)));
  // The search below reads these unmoved depths, so a node moved for one boundary does not change
  // the tests for the next.
  const auto y0 = [&](int c, int r) { return mesh.NodeDepth[sz((c - 1) * ny + r - 1)]; };

  // Step 2: node moves, row elevations and cell-boundary rows column by column.
  for (int c = 1; c <= nx - 1; ++c) {
    const int m = owner[sz(c - 1)];
    double e = mod.XYZ[sz(m - 1)].Z;
    // r lives outside the layer loop: each column is walked down once, and a deeper boundary
    // continues from where the one above stopped.
    int r = 1;
    for (int l = 1; l <= nlay; ++l) {
      if (l < nlay) e -= s.t(m, l);
      const double D = -e;
      for (; r <= ny - 1; ++r) {
        // In row 1 the row spacing is 0 and so is the tolerance; further down, a boundary up to 1%
        // of the spacing below a node still counts as reached.
        const bool reached = D - y0(c, r) < kRowTol * std::fabs(y0(c, r) - y0(c, std::max(r - 1, 1)));
        if (reached && l < nlay) {
          // The nearer of the two enclosing nodes moves, the upper one on a tie. With rows at 0,
          // 10, 20 and depth D = 14, the walk stops at r = 3; distances 4 and 6 select row 2,
          // which moves from 10 to 14.
          const bool lower = r == 1 || std::fabs(D - y0(c, r - 1)) > std::fabs(D - y0(c, r));
          const int node_row = lower ? r : r - 1;
          mesh.y[sz((c - 1) * ny + node_row - 1)] = D;
          // A node that an upper boundary took before moves with this one.
          const int node = (c - 1) * ny + node_row;
          if (l > 1 && !bound_nodes[sz((m - 1) * (nlay - 1) + l - 2)].empty() &&
              bound_nodes[sz((m - 1) * (nlay - 1) + l - 2)].back() == node)
            bound_nodes[sz((m - 1) * (nlay - 1) + l - 2)].pop_back();
          bound_nodes[sz((m - 1) * (nlay - 1) + l - 1)].push_back(node);
          // Converts the node row to an interior row k and opens a window of four rows from k - 1,
          // held at row 1 near the surface. Node row 5 gives k = 4, a = 3 and rows 3 to 6, so the
          // mesh needs Ny >= 8.
          const int k = std::max(node_row - 1, 1);
          const int a = std::max(k - 1, 1);
          if (a + 3 > ny - 2)
            upload_fatal("Layer elevation " + ffmt::I(l, 4) + " of model " + ffmt::I(m, 4) +
                         " is too close to the last elevation of the mesh." +
                         " Either a deeper mesh either a shallower model are needed.");
          // Stores e itself, because Step 5 compares this value for equality with a bottom
          // computed by the same subtractions. Later columns of the model overwrite these entries
          // and the window rows.
          elev(m, k) = e;
          for (int j = 1; j <= 4; ++j) brow(m, l, j) = a + j - 1;
          break;  // the next, deeper boundary is tested at the same row
        }
        // Uses the moved depth, so a shifted node gives its new elevation. For the last layer the
        // branch above is never taken, and the walk runs on to row Ny - 1 to fill the remaining
        // rows.
        if (r >= 2) elev(m, r - 1) = -mesh.y[sz((c - 1) * ny + r - 1)];
      }
    }
  }
  // A boundary that no column of its model reached has no cell rows.
  for (int m = 1; m <= nmod; ++m)
    for (int l = 1; l < nlay; ++l)
      if (brow(m, l, 1) == 0)
        upload_fatal("Layer boundary" + ffmt::I(l, 4) + " of model" + ffmt::I(m, 4) +
                     " lies below the mesh.");

  // Step 3: cell-boundary rows numbered downward.
  std::vector<int> row_cell(sz(nint_rows), 0), marked_rows;
  // The windows of all models are merged, so every model is cut at the same rows. Rows 3 to 6 of
  // one model and 5 to 8 of another mark 3 to 8. The check above has ruled out zeros, which would
  // index out of range here.
  for (int v : brows) row_cell[sz(v - 1)] = 1;
  for (int k = 1; k <= nint_rows; ++k)
    if (row_cell[sz(k - 1)] != 0) {
      marked_rows.push_back(k);
      // The mark is replaced by the number of the cell whose bottom lies on that row, counted from
      // the surface.
      row_cell[sz(k - 1)] = static_cast<int>(marked_rows.size());
    }
  // One more than the marked rows, for the cell from the last of them down to the mesh bottom.
  // Single-layer models mark nothing and get one cell.
  const int nc = static_cast<int>(marked_rows.size()) + 1;

  // Step 4: a fresh record.
  Cr2Mod = TCR2MOD{};
  // The arrays below are sized from NCells and NModels, and thick() depends on NModels for its
  // layout, so these must be set together.
  Cr2Mod.NCells = nc;
  Cr2Mod.NModels = nmod;
  Cr2Mod.BoundNodes = std::move(bound_nodes);
  Cr2Mod.Thick.assign(sz(nmod) * sz(nc - 1), 0.0);
  Cr2Mod.elevation.assign(sz(nmod) * sz(nc), 0.0);
  Cr2Mod.LayIndex.assign(sz(nmod) * sz(nc), 0);
  Cr2Mod.LowIndex.assign(sz(nmod) * sz(nlay), 0);
  Cr2Mod.UpIndex.assign(sz(nmod) * sz(nlay), 0);

  for (int m = 1; m <= nmod; ++m) {
    const int base = (m - 1) * nc;
    const double Z = mod.XYZ[sz(m - 1)].Z;
    std::vector<double> bottom(sz(nlay), 0.0);  // e(m, l)
    double e = Z;
    // Repeats the subtractions of Step 2 in the same order, so both give bit-identical elevations.
    // The last entry stays 0 and is not read.
    for (int l = 1; l < nlay; ++l) bottom[sz(l - 1)] = e -= s.t(m, l);

    // Step 5: cells of every layer.
    int* low = &Cr2Mod.LowIndex[sz((m - 1) * nlay)];
    int* up = &Cr2Mod.UpIndex[sz((m - 1) * nlay)];
    low[0] = base + 1;
    if (nc == 1) {
      up[0] = base + 1;
    } else {
      // Finds where the boundary row sits in its window: first if the window was held at row 1,
      // otherwise second. For one two-layer model with window rows 3 to 6 the boundary is row 4,
      // cell 2 of 5, so layer 1 takes cells 1 to 2 and layer 2 cells 3 to 5.
      const int j = elev(m, 1) == bottom[0] ? 1 : 2;
      up[0] = base + row_cell[sz(brow(m, 1, j) - 1)];
      for (int l = 2; l <= nlay - 1; ++l) {
        low[l - 1] = up[l - 2] + 1;
        up[l - 1] = base + row_cell[sz(brow(m, l, 2) - 1)];
      }
      low[nlay - 1] = up[nlay - 2] + 1;
      up[nlay - 1] = base + nc;
    }

    // Step 6: cell bottoms, thicknesses and layers.
    for (int b = 1; b <= nc - 1; ++b) {
      const double eb = elev(m, marked_rows[sz(b - 1)]);
      Cr2Mod.elevation[sz(base + b - 1)] = eb;
      // The first cell is measured from the model's surface elevation, the others from the bottom
      // of the cell above, which must already be stored.
      const double th = (b == 1 ? Z : Cr2Mod.elevation[sz(base + b - 2)]) - eb;
      Cr2Mod.Thick[sz(b - 1) * sz(nmod) + sz(m - 1)] = th;
      // Written as a negated test so that a NaN thickness is refused as well.
      if (!(th > 0.0))
        upload_fatal("Cr2Mod%Thick(I,J).le.0.d0) for model I =" + ffmt::I(m, 4) +
                     " and layer J =" + ffmt::I(b, 4) + ".");
      // The last layer has no bottom, so it is the answer when no interval fits. The lower limit
      // is inclusive: with Z = 100 and t = 30, a cell ending at exactly 70 belongs to layer 1 and
      // one ending at 65 to the next layer.
      int layer = nlay;
      for (int l = 1; l <= nlay - 1; ++l)
        if (bottom[sz(l - 1)] <= eb && eb < bottom[sz(l - 1)] + s.t(m, l)) {
          layer = l;
          break;
        }
      Cr2Mod.LayIndex[sz(base + b - 1)] = layer;
    }
    Cr2Mod.LayIndex[sz(base + nc - 1)] = nlay;
  }
  if (MIP2DJACOBIAN::mIPNCloseModels == -1) debug_listing(s, mesh);
}

// The walk uses the element column's left node column. With Z = 0, cell bottoms at depths 10 and
// 20, NCells = 3 and node depths 0, 5, 10, 20, 40, the four elements get cells 1, 1, 2, 3 of their
// model.
std::vector<int> element_cells(const CR2::TCR2INPUT& in, const std::vector<int>& owners) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nc = Cr2Mod.NCells, ny = in.Ny;
  std::vector<int> cells(sz(std::max(in.NElem, 0)), 0);
  for (int c = 1; c <= in.Nx - 1; ++c) {
    const int m = owners[sz(c - 1)];
    const double* z = in.NodeZ.data() + sz((c - 1) * ny);
    int b = 1;
    double g = nc > 1 ? mod.XYZ[sz(m - 1)].Z - Cr2Mod.thick(m, 1) : 0.0;  // bottom elevation of cell b
    for (int r = 1; r <= ny - 1; ++r) {
      const double t = z[r - 1], d = std::fabs(z[std::max(r - 1, 1) - 1] - t);
      // A loop, since a tall element can step over several thin cells. Testing b < nc first stops
      // the walk in the deepest cell, whose bottom is undefined; g is stale from then on but no
      // longer read.
      while (b < nc && -g - t < kRowTol * d) {
        ++b;
        if (b < nc) g -= Cr2Mod.thick(m, b);
      }
      cells[sz((c - 1) * (ny - 1) + r - 1)] = (m - 1) * nc + b;
    }
  }
  return cells;
}

CR2::TCR2INPUT& Cr2Input() {
  // Each thread gets its own instance, kept until the thread ends, so the overloads without an
  // input must be called on the thread that initialised it.
  thread_local CR2::TCR2INPUT input;
  return input;
}

void MIPINITCR2INPUT() { MIPINITCR2INPUT(Cr2Input()); }

// Later steps use what earlier ones fill: the profile needs the elements, the distances need
// nodes, electrodes and quadrupoles, the wavenumbers need the distances, and the cell assignment
// needs NodeZ and NCell.
void MIPINITCR2INPUT(CR2::TCR2INPUT& in) {
  const MMESH2D::TMESH2D& mesh = *MMESH2D::Mesh;
  const int nx = mesh.Nx, ny = mesh.Ny;
  in.Nx = nx;
  in.Ny = ny;
  in.NNode = nx * ny;
  in.NElem = (nx - 1) * (ny - 1);
  in.NElec = mesh.NElec;
  const std::size_t nnode = sz(in.NNode);
  in.NodeX.resize(nnode);
  in.NodeZ.resize(nnode);
  in.NodeColA.resize(nnode);
  in.NodeColB.resize(nnode);
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j) {
      // Nodes are numbered down each column first, the same layout as mesh.y, so n indexes both.
      // With Ny = 5, column 2, row 3 is node 8, stored at index 7.
      const std::size_t n = sz((i - 1) * ny + j - 1);
      in.NodeX[n] = mesh.ColDist[sz(i - 1)];
      in.NodeZ[n] = mesh.y[n];
      in.NodeColA[n] = mesh.ColX[sz(i - 1)];
      in.NodeColB[n] = mesh.ColY[sz(i - 1)];
    }
  in.ElecNode.resize(sz(in.NElec));
  for (int e = 0; e < in.NElec; ++e)
    in.ElecNode[sz(e)] = (mesh.ElecCol[sz(e)] - 1) * ny + mesh.ElecRow[sz(e)];
  in.ElemNodes.clear();
  in.ElemNodes.reserve(sz(in.NElem) * 4);
  for (int i = 1; i < nx; ++i)
    for (int j = 1; j < ny; ++j) {
      const int n = (i - 1) * ny + j;
      // Corners go round the element: top left, top right, bottom right, bottom left. Node 8 with
      // Ny = 5 gives 8, 13, 14, 9.
      in.ElemNodes.insert(in.ElemNodes.end(), {n, n + ny, n + ny + 1, n + 1});
    }
  in.SolveDim = 3.0;
  in.NodesPerElem = 4;
  in.DoSens = true;
  in.WeightRule = CR2::kLegendreLaguerre;
  in.SolveStatus = CR2::kSolved;
  in.Pot.assign(nnode * sz(in.NElec), cplx(0.0));
  in.NodeWork.assign(nnode, cplx(0.0));
  // A zero logarithm stands for a conductivity of 1, so the input holds no model values until
  // MIPMOD2MESH has run.
  in.ElemLogSigma.assign(sz(in.NElem), cplx(0.0));
  fill_quadrupoles(in, mesh.NQuad);
  CR2::POINTER(in.ElemNodes, in.DiagPtr, in.NNode, in.NElem, in.NodesPerElem);
  // The last diagonal pointer is taken as the length of the profile storage, so POINTER must run
  // before SysMat is sized.
  in.NSky = in.NNode > 0 ? in.DiagPtr[nnode - 1] : 0;
  in.SysMat.assign(sz(in.NSky), cplx(0.0));
  CR2::MINMAXD(in.NodeX, in.NodeZ, in.ElecNode, in.QuadA, in.QuadB, in.QuadM, in.QuadN, in.NQuad, in.DistMin,
               in.DistMax);
  CR2::GETWT(in.Kwn, in.KwnWeight, in.NKwn, in.DistMin, in.DistMax);
  in.NCell = MMODEL::Mod->NModels * Cr2Mod.NCells;
  in.CellWork.assign(sz(in.NCell), cplx(0.0));
  // Offsets into BoundNode: the nodes of boundary b lie from BoundPtr[b - 1] up to, not including,
  // BoundPtr[b]. Lists of 3 and 2 nodes give 0, 3, 5, and an empty list repeats the offset.
  in.BoundPtr.assign(1, 0);
  in.BoundNode.clear();
  for (const std::vector<int>& nodes : Cr2Mod.BoundNodes) {
    in.BoundNode.insert(in.BoundNode.end(), nodes.begin(), nodes.end());
    in.BoundPtr.push_back(static_cast<int>(in.BoundNode.size()));
  }
  MIPJACOBINIT(in);
}

void MIPJACOBINIT() { MIPJACOBINIT(Cr2Input()); }

void MIPJACOBINIT(CR2::TCR2INPUT& in) {
  // The owners are worked out again from the current mesh and models, so these must still be the
  // ones MIPMESHUPDATE used; otherwise elements would point to cells of the wrong model.
  in.ElemCell = element_cells(in, column_owners(*MMESH2D::Mesh));
  // The last column belongs to the last model and crosses all its cells.
  assert(in.ElemCell.empty() || in.ElemCell.back() == in.NCell);
}

void MIPMOD2MESH(double Freq) { MIPMOD2MESH(Freq, Cr2Input()); }

void MIPMOD2MESH(double Freq, CR2::TCR2INPUT& in) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nc = Cr2Mod.NCells;
  assert(in.CellWork.size() >= sz(in.NCell) && in.ElemCell.size() == sz(in.NElem));
  // The logarithm is computed once per cell and then copied to the elements, which saves a
  // conductivity evaluation for each element. With NCells = 5, global cell 7 gives m = 6 / 5 + 1 =
  // 2.
  for (int g = 1; g <= in.NCell; ++g) {
    const int m = (g - 1) / nc + 1;
    in.CellWork[sz(g - 1)] = std::log(
        MTMODID::MTMODIDCSIGMA(mod.ID[sz(m - 1)], Cr2Mod.LayIndex[sz(g - 1)], Freq));
  }
  for (int e = 0; e < in.NElem; ++e) in.ElemLogSigma[sz(e)] = in.CellWork[sz(in.ElemCell[sz(e)] - 1)];
}

void MIPDESTROYCR2INPUT() { MIPDESTROYCR2INPUT(Cr2Input()); }

void MIPDESTROYCR2INPUT(CR2::TCR2INPUT& in) {
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity. NElem and NCell still hold their old values afterwards, so the input must be built
  // again before MIPMOD2MESH.
  const auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
  drop(in.SysMat);
  drop(in.Pot);
  drop(in.NodeWork);
  drop(in.ElemLogSigma);
  drop(in.CellWork);
  drop(in.NodeX);
  drop(in.NodeZ);
  drop(in.NodeColA);
  drop(in.NodeColB);
  drop(in.Kwn);
  drop(in.KwnWeight);
  drop(in.ElemNodes);
  drop(in.QuadA);
  drop(in.QuadB);
  drop(in.QuadM);
  drop(in.QuadN);
  drop(in.ElecNode);
  drop(in.ElemCell);
  drop(in.DiagPtr);
  drop(in.RowPtr);
  drop(in.Cols);
  drop(in.ElemScatter);
  drop(in.SysVals);
  drop(in.Rhs);
  drop(in.PotT);
  drop(in.SensWork);
  drop(in.BoundPtr);
  drop(in.BoundNode);
  drop(in.BoundWork);
  in.Solver = CR2::TSOLVERHANDLE{};
}

}  // namespace MIP2D
