// Legacy VTK ASCII unstructured grids read into model, constraint and forward
// meshes; a regular model mesh that lists fewer points than its grid goes on
// to the regular-mesh reader (mvoxelreadincompletemesh.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxeltokens.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MVC = MVOXELCLASSES;

// Wraps one open mesh file and its token stream. Each method consumes its section from where the
// last one stopped, so callers must follow the file order: head, points, cells, cell_types,
// data_line, field, then array_header with the values of each array. A read error ends in fail,
// which does not return, so callers test no result.
class TMESHREADER {
 public:
  TMESHREADER(const std::string& name, ldio::LineReader& in) : name_(name), s_(in) {}

  // The text is joined directly to the file name, so a message starts with its own ". ". The
  // attribute lets callers go on without a return after a failure, which relies on FATALEXIT
  // ending the program.
  [[noreturn]] void fail(const std::string& text) const {
    MERROR::FATALEXIT(trimmed("Error in mesh file " + name_ + text) + " Error in subroutine mVoxelReadMesh",
                      1);
  }
  TTOKENSTREAM& s() { return s_; }
  // " in line N." of the line the stream read last (the count's line when the
  // file cannot hold the count, the line of the value that failed otherwise).
  std::string at_line() { return " in line " + std::to_string(s_.reader().line_number()) + "."; }
  const std::string& name() const { return name_; }

  // Line 1 to the point-count line; false when the file ends first.
  void head(MVC::VOXELMESH& m) {
    std::string l;
    if (!s_.line(l, 1024)) eof();
    // The line is kept at a fixed width: resize fills a short one with blanks and cuts a long one.
    // The header below gets the same treatment at 2048, and read_model_mesh later reads the grid
    // size from it.
    m.VersionLine = l;
    m.VersionLine.resize(1024, ' ');
    if (!s_.line(l, 2048)) eof();
    m.Header = l;
    m.Header.resize(2048, ' ');
    std::string w;
    s_.start();
    if (!s_.word(w)) eof();
    if (w != "ascii") fail(". ASCII keyword is expected in line 3.");
    do
      if (!s_.line(l, 4096)) eof();
    while (ldio::blank_line(l));
    // Both words from this one line.
    ldio::ListReader words(l, ldio::ListReader::Mode::PathSafe);
    // Takes the second word of the line, as in "DATASET UNSTRUCTURED_GRID"; the first must be
    // present but its text is not checked. These words come from a ListReader of their own and not
    // from the stream, so the case is folded here before the comparison.
    std::string kind;
    if (words.read(w) != ldio::Status::Ok || words.read(kind) != ldio::Status::Ok) eof();
    kind = kind.substr(0, 24);
    LOWCASE(kind);
    if (kind != "unstructured_grid") fail(". Only UNSTRUCTURED_GRID are supported (line 4).");
    s_.start();
    // The keyword before the count is read but not compared. A count of zero is accepted and gives
    // an empty mesh, while a negative one stops here, before points turns it into a size.
    if (!s_.word(w) || !s_.value(m.NNodes) || m.NNodes < 0)
      fail(". Unable to read number of mesh points in line " + ffmt::I(5, 1) + ".");
  }

  // Replaces the whole node list with default nodes and then fills in the coordinates, so whatever
  // else a node needs, such as Par in a model mesh, must be set after this call.
  template <class NODE>
  void points(std::vector<NODE>& nodes, int n) {
    // Tested before the allocation, so that a wrong count in a short file ends in a message and
    // not in a huge request for memory. The product is formed in 64 bits because three times a
    // count of 1,000,000,000 no longer fits an int.
    if (!s_.reader().may_hold(3 * std::int64_t(n))) fail(". Unable to read the mesh points" + at_line());
    nodes.assign(static_cast<std::size_t>(n), NODE{});
    s_.start();
    for (NODE& node : nodes)
      if (!s_.value(node.X) || !s_.value(node.Y) || !s_.value(node.Z))
        fail(". Unable to read the mesh points" + at_line());
  }

