// Column exports of the voxel meshes (inverted soundings, observed and
// synthetic data, regular model meshes) and the ".ini" import descriptions
// of the forward-mesh exports.
//
// Every column is 17 characters wide: names A17, integers I17, values of the
// forward-mesh files 1X,1PE16.9, of the model-mesh file and of header lines
// 3X,1PE14.7. Each row and each header line is one line, however many values
// it holds, so a column reader sees one record per sounding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

using MVOXELCLASSES::FORWARDMESHCELL;
using MVOXELCLASSES::FORWARDVOXELMESH;
using MVOXELCLASSES::MODELVOXELMESH;

// One unit number serves all exports in turn, since write_file opens and closes it within a single
// call. Two exports can't be open at once on it.
constexpr int kExportUnit = 62;

// A negative argument would wrap to a huge index, so counts and first positions that may be
// negative are raised with std::max before they come here.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Writes `text` as the file `name`, replacing an older file only when whole.
void write_file(const std::string& name, const std::string& text) {
  if (!units::open_staged(kExportUnit, name)) MERROR::FATALEXIT("Error opening export file " + name, 1);
  units::write(kExportUnit, text);
  if (!units::close(kExportUnit)) MERROR::FATALEXIT("Error writing export file " + name, 1);
}

void name_field(std::string& s, const std::string& name) { s += ffmt::A(name, 17); }
void int_field(std::string& s, std::int64_t v) { s += ffmt::I(v, 17); }
// A three-digit exponent keeps its letter ("7.289706000E-112"; Fortran's form
// drops it, which column readers refuse), as in the mesh files; the field widens by one.
std::string exponent_letter(std::string f) {
  if (f.find('E') != std::string::npos) return f;
  // The last sign is the one of the exponent; a search from the front would stop at the minus of a
  // negative mantissa. "-7.289706000-112" becomes "-7.289706000E-112". The digit test leaves a
  // text alone whose only sign leads the number.
  const std::size_t sign = f.find_last_of("+-");
  if (sign != std::string::npos && sign > 0 && f[sign - 1] >= '0' && f[sign - 1] <= '9')
    f.insert(sign, 1, 'E');
  return f;
}
void wide(std::string& s, double v) { s += ' ' + exponent_letter(ffmt::PE(v, 16, 9)); }
void narrow(std::string& s, double v) { s += "   " + exponent_letter(ffmt::PE(v, 14, 7)); }

// Numbered column names: prefix and the number as two digits (I2.2).
void numbered(std::string& s, const std::string& prefix, int n) { name_field(s, prefix + ffmt::I(n, 2, 2)); }

// The T columns of a gate block: dummies, and value i in column gates(i)
// for every datum whose gate is 1..T.
void gate_block(std::string& s, std::span<const double> values, std::span<const int> gates, int T,
                double dummy) {
  // Gates without a datum keep the dummy, so the block has T columns in every row and the columns
  // after it stay in place. With T 4, gates {2, 4} and values {a, b} the row is dummy, a, dummy,
  // b. Data of gates outside 1..T are dropped, of two data on one gate the later stays, and an
  // empty span gives T dummies.
  std::vector<double> row(at(std::max(T, 0)), dummy);
  for (std::size_t i = 0; i < values.size() && i < gates.size(); ++i)
    if (gates[i] >= 1 && gates[i] <= T) row[at(gates[i] - 1)] = values[i];
  for (double v : row) wide(s, v);
}

