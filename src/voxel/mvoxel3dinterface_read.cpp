// The model file of a 3D forward mesh and its ".3df" grid template read into
// tiled grids of the 3D transient solver.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"
#include "voxel/mvoxel3dinterface.hpp"

namespace MVOXEL3DINTERFACE {

namespace {

constexpr std::size_t kHeaderWidth = 1024;
constexpr std::size_t kBlockWidth = 4096;

[[noreturn]] void fail(const std::string& text) {
  MERROR::FATALEXIT(trimmed(text.substr(0, 4096)) + " Error in subroutine mVoxelModFileAsForwardMesh", 1);
}

// Reader of one model file; every failure names the file.
class TMODFILE {
 public:
  explicit TMODFILE(const std::string& path) : path_(path), in_(path) {
    if (!in_.is_open()) fail("The mod file " + path_ + " does not exist");
  }

  [[noreturn]] void end_of_file() const {
    fail("Error in .mod file " + path_ + ". End of file encountered before end of reading");
  }
  [[noreturn]] void fault(const std::string& what) const {
    fail("Error in .mod file " + path_ + ". " + what);
  }

  std::string line(std::size_t width = ldio::kWholeLine) {
    std::string l;
    if (!in_.next(l, width)) end_of_file();
    return l;
  }
  void skip(std::int64_t n) {
    std::string l;
    for (std::int64_t i = 0; i < n; ++i)
      if (!in_.next(l)) end_of_file();
  }
  // The first value of the next record, an integer (a blank record runs on).
  int first_int(const std::string& bad) {
    int v = 0;
    int* target[] = {&v};
    const ldio::Status s = in_.read_list<int>(target);
    if (s == ldio::Status::EndRecord) end_of_file();
    if (s != ldio::Status::Ok) fault(bad);
    return v;
  }

