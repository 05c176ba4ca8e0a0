// Voxel mesh files: model, constraint and forward meshes with their current
// values as legacy ASCII VTK unstructured grids, the extra-parameter file of a
// forward mesh and the misfit files of its soundings.
//
// The fields follow the column layout of Fortran edit descriptors (1X,I8;
// 1X,1P,E15.7; ...) with three changes that keep every file readable by VTK: a
// value wider than its field widens the field instead of turning into
// asterisks, a three-digit exponent keeps its letter (1.2345670E+100), and a
// value that is not finite is written as -1. The names of an array's
// components follow its tuples as a METADATA block, and blanks and "%" in an
// array name are written "%20" and "%25", which VTK decodes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MV = MVOXELVARIABLES;
using MVOXELCLASSES::CONSTRAINTVOXELMESH;
using MVOXELCLASSES::FORWARDMESHCELL;
using MVOXELCLASSES::FORWARDPARVALUE;
using MVOXELCLASSES::FORWARDVOXELMESH;
using MVOXELCLASSES::MODELVOXELMESH;
using MVOXELCLASSES::VOXELMESH;

constexpr int kMeshUnit = 61;
constexpr std::size_t kChunk = std::size_t{1} << 16;  // bytes collected before a write
constexpr int kCellIdsPerLine = 30;                   // point numbers on a cell line
constexpr int kRealsPerLine = 100;                    // reals on a tuple line of a moment file

std::size_t count(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// `lead` blanks, then v right-aligned in w characters (Iw), widened when longer.
void put_int(std::string& out, std::int64_t v, int w, int lead = 1) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int n = static_cast<int>(r.ptr - buf);
  out.append(count(lead) + count(w - n), ' ');
  out.append(buf, count(n));
}

// `lead` blanks, then v as 1PEw.d ("-1.2345670E+03"), widened when longer;
// a value that is not finite is written as -1.
void put_real(std::string& out, double v, int w, int d, int lead = 1) {
  if (!std::isfinite(v)) v = -1.0;
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, d);
  char* e = std::find(buf, r.ptr, 'e');
  if (e != r.ptr) *e = 'E';
  const int n = static_cast<int>(r.ptr - buf);
  out.append(count(lead) + count(w - n), ' ');
  out.append(buf, count(n));
}

// An array name as one VTK token: leading and trailing blanks dropped (the
// model-type tables right-justify names such as " Res_#"), blanks and "%"
// encoded; then padded with blanks to `width` characters.
void put_name(std::string& out, std::string_view name, std::size_t width) {
  const std::size_t start = out.size();
  const std::string t = trimmed(name);
  for (char c : std::string_view(t).substr(std::min(t.find_first_not_of(' '), t.size()))) {
    if (c == ' ') out += "%20";
    else if (c == '%') out += "%25";
    else out += c;
  }
  if (out.size() - start < width) out.append(width - (out.size() - start), ' ');
}

// One text file written front to back through a staged unit: it replaces an
// older file of its name only when complete. `message` ends the run when the
// file cannot be opened or written.
class TMESHFILE {
 public:
  TMESHFILE(const std::string& path, const std::string& message) : message_(message) {
    if (!units::open_staged(kMeshUnit, path)) MERROR::FATALEXIT(message_, 1);
    buf_.reserve(kChunk + 4096);
  }
  TMESHFILE(const TMESHFILE&) = delete;
  TMESHFILE& operator=(const TMESHFILE&) = delete;
  ~TMESHFILE() {
    if (open_) units::close(kMeshUnit);
  }
  // The line being built.
  std::string& out() { return buf_; }
  void end_line() {
    buf_ += '\n';
    if (buf_.size() >= kChunk) {
      units::write(kMeshUnit, buf_);
      buf_.clear();
    }
  }
  void line(std::string_view text) {
    buf_ += text;
    end_line();
  }
  // Keyword, a blank and the integer as I8: "POINT_DATA        8".
  void keyword(std::string_view word, std::int64_t n) {
    buf_ += word;
    put_int(buf_, n, 8);
    end_line();
  }
  void close() {
    units::write(kMeshUnit, buf_);
    buf_.clear();
    open_ = false;
    if (!units::close(kMeshUnit)) MERROR::FATALEXIT(message_, 1);
  }