// Builds the three files side by side in memory, one row per sounding kept, and writes them only
// after the last sounding. The order of the name_field and numbered calls must match the order of
// the values below, and MVOXELWRITEINIFILE describes the same columns by number, so a column added
// here has to be added there too.
void forward_exports(const FORWARDVOXELMESH& fm, std::span<const double> Syn, std::span<const double> Obs,
                     std::span<const double> Std, std::optional<int> Moment) {
  if (fm.Is3D) return;
  const std::string word = Moment ? "_Moment" + tag_number(*Moment) : std::string();
  // Moment counts from 1. The pointer stays null both without a Moment and for one outside the
  // mesh's gate sets; the choice of T below tells the two cases apart.
  const MVOXELCLASSES::GATESET* set = Moment && *Moment >= 1 &&
                                              *Moment <= static_cast<int>(fm.GateSets.size())
                                          ? &fm.GateSets[at(*Moment - 1)]
                                          : nullptr;
  const std::vector<double>& times = set ? set->Times : fm.GateTimes;
  // The gate set's own count, 0 for a Moment without a gate set (the files then hold no data
  // columns), or the combined gate count when no Moment is given.
  const int T = set ? set->NGates : Moment ? 0 : fm.NGatesTotal;
  // The first model's layer count fixes the column names for all soundings, while each row runs
  // over its own model's cells. Names and values line up when every model has that many cells.
  const int layers = fm.OneDModels.empty() ? 0 : fm.OneDModels.front().NLayers;
  std::string header = "/HEADER:\n/DUMMY\n/";
  narrow(header, fm.DummyValue);
  header += "\n/NUMTIMES\n/ " + ffmt::I(T, 3) + "\n/TIMES\n/";
  for (int i = 0; i < T && at(i) < times.size(); ++i) narrow(header, times[at(i)]);
  header += "\n/NUMLAYER\n/ " + ffmt::I(layers, 3) + "\n";
  std::string inv = header, dat = header, syn = header;
  // The slash that marks a header line is part of the 17 characters, so the first name doesn't
  // push the others out of their columns.
  name_field(inv, "/          LINENO");
  for (const char* n : {"LINETYPE", "X", "Y", "GLOBAL_RECORD", "RECORD", "TOPO"}) name_field(inv, n);
  if (fm.NExtra == 1) name_field(inv, "ALT");
  else
    for (int e = 1; e <= fm.NExtra; ++e) numbered(inv, "ExtraPar_", e);
  for (int p = 1; p <= fm.NPar; ++p)
    for (int j = 1; j <= layers; ++j)
      if (fm.NPar == 1) numbered(inv, "RHO_I_", j);
      else numbered(inv, "Par" + ffmt::I(p, 2, 2) + "_Lay", j);
  // The lowest layer has no bottom, hence one depth fewer than layers.
  for (int j = 1; j < layers; ++j) numbered(inv, "DEP_BOT_", j);
  name_field(inv, "Misfit");
  inv += '\n';
  for (std::string* s : {&dat, &syn}) {
    name_field(*s, "/          RECORD");
    name_field(*s, "MOMENT");
    for (int i = 1; i <= T; ++i) numbered(*s, "DATA_dB/dt_", i);
  }
  for (int i = 1; i <= T; ++i) numbered(dat, "DATASTD_dB/dt_", i);
  dat += '\n';
  syn += '\n';
  int r = 0;
  for (std::size_t k = 0; k < fm.OneDModels.size() && k < fm.DataFiles.size(); ++k) {
    const MVOXELCLASSES::DATAFILES& d = fm.DataFiles[k];
    if (Moment && d.GateSetID != *Moment) continue;
    // Counts the rows written, while k counts all soundings of the mesh. With gate sets 1, 2, 2
    // and Moment 2 the rows get GLOBAL_RECORD 2 and 3 but RECORD 1 and 2. RECORD is also the first
    // column of the data files, which ties their rows to this one.
    ++r;
    const MVOXELCLASSES::CELLGROUP& model = fm.OneDModels[k];
    // Cell numbers in CellIDs count from 1, the elements of Cells from 0.
    const auto cell = [&](int j) -> const FORWARDMESHCELL& { return fm.Cells[at(model.CellIDs[at(j)] - 1)]; };
    const int n = static_cast<int>(model.CellIDs.size());
    int_field(inv, k < fm.LineNos.size() ? fm.LineNos[k] : 0);
    int_field(inv, 1);
    // A model without cells still gets its row, with zeros for position and elevation.
    const FORWARDMESHCELL* top = n > 0 ? &cell(0) : nullptr;
    wide(inv, top ? top->XC : 0.0);
    wide(inv, top ? top->YC : 0.0);
    int_field(inv, static_cast<std::int64_t>(k) + 1);
    int_field(inv, r);
    wide(inv, top ? top->ZC : 0.0);
    if (k < fm.SurfaceCells.size())
      for (int e = 0; e < fm.NExtra && at(e) < fm.SurfaceCells[k].Par.size(); ++e)
        wide(inv, fm.SurfaceCells[k].Par[at(e)].Value);
    for (int p = 0; p < fm.NPar; ++p)
      for (int j = 0; j < n; ++j) wide(inv, cell(j).Par[at(p)].Value);
    // Depths are running sums of the thicknesses: 5, 7 and 10 give 5 and 12. The last cell's
    // thickness isn't used.
    double depth = 0.0;
    for (int j = 0; j + 1 < n; ++j) {
      depth += cell(j).Thickness;
      wide(inv, depth);
    }
    wide(inv, model.Misfit);
    inv += '\n';
    // The file's own data: elements FirstDatum..LastDatum of the vectors.
    const std::size_t first = at(std::max(d.FirstDatum, 1) - 1);
    // An inverted range or a first datum below 1 counts as no data. FirstDatum 11 and LastDatum 15
    // give first 10 and count 5, elements 10 to 14.
    const std::size_t count = d.LastDatum >= d.FirstDatum && d.FirstDatum >= 1
                                  ? at(d.LastDatum - d.FirstDatum + 1)
                                  : 0;
    // Cuts the sounding's range to what the vector holds. Past its end the span is empty and
    // gate_block fills the row with dummies, so a short or empty vector doesn't shift columns.
    const auto part = [&](std::span<const double> v) {
      return first < v.size() ? v.subspan(first, std::min(count, v.size() - first))
                              : std::span<const double>();
    };
    for (std::string* s : {&dat, &syn}) {
      int_field(*s, r);
      int_field(*s, d.GateSetID);
    }
    gate_block(dat, part(Obs), d.GateIDs, T, fm.DummyValue);
    gate_block(dat, part(Std), d.GateIDs, T, fm.DummyValue);
    gate_block(syn, part(Syn), d.GateIDs, T, fm.DummyValue);
    dat += '\n';
    syn += '\n';
  }
  // For Moment 2 a mesh file "s_FVMesh01_Ite03.vtk" gives "s_FVMesh01_Moment02_INV_Ite03.xyz".
  write_file(companion_name(fm.FileName, word + "_INV", ".xyz"), inv);
  write_file(companion_name(fm.FileName, word + "_DAT", ".xyz"), dat);
  write_file(companion_name(fm.FileName, word + "_SYN", ".xyz"), syn);
}