  // The CELLS line and the cell list; ncells cells sized and given their vertices.
  template <class CELL, class NODE>
  void cells(std::vector<CELL>& cells, int& ncells, const std::vector<NODE>& nodes, std::size_t npar) {
    std::string w;
    int size = 0;
    s_.start();
    // The second number is the length of the whole list, counting each cell's vertex count as well
    // as its vertices. Two cells of 8 vertices therefore give "CELLS 2 18".
    if (!s_.word(w) || w != "cells" || !s_.value(ncells) || !s_.value(size) || ncells < 0 || size < 0)
      fail(". Unable to read the number of mesh cells after point section.");
    // Every cell takes at least its vertex count from the list.
    if (ncells > size || !s_.reader().may_hold(size)) fail(". Unable to read the cell vertexes" + at_line());
    // The list is read in full before it is split into cells, so a cell's vertex count can be
    // compared with what is really left.
    std::vector<int> list(static_cast<std::size_t>(size));
    s_.start();
    for (int& v : list)
      if (!s_.value(v)) fail(". Unable to read the cell vertexes" + at_line());
    cells.assign(static_cast<std::size_t>(ncells), CELL{});
    const int nnodes = static_cast<int>(nodes.size());
    // Position of the next unread list entry. With 18 entries and two cells of 8 vertices, the
    // counts are found at 0 and 9, and p ends at 18.
    std::size_t p = 0;
    for (int i = 1; i <= ncells; ++i) {
      CELL& c = cells[static_cast<std::size_t>(i - 1)];
      if (p >= list.size()) fail(". Unable to read the cell vertexes" + at_line());
      const int k = list[p++];
      // Makes sure that all k vertices remain in the list, which is why the loop below can advance
      // p without a bounds test. For the second of two 8-vertex cells p is 10 here, and 18 - 10 =
      // 8 entries are just enough.
      if (k > 0 && static_cast<std::size_t>(k) > list.size() - p)
        fail(". Unable to read the cell vertexes" + at_line());
      c.NVertices = k;
      c.Vertices.resize(static_cast<std::size_t>(std::max(k, 0)));
      for (MVC::MESHVERTEX& v : c.Vertices) {
        const int n = list[p++];
        // Must come before the node lookup. File IDs count from 0, so nnodes itself is already out
        // of range.
        if (n < 0 || n >= nnodes) fail(". node IDs of Cell " + ffmt::I(i, 6) + " exceed the node range.");
        const NODE& node = nodes[static_cast<std::size_t>(n)];
        // Node IDs are kept counting from 1, so point 0 of the file becomes NodeID 1. The
        // coordinates are copied into the vertex, and a later change to the node does not reach
        // it.
        v = {n + 1, node.X, node.Y, node.Z};
      }
      // Only forward cells get parameter storage. The compile-time test means that other cell
      // types need no Par member, and npar has no effect for them.
      if constexpr (std::is_same_v<CELL, MVC::FORWARDMESHCELL>) c.Par.resize(npar);
    }
  }

  // The CELL_TYPES keyword and one type per cell.
  void cell_types(std::vector<int>& types, int ncells) {
    std::string w;
    s_.start();
    // Any count after the keyword is left unread; the number of types comes from the CELLS line
    // through ncells.
    if (!s_.word(w) || w != "cell_types")
      fail(". Unable to read the CELL_TYPES keyword after cell vertexes.");
    types.resize(static_cast<std::size_t>(ncells));
    s_.start();
    for (int& t : types)
      if (!s_.value(t)) fail(". Unable to read cell types.");
  }

  // The data line: its keyword (lower case) and count.
  void data_line(std::string& word, int& count) {
    s_.start();
    if (!s_.word(word) || !s_.value(count)) fail(". Unable to read data keyword or data number.");
  }

  // The FIELD line: the number of arrays.
  int field() {
    std::string w;
    int a = 0;
    s_.start();
    if (!s_.word(w) || w != "field") fail(". Only FIELD data descriptor is supported.");
    // The keyword was checked on its own first. The line is then read again from its beginning:
    // the first word is the keyword, the second the field's name, which is dropped, and then comes
    // the count. "FIELD FieldData 2" returns 2.
    s_.again();
    if (!s_.word(w) || !s_.word(w) || !s_.value(a) || a < 0)
      fail(". Only FIELD data descriptor is supported.");
    return a;
  }

