// Data block of the result file: per data set its data beside the forward
// responses of the stored iterations.
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file_internal.hpp"
#include "inversion/output/theo_data.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mglobalids.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace MOUTPUTEMO::detail {

namespace {

constexpr int kMaxIterationFields = 200;

using MOUTPUTTHEODATA::detail::col;  // DataTable(g, c)

// A transient value in the set's output transform. A negative dH/dt becomes an
// apparent resistivity from its magnitude, as a negative dB/dt does.
double tem_out(int s, double t, double v) {
  // INV2OUTTEMDATA stops the run on a negative value for the pair inversion 1, output 4, but takes
  // the magnitude itself for 3 to 4, so the sign is dropped here just for the former. A negative
  // value of pair 4 to 1 or 4 to 3 still reaches the stop.
  const double inv = MDATA::Dat.SetPar(24, s), out = MDATA::Dat.SetPar(23, s);
  if (rounded(inv) == 1 && rounded(out) == 4) v = std::fabs(v);
  return MOUTPUTTHEODATA::INV2OUTTEMDATA(s, t, v);
}

[[noreturn]] void outside(int s, const char* what) {
  MERROR::FATALEXIT(
      std::string("Result file: ") + what + " outside its table in data set " + std::to_string(s), 1);
}

// The global number of a set's local filter (wave) number.
int global_id(const std::vector<std::vector<int>>& maps, int s, double local, const char* what) {
  // Both s and the local number count from 1, so a map of three entries accepts 1 to 3 and local 3
  // reads map[2]. A NaN rounds to INT32_MIN and ends in outside() with the other bad numbers.
  const int k = rounded(local);
  if (s > static_cast<int>(maps.size())) outside(s, what);
  const auto& map = maps[static_cast<std::size_t>(s - 1)];
  if (k < 1 || k > static_cast<int>(map.size())) outside(s, what);
  return map[static_cast<std::size_t>(k - 1)];
}

// x along the profile of the mesh node of electrode `e` of the low-resolution mesh.
double electrode_x(int s, double e) {
  // Two 1-based lookups follow each other: electrode to node, then node to distance. Each index is
  // tested before its use, because the electrode number comes from a real data column and the node
  // number from the mesh.
  const MMESH2D::TMESH2D& mesh = MMESH2D::LowResMesh;
  const int k = rounded(e);
  if (k < 1 || k > static_cast<int>(mesh.ElecNode.size())) outside(s, "an electrode");
  const int node = mesh.ElecNode[static_cast<std::size_t>(k - 1)];
  if (node < 1 || node > static_cast<int>(mesh.NodeDist.size())) outside(s, "a mesh node");
  return mesh.NodeDist[static_cast<std::size_t>(node - 1)];
}

// Filled by layout_of and used twice: heads gives the heading line, ncoord decides whether Coord
// is called and whether fixed_fields prints coordinates from it. The two can differ: source type
// 275 of DC/IP has four coordinate headings but ncoord 0.
struct Layout {
  // Order and widths must match what fixed_fields appends for the same type. {"WaveID", 7}, for
  // example, stands over code(4, 6), a blank and six characters.
  std::vector<std::pair<const char*, int>> heads;  // labels and widths before the iteration columns
  int ncoord = 0;                                  // coordinates re-read from the data file
};

// n must be 4, 8 or 12. Any other number picks the twelve-name table, so a larger one would run
// past its end.
std::vector<std::pair<const char*, int>> coord_heads(int n) {
  static const char* const k4[] = {"Ax", "Mx", "Nx", "Bx"};
  static const char* const k8[] = {"Ax", "Ay", "Mx", "My", "Nx", "Ny", "Bx", "By"};
  static const char* const k12[] = {"Ax", "Ay", "Az", "Mx", "My", "Mz", "Nx", "Ny", "Nz", "Bx", "By", "Bz"};
  const char* const* k = n == 4 ? k4 : n == 8 ? k8 : k12;
  std::vector<std::pair<const char*, int>> h;
  for (int i = 0; i < n; ++i) h.emplace_back(k[i], 12);
  return h;
}

// The layout of a set; false for a type or source type without one.
bool layout_of(int dtype, int stype, Layout& l) {
  using P = std::vector<std::pair<const char*, int>>;
  const auto append = [&l](const P& more) { l.heads.insert(l.heads.end(), more.begin(), more.end()); };
  switch (dtype) {
    case MDATA::kDTypeTEM:
    case MDATA::kDTypeSheetTEM:
      l.heads = {{"Time", 11}, {"Inp_Data", 11}, {"STD", 9}, {"WaveID", 7}, {"FiltID", 7}, {"DSet#", 7}};
      return true;
    case MDATA::kDTypeFEM:
      l.heads = {{"Freq", 11},  {"Inp_Data", 11}, {"STD", 9},  {"TranID", 7},
                 {"FiltID", 7}, {"TxID", 7},      {"RxID", 7}, {"DSet#", 7}};
      return true;
    case MDATA::kDTypeDC:
      if (stype == 20) l.heads = {{"L/2", 12}, {"**", 12}, {"**", 12}, {"**", 12}};
      else if (stype == 21) l.heads = {{"a", 12}, {"**", 12}, {"**", 12}, {"**", 12}};
      else if (stype == 22) l.ncoord = 4;
      else if (stype == 24) l.ncoord = 12;
      else l.heads = {{"**", 12}, {"**", 12}, {"**", 12}, {"**", 12}};
      if (l.ncoord > 0) l.heads = coord_heads(l.ncoord);
      append({{"Inp_Data", 11}, {"STD", 9}, {"DSet#", 7}});
      return true;
    case MDATA::kDTypeMT:
    case MDATA::kDTypeSWD:
      l.heads = {{"Freq", 12},
                 {"Inp_Data", 12},
                 {"STD", 9},
                 {dtype == MDATA::kDTypeMT ? "TranID" : "Mode", 7},
                 {"DSet#", 7}};
      return true;
    case MDATA::kDTypeHEM:
      l.heads = {{"Freq", 12},  {"Inp_Data", 12}, {"STD", 9},  {"CoilSep", 9},
                 {"DataID", 7}, {"TxID", 7},      {"RxID", 7}, {"DSet#", 7}};
      return true;
    case MDATA::kDTypeDCIP:
      // A false return makes write_data_block leave the set with its model and type lines alone,
      // so fixed_fields never sees these source types.
      if (stype < 272 || stype > 275) return false;
      l.ncoord = stype == 273 ? 8 : stype == 274 ? 12 : 4;
      l.heads = coord_heads(l.ncoord);
      // Cleared after coord_heads has used it: the four headings stay, but Coord is not called,
      // and fixed_fields takes the positions from electrode_x with columns 4 to 7.
      if (stype == 275) l.ncoord = 0;  // from the mesh
      append(
          {{"FID", 4}, {"WID", 4}, {"DCIndex", 8}, {"Time", 11}, {"Inp_Data", 11}, {"STD", 9}, {"DSet#", 7}});
      return true;
    case MDATA::kDTypeMRS:
      l.heads = {{"Time", 12}, {"Inp_Data", 12}, {"STD", 9}, {"Q", 9}, {"FOff", 9}, {"ID1", 7}, {"DSet#", 7}};
      return true;
    case MDATA::kDTypeSIP:
      if (stype != 272) return false;
      l.ncoord = 4;
      l.heads = coord_heads(4);
      append({{"TransID", 8}, {"FID", 4}, {"Freq(Hz)", 11}, {"Inp_Data", 11}, {"STD", 9}, {"DSet#", 7}});
      return true;
    default: return false;
  }
}

// The fixed fields of datum g (k-th of set s) before its iteration columns.
void fixed_fields(std::string& line, int s, int dtype, int stype, int g, int k,
                  const std::vector<double>& coords, int ncoord, int n) {
  const std::string set = " " + ffmt::I(s, 6);
  const auto sci = [&line](double v, int w, int d) { ffmt::append_ES(line, v, w, d, 1); };
  const auto std92 = [&line](double v) { ffmt::append_ES(line, v, 9, 2); };
  const auto code = [&](int c, int w) { line += " " + near_field(col(g, c), w); };
  const auto coordinates = [&] {
    // coords holds all n values of one coordinate before the next. With n = 5, the third datum (k
    // = 2) has its second coordinate (c = 1) at index 1 * 5 + 2 = 7.
    for (int c = 0; c < ncoord; ++c) sci(coords[static_cast<std::size_t>(c) * n + k], 11, 4);
  };
  switch (dtype) {
    case MDATA::kDTypeTEM:
    case MDATA::kDTypeSheetTEM:
      sci(col(g, 1), 10, 3);
      sci(tem_out(s, col(g, 1), col(g, 2)), 10, 3);
      std92(col(g, 3));
      code(4, 6);
      code(5, 6);
      break;
    case MDATA::kDTypeFEM:
      sci(col(g, 1), 10, 3);
      sci(col(g, 2), 10, 3);
      std92(col(g, 3));
      for (int c = 4; c <= 7; ++c) code(c, 6);
      break;
    case MDATA::kDTypeDC:
      if (ncoord > 0) {
        coordinates();
      } else {  // the spacing for 20 and 21, then zeros
        sci(stype == 20 || stype == 21 ? col(g, 1) : 0.0, 11, 4);
        for (int c = 0; c < 3; ++c) sci(0.0, 11, 4);
      }
      sci(col(g, 2), 10, 3);
      std92(col(g, 3));
      break;
    case MDATA::kDTypeMT:
    case MDATA::kDTypeSWD:
      sci(col(g, 1), 11, 4);
      sci(col(g, 2), 11, 4);
      std92(col(g, 3));
      code(4, 6);
      break;
    case MDATA::kDTypeHEM:
      sci(col(g, 1), 11, 4);
      sci(col(g, 2), 11, 4);
      std92(col(g, 3));
      std92(col(g, 4));
      for (int c = 5; c <= 7; ++c) code(c, 6);
      break;
    case MDATA::kDTypeDCIP: {
      int fid = 1, wid = 1;
      if (stype == 275) {
        for (int c = 4; c <= 7; ++c) sci(electrode_x(s, col(g, c)), 11, 4);
        const MMODEL::TMOD& mod = *MMODEL::Mod;
        // For a first model of type 2 both numbers stay 1. Otherwise fid also stays 1 in a set
        // without filters and wid in one without waves, since global_id would stop the run on a
        // number its map lacks.
        if (!(mod.NModels >= 1 && mod.ID[0].ModType == 2)) {
          if (MDATA::Dat.FilterSet[static_cast<std::size_t>(s - 1)].NFilters > 0)
            fid = global_id(MGLOBALIDS::GlobalFilterID, s, col(g, 12), "a filter");
          if (MDATA::Dat.IPWaveSet[static_cast<std::size_t>(s - 1)].NWaves > 0)
            wid = global_id(MGLOBALIDS::GlobalWaveID, s, col(g, 13), "an IP wave");
        }
      } else {
        coordinates();
        fid = global_id(MGLOBALIDS::GlobalFilterID, s, col(g, 12), "a filter");
        wid = global_id(MGLOBALIDS::GlobalWaveID, s, col(g, 13), "an IP wave");
      }
      const double t = col(g, 1);
      // A datum at time 0 prints its own 1-based position in the set, so the first one shows 1. At
      // other times, NaN included, column 11 supplies the number, with asterisks if it is not a
      // valid integer.
      const std::string dc = t != 0.0 || std::isnan(t) ? near_field(col(g, 11), 7) : ffmt::I(k + 1, 7);
      line += " " + ffmt::I(fid, 3) + " " + ffmt::I(wid, 3) + " " + dc;
      sci(t, 10, 3);
      sci(col(g, 2), 10, 3);
      std92(col(g, 3));
      break;
    }
    case MDATA::kDTypeMRS:
      sci(col(g, 1), 11, 4);
      sci(col(g, 2), 11, 4);
      std92(col(g, 3));
      sci(col(g, 4), 9, 2);
      sci(col(g, 5), 9, 2);
      code(6, 6);
      break;
    case MDATA::kDTypeSIP:
      coordinates();
      code(9, 7);
      code(10, 3);
      sci(col(g, 1), 10, 3);
      sci(col(g, 2), 10, 3);
      std92(col(g, 3));
      break;
    default: break;
  }
  line += set;
}

}  // namespace