// Relies on the node order level fastest, then x, then y: the nodes of one column are Nz
// neighbours in the list, and each column becomes one row.
void model_export(const MODELVOXELMESH& m) {
  // The test for nodes also guards the code below, which dereferences the extremes and clamps to
  // the last node.
  if (m.Connectivity != 1 || m.Nodes.empty()) return;
  const auto& nodes = m.Nodes;
  const auto [xmin, xmax] = std::minmax_element(nodes.begin(), nodes.end(),
                                                [](auto& a, auto& b) { return a.X < b.X; });
  const auto [ymin, ymax] = std::minmax_element(nodes.begin(), nodes.end(),
                                                [](auto& a, auto& b) { return a.Y < b.Y; });
  const auto node = [&](std::int64_t i) -> const MVOXELCLASSES::MODELMESHNODE& {
    return nodes[static_cast<std::size_t>(
        std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(nodes.size()) - 1))];
  };
  std::string s = "/HEADER:\n/DUMMY\n/";
  narrow(s, OrgConValues::VoxelDummyValue);
  s += "\n/NUMLAYER\n/ " + ffmt::I(m.Nz, 4) + "\n/#x-nodes, #y-nodes\n/ " + ffmt::I(m.Nx, 4) + " " +
       ffmt::I(m.Ny, 4) + "\n/XMin, XMax\n/";
  narrow(s, xmin->X);
  narrow(s, xmax->X);
  s += "\n/YMin, YMax\n/";
  narrow(s, ymin->Y);
  narrow(s, ymax->Y);
  s += "\n/CellSize (X, Y)\n/";
  // One step in x is Nz nodes on, one step in y is Nz * Nx. With Nz 3 and Nx 4 these are nodes 3
  // and 12. The clamp in node() keeps both inside the list when the mesh has a single column.
  narrow(s, std::fabs(node(m.Nz).X - node(0).X));
  narrow(s, std::fabs(node(static_cast<std::int64_t>(m.Nz) * m.Nx).Y - node(0).Y));
  s += "\n/\n";
  name_field(s, "/          LineNo");
  for (const char* n : {"LineType", "X", "Y", "Record", "Topo"}) name_field(s, n);
  for (int p = 1; p <= m.NPar; ++p)
    for (int j = 1; j <= m.Nz; ++j) numbered(s, "Par" + ffmt::I(p, 2, 2) + "_Lay", j);
  for (int j = 1; j < m.Nz; ++j) numbered(s, "LAY_THK_", j);
  s += '\n';
  const std::int64_t columns = static_cast<std::int64_t>(m.Nx) * m.Ny;
  for (std::int64_t R = 1; R <= columns; ++R) {
    const std::int64_t u0 = (R - 1) * m.Nz;
    // Stops at the first column that the node list doesn't hold whole, so no row repeats the
    // clamped last node.
    if (u0 + m.Nz > static_cast<std::int64_t>(nodes.size())) break;
    int_field(s, 1);
    int_field(s, 1);
    narrow(s, node(u0).X);
    narrow(s, node(u0).Y);
    int_field(s, R);
    narrow(s, node(u0).Z);
    for (int p = 0; p < m.NPar; ++p)
      for (int j = 0; j < m.Nz; ++j) narrow(s, node(u0 + j).Par[at(p)].Value);
    // Each value is the depth below the top node of the point halfway between two neighbouring
    // levels. Levels at 100, 96 and 88 give 2 and 8.
    for (int j = 0; j + 1 < m.Nz; ++j) narrow(s, node(u0).Z - 0.5 * (node(u0 + j + 1).Z + node(u0 + j).Z));
    s += '\n';
  }
  write_file(companion_name(m.FileName, "_INV", ".xyz"), s);
}

}  // namespace

