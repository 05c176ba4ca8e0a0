// Reader of the two-dimensional mesh file (".msh") and the ties of the models
// and the two-dimensional data sets to its meshes.
#include "electrical/meshread.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/readconfile.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mipstd.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

using MMESH2D::TMESH2D;

[[noreturn]] void fail(const std::string& message) { MERROR::FATALEXIT(message, 1); }

std::string mesh_name() { return trimmed(MMESH2D::MeshFileName); }

bool blank(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// The items of the mesh file, one after another.
class MeshItems {
 public:
  explicit MeshItems(ldio::LineReader& in) : in_(in) {}

  // Reads the `count` values of the next item into `out`: the item starts on
  // the next line that is not blank and runs on over the following lines. False
  // when the file ends first or a value is malformed ("/", a null value, text,
  // a real where an integer is due); `out` then holds what was read.
  template <class T>
  bool read(std::int64_t count, std::vector<T>& out) {
    out.clear();
    std::string line;
    do {
      if (!in_.next(line)) return false;
    } while (blank(line));
    ldio::ListReader r(line);
    bool slash = line.find('/') != std::string::npos;
    while (static_cast<std::int64_t>(out.size()) < count) {
      T v{};
      switch (r.read(v)) {
        case ldio::Status::Ok: out.push_back(v); break;
        case ldio::Status::EndRecord:
          if (slash || !in_.next(line)) return false;
          slash = line.find('/') != std::string::npos;
          r.append(line);
          break;
        default: return false;
      }
    }
    return true;
  }

 private:
  ldio::LineReader& in_;
};

// Reads one mesh block into `m`. Returns 0, or the number of the item that
// could not be read. Sizes and electrodes the mesh cannot hold end the run.
int read_block(MeshItems& items, TMESH2D& m) {
  std::vector<int> ints;
  if (!items.read(2, ints)) return 1;
  m.Nx = ints[0];
  m.Ny = ints[1];
  if (m.Nx < 2) fail(MIP2D::few_columns_message());
  if (m.Ny < 3) fail("Mesh must have at least three node rows. Mesh file: " + mesh_name());
  const std::int64_t nnode = static_cast<std::int64_t>(m.Nx) * m.Ny;
  if (nnode > INT_MAX) return 1;  // node numbers are 32-bit
  std::vector<double>* cols[] = {&m.ColX, &m.ColY, &m.ColDist, &m.ColAux};
  for (int k = 0; k < 4; ++k)
    if (!items.read(m.Nx, *cols[k])) return 2 + k;
  // Rows are kept until the block is whole, so a short file allocates no more
  // than it holds.
  std::vector<std::vector<double>> rows(1);
  for (int j = 1; j <= m.Ny; ++j) {
    if (!items.read(m.Nx, rows.back())) return 5 + j;
    rows.emplace_back();
  }
  const int elec_item = 6 + m.Ny;
  if (!items.read(1, ints)) return elec_item;
  m.NElec = ints[0];
  if (m.NElec < 1) fail("Mesh must have at least one electrode. Mesh file: " + mesh_name());
  if (!items.read(3 * static_cast<std::int64_t>(m.NElec), ints)) return elec_item;

  m.NNode = static_cast<int>(nnode);
  m.NElem = (m.Nx - 1) * (m.Ny - 1);
  m.NRows = m.Ny;
  m.NodeElev.assign({m.Nx, m.Ny});
  for (int j = 1; j <= m.Ny; ++j)
    for (int i = 1; i <= m.Nx; ++i) m.NodeElev(i, j) = rows[static_cast<std::size_t>(j - 1)][i - 1];
  m.NodeDist.assign(static_cast<std::size_t>(m.NNode), 0.0);
  m.y.assign(static_cast<std::size_t>(m.NNode), 0.0);
  m.NodeDepth.assign(static_cast<std::size_t>(m.NNode), 0.0);
  const auto ne = static_cast<std::size_t>(m.NElec);
  m.ElecLabel.resize(ne);
  m.ElecCol.resize(ne);
  m.ElecRow.resize(ne);
  m.ElecNode.assign(ne, 0);
  std::unordered_map<int, int> on_node;  // node -> first electrode on it
  for (std::size_t e = 0; e < ne; ++e) {
    m.ElecLabel[e] = ints[3 * e];
    const int col = ints[3 * e + 1], row = ints[3 * e + 2];
    if (col < 1 || col > m.Nx || row < 0 || row > m.Ny)
      fail("Electrode" + ffmt::I(static_cast<int>(e) + 1, 5) + " lies outside the mesh (column" +
           ffmt::I(col, 5) + ", row" + ffmt::I(row, 5) + "). Mesh file: " + mesh_name());
    m.ElecCol[e] = col;
    m.ElecRow[e] = row == 0 ? 1 : row;
    const auto [it, fresh] = on_node.try_emplace((col - 1) * m.Ny + m.ElecRow[e], static_cast<int>(e) + 1);
    if (!fresh)
      fail("Electrodes" + ffmt::I(it->second, 5) + " and" + ffmt::I(static_cast<int>(e) + 1, 5) +
           " lie on the same mesh node. Mesh file: " + mesh_name());
  }
  return 0;
}

// Largest magnitude of a mesh value (m): beyond it the element geometry of the
// finite-element forward loses its digits (a 1e300 elevation ended in a
// singular system), and no map coordinate or elevation comes near it.
constexpr double kLargestMeshValue = 1e8;

std::string value_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  std::string t = ffmt::ES(v, 14, 6);
  return t.erase(0, t.find_first_not_of(' '));
}