  // An array header: name, components and tuples; METADATA blocks before it
  // (up to their empty line) are passed over.
  void array_header(int i, std::string& name, int& ncomp, int& ntuples) {
    const std::string msg = ". Unable to read the number of components and/or the number of data of the" +
                            ffmt::I(i, 2) + " th array of the FIELD data structure.";
    if (!s_.array_name(name)) fail(msg);
    if (!s_.value(ncomp) || !s_.value(ntuples)) fail(msg);
  }

  [[noreturn]] void eof() const { fail(". End of file encountered before end of reading."); }

 private:
  std::string name_;
  TTOKENSTREAM s_;
};

std::string components_found(int ncomp) { return ffmt::I(ncomp, 10) + "components have been found."; }

// Each array of the FIELD block holds one parameter, in the order of Par. An array is read
// completely for all nodes and then checked in a second pass, so a read error is reported before a
// bad value.
void read_model_data(TMESHREADER& r, MVC::MODELVOXELMESH& m) {
  std::string w;
  int d = 0;
  r.data_line(w, d);
  if (w != "point_data") r.fail(". Wrong data keyword for model mesh. POINT_DATA keyword is expected.");
  if (d != m.NNodes)
    r.fail(". Wrong data number in model mesh. Data number must coincide with point number.");
  if (r.field() != m.NPar)
    r.fail(
        ". The number of arrays of the FIELD data descriptor must be identical to the number of parameter "
        "associated with the model mesh.");
  const int nnorms = MVOXELVARIABLES::NNorms;
  for (int i = 1; i <= m.NPar; ++i) {
    std::string name;
    int ncomp = 0, ntuples = 0;
    r.array_header(i, name, ncomp, ntuples);
    // Names are stored only where the mesh has a list with a place for this parameter. They are
    // cut or filled with blanks to 20 characters.
    if (m.ParNames && static_cast<int>(m.ParNames->size()) >= i) {
      std::string& pn = (*m.ParNames)[static_cast<std::size_t>(i - 1)];
      pn = name.substr(0, 20);
      pn.resize(20, ' ');
    }
    if (ncomp < 5)
      r.fail(
          ". Wrong number of components for FIELD data. 5 (or 11) components are required for model meshes: "
          "starting value, prior value, std, normID and regionID." +
          components_found(ncomp));
    if (ntuples != m.NNodes) r.fail(". Wrong number of FIELD data: it must be identical to the mesh points.");
    const std::string bad = ". Error reading the " + ffmt::I(i, 2) + "th data array.";
    TTOKENSTREAM& s = r.s();
    s.start();
    for (MVC::MODELMESHNODE& node : m.Nodes) {
      MVC::MODELPARVALUE& p = node.Par[static_cast<std::size_t>(i - 1)];
      // The first four values belong to the parameter, but RegionID belongs to the node. Each
      // array writes it again, so the last array read decides the region.
      if (!s.value(p.Value) || !s.value(p.Prior) || !s.value(p.Std) || !s.value(p.NormID) ||
          !s.value(node.RegionID))
        r.fail(bad);
      // Passes over further components so that the next node starts at its own first value. With
      // 11 components, six are skipped per node.
      for (int k = 5; k < ncomp; ++k)
        if (!s.skip()) r.fail(bad);
    }
    // A parameter counts as logarithmic unless LogLin has a nonzero entry for it. A missing or too
    // short LogLin therefore demands positive values.
    const bool log = !m.LogLin || static_cast<int>(m.LogLin->size()) < i ||
                     (*m.LogLin)[static_cast<std::size_t>(i - 1)] == 0;
    for (std::size_t j = 0; j < m.Nodes.size(); ++j) {
      MVC::MODELMESHNODE& node = m.Nodes[j];
      // Keeps the starting value as read, apart from Value itself.
      node.Par[static_cast<std::size_t>(i - 1)].SavedValue = node.Par[static_cast<std::size_t>(i - 1)].Value;
      const std::string fault = node_parameter_fault(node, i, static_cast<int>(j) + 1, nnorms, m.NRegions,
                                                     log);
      if (!fault.empty()) r.fail(bad + fault);
    }
  }
  // Has to wait until all arrays are read, because each one may still change the nodes' RegionID.
  fill_region_nodes(m);
}