 private:
  std::string path_;
  ldio::LineReader in_;
};

// Header values of the 3D case.
struct THEADER {
  double Theta = 0.0, X0 = 0.0, Y0 = 0.0, Lx = 0.0, Ly = 0.0;
  std::string SettingsFile;
};

bool read_header(std::string_view line, int nskip, THEADER& h) {
  ldio::ListReader r(line, ldio::ListReader::Mode::PathSafe);
  double d = 0.0;
  std::string text;
  const auto num = [&](double& v) { return r.read(v) == ldio::Status::Ok && std::isfinite(v); };
  if (r.read(d) != ldio::Status::Ok || r.read(d) != ldio::Status::Ok || !num(h.Theta) ||
      r.read(text) != ldio::Status::Ok)
    return false;
  for (int i = 0; i < nskip; ++i)
    if (r.read(d) != ldio::Status::Ok) return false;
  if (!num(h.X0) || !num(h.Y0) || !num(h.Lx) || !num(h.Ly)) return false;
  return r.read(h.SettingsFile) == ldio::Status::Ok && !trimmed(h.SettingsFile).empty();
}

// The ".3df" template: node lists along x, y, z, each at least two nodes and
// strictly increasing.
struct TTEMPLATE {
  std::vector<double> X, Y, Z;
  int CountLine = 0;  // line of the node counts
};

// Largest node coordinate of a template (m): a grid beyond it has cells whose
// volumes and conductances leave the range the solvers work in.
constexpr double kMaxNode = 1e7;

std::string unpadded(const std::string& s) {
  const std::size_t p = s.find_first_not_of(' ');
  return p == std::string::npos ? s : s.substr(p);
}

bool strictly_increasing(const std::vector<double>& v) {
  for (std::size_t i = 0; i + 1 < v.size(); ++i)
    if (!(v[i] < v[i + 1]) || !std::isfinite(v[i + 1] - v[i])) return false;
  return true;
}

TTEMPLATE read_template(const std::string& path) {
  ldio::LineReader in(path);
  if (!in.is_open()) fail("The FWR settings file " + path + " does not exist");
  // The line the reader stands at, and what was wrong there.
  const auto bad = [&](const std::string& why) {
    fail("Error in .3df file " + path + ", line " + std::to_string(std::max(in.line_number(), 1)) +
         ". Error reading data in .3df file: " + why);
  };
  std::string title;
  std::string* t[] = {&title};
  if (in.read_list<std::string>(t) != ldio::Status::Ok) bad("no title line");
  int n[3] = {0, 0, 0};
  int* counts[] = {&n[0], &n[1], &n[2]};
  if (in.read_list<int>(counts) != ldio::Status::Ok) bad("three whole node counts (x, y, z) expected");
  if (std::int64_t{n[0]} * n[1] * n[2] > std::numeric_limits<std::int32_t>::max())
    bad("the grid of " + std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " + std::to_string(n[2]) +
        " nodes is too large");
  TTEMPLATE tp;
  tp.CountLine = in.line_number();
  std::vector<double>* lists[] = {&tp.X, &tp.Y, &tp.Z};
  for (int a = 0; a < 3; ++a) {
    const std::string axis = std::string(1, "xyz"[a]) + " list";
    if (n[a] < 2) bad("the " + axis + " needs at least 2 nodes, the count is " + std::to_string(n[a]));
    if (!in.may_hold(n[a])) bad("the file ends before the " + std::to_string(n[a]) + " nodes of the " + axis);
    std::vector<double>& v = *lists[a];
    v.assign(static_cast<std::size_t>(n[a]), std::numeric_limits<double>::quiet_NaN());
    std::vector<double*> targets;
    for (double& x : v) targets.push_back(&x);
    if (in.read_list<double>(targets) != ldio::Status::Ok)
      bad("the " + axis + " of " + std::to_string(n[a]) +
          " nodes ends early or holds a value that is no number");
    for (double x : v)
      if (std::isfinite(x) && std::abs(x) > kMaxNode)
        fail("Error in .3df file " + path + ", line " + std::to_string(in.line_number()) + ". The node " +
             unpadded(ffmt::ES(x, 12, 4)) + " lies beyond " + unpadded(ffmt::ES(kMaxNode, 10, 2)) + " m");
    if (!strictly_increasing(v)) bad("the nodes of the " + axis + " must be finite and strictly increasing");
  }
  if (std::find(tp.Z.begin(), tp.Z.end(), 0.0) == tp.Z.end())
    fail("Error in .3df file " + path + ". The z list has no node at the ground, z = 0");
  return tp;
}

}  // namespace

void MVOXELREADMODFILEAS3DFORWARDMESH(MVOXELCLASSES::FORWARDVOXELMESH& fm) {
  const std::string path = trimmed(fm.FileName);
  TMODFILE mod(path);

  // Header: the survey frame, the rectangle and the template's path.
  const std::string first = mod.line(kHeaderWidth);
  fm.Header = first;
  fm.Header.resize(2048, ' ');
  THEADER h;
  if (!read_header(first, 3 * std::max(fm.NPar, 0) + 2 * std::max(fm.NExtra, 0), h))
    mod.fault("Error reading header for 3D TEM");
  SurveyTheta = h.Theta;
  SurveyX0 = h.X0;
  SurveyY0 = h.Y0;

  // Data-file lines: one per data file of the mesh; a model starts at every
  // line whose model number exceeds the one before.
  const std::string mismatch = "The data-file lines do not match the data files of the forward mesh";
  const int nlines = mod.first_int(mismatch);
  if (nlines < 1 || nlines != fm.NDataFiles) mod.fault(mismatch);
  std::vector<int> numbers(static_cast<std::size_t>(nlines));
  for (int& v : numbers) v = mod.first_int(mismatch);
  TMODELS3D models;
  model_file_ranges(numbers, models.FirstFile, models.LastFile);
  mod.skip(1);

  // Model blocks: position and layer count; the parameter lines are skipped.
  const std::size_t nm = models.FirstFile.size();
  models.Pos.resize(nm);
  models.Inside.assign(nm, true);
  for (std::size_t k = 0; k < nm; ++k) {
    const std::string l = mod.line(kBlockWidth);
    ldio::ListReader r(l);
    int nlay = 0;
    double p[3] = {0.0, 0.0, 0.0};
    if (r.read(nlay) != ldio::Status::Ok || nlay < 1 || r.read(p[0]) != ldio::Status::Ok ||
        r.read(p[1]) != ldio::Status::Ok || r.read(p[2]) != ldio::Status::Ok || !std::isfinite(p[0]) ||
        !std::isfinite(p[1]) || !std::isfinite(p[2]))
      mod.fault("Error in reading the number of layers and/or position of model " +
                ffmt::I(static_cast<std::int64_t>(k + 1), 6));
    models.Pos[k] = survey_frame({p[0], p[1], p[2]}, SurveyTheta, SurveyX0, SurveyY0);
    const double x = models.Pos[k][0], y = models.Pos[k][1];
    models.Inside[k] = SurveyX0 <= x && x <= SurveyX0 + h.Lx && SurveyY0 <= y && y <= SurveyY0 + h.Ly;
    mod.skip(std::int64_t{std::max(fm.NExtra, 0)} + std::int64_t{nlay} * std::max(fm.NPar, 0) +
             2 * std::int64_t{nlay} - 2);
  }

  // The data files of models outside the rectangle leave the mesh; the others
  // are numbered anew, in order.
  {
    std::vector<MVOXELCLASSES::DATAFILES> kept;
    std::vector<int> lines;
    const bool per_file_lines = static_cast<int>(fm.LineNos.size()) == fm.NDataFiles;
    int next = 1;
    for (std::size_t k = 0; k < nm; ++k) {
      const int a = models.FirstFile[k], b = models.LastFile[k];
      if (!models.Inside[k]) {
        models.FirstFile[k] = next;
        models.LastFile[k] = next - 1;
        continue;
      }
      for (int d = a; d <= b; ++d) {
        if (d <= static_cast<int>(fm.DataFiles.size()))
          kept.push_back(std::move(fm.DataFiles[static_cast<std::size_t>(d - 1)]));
        if (per_file_lines) lines.push_back(fm.LineNos[static_cast<std::size_t>(d - 1)]);
      }
      models.FirstFile[k] = next;
      next += b - a + 1;
      models.LastFile[k] = next - 1;
    }
    fm.NDataFiles = next - 1;
    fm.DataFiles = std::move(kept);
    if (per_file_lines) fm.LineNos = std::move(lines);
    else fm.LineNos.resize(static_cast<std::size_t>(fm.NDataFiles), 0);
  }

  bool any_inside = false;
  for (std::size_t k = 0; k < nm; ++k) any_inside = any_inside || models.Inside[k];
  if (!any_inside) mod.fault("No model lies inside the survey rectangle");

  const TTEMPLATE tp = read_template(trimmed(h.SettingsFile));
  // The mesh of all grids before the lattice is laid, then also the operators
  // of the grids that serve a model, once they are known.
  // The solved grids also hold their solver's factor or work vectors, one grid
  // a thread at a time.
  M3DTEMVARIABLES::T3DTEMPROBLEM solver;
  M3DTEMVARIABLES::copy_solver_settings(solver);
  const auto memory = [&](std::int64_t ng, std::int64_t nserved) {
    std::string what = std::to_string(ng) + " 3D TEM grids of " + std::to_string(tp.X.size()) + " x " +
                       std::to_string(tp.Y.size()) + " x " + std::to_string(tp.Z.size()) + " nodes";
    double bytes = tiled_mesh_bytes(ng, nserved, std::ssize(tp.X), std::ssize(tp.Y), std::ssize(tp.Z));
    if (nserved > 0) {
      const std::int64_t threads = std::min<std::int64_t>(std::max(MPARALLEL::NCPU, 1), nserved);
      what += ", " + std::to_string(nserved) + " of them solved, " + std::to_string(threads) +
              " at a time with Solver3DType " + std::to_string(solver.SolverType) + ",";
      bytes += double(threads) *
               grid_solver_bytes(double(tp.X.size()) * double(tp.Y.size()) * double(tp.Z.size()),
                                 solver.SolverType);
    }
    MARRAYS::check_input_memory(
        bytes, what,
        "Grid template: " + trimmed(h.SettingsFile) + ", line " + std::to_string(tp.CountLine) + ".");
  };
  const TTILING tiling = tile_survey(tp.X, tp.Y, tp.Z, models, [&](std::int64_t ng) { memory(ng, 0); });
  if (tiling.Fault != TILINGFAULT::None ||
      tiled_node_count(tiling, nm) > std::numeric_limits<std::int32_t>::max())
    mod.fault("The survey needs more 3D TEM grid nodes than 2147483647");
  memory(std::ssize(tiling.Centres), tiling.NServed);
  ModelPos = models.Pos;

  const int ng = static_cast<int>(tiling.Centres.size());
  units::write_line(MERROR::LogUnit, "Settings up " + ffmt::I(ng, 4) + " 3D TEM grids");
  build_grids(fm, tiling, models);

  for (int g = 0; g < ng; ++g) {
    M3DTEMVARIABLES::T3DTEMPROBLEM& p = M3DTEMVARIABLES::Grids3DTEM[static_cast<std::size_t>(g)];
    const auto& c = tiling.Centres[static_cast<std::size_t>(g)];
    std::vector<double> x(tiling.X), y(tiling.Y), z(tiling.Z);
    for (double& v : x) v += c[0];
    for (double& v : y) v += c[1];
    for (double& v : z) v += c[2];
    MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORCREATE(p.MeshDesc, static_cast<int>(x.size()),
                                                     static_cast<int>(y.size()), static_cast<int>(z.size()),
                                                     x, y, z, 3, std::string_view(path).substr(0, 256));
    p.MeshDesc.Ordering = 2;
    // A grid that serves no model has no data: its cells stay in the forward
    // mesh, but it gets no operators or mass vectors (nothing is solved on it).
    if (tiling.Served[static_cast<std::size_t>(g)] != 0) {
      M3DTEMSETUP::M3DTEMINITIALIZEOPERATORS(p.MeshDesc, p.Ops);
      p.SigmaEdges.assign(static_cast<std::size_t>(p.Ops.Curl.nCols), 0.0);
      p.MuInvFaces.assign(static_cast<std::size_t>(p.Ops.Curl.nRows), 0.0);
    }
    M3DTEMVARIABLES::copy_solver_settings(p);
    p.NewOrdering = true;
  }

  // One one-dimensional model; every model a vertex cell at its node.
  fm.NOneDModels = 1;
  fm.NOneDModelsRead = 1;
  fm.OneDModels.assign(1, {});
  fm.OneDModels[0].NLayers = 1;
  fm.OneDModels[0].ModelIDs = {1};
  fm.OneDModels[0].CellIDs = {1};
  const int grid_nodes = fm.NNodes - static_cast<int>(nm);
  fm.SurfaceCells.assign(nm, {});
  for (std::size_t k = 0; k < nm; ++k) {
    MVOXELCLASSES::FORWARDMESHCELL& c = fm.SurfaceCells[k];
    c.Par.resize(static_cast<std::size_t>(std::max(fm.NExtra, 0)));
    c.CellType = 1;
    c.NVertices = 1;
    c.Vertices.resize(1);
    c.Vertices[0] = {grid_nodes + static_cast<int>(k) + 1, models.Pos[k][0], models.Pos[k][1],
                     models.Pos[k][2]};
    c.XC = models.Pos[k][0];
    c.YC = models.Pos[k][1];
    c.ZC = models.Pos[k][2];
  }
  fm.Header = path + " Forward";
  fm.Header.resize(2048, ' ');
  fm.Is3D = true;
}

}  // namespace MVOXEL3DINTERFACE