 private:
  std::string message_;
  std::string buf_;
  bool open_ = true;
};

// ---------------------------------------------------------------- frame

struct TPOINT {
  double X = 0.0, Y = 0.0, Z = 0.0;
};

// A cell of a frame: its VTK type and its zero-based point numbers.
struct TFRAMECELL {
  int CellType = 0;
  std::span<const int> Points;
};

// Title lines, points, cells and cell types of every file. point(i) and
// cell(i) give point and cell i (0-based); `word` is the type word of the
// POINTS line (" double" in a mesh file, "double" in its companions).
template <class PointAt, class CellAt>
void write_frame(TMESHFILE& f, const VOXELMESH& mesh, std::string_view word, int npoints, PointAt&& point,
                 int ncells, CellAt&& cell) {
  f.line("# vtk DataFile Version 3.0");
  f.line(trimmed(mesh.Header));
  f.line("ASCII");
  f.line("DATASET UNSTRUCTURED_GRID");
  std::string& out = f.out();
  out += "POINTS";
  put_int(out, npoints, 8);
  out += ' ';
  out += word;
  f.end_line();
  for (int i = 0; i < npoints; ++i) {
    const TPOINT p = point(i);
    put_real(out, p.X, 15, 7);
    put_real(out, p.Y, 15, 7);
    put_real(out, p.Z, 15, 7);
    f.end_line();
  }
  std::int64_t size = ncells;
  for (int i = 0; i < ncells; ++i) size += static_cast<std::int64_t>(cell(i).Points.size());
  out += "CELLS";
  put_int(out, ncells, 8);
  put_int(out, size, 8);
  f.end_line();
  for (int i = 0; i < ncells; ++i) {
    const TFRAMECELL c = cell(i);
    put_int(out, static_cast<std::int64_t>(c.Points.size()), 2);
    for (std::size_t k = 0; k < c.Points.size(); ++k) {
      if (k > 0 && k % kCellIdsPerLine == 0) f.end_line();
      put_int(out, c.Points[k], 8);
    }
    f.end_line();
  }
  f.keyword("CELL_TYPES", ncells);
  for (int i = 0; i < ncells; ++i) {
    put_int(out, cell(i).CellType, 2);
    f.end_line();
  }
}

// Array line: name, component count (I2), tuple count (I8), "double".
void array_line(TMESHFILE& f, std::string_view name, std::size_t width, int ncomponents, int ntuples) {
  std::string& out = f.out();
  put_name(out, name, width);
  put_int(out, ncomponents, 2);
  put_int(out, ntuples, 8);
  out += " double";
  f.end_line();
}

// Names of an array's components, after its last tuple.
template <class Names>
void component_names(TMESHFILE& f, const Names& names) {
  f.line("METADATA");
  f.line("COMPONENT_NAMES");
  for (const auto& n : names) f.line(n);
  f.line("");
}

const std::string& par_name(const VOXELMESH& mesh, int p) {
  static const std::string blank;
  if (!mesh.ParNames || p < 1 || p > static_cast<int>(mesh.ParNames->size())) return blank;
  return (*mesh.ParNames)[count(p - 1)];
}

int log_lin(const VOXELMESH& mesh, int p) {
  if (!mesh.LogLin || p < 1 || p > static_cast<int>(mesh.LogLin->size())) return 1;
  return (*mesh.LogLin)[count(p - 1)];
}

const MVOXELCLASSES::NORMFUNCTION* norm_of(int id) {
  if (id < 1 || id > static_cast<int>(MV::VoxelNorms.size())) return nullptr;
  const MVOXELCLASSES::NORMFUNCTION& n = MV::VoxelNorms[count(id - 1)];
  return n.Settings && n.StdFunction && n.TargetFunction ? &n : nullptr;
}