// The values of block `m` the forward can compute with: every value finite
// and within kLargestMeshValue, ColDist increasing strictly along the mesh and
// the node elevations decreasing strictly down every column (a folded element
// has a negative area). ColX and ColY are map coordinates: a profile may run
// west or north, so they need not increase.
void check_values(const TMESH2D& m) {
  const char* names[] = {"ColX", "ColY", "ColDist", "ColAux"};
  const std::vector<double>* cols[] = {&m.ColX, &m.ColY, &m.ColDist, &m.ColAux};
  for (int k = 0; k < 4; ++k)
    for (int i = 1; i <= m.Nx; ++i) {
      const double v = (*cols[k])[static_cast<std::size_t>(i - 1)];
      if (!(std::fabs(v) <= kLargestMeshValue))
        fail(std::string(names[k]) + " of column" + ffmt::I(i, 5) + " is " + value_text(v) +
             ", not a finite number within 1E+08" + ". Mesh file: " + mesh_name());
    }
  for (int i = 1; i <= m.Nx; ++i)
    for (int j = 1; j <= m.Ny; ++j) {
      const double v = m.NodeElev(i, j);
      if (!(std::fabs(v) <= kLargestMeshValue))
        fail("Node elevation of column" + ffmt::I(i, 5) + ", row" + ffmt::I(j, 5) + " is " + value_text(v) +
             ", not a finite number within 1E+08" + ". Mesh file: " + mesh_name());
    }
  for (int i = 2; i <= m.Nx; ++i) {
    const double a = m.ColDist[static_cast<std::size_t>(i - 2)],
                 b = m.ColDist[static_cast<std::size_t>(i - 1)];
    if (!(b > a))
      fail("ColDist must increase strictly along the mesh: column" + ffmt::I(i, 5) + " at " +
           ffmt::F(b, 10, 4) + " is not beyond column" + ffmt::I(i - 1, 5) + " at " + ffmt::F(a, 10, 4) +
           ". Mesh file: " + mesh_name());
  }
  for (int i = 1; i <= m.Nx; ++i)
    for (int j = 2; j <= m.Ny; ++j)
      if (!(m.NodeElev(i, j) < m.NodeElev(i, j - 1)))
        fail("Node elevations must decrease strictly down every column: column" + ffmt::I(i, 5) + ", row" +
             ffmt::I(j, 5) + " at " + ffmt::F(m.NodeElev(i, j), 10, 4) + " is not below row" +
             ffmt::I(j - 1, 5) + " at " + ffmt::F(m.NodeElev(i, j - 1), 10, 4) +
             ". Mesh file: " + mesh_name());
}

void check_min_dist(TMESH2D& m, const char* which) {
  MMESH2D::Mesh = &m;
  MIP2D::MIPMINMESHDIST();
  if (m.MinDist < 1e-6)
    fail(std::string("Error in the ") + which + " mesh: the horizontal node distance is smaller than 10^-6");
}

// Every model must stand on a column of `m`; the surface node of each such
// column takes the model elevation.
void snap_models(TMESH2D& m, const char* which) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const double tol = 0.01 * m.MinDist;
  for (int k = 1; k <= mod.NModels; ++k) {
    const MMODEL::TMODPOS& p = mod.XYZ[static_cast<std::size_t>(k - 1)];
    bool matched = false;
    for (int i = 1; i <= m.Nx; ++i) {
      const double dx = p.X - m.ColX[i - 1], dy = p.Y - m.ColY[i - 1];
      if (!(std::sqrt(dx * dx + dy * dy) <= tol)) continue;
      matched = true;
      if (std::fabs(p.Z - m.NodeElev(i, 1)) > 0.01 * (m.NodeElev(i, 1) - m.NodeElev(i, 2)))
        fail("The elevation of model number " + ffmt::I(k, 4) + " does not match the elevation of the " +
             which + " mesh. Model elevation = " + ffmt::F(p.Z, 10, 4) +
             ". Mesh elevation = " + ffmt::F(m.NodeElev(i, 1), 10, 4) +
             " The problem may arise from round-off differences in the .mod and .msh files");
      m.NodeElev(i, 1) = p.Z;
    }
    if (!matched) fail("Model number " + ffmt::I(k, 4) + " does not match the " + which + " mesh");
  }
}