// Unlike a model mesh, the number of arrays is not checked against an expected one; the file sets
// it, and it becomes NConstrPar. Each array adds one CONSTRVALUE to every cell.
void read_constraint_data(TMESHREADER& r, MVC::CONSTRAINTVOXELMESH& m) {
  std::string w;
  int d = 0;
  r.data_line(w, d);
  if (w != "cell_data") r.fail(". Wrong data keyword: CELL_DATA keyword is expected.");
  if (d != m.NCells) r.fail(". Wrong data number: Data number must coincide with cell number.");
  const int a = r.field();
  // Nine values per cell and array: the file must hold them before they are sized.
  if (!r.s().reader().may_hold(std::int64_t(a) * m.NCells))
    r.fail(". Error reading the " + ffmt::I(1, 2) + "th data array.");
  m.NConstrPar = a;
  for (MVC::CONSTRAINTCELL& c : m.Cells) c.Values.assign(static_cast<std::size_t>(a), MVC::CONSTRVALUE{});
  for (int i = 1; i <= a; ++i) {
    std::string name;
    int ncomp = 0, ntuples = 0;
    r.array_header(i, name, ncomp, ntuples);
    if (ncomp < 9)
      r.fail(
          ". Wrong number of components for FIELD data. 9 components are required for constraint meshes: "
          "Std, "
          "NormID, ConstrType, ModelMeshID1, NodeID1, ParID1, ModelMeshID2, NodeID2 and ParID2." +
          components_found(ncomp));
    if (ntuples != m.NCells) r.fail(". Wrong number of FIELD data: it must be identical to the mesh cells.");
    const std::string bad = ". Error reading the " + ffmt::I(i, 2) + "th data array.";
    TTOKENSTREAM& s = r.s();
    s.start();
    for (MVC::CONSTRAINTCELL& c : m.Cells) {
      MVC::CONSTRVALUE& v = c.Values[static_cast<std::size_t>(i - 1)];
      // The order of the reads is the column order of the file. Mesh and node IDs are stored in
      // the cell and overwritten by each array, whereas Std, NormID, ConstrType and the parameter
      // IDs are kept per array.
      if (!s.value(v.Std) || !s.value(v.NormID) || !s.value(v.ConstrType) || !s.value(c.ModelMeshID1) ||
          !s.value(c.NodeID1) || !s.value(v.ParID1) || !s.value(c.ModelMeshID2) || !s.value(c.NodeID2) ||
          !s.value(v.ParID2))
        r.fail(bad);
      for (int k = 9; k < ncomp; ++k)
        if (!s.skip()) r.fail(bad);
    }
  }
}