// ---------------------------------------------------------------- model mesh

void write_model_mesh(MODELVOXELMESH& m, bool complete, const std::string& name, const std::string& message) {
  // Points: every node (Complete) or those in use or at a vertex of a cell in
  // use, so that no cell points at a node left out.
  const std::size_t nn = m.Nodes.size();
  std::vector<char> keep(nn, complete ? 1 : 0);
  std::vector<int> cells;
  for (std::size_t c = 0; c < m.Cells.size(); ++c) {
    if (!complete && !m.Cells[c].InUse) continue;
    cells.push_back(static_cast<int>(c));
    for (const auto& v : m.Cells[c].Vertices) keep[count(v.NodeID - 1)] = 1;
  }
  std::vector<int> points;
  for (std::size_t i = 0; i < nn; ++i) {
    MVOXELCLASSES::MODELMESHNODE& node = m.Nodes[i];
    if (keep[i] || node.InUse) {
      points.push_back(static_cast<int>(i));
      node.OutIndex = static_cast<int>(points.size());
    } else {
      node.OutIndex = 0;
    }
  }
  const int np = static_cast<int>(points.size());
  TMESHFILE f(name, message);
  std::vector<int> ids;
  write_frame(
      f, m, " double", np,
      [&](int i) {
        const auto& n = m.Nodes[count(points[count(i)])];
        return TPOINT{n.X, n.Y, n.Z};
      },
      static_cast<int>(cells.size()),
      [&](int i) {
        const MVOXELCLASSES::MESHCELL& c = m.Cells[count(cells[count(i)])];
        ids.clear();
        for (const auto& v : c.Vertices) ids.push_back(m.Nodes[count(v.NodeID - 1)].OutIndex - 1);
        return TFRAMECELL{c.CellType, ids};
      });
  f.keyword("POINT_DATA", np);
  f.keyword("FIELD parameters", m.NPar);
  static const char* const names[] = {"Value", "Prior", "Std",          "NormID", "RegionID", "DOI",
                                      "CAna",  "UCAna", "ConstrMisfit", "MOldID", "Edge",     "InUse"};
  std::string& out = f.out();
  for (int p = 1; p <= m.NPar; ++p) {
    array_line(f, par_name(m, p), 0, 12, np);
    const int loglin = log_lin(m, p);
    for (int i : points) {
      const MVOXELCLASSES::MODELMESHNODE& n = m.Nodes[count(i)];
      const MVOXELCLASSES::MODELPARVALUE& v = n.Par[count(p - 1)];
      put_real(out, v.Value, 15, 7);
      put_real(out, v.Prior, 15, 7);
      put_real(out, v.Std, 10, 2);
      put_int(out, v.NormID, 8);
      put_int(out, n.RegionID, 8);
      put_int(out, n.DOI, 8);
      put_real(out, v.CAna, 10, 2);
      put_real(out, v.UCAna, 10, 2);
      put_real(out, prior_misfit(v, loglin), 12, 2);
      put_int(out, v.MOldID, 8);
      put_int(out, n.Edge, 9);
      put_int(out, n.InUse ? 1 : 0, 6);
      f.end_line();
    }
    component_names(f, names);
  }
  f.close();
}

// ---------------------------------------------------------------- constraint mesh

// Weighted squared difference of the two joined node values of parameter p.
double constraint_misfit(const CONSTRAINTVOXELMESH& m, const MVOXELCLASSES::CONSTRAINTCELL& cell, int p) {
  const MVOXELCLASSES::CONSTRVALUE& c = cell.Values[count(p - 1)];
  const auto value = [p](int mesh, int node) {
    return MV::MVMesh[count(mesh - 1)].Nodes[count(node - 1)].Par[count(p - 1)].Value;
  };
  const MVOXELCLASSES::NORMFUNCTION* norm = norm_of(c.NormID);
  if (!norm) return -1.0;
  const double p1 = value(cell.ModelMeshID1, cell.NodeID1);
  const double p2 = value(cell.ModelMeshID2, cell.NodeID2);
  const double d = log_lin(m, c.ParID1) != 0 ? p1 - p2 : std::log(p1) - std::log(p2);
  return d * d * MVOXELCLASSES::MVOXELCONSTRAINT(c, p1, p2, *norm, log_lin(m, p));
}