void derive_nodes(TMESH2D& m) {
  for (int i = 1; i <= m.Nx; ++i)
    for (int j = 1; j <= m.Ny; ++j) {
      const auto n = static_cast<std::size_t>((i - 1) * m.Ny + j - 1);
      m.NodeDist[n] = m.ColDist[static_cast<std::size_t>(i - 1)];
      m.NodeDepth[n] = -m.NodeElev(i, j);
    }
  for (std::size_t e = 0; e < m.ElecNode.size(); ++e)
    m.ElecNode[e] = (m.ElecCol[e] - 1) * m.Ny + m.ElecRow[e];
}

// nint of a stored row or electrode number; values beyond the integers stay
// far outside every mesh (a NaN becomes 0).
int nint(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::lround(std::fmax(-1e9, std::fmin(1e9, v))));
}

// Calls f(set number, set) for every set with data whose model is a
// two-dimensional section. Sets of layered models keep their columns 4 to 8,
// which hold distances and their own factors.
template <class F>
void for_each_set_with_data(F&& f) {
  const MDATA::TDAT& dat = MDATA::Dat;
  for (int s = 1; s <= dat.NDS; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    const int m = dat.SetModel(1, s);
    const bool section = m >= 1 && m <= static_cast<int>(MTMODID::ModTypeID.size()) &&
                         MTMODID::ModTypeID[m - 1].Is2D;
    if (set.NData >= 1 && section) f(s, set);
  }
}

void count_quadrupoles() {
  auto& T = MEMINV::DataTable;
  const MDATA::TDAT& dat = MDATA::Dat;
  int q = 0;
  if (dat.NDS >= 1 && dat.DataSet[0].DType == MDATA::kDTypeSIP) {
    const double tol = 0.01 * MMESH2D::LowResMesh.MinDist;
    for_each_set_with_data([&](int, const MDATA::TDATASET& set) {
      T(set.IDataFirst, 12) = ++q;
      for (int r = set.IDataFirst + 1; r <= set.IDataLast; ++r) {
        bool moved = false;
        for (int c = 4; c <= 7; ++c) moved = moved || std::fabs(T(r, c) - T(r - 1, c)) > tol;
        if (moved) ++q;
        T(r, 12) = q;
      }
    });
  } else {
    for_each_set_with_data(
        [&](int, const MDATA::TDATASET& set) { q += nint(T(set.IDataFirst, 9)) - set.IDataFirst; });
  }
  MMESH2D::LowResMesh.NQuad = MMESH2D::HighResMesh.NQuad = q;
}

// Replaces the electrode positions of sets of source types 22, 24, 272 and
// 274 by the numbers of the first matching electrodes of the high-resolution mesh.
void number_electrodes() {
  auto& T = MEMINV::DataTable;
  const TMESH2D& h = MMESH2D::HighResMesh;
  const double tol = 0.05 * h.MinDist;
  for_each_set_with_data([&](int s, const MDATA::TDATASET& set) {
    const int stype = nint(MDATA::Dat.SetPar(1, s));
    const bool at_depth = stype == 24 || stype == 274;
    if (!at_depth && stype != 22 && stype != 272) return;
    for (int r = set.IDataFirst; r <= set.IDataLast; ++r)
      for (int c = 4; c <= 7; ++c) {
        int found = 0;
        for (int e = 1; e <= h.NElec && found == 0; ++e) {
          const int col = h.ElecCol[static_cast<std::size_t>(e - 1)];
          const double dx = h.ColDist[static_cast<std::size_t>(col - 1)] - T(r, c);
          double d = std::fabs(dx);
          if (at_depth) {
            const double dz = h.NodeElev(col, h.ElecRow[static_cast<std::size_t>(e - 1)]) -
                              MIPPROCEDURES::ElectrodeZ(r, c - 3);
            d = std::sqrt(dx * dx + dz * dz);
          }
          if (d <= tol) found = e;
        }
        if (found == 0) {
          std::string at;
          for (int k = 4; k <= 7; ++k) {
            const double x = k < c ? h.ColDist[static_cast<std::size_t>(
                                         h.ElecCol[static_cast<std::size_t>(nint(T(r, k)) - 1)] - 1)]
                                   : T(r, k);
            at += " " + ffmt::F(x, 10, 3);
          }
          fail("The quadrupole " + ffmt::I(r - set.IDataFirst + 1, 4) + " of data set " + ffmt::I(s, 4) +
               " with electrode position A M N B = " + at +
               " does not match any mesh node. The problem may arise from round-off differences in the .dcp "
               "and "
               ".msh files");
        }
        T(r, c) = found;
      }
  });
}