void write_data_block(int Unit, Kind kind, int NI, const COORDFUNC& Coord) {
  using MDATA::Dat;
  const std::vector<int> its = downward_iterations(kind, NI);
  const MSAVEOUTPUT::TDENSESTORE& fd = MSAVEOUTPUT::FData;
  std::string line;
  std::vector<double> coords;
  // Appends the iteration fields, a new line after every 200.
  const auto iteration_fields = [&](auto&& field) {
    int on_line = 0;
    for (int it : its) {
      // The test comes before the field, so exactly 200 iterations give one line and no empty one
      // after it. With 450, a row takes three lines of 200, 200 and 50 fields, the first also
      // holding the fixed fields.
      if (on_line == kMaxIterationFields) {
        units::write_line(Unit, line);
        line.clear();
        on_line = 0;
      }
      field(it);
      ++on_line;
    }
    units::write_line(Unit, line);
  };
  for (int s = 1; s <= Dat.NDS; ++s) {
    const MDATA::TDATASET& set = Dat.DataSet[static_cast<std::size_t>(s - 1)];
    units::write_line(Unit, "Output, data set #, model # for dataset");
    units::write_line(Unit, ffmt::I(s, 7) + ffmt::I(Dat.SetModel(1, s), 7));
    units::write_line(Unit, "Data type ID");
    units::write_line(Unit, ffmt::I(set.DType, 7));
    const int stype = rounded(Dat.SetPar(1, s));
    Layout l;
    if (!layout_of(set.DType, stype, l)) continue;
    line.clear();
    for (const auto& [text, w] : l.heads) label(line, text, w);
    // Ten characters of label and three digits make 13 columns, the width of a response field with
    // its leading blank. Iteration 7 reads Ite#007.
    iteration_fields([&](int it) { line += ffmt::A("Ite#", 10) + ffmt::I(it, 3, 3); });
    const int first = set.IDataFirst, last = set.IDataLast;
    // Both ends belong to the set, so 11 to 15 holds 5 data. An empty set has its heading line
    // written already and ends here, before n sizes a buffer.
    const int n = last - first + 1;
    if (n < 1) continue;
    if (l.ncoord > 0) {
      // assign also wipes what the previous set left in the buffer, so a coordinate that Coord
      // does not fill prints as 0.
      coords.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(l.ncoord), 0.0);
      Coord(s, coords, first, last, l.ncoord);
    }
    const bool tem = set.DType == MDATA::kDTypeTEM || set.DType == MDATA::kDTypeSheetTEM;
    for (int g = first; g <= last; ++g) {
      line.clear();
      fixed_fields(line, s, set.DType, stype, g, g - first, coords, l.ncoord, n);
      iteration_fields([&](int it) {
        // Rows of the store are data and columns are iterations. A response that is not stored
        // counts as 0, which keeps the columns in place; transient sets then convert it like a
        // stored one.
        double v = fd.Allocated && it <= fd.last() && g <= fd.Rows ? fd(g, it) : 0.0;
        if (tem) v = tem_out(s, col(g, 1), v);
        ffmt::append_ES(line, v, 12, 5, 1);
      });
    }
  }
}

}  // namespace MOUTPUTEMO::detail