void MVOXELWRITELODESTACKEXPORTS(MVOXELCLASSES::VOXELMESH& Mesh, std::span<const double> Syn,
                                 std::span<const double> Obs, std::span<const double> Std, int NData,
                                 std::optional<int> Moment) {
  const auto n = at(std::max(NData, 0));
  // A vector shorter than NData keeps its own length, because first() must not be asked for more
  // elements than there are.
  const auto cut = [n](std::span<const double> v) { return v.first(std::min(n, v.size())); };
  if (const auto* fm = dynamic_cast<const FORWARDVOXELMESH*>(&Mesh))
    forward_exports(*fm, cut(Syn), cut(Obs), cut(Std), Moment);
  else if (const auto* m = dynamic_cast<const MODELVOXELMESH*>(&Mesh)) model_export(*m);
}

// Column indexes here are one above the column's place in the export: X, the third column, is 4
// and TOPO, the seventh, is 8. They count on one parameter per layer.
void MVOXELWRITEINIFILE(const std::string& Name, const FORWARDVOXELMESH& Mesh) {
  const int layers = Mesh.OneDModels.empty() ? 0 : Mesh.OneDModels.front().NLayers;
  const std::string dummy = exponent_letter(ffmt::PE(Mesh.DummyValue, 14, 7));
  const auto i2 = [](int v) { return ffmt::I(v, 2); };
  const auto bare = [](int v) {  // I2 without its blanks
    const std::string f = ffmt::I(v, 2);
    return f.substr(f.find_first_not_of(' ') == std::string::npos ? f.size() : f.find_first_not_of(' '));
  };
  for (int m = 1; m <= Mesh.NGateSets && m <= static_cast<int>(Mesh.GateSets.size()); ++m) {
    const MVOXELCLASSES::GATESET& set = Mesh.GateSets[at(m - 1)];
    const int T = set.NGates;
    std::string s = "[ImpINVHeader]\nFrameCount=2\nFrame(0).Title=Number of layers\nFrame(0).Text=" +
                    ffmt::I(layers, 3) + "\nFrame(1).Title=Dummy value\nFrame(1).Text=" + dummy + "\n";
    s += "[ImpINVColumn]\nFrameCount=" + i2(2 * layers + 11) + "\n";
    // A null index stands for one that depends on the layer count and is worked out in the loop;
    // "-1" marks fields for which the export has no column.
    const char* const fixed[][2] = {
        {"Line number", "0"}, {"Line type", "1"},      {"X-coordinate", "4"}, {"Y-coordinate", "5"},
        {"Topography", "8"},  {"Bird altitude", "-1"}, {"Residual", nullptr}, {"Fiducial (FID)", "6"},
        {"Tilt", "-1"},       {"Tilt, ana.", "-1"},    {"Tx Altitude", "9"},  {"Tx Altitude Inv", "-1"}};
    // The indexes of the columns after TOPO follow the extra-parameter columns
    // the export holds: 9 + k for Rho k with one (ALT), 8 + k without.
    const int shift = Mesh.NExtra - 1;
    for (int f = 0; f < 12; ++f) {
      const std::string frame = "Frame(" + std::to_string(f) + ").";
      // Misfit follows the depths: with three layers and one extra parameter it is column 14,
      // index 15.
      std::string index = fixed[f][1] ? std::string(fixed[f][1]) : i2(2 * layers + 9 + shift);
      if (f == 10 && Mesh.NExtra < 1) index = "-1";  // no altitude column
      s += frame + "FieldName=" + fixed[f][0] + "\n";
      s += frame + "ColumnIndex=" + index + "\n";
    }
    const auto frame = [&](int f, const std::string& field, const std::string& value) {
      s += "Frame(" + i2(f) + ")." + field + "=" + value + "\n";
    };
    // Resistivities and depths alternate in the frames but stand in separate blocks in the file.
    // Three layers with one extra parameter give Rho 1 frame 12 and index 10, Depth 1 frame 13 and
    // index 13.
    for (int k = 1; k < layers; ++k) {
      frame(2 * k + 10, "FieldName", "Rho " + i2(k));
      frame(2 * k + 10, "ColumnIndex", i2(k + 9 + shift));
      frame(2 * k + 11, "FieldName", "Depth " + i2(k));
      frame(2 * k + 11, "ColumnIndex", i2(layers + 9 + k + shift));
    }
    // The lowest layer has a resistivity but no depth. Its frame, 2 * layers + 10, is the last,
    // which makes the 2 * layers + 11 announced in FrameCount.
    if (layers >= 1) {
      frame(2 * layers + 10, "FieldName", "Rho " + i2(layers));
      frame(2 * layers + 10, "ColumnIndex", i2(layers + 9 + shift));
    }
    s += "[ImpDATHeader]\nFrameCount=2\nFrame(0).Title=Times\nFrame(0).Text=";
    for (int i = 0; i < T && at(i) < set.Times.size(); ++i) {
      // Breaks the list before the 101st time, the 201st and so on.
      if (i > 0 && i % 100 == 0) s += '\n';
      s += "   " + exponent_letter(ffmt::PE(set.Times[at(i)], 14, 7));
    }
    s += "\nFrame(1).Title=Dummy value\nFrame(1).Text=" + dummy + "\n";
    s += "[ImpDATColumn]\nFrameCount=" + i2(2 * T + 1) +
         "\nFrame(0).FieldName=Fiducial (FID)\nFrame(0).ColumnIndex=2\n";
    // Data start at index 4, after RECORD and MOMENT, and the deviations follow T columns later.
    // With 20 gates datum 1 is index 4 and its deviation index 24, in frames 1 and 2.
    for (int i = 1; i <= T; ++i) {
      s += "Frame(" + bare(2 * i - 1) + ").FieldName=dbdt " + i2(i) + "\n";
      s += "Frame(" + bare(2 * i - 1) + ").ColumnIndex=" + i2(i + 3) + "\n";
      s += "Frame(" + bare(2 * i) + ").FieldName=dbdt std. " + i2(i) + "\n";
      s += "Frame(" + bare(2 * i) + ").ColumnIndex=" + i2(i + T + 3) + "\n";
    }
    s += "[ImpSYNHeader]\nFrameCount=1\nFrame(0).Title=Dummy value\nFrame(0).Text=" + dummy + "\n";
    // The synthetic file has no deviations, so one frame per gate besides the fiducial.
    s += "[ImpSYNColumn]\nFrameCount=" + i2(T + 1) +
         "\nFrame(0).FieldName=Fiducial (FID)\nFrame(0).ColumnIndex=2\n";
    for (int i = 1; i <= T; ++i) {
      s += "Frame(" + bare(i) + ").FieldName=dbdt " + i2(i) + "\n";
      s += "Frame(" + bare(i) + ").ColumnIndex=" + i2(i + 3) + "\n";
    }
    write_file(trimmed(Name) + "_moment" + tag_number(m) + ".ini", s);
  }
}

}  // namespace MVOXELINPUTOUTPUT