void check_coincident() {
  auto& T = MEMINV::DataTable;
  for_each_set_with_data([&](int s, const MDATA::TDATASET& set) {
    for (int r = set.IDataFirst; r <= set.IDataLast; ++r)
      for (int a = 4; a <= 6; ++a)
        for (int b = a + 1; b <= 7; ++b)
          if (nint(T(r, a)) == nint(T(r, b)))
            fail("Error in data file " + ffmt::I(s, 4) + ". Quadrupole " +
                 ffmt::I(r - set.IDataFirst + 1, 4) + " has coincident electrodes!");
  });
}

// Checks the electrode numbers against both meshes and writes the geometric
// factor 2π/(1/rAM − 1/rAN − 1/rBM + 1/rBN) of the low-resolution node
// coordinates to column 8 of every row.
void geometric_factors() {
  auto& T = MEMINV::DataTable;
  const TMESH2D& lo = MMESH2D::LowResMesh;
  const TMESH2D& hi = MMESH2D::HighResMesh;
  for_each_set_with_data([&](int, const MDATA::TDATASET& set) {
    for (int r = set.IDataFirst; r <= set.IDataLast; ++r) {
      int n[4];
      std::string numbers;
      bool below = false, above_lo = false, above_hi = false;
      for (int k = 0; k < 4; ++k) {
        n[k] = nint(T(r, k + 4));
        numbers += "  " + ffmt::I(n[k], 4);
        below = below || n[k] < 1;
        above_lo = above_lo || n[k] > lo.NElec;
        above_hi = above_hi || n[k] > hi.NElec;
      }
      for (const auto& [bad, m, which] : {std::tuple{below || above_lo, &lo, "low"}, {above_hi, &hi, "high"}})
        if (bad)
          fail("The quadrupole  " + ffmt::I(r, 4) + " with electrode numbers " + numbers +
               " does not match the " + which + " resolution mesh. Number of electrodes = " + "  " +
               ffmt::I(m->NElec, 4));
      double px[4], pz[4];
      for (int k = 0; k < 4; ++k) {
        const auto node = static_cast<std::size_t>(lo.ElecNode[static_cast<std::size_t>(n[k] - 1)] - 1);
        px[k] = lo.NodeDist[node];
        pz[k] = lo.NodeDepth[node];
      }
      auto dist = [&](int a, int b) { return std::hypot(px[a] - px[b], pz[a] - pz[b]); };
      // Electrodes in the order A, M, N, B.
      T(r, 8) = 6.283185307179586 /
                (1.0 / dist(0, 1) - 1.0 / dist(0, 2) - 1.0 / dist(3, 1) + 1.0 / dist(3, 2));
    }
  });
}

}  // namespace

void MESHREAD(const std::string& mesh_file) {
  MMESH2D::MeshFileName = mesh_file;
  units::write_line(MERROR::LogUnit, "Mesh file                   :" + trimmed(mesh_file));
  units::write_line(MERROR::LogUnit, "Configuration file          :" + trimmed(ConFile));
  ldio::LineReader in(trimmed(mesh_file));
  if (!in.is_open()) fail("Error opening file " + trimmed(mesh_file));
  MeshItems items(in);

  TMESH2D& lo = MMESH2D::LowResMesh;
  TMESH2D& hi = MMESH2D::HighResMesh;
  lo = TMESH2D{};
  if (const int item = read_block(items, lo); item != 0)
    fail("Error reading line " + ffmt::I(item, 4) + " in file " + trimmed(mesh_file));
  OrgConValues::DOINLayers = lo.Ny - 3;
  OrgConValues::DOIDepth1 = lo.NodeElev(1, 1) - lo.NodeElev(1, 2);
  OrgConValues::DOIDepthN = lo.NodeElev(1, 1) - lo.NodeElev(1, lo.Ny - 2);
  TMESH2D second;
  if (read_block(items, second) == 0) {
    hi = std::move(second);
  } else {
    units::write_line(MERROR::LogUnit, "High Resolution Mesh = Low Resolution Mesh");
    hi = lo;
  }

  check_min_dist(lo, "LowResolution");
  check_min_dist(hi, "HighResolution");
  check_values(lo);
  check_values(hi);
  snap_models(lo, "low resolution");
  snap_models(hi, "high resolution");
  derive_nodes(lo);
  derive_nodes(hi);

  count_quadrupoles();
  number_electrodes();
  check_coincident();
  geometric_factors();
  MIPSTD::SavedLogNeg = OrgConValues::LogNeg;
  MMESH2D::Mesh = &hi;
}