// The one-dimensional models of a forward mesh from the cells' OneDModelIDs.
void derive_1d_models(TMESHREADER& r, MVC::FORWARDVOXELMESH& m, const std::vector<int>& ids) {
  // The loops below depend on the IDs being sorted: the cells of a model then lie side by side,
  // and its group is a plain range of cell numbers.
  const int nc = m.NCells;
  for (int j = 2; j <= nc; ++j)
    if (ids[static_cast<std::size_t>(j - 1)] < ids[static_cast<std::size_t>(j - 2)])
      r.fail(
          ". The cells of the forward mesh for 1D computations must be sorted for increasing OneDModelID "
          "values.");
  // Every model from 1 up needs cells of its own.
  for (int j = 1; j <= nc; ++j) {
    const int id = ids[static_cast<std::size_t>(j - 1)];
    // Taking 0 before the first cell forces the numbering to start at 1. IDs 1, 1, 2, 4 fail at
    // cell 4, since 4 > 2 + 1, and the message names model 3.
    const int before = j == 1 ? 0 : ids[static_cast<std::size_t>(j - 2)];
    if (id < 1) r.fail(". OneDModelID of cell " + ffmt::I(j, 6) + " is below 1.");
    if (id > before + 1)
      r.fail(". The OneDModelIDs skip model " + ffmt::I(before + 1, 6) + " (before cell " + ffmt::I(j, 6) +
             "): every 1D model needs cells.");
  }
  // Sorted IDs without gaps make the last one the number of models. A mesh without cells has none.
  m.NOneDModelsRead = nc > 0 ? ids[static_cast<std::size_t>(nc - 1)] : 0;
  // SurfaceCells was sized from NDataFiles in read_forward_mesh, so this equality also keeps the
  // surface index k - 1 further down within range.
  if (m.NOneDModelsRead != m.NDataFiles)
    r.fail(". The number of 1D models must coincide to the number of files for forward meshes.");
  for (int j = 1; j <= nc; ++j)
    m.Cells[static_cast<std::size_t>(j - 1)].OneDModelID = ids[static_cast<std::size_t>(j - 1)];
  for (int k = 1; k <= m.NOneDModels; ++k) m.SurfaceCells[static_cast<std::size_t>(k - 1)].SurfaceCellID = k;
  m.OneDModels.assign(static_cast<std::size_t>(m.NOneDModelsRead), MVC::CELLGROUP{});
  int first = 1;
  for (int j = 1; j <= nc; ++j) {
    // Waits for the last cell of a run of equal IDs. With IDs 1, 1, 1, 2, 2 the first group is
    // closed at j = 3 with cells 1 to 3, the second at j = 5 with cells 4 and 5.
    if (j < nc && ids[static_cast<std::size_t>(j)] == ids[static_cast<std::size_t>(j - 1)]) continue;
    MVC::CELLGROUP& g = m.OneDModels[static_cast<std::size_t>(ids[static_cast<std::size_t>(j - 1)] - 1)];
    g.NCells = g.NLayers = j - first + 1;
    g.CellIDs.resize(static_cast<std::size_t>(g.NCells));
    for (int c = first; c <= j; ++c) g.CellIDs[static_cast<std::size_t>(c - first)] = c;
    first = j + 1;
  }
  // Must run in increasing k: a model may take thicknesses and its surface point from model k - 1,
  // which has to be finished by then.
  for (int k = 1; k <= m.NOneDModelsRead; ++k) {
    MVC::CELLGROUP& g = m.OneDModels[static_cast<std::size_t>(k - 1)];
    g.ModelIDs = {k};
    const MVC::CELLGROUP* before = k > 1 ? &m.OneDModels[static_cast<std::size_t>(k - 2)] : nullptr;
    for (int c : g.CellIDs) {
      MVC::FORWARDMESHCELL& cell = m.Cells[static_cast<std::size_t>(c - 1)];
      // The stored cell type follows the vertex count; the type in the file was only checked. An
      // 8-vertex cell is a VTK voxel, whose first and fifth vertices are the two ends of an edge
      // in the third direction, so their distance is the thickness.
      if (cell.NVertices == 8) {
        cell.CellType = 11;
        const MVC::MESHVERTEX &v1 = cell.Vertices[0], &v5 = cell.Vertices[4];
        cell.Thickness = std::hypot(v5.X - v1.X, v5.Y - v1.Y, v5.Z - v1.Z);
      } else {
        // The thickness of the cell at the same place in the model before,
        // which must have as many cells.
        if (before == nullptr || before->NCells != g.NCells || c - g.NLayers < 1)
          r.fail(". Cell " + ffmt::I(c, 6) + " of 1D model " + ffmt::I(k, 6) +
                 " has not 8 vertices, and no model before it with as many cells gives its thickness.");
        cell.CellType = 1;
        // With equal cell counts, going back NLayers cells reaches the same layer of the model
        // before. If models 1 and 2 have three cells each, cell 5 takes the thickness of cell 2,
        // at index 5 - 3 - 1 = 1.
        cell.Thickness = m.Cells[static_cast<std::size_t>(c - g.NLayers - 1)].Thickness;
      }
      double x = 0.0, y = 0.0, z = 0.0;
      for (const MVC::MESHVERTEX& v : cell.Vertices) {
        x += v.X;
        y += v.Y;
        z += v.Z;
      }
      // The centre is the mean of the vertices. The lower limit of 1 avoids dividing by zero for a
      // cell without vertices, whose centre becomes the origin.
      const double n = static_cast<double>(std::max<std::size_t>(cell.Vertices.size(), 1));
      cell.XC = x / n;
      cell.YC = y / n;
      cell.ZC = z / n;
    }
    MVC::FORWARDMESHCELL& surface = m.SurfaceCells[static_cast<std::size_t>(k - 1)];
    // CellIDs has at least one entry here, because the checks above let no model through without
    // cells.
    const MVC::FORWARDMESHCELL& top = m.Cells[static_cast<std::size_t>(g.CellIDs[0] - 1)];
    if (top.NVertices == 8) {
      int q = std::numeric_limits<int>::max();
      for (const MVC::MESHVERTEX& v : top.Vertices) q = std::min(q, v.NodeID);
      // The surface point is the node just below the cell's lowest-numbered vertex.
      if (q - 1 < 1)
        r.fail(". The first cell of 1D model " + ffmt::I(k, 6) +
               " has point 0 as its lowest vertex: there is no surface point before it.");
      // q counts from 1, so the surface point has NodeID q - 1 and index q - 2. A lowest vertex of
      // 5 gives node 4, stored at index 3.
      const MVC::MESHNODE& node = m.Nodes[static_cast<std::size_t>(q - 2)];
      surface.Vertices[0] = {q - 1, node.X, node.Y, node.Z};
    } else {
      if (k == 1)
        r.fail(". The first cell of 1D model " + ffmt::I(k, 6) +
               " has not 8 vertices: there is no surface point before it.");
      // A model without an 8-vertex first cell shares the surface point of the model before it,
      // which may itself have been handed on from an earlier one.
      surface.Vertices[0] = m.SurfaceCells[static_cast<std::size_t>(k - 2)].Vertices[0];
    }
  }
}