void write_constraint_mesh(const CONSTRAINTVOXELMESH& m, bool complete, const std::string& name,
                           const std::string& message) {
  std::vector<int> cells;
  for (std::size_t c = 0; c < m.Cells.size(); ++c)
    if (complete || m.Cells[c].InUse) cells.push_back(static_cast<int>(c));
  const int nc = static_cast<int>(cells.size());
  TMESHFILE f(name, message);
  std::vector<int> ids;
  write_frame(
      f, m, " double", static_cast<int>(m.Nodes.size()),
      [&](int i) {
        const auto& n = m.Nodes[count(i)];
        return TPOINT{n.X, n.Y, n.Z};
      },
      nc,
      [&](int i) {
        const MVOXELCLASSES::CONSTRAINTCELL& c = m.Cells[count(cells[count(i)])];
        ids.clear();
        for (const auto& v : c.Vertices) ids.push_back(v.NodeID - 1);
        return TFRAMECELL{c.CellType, ids};
      });
  f.keyword("CELL_DATA", nc);
  f.keyword("FIELD parameters", m.NConstrPar);
  static const char* const names[] = {
      "Std",      "NormID",         "Edge",      "ConstrType", "ModelMeshID(1)", "NodeID(1)",
      "ParID(1)", "ModelMeshID(2)", "NodeID(2)", "ParID(2)",   "ActualStd",      "ConstrVal"};
  std::string& out = f.out();
  for (int p = 1; p <= m.NConstrPar; ++p) {
    array_line(f, par_name(m, p), 20, 12, nc);
    for (int i : cells) {
      const MVOXELCLASSES::CONSTRAINTCELL& cell = m.Cells[count(i)];
      const MVOXELCLASSES::CONSTRVALUE& c = cell.Values[count(p - 1)];
      double actual = 0.0, value = 0.0;
      if (cell.InUse) {
        const MVOXELCLASSES::NORMFUNCTION* norm = norm_of(c.NormID);
        actual = norm ? norm->StdFunction(c.Std, norm->Settings->StdSettings, &cell.Edge) : -1.0;
        value = constraint_misfit(m, cell, p);
      }
      put_real(out, c.Std, 10, 3);
      put_int(out, c.NormID, 8);
      put_int(out, cell.Edge, 8);
      put_int(out, c.ConstrType, 8);
      put_int(out, cell.ModelMeshID1, 15);
      put_int(out, cell.NodeID1, 15);
      put_int(out, c.ParID1, 15);
      put_int(out, cell.ModelMeshID2, 15);
      put_int(out, cell.NodeID2, 15);
      put_int(out, c.ParID2, 15);
      put_real(out, actual, 15, 7);
      put_real(out, value, 15, 7);
      f.end_line();
    }
    component_names(f, names);
  }
  f.close();
}

// ---------------------------------------------------------------- forward mesh

// Prior standard deviation of the model-mesh node nearest to a forward-cell
// parameter (parameter j of the layers, or of the extras); 0 when the
// parameter has no model mesh or no node.
double connected_std(const FORWARDVOXELMESH& fm, bool extra, int j, const FORWARDPARVALUE& v) {
  if (v.ConnectedNodeIDs.empty() || fm.ModelID < 1 || fm.ModelID > static_cast<int>(MV::VoxelModels.size()))
    return 0.0;
  const MVOXELCLASSES::VOXELMODEL& model = MV::VoxelModels[count(fm.ModelID - 1)];
  const auto& table = extra ? model.ExtraParTable : model.LayParTable;
  if (j < 1 || j > static_cast<int>(table.size())) return 0.0;
  const MVOXELCLASSES::TPARMESHENTRY& e = table[count(j - 1)];
  if (e.MVMeshID < 1 || e.MVMeshID > static_cast<int>(MV::MVMesh.size())) return 0.0;
  const MODELVOXELMESH& mm = MV::MVMesh[count(e.MVMeshID - 1)];
  const int node = v.ConnectedNodeIDs[0];
  if (node < 1 || node > static_cast<int>(mm.Nodes.size())) return 0.0;
  const auto& par = mm.Nodes[count(node - 1)].Par;
  if (e.ParID < 1 || e.ParID > static_cast<int>(par.size())) return 0.0;
  return par[count(e.ParID - 1)].Std;
}

