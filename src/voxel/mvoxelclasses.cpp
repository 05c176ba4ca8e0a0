// Records of the voxel inversion.
#include "voxel/mvoxelclasses.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <typeinfo>

#include "voxel/mvoxelvariables.hpp"

namespace MVOXELCLASSES {

// Provides the rules and lookups that work on the voxel records: exact type tests on settings,
// grid-frame coordinates, parameter lists, and the numbering of the virtual mold.
// lay_out_virtual_mold gives each connection record its MoldIndex, and flatten_connections copies
// those records into flat arrays. The layout must therefore run first, and a later change to the
// records requires flattening again.
bool is_rescaled_norm(const NORMSETTINGS& s) { return typeid(s) == typeid(RESCALEDNORMSETTINGS); }

bool is_advanced_interpolation(const INTERPOLATIONSETTINGS& s) {
  return typeid(s) == typeid(ADVANCEDINTSETTINGS);
}

// Shifts to the origin and turns by -Theta, in radians. With Theta = pi/2, the point (X0, Y0 + 1)
// has grid coordinates x = 1, y = 0.
double INPUTPOINT::MVOXELROTATEDX(double x, double y, double) const {
  return std::cos(Theta) * (x - X0) + std::sin(Theta) * (y - Y0);
}

double INPUTPOINT::MVOXELROTATEDY(double x, double y, double) const {
  return std::cos(Theta) * (y - Y0) - std::sin(Theta) * (x - X0);
}

double INPUTPOINT::MVOXELROTATEDZ(double, double, double z) const { return z - Z0; }

const INTERPOLATIONFUNCTION& MODELMESHREGION::Interpolation() const {
  assert(InterpolationID >= 1 &&
         InterpolationID <= static_cast<int>(MVOXELVARIABLES::VoxelInterpolations.size()));
  return MVOXELVARIABLES::VoxelInterpolations[static_cast<std::size_t>(InterpolationID - 1)];
}

// Creates new vectors instead of resizing, so a mesh that shared the old lists keeps them until
// share_parameter_lists is called again. A negative npar gives empty lists, not null ones.
void allocate_parameter_lists(VOXELMESH& mesh, int npar) {
  const std::size_t n = static_cast<std::size_t>(std::max(npar, 0));
  mesh.ParTypes = std::make_shared<std::vector<int>>(n, 0);
  mesh.LogLin = std::make_shared<std::vector<int>>(n, 0);
  mesh.ParNames = std::make_shared<std::vector<std::string>>(n, std::string(20, ' '));
}

void share_parameter_lists(VOXELMESH& to, const VOXELMESH& from) {
  to.ParTypes = from.ParTypes;
  to.LogLin = from.LogLin;
  to.ParNames = from.ParNames;
}

// Rounding alone can fall short: for n = 5, log2 is 2.32 and rounds to 2, but 5 > 4 raises it to
// 3. For n = 6 it rounds to 3 at once. n must be at least 1.
int search_levels(int n) {
  const long l = std::lround(std::log(static_cast<double>(n)) / std::log(2.0));
  return static_cast<int>(static_cast<double>(n) > std::ldexp(1.0, static_cast<int>(l)) ? l + 1 : l);
}

std::array<int, 3> model_class_flags(int ModelType) {
  const bool alt = ModelType == 5 || ModelType == 51 || ModelType == 52;
  const bool ang = ModelType == 6 || ModelType == 8;
  // Type 7 sets only the combined flag, giving {0, 0, 1}, while type 51 gives {1, 0, 1}.
  const bool either = alt || ang || ModelType == 7;
  return {alt ? 1 : 0, ang ? 1 : 0, either ? 1 : 0};
}

int virtual_mold_size(const FORWARDVOXELMESH& mesh) {
  int n = mesh.NOneDModels * mesh.NExtra;
  // Must agree with the number of positions laid out below. One model with NExtra = 1, NPar = 1
  // and 3 layers needs 1 + 3 + 2 = 6.
  for (const CELLGROUP& g : mesh.OneDModels) n += mesh.NPar * g.NLayers + g.NLayers - 1;
  return n;
}

void lay_out_virtual_mold(FORWARDVOXELMESH& mesh) {
  const std::size_t n = static_cast<std::size_t>(virtual_mold_size(mesh));
  mesh.VMOldIsExtra.assign(n, false);
  mesh.VMOldCellID.assign(n, 0);
  mesh.VMOldParID.assign(n, 0);
  mesh.VMOldValue.assign(n, 0.0);
  std::size_t q = 0;
  // Each mold position in turn: its flags, and the connection record it feeds.
  auto place = [&](bool extra, int cell, int par, std::vector<FORWARDMESHCELL>& cells) {
    mesh.VMOldIsExtra[q] = extra;
    mesh.VMOldCellID[q] = cell;
    mesh.VMOldParID[q] = par;
    ++q;
    // Thicknesses arrive with par = 0 and have no connection record to update.
    if (par < 1 || cell < 1 || cell > static_cast<int>(cells.size())) return;
    std::vector<FORWARDPARVALUE>& conn = cells[static_cast<std::size_t>(cell - 1)].Par;
    if (par <= static_cast<int>(conn.size()))
      conn[static_cast<std::size_t>(par - 1)].MoldIndex = static_cast<int>(q);
  };
  for (const CELLGROUP& g : mesh.OneDModels) {
    const int surface = g.ModelIDs.empty() ? 0 : g.ModelIDs.front();
    for (int j = 1; j <= mesh.NExtra; ++j) place(true, surface, j, mesh.SurfaceCells);
    for (int k = 1; k <= mesh.NPar; ++k)
      for (int l = 0; l < g.NLayers; ++l) place(false, g.CellIDs[static_cast<std::size_t>(l)], k, mesh.Cells);
    for (int l = 0; l + 1 < g.NLayers; ++l) {
      const int cell = g.CellIDs[static_cast<std::size_t>(l)];
      // Stored before place, which advances q to the next position.
      mesh.VMOldValue[q] = mesh.Cells[static_cast<std::size_t>(cell - 1)].Thickness;
      place(false, cell, 0, mesh.Cells);
    }
  }
}

// Record r owns the entries Start[r] up to but not including Start[r + 1]; a record without nodes
// is kept with both equal.
void flatten_connections(FORWARDVOXELMESH& mesh) {
  FLATCONNECTIONS& f = mesh.Flat;
  f = FLATCONNECTIONS{};
  f.Start.push_back(0);
  const auto add = [&](const std::vector<FORWARDMESHCELL>& cells, int n, int first_slot) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::vector<FORWARDPARVALUE>& par = cells[c].Par;
      for (int k = 0; k < n && k < static_cast<int>(par.size()); ++k) {
        const FORWARDPARVALUE& p = par[static_cast<std::size_t>(k)];
        // The shortest of the three lengths bounds the copy, so neither list is read past its end.
        const std::size_t m = std::min({static_cast<std::size_t>(std::max(p.NConnectedNodes, 0)),
                                        p.Weights.size(), p.ConnectedNodeIDs.size()});
        for (std::size_t j = 0; j < m; ++j) {
          f.Node.push_back(p.ConnectedNodeIDs[j] - 1);
          f.Weight.push_back(p.Weights[j]);
        }
        // Extra parameters take slots 0 to NExtra - 1 and layer parameters follow, so Slot also
        // tells which cell vector Cell indexes.
        f.Slot.push_back(first_slot + k);
        f.Cell.push_back(static_cast<int>(c));
        f.Mold.push_back(p.MoldIndex);
        f.Value.push_back(p.Value);
        f.Start.push_back(static_cast<std::int64_t>(f.Node.size()));
      }
    }
  };
  add(mesh.SurfaceCells, mesh.NExtra, 0);
  add(mesh.Cells, mesh.NPar, mesh.NExtra);
  f.Built = true;
}

// Weights 0.5 and 0.5 on values 10 and 1000 give 505 linearly and 10^2 = 100 in the log case,
// which needs positive values. Without weights the results are 0 and 1.
double cell_value(std::span<const double> weights, std::span<const double> values, int LogLin) {
  double sum = 0.0;
  if (LogLin == 1) {
    for (std::size_t i = 0; i < weights.size(); ++i) sum += weights[i] * values[i];
    return sum;
  }
  for (std::size_t i = 0; i < weights.size(); ++i) sum += weights[i] * std::log10(values[i]);
  return std::pow(10.0, sum);
}

}  // namespace MVOXELCLASSES