void read_forward_1d_data(TMESHREADER& r, MVC::FORWARDVOXELMESH& m) {
  std::string w;
  int d = 0;
  r.data_line(w, d);
  if (w != "cell_data") r.fail(". Wrong data keyword: CELL_DATA keyword is expected.");
  if (d != m.NCells) r.fail(". Wrong data number: Data number must coincide with cell number.");
  // Requires a valid FIELD line but drops the array count: only the first array is read for a 1D
  // mesh.
  r.field();
  std::string name;
  int ncomp = 0, ntuples = 0;
  r.array_header(1, name, ncomp, ntuples);
  if (ncomp < 2)
    r.fail(
        ". Wrong number of components for FIELD data. 2 components are required for 1D forward meshes: "
        "OneDModelID and SurfaceCellID." +
        components_found(ncomp));
  if (ntuples != m.NCells) r.fail(". Wrong number of FIELD data: it must be identical to the mesh cells.");
  const std::string bad = ". Error reading the " + ffmt::I(1, 2) + "th data array.";
  std::vector<int> ids(static_cast<std::size_t>(m.NCells));
  TTOKENSTREAM& s = r.s();
  for (int j = 1; j <= m.NCells; ++j) {
    MVC::FORWARDMESHCELL& c = m.Cells[static_cast<std::size_t>(j - 1)];
    // Reading starts afresh for every cell, unlike in the model and constraint arrays, where one
    // start serves all the values of an array.
    s.start();
    if (!s.value(ids[static_cast<std::size_t>(j - 1)]) || !s.value(c.SurfaceCellID)) r.fail(bad);
    for (int k = 2; k < ncomp; ++k)
      if (!s.skip()) r.fail(bad);
    if (c.SurfaceCellID < 1 || c.SurfaceCellID > m.NCells)
      r.fail(". SurfaceCellID of cell " + ffmt::I(j, 6) + " lies outside the cells of the mesh.");
  }
  // Needs the complete ID list, since the sorting and gap checks compare neighbouring cells.
  derive_1d_models(r, m, ids);
}