// The five leading values of a forward-cell tuple: OneDModelID (I11),
// SurfaceCellID (I13), Value (E15.7), Std (E10.2), MOldID (I8).
void forward_values(std::string& out, const FORWARDVOXELMESH& fm, const FORWARDMESHCELL& c, bool extra,
                    int j) {
  const FORWARDPARVALUE& v = c.Par[count(j - 1)];
  put_int(out, c.OneDModelID, 11);
  put_int(out, c.SurfaceCellID, 13);
  put_real(out, v.Value, 15, 7);
  put_real(out, connected_std(fm, extra, j, v), 10, 2);
  put_int(out, v.MoldIndex, 8);
}

// Position of a sounding: its surface cell's first vertex node.
TPOINT sounding_point(const FORWARDVOXELMESH& fm, std::size_t k) {
  const FORWARDMESHCELL& c = fm.SurfaceCells[k];
  if (c.Vertices.empty()) return {c.XC, c.YC, c.ZC};
  const int id = c.Vertices.front().NodeID;
  if (id < 1 || id > static_cast<int>(fm.Nodes.size()))
    return {c.Vertices[0].X, c.Vertices[0].Y, c.Vertices[0].Z};
  const auto& n = fm.Nodes[count(id - 1)];
  return {n.X, n.Y, n.Z};
}

double separation(const TPOINT& a, const TPOINT& b) {
  return std::fabs(a.X - b.X) + std::fabs(a.Y - b.Y) + std::fabs(a.Z - b.Z);
}

// A vertex cell per point.
template <class PointAt>
void write_vertex_frame(TMESHFILE& f, const VOXELMESH& mesh, int n, PointAt&& point, int cell_type_of_all,
                        const std::vector<FORWARDMESHCELL>* types) {
  int id = 0;
  write_frame(f, mesh, "double", n, point, n, [&](int i) {
    id = i;
    const int type = types ? (*types)[count(i)].CellType : cell_type_of_all;
    return TFRAMECELL{type, std::span<const int>(&id, 1)};
  });
}