void read_model_mesh(TMESHREADER& r, MVC::MODELVOXELMESH& m) {
  // For this connectivity the header line must begin with the node numbers Nx, Ny and Nz, which
  // tell whether the file lists the whole grid.
  if (m.Connectivity == 1) {
    ldio::ListReader h(m.Header, ldio::ListReader::Mode::PathSafe);
    int n[3] = {0, 0, 0};
    for (int& v : n)
      if (h.read(v) != ldio::Status::Ok)
        r.fail(
            ". Unable to read Nx,Ny,Nz node numbers in file header. Numbers mandatory for mesh connectivity "
            "= "
            "1.");
    // Formed in 64 bits so that a grid such as 2000 x 2000 x 1000, with 4,000,000,000 nodes, is
    // recognised as too large for the int node count.
    const std::int64_t product = std::int64_t(n[0]) * n[1] * n[2];
    if (product > std::numeric_limits<int>::max()) r.fail(". Nx*Ny*Nz exceeds the largest mesh.");
    // A header of 10 10 5 with 420 listed points is incomplete: NNodes is raised to 500 and the
    // other reader does the rest. A product equal to or below the listed count goes on with the
    // normal path.
    if (product > m.NNodes) {
      m.Complete = false;
      m.NNodes = static_cast<int>(product);
      // head has already consumed the point-count line, so the reader is stepped back before it is
      // handed over.
      r.s().reader().back();
      MVOXELREADINCOMPLETEMESH(m, r.s().reader());
      return;
    }
  }
  r.points(m.Nodes, m.NNodes);
  // Has to follow points, which replaces the nodes, and precede read_model_data, which indexes Par
  // without a size check.
  for (MVC::MODELMESHNODE& node : m.Nodes) node.Par.assign(static_cast<std::size_t>(m.NPar), {});
  r.cells(m.Cells, m.NCells, m.Nodes, 0);
  std::vector<int> types;
  r.cell_types(types, m.NCells);
  for (int i = 0; i < m.NCells; ++i) {
    const int t = types[static_cast<std::size_t>(i)];
    // The linear cell types of the VTK format (1 vertex to 16 hexagonal prism).
    if (t < 1 || t > 16)
      r.fail(". Unknown cell type " + std::to_string(t) + " of cell " + ffmt::I(i + 1, 6) + ".");
    m.Cells[static_cast<std::size_t>(i)].CellType = t;
  }
  read_model_data(r, m);
}

void read_constraint_mesh(TMESHREADER& r, MVC::CONSTRAINTVOXELMESH& m) {
  r.points(m.Nodes, m.NNodes);
  r.cells(m.Cells, m.NCells, m.Nodes, 0);
  std::vector<int> types;
  r.cell_types(types, m.NCells);
  for (int i = 0; i < m.NCells; ++i) {
    m.Cells[static_cast<std::size_t>(i)].CellType = types[static_cast<std::size_t>(i)];
    // Type 3 is the VTK line, which joins two points.
    if (types[static_cast<std::size_t>(i)] != 3)
      r.fail(". Only cell type 3 is allowed for constraint meshes.");
  }
  read_constraint_data(r, m);
}