void write_forward_mesh(const FORWARDVOXELMESH& fm, const std::string& name, const std::string& message) {
  {
    TMESHFILE f(name, message);
    std::vector<int> ids;
    write_frame(
        f, fm, " double", static_cast<int>(fm.Nodes.size()),
        [&](int i) {
          const auto& n = fm.Nodes[count(i)];
          return TPOINT{n.X, n.Y, n.Z};
        },
        static_cast<int>(fm.Cells.size()),
        [&](int i) {
          const FORWARDMESHCELL& c = fm.Cells[count(i)];
          ids.clear();
          for (const auto& v : c.Vertices) ids.push_back(v.NodeID - 1);
          return TFRAMECELL{c.CellType, ids};
        });
    const int nc = static_cast<int>(fm.Cells.size());
    f.keyword("CELL_DATA", nc);
    f.keyword("FIELD parameters", fm.NPar);
    static const char* const names[] = {"OneDModelID", "SurfaceCellID", "Value",
                                        "Std",         "MOldID",        "ConnectedNodeID"};
    std::string& out = f.out();
    for (int p = 1; p <= fm.NPar; ++p) {
      array_line(f, par_name(fm, p), 20, 6, nc);
      for (const FORWARDMESHCELL& c : fm.Cells) {
        forward_values(out, fm, c, false, p);
        const FORWARDPARVALUE& v = c.Par[count(p - 1)];
        put_int(out, v.ConnectedNodeIDs.empty() ? 0 : v.ConnectedNodeIDs[0], 8);
        f.end_line();
      }
      component_names(f, names);
    }
    f.close();
  }
  // Extra parameters at the soundings; a sounding at its predecessor's place
  // is lowered by one more than the largest z step between nodes, so both show.
  double step = 0.0;
  for (std::size_t k = 1; k < fm.Nodes.size(); ++k)
    step = std::max(step, std::fabs(fm.Nodes[k].Z - fm.Nodes[k - 1].Z));
  const int n = static_cast<int>(fm.SurfaceCells.size());
  TMESHFILE f(companion_name(fm.FileName, "_ExtraPar", ".vtk"), message);
  write_vertex_frame(
      f, fm, n,
      [&](int k) {
        TPOINT p = sounding_point(fm, count(k));
        if (k > 0 && separation(p, sounding_point(fm, count(k - 1))) < 1e-4) p.Z -= step + 1.0;
        return p;
      },
      0, &fm.SurfaceCells);
  if (fm.NExtra > 0) {
    f.keyword("CELL_DATA", n);
    f.keyword("FIELD parameters", fm.NExtra);
    static const char* const names[] = {"OneDModelID", "SurfaceCellID", "Value", "Std", "MOldID"};
    for (int e = 1; e <= fm.NExtra; ++e) {
      const std::string& en = e <= static_cast<int>(fm.ExtraParNames.size()) ? fm.ExtraParNames[count(e - 1)]
                                                                             : "";
      array_line(f, en, 20, 5, n);
      for (const FORWARDMESHCELL& c : fm.SurfaceCells) {
        forward_values(f.out(), fm, c, true, e);
        f.end_line();
      }
      component_names(f, names);
    }
  }
  f.close();
}

// ---------------------------------------------------------------- misfit files

void write_misfit_files(const FORWARDVOXELMESH& fm, const std::string& message) {
  if (fm.Is3D) return;  // no soundings to pair with the data files
  const std::size_t nm = fm.SurfaceCells.size();
  const auto file = [&](std::size_t j) -> const MVOXELCLASSES::DATAFILES* {
    return j < fm.DataFiles.size() ? &fm.DataFiles[j] : nullptr;
  };
  const auto ndata = [&](std::size_t j) { return file(j) ? file(j)->NData : 0; };
  const auto moment = [&](std::size_t j) { return file(j) ? file(j)->GateSetID : 0; };
  const auto line_no = [&](std::size_t j) { return j < fm.LineNos.size() ? fm.LineNos[j] : 0; };
  // Positions: a sounding more than 1e-4 from its predecessor starts a new one.
  std::vector<std::size_t> first, last;
  for (std::size_t j = 0; j < nm; ++j) {
    if (j == 0 || separation(sounding_point(fm, j), sounding_point(fm, j - 1)) > 1e-4) first.push_back(j);
    if (last.size() < first.size()) last.push_back(j);
    last.back() = j;
  }
  const int np = static_cast<int>(first.size());
  {
    TMESHFILE f(companion_name(fm.FileName, "_Misfit", ".vtk"), message);
    write_vertex_frame(
        f, fm, np, [&](int q) { return sounding_point(fm, first[count(q)]); }, 1, nullptr);
    f.keyword("CELL_DATA", np);
    f.keyword("FIELD parameters", 1);
    array_line(f, "Misfit", 0, 3, np);
    std::string& out = f.out();
    for (int q = 0; q < np; ++q) {
      std::int64_t n = 0;
      double sum = 0.0;
      for (std::size_t j = first[count(q)]; j <= last[count(q)]; ++j) {
        n += ndata(j);
        if (file(j)) sum += file(j)->Misfit * file(j)->Misfit * file(j)->NData;
      }
      put_int(out, line_no(first[count(q)]), 8);
      put_int(out, n, 8);
      put_real(out, std::sqrt(sum / static_cast<double>(n)), 10, 2, 2);
      f.end_line();
    }
    static const char* const names[] = {"LineNo", "NData", "TotalMisfit"};
    component_names(f, names);
    f.close();
  }
  if (fm.DataFiles.empty() || fm.DataFiles.front().GateIDs.empty() || fm.NGateSets <= 1) return;
  for (int k = 1; k <= fm.NGateSets && k <= static_cast<int>(fm.GateSets.size()); ++k) {
    std::vector<std::size_t> models;
    for (std::size_t j = 0; j < nm; ++j)
      if (moment(j) == k) models.push_back(j);
    const int n = static_cast<int>(models.size());
    const int ngates = fm.GateSets[count(k - 1)].NGates;
    TMESHFILE f(companion_name(fm.FileName, "_Moment" + tag_number(k) + "_Misfit", ".vtk"), message);
    write_vertex_frame(
        f, fm, n, [&](int i) { return sounding_point(fm, models[count(i)]); }, 1, nullptr);
    f.keyword("CELL_DATA", n);
    f.keyword("FIELD parameters", 1);
    array_line(f, "Misfit", 0, ngates + 3, n);
    std::string& out = f.out();
    for (std::size_t j : models) {
      const MVOXELCLASSES::DATAFILES& d = *file(j);
      put_int(out, line_no(j), 8);
      put_int(out, d.NData, 8);
      put_real(out, d.Misfit, 10, 2, 3);
      for (int g = 0; g < ngates; ++g) {
        if ((g + 1) % kRealsPerLine == 0) f.end_line();
        put_real(out, count(g) < d.GateMisfit.size() ? d.GateMisfit[count(g)] : -1.0, 10, 2, 3);
      }
      f.end_line();
    }
    std::vector<std::string> names = {"LineNo", "NData", "MomentMisfit"};
    for (int g = 1; g <= ngates; ++g) names.push_back("GateMisfit" + tag_number(g));
    component_names(f, names);
    f.close();
  }
}