void read_forward_mesh(TMESHREADER& r, MVC::FORWARDVOXELMESH& m) {
  r.points(m.Nodes, m.NNodes);
  const bool oned = m.Dimensionality == 1;
  // A negative file count is treated as zero, so the sizes below remain valid. For other
  // dimensionalities there are no surface cells.
  m.NOneDModels = oned ? std::max(m.NDataFiles, 0) : 0;
  m.SurfaceCells.assign(static_cast<std::size_t>(m.NOneDModels), MVC::FORWARDMESHCELL{});
  for (MVC::FORWARDMESHCELL& c : m.SurfaceCells) {
    c.Par.resize(static_cast<std::size_t>(std::max(m.NExtra, 0)));
    // One vertex is provided now because derive_1d_models assigns Vertices[0] without resizing.
    c.Vertices.resize(1);
    c.CellType = 1;
    c.NVertices = 1;
  }
  r.cells(m.Cells, m.NCells, m.Nodes, static_cast<std::size_t>(std::max(m.NPar, 0)));
  std::vector<int> types;
  r.cell_types(types, m.NCells);
  for (int t : types) {
    // 11 is the VTK voxel and 1 the single vertex; the 2D type 5 is the triangle. The types are
    // checked here but not stored in the cells.
    if (oned && t != 11 && t != 1) r.fail(". Only cell type 11 and 1 are allowed for 1D forward meshes.");
    if (m.Dimensionality == 2 && t != 5) r.fail(". Only cell type 5 is allowed for 2D forward meshes.");
  }
  // Other than 1D meshes must still have a readable data line, or the read fails, but its keyword
  // and count are not used and nothing after it is read.
  if (!oned) {
    std::string w;
    int d = 0;
    r.data_line(w, d);
    return;
  }
  read_forward_1d_data(r, m);
}

}  // namespace

// Rebuilds the node lists of all regions from the nodes' RegionID. Clearing first makes repeated
// calls give the same result, and the node IDs of a region come out in increasing order, counted
// from 1.
void fill_region_nodes(MVOXELCLASSES::MODELVOXELMESH& m) {
  for (MVC::MODELMESHREGION& r : m.Regions) {
    r.NodeIDs.clear();
    r.NNodes = 0;
  }
  for (std::size_t n = 0; n < m.Nodes.size(); ++n) {
    const int id = m.Nodes[n].RegionID;
    // Nodes whose region has no entry in Regions are left out without a message.
    if (id < 1 || id > static_cast<int>(m.Regions.size())) continue;
    MVC::MODELMESHREGION& r = m.Regions[static_cast<std::size_t>(id - 1)];
    r.NodeIDs.push_back(static_cast<int>(n) + 1);
    ++r.NNodes;
  }
}

// Returns the first fault found, or an empty string if there is none. The text begins with a blank
// because read_model_data appends it to its own message. The parameter number i counts from 1 and
// must lie within node.Par.
std::string node_parameter_fault(const MVOXELCLASSES::MODELMESHNODE& node, int i, int node_id, int nnorms,
                                 int nregions, bool log) {
  const MVC::MODELPARVALUE& p = node.Par[static_cast<std::size_t>(i - 1)];
  const std::string point = " " + ffmt::I(node_id, 8);
  if (p.NormID < 1 || p.NormID > nnorms)
    return " Norm ID of point" + point + " should be comprised between 1 and " + ffmt::I(nnorms, 2);
  if (node.RegionID < 1 || node.RegionID > nregions)
    return " Region ID of point" + point + " should be comprised between 1 and " + ffmt::I(nregions, 2);
  // Logarithmic parameters need positive values; linear ones may take any sign.
  if (log && !(p.Prior > 0.0)) return " Prior value of point" + point + " should be greater than zero";
  if (log && !(p.Value > 0.0)) return " Starting value of point" + point + " should be greater than zero";
  return "";
}

void MVOXELREADMESH(MVOXELCLASSES::VOXELMESH& Mesh) {
  const std::string name = trimmed(Mesh.FileName);
  ldio::LineReader in(name);
  if (!in.is_open())
    MERROR::FATALEXIT("The mesh file " + name + " does not exist. Error in subroutine mVoxelReadMesh", 1);
  TMESHREADER r(name, in);
  r.head(Mesh);
  // The dynamic type of the mesh selects the rest of the reading, since head fills only what the
  // kinds have in common. For a mesh of none of the three types, reading ends after the head.
  if (auto* m = dynamic_cast<MVC::MODELVOXELMESH*>(&Mesh)) read_model_mesh(r, *m);
  else if (auto* c = dynamic_cast<MVC::CONSTRAINTVOXELMESH*>(&Mesh)) read_constraint_mesh(r, *c);
  else if (auto* f = dynamic_cast<MVC::FORWARDVOXELMESH*>(&Mesh)) read_forward_mesh(r, *f);
}

}  // namespace MVOXELINPUTOUTPUT