bool ends_with_msf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  LOWCASE(end);
  return end == ".msf";
}

}  // namespace

std::string tag_number(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

std::string companion_name(const std::string& file_name, std::string_view word, std::string_view ending) {
  const std::string name = trimmed(file_name);
  const std::size_t end = name.size() >= 4 ? name.size() - 4 : 0;
  std::size_t tag = name.rfind("_Ite");
  if (tag == std::string::npos || tag > end) tag = name.size() >= 10 ? name.size() - 10 : 0;
  return name.substr(0, tag) + std::string(word) + name.substr(tag, end - tag) + std::string(ending);
}

double prior_misfit(const MVOXELCLASSES::MODELPARVALUE& Par, int LogLin) {
  const MVOXELCLASSES::NORMFUNCTION* norm = norm_of(Par.NormID);
  if (!(Par.Std > 0.0) || !norm) return -1.0;
  const double d = LogLin != 0 ? Par.Value - Par.Prior : std::log(Par.Value) - std::log(Par.Prior);
  return d * d * MVOXELCLASSES::MVOXELPRIORCONSTRAINT(Par, *norm, LogLin);
}

void MVOXELWRITEMESH(VOXELMESH& Mesh, bool Complete) {
  const std::string name = trimmed(Mesh.FileName);
  const std::string message = "Error in opening mesh file " + name + "." +
                              " Error in subroutine mVoxelWriteMesh.";
  if (auto* m = dynamic_cast<MODELVOXELMESH*>(&Mesh)) {
    write_model_mesh(*m, Complete, name, message);
  } else if (auto* c = dynamic_cast<CONSTRAINTVOXELMESH*>(&Mesh)) {
    write_constraint_mesh(*c, Complete, name, message);
  } else if (auto* fm = dynamic_cast<FORWARDVOXELMESH*>(&Mesh)) {
    if (ends_with_msf(name)) write_misfit_files(*fm, message);
    else write_forward_mesh(*fm, name, message);
  }
}

}  // namespace MVOXELINPUTOUTPUT
