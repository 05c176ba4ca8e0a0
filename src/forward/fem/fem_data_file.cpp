// FEM data file.
#include "forward/fem/fem_data_file.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "forward/fem/frequency_file.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using frequency_file::kLineWidth;
using frequency_file::nint;

// Reads one frequency-domain sounding file into the global data structures and refuses input the
// response could not compute. READFEMDATAFILE opens the file and hands it to a FemReader, whose
// run() takes the sections strictly in file order, since each read starts where the last one
// stopped. Positions and filters must be stored before the data lines, because data_line checks
// every line against them. Checks that need the whole set, such as mixed transmitters or source
// sizes, wait for set_checks at the end. Errors go through fail, which does not return.
constexpr std::string_view kKind = " FEM data file: ";
// Wire ends closer than 1 cm are one corner of the polygon (m², single precision).
const double kMinCornerDistSq = double(1e-4f);

// Source types whose FEM field the response computes.
bool has_fem_field(int stype) {
  // These are the same types that fem_detail::fem_field dispatches, where any other type is a
  // fatal exit. A type added there has to be added here too, or its files are refused.
  switch (stype) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 72: return true;
    default: return false;
  }
}

// Reader for one set, used once. It keeps references to the line reader and the file name, so both
// must outlive it. The line numbers it records serve the later messages of set_checks, and a 0 in
// size_line_ or polygon_line_ also tells that the section was not read.
class FemReader {
 public:
  FemReader(ldio::LineReader& unit, int set, const std::string& file)
      : unit_(unit), set_(set), file_(file), dat_(MDATA::Dat) {}
  int run();  // returns the number of removed data

 private:
  [[noreturn]] void fail(const std::string& m) const { frequency_file::fail(m, kKind, file_); }
  // Returns a reference into SetPar, so values read through it land in the model data at once, and
  // later checks read them back from there.
  double& row(int r) { return dat_.SetPar(r, set_); }
  void coordinates(int& source_code);
  void polygon();
  void filters();
  void data_line(int r, const std::vector<double>& v);
  void set_checks();
  void source_size(int stype);

  ldio::LineReader& unit_;
  int set_;
  const std::string& file_;
  MDATA::TDAT& dat_;
  int size_line_ = 0;        // line that ended the loop-size read (0: no such line)
  int coordinate_line_ = 0;  // line of the transmitter and receiver coordinates
  int polygon_line_ = 0;     // last line of the wire definitions (0: none)
};

void FemReader::coordinates(int& source_code) {
  std::string line;
  std::vector<double> v;
  if (!unit_.next(line, kLineWidth) || !frequency_file::read_values(line, 6, v))
    fail("Error reading Tx and Rx coordinates.");
  coordinate_line_ = unit_.line_number();
  // The six values go to rows 10 to 15: transmitter x, y, z, then receiver x, y, z.
  for (int k = 0; k < 6; ++k) row(10 + k) = v[k];
  if (!value_checks::all_finite(v))
    fail(value_checks::not_finite("Each Tx and Rx coordinate", unit_.line_number()));
  // The line is parsed a second time for its seventh item alone; x merely takes up the six
  // coordinates already stored. If seven items cannot be read the code is 0, and run() then
  // expects a loop-size line.
  double x = 0.0;
  int code = 0;
  if (!tem_data_file::read_items(line, x, x, x, x, x, x, code)) code = 0;
  source_code = code;
}

void FemReader::polygon() {
  int nwires = 0;
  double area = 0.0;
  {
    tem_data_file::FileRecord rec(unit_);
    if (rec.read(nwires) != ldio::Status::Ok || rec.read(area) != ldio::Status::Ok)
      fail("Error reading the number of wire definitions or loop area for SourceType 72.");
  }
  // The wires are gathered first, so a count larger than the file never sizes a table.
  std::vector<std::array<double, 4>> wires;
  // A zero or negative count skips the loop, and the corner check below then stops the run because
  // no points were gathered.
  for (int i = 1; i <= nwires; ++i) {
    std::array<double, 4> w{};
    std::array<double*, 4> t{&w[0], &w[1], &w[2], &w[3]};
    if (unit_.read_list<double>(t) != ldio::Status::Ok)
      fail("Error reading wire end points for SourceType 72.");
    if (!value_checks::all_finite(w))
      fail(value_checks::not_finite("Each wire end point", unit_.line_number()));
    wires.push_back(w);
  }
  // The response walks the wires of a closed loop: it needs real corners.
  std::vector<double> ends;
  // Flattens the wires to x, y pairs, two points per wire. A closed triangle gives 3 wires and 6
  // end points, of which 3 are distinct, just enough to pass.
  for (const std::array<double, 4>& w : wires) ends.insert(ends.end(), w.begin(), w.end());
  polygon_line_ = unit_.line_number();
  if (value_checks::distinct_points(ends, kMinCornerDistSq, 3) < 3)
    fail("The wires of SourceType 72 must have at least three distinct corners (1 cm apart)" +
         value_checks::at_line(polygon_line_));
  MDATA::TWIRELOOP& g = dat_.WireLoop[set_ - 1];
  g.LoopArea = area;
  // The table is 4 by number of wires and indexed from 1, while the gathered vector counts from 0.
  g.Wires.assign({4, static_cast<int>(wires.size())});
  for (int j = 1; j <= static_cast<int>(wires.size()); ++j)
    for (int c = 1; c <= 4; ++c) g.Wires(c, j) = wires[j - 1][c - 1];
}

void FemReader::filters() {
  MDATA::TFILTERSET& fs = dat_.FilterSet[set_ - 1];
  // Clears what the set held before; the filters are appended below, so old entries would
  // otherwise shift the indices that the data lines refer to.
  fs = MDATA::TFILTERSET{};
  int nfilters = 0;
  {
    std::array<int*, 1> t{&nfilters};
    if (unit_.read_list<int>(t) != ldio::Status::Ok) fail("Error reading number of filters.");
  }
  fs.NFilters = nfilters;
  fs.UseFrontG = false;
  std::string line;
  for (int k = 1; k <= nfilters; ++k) {
    MDATA::TINSTRUMENTFILTERSET f;
    int ncut = 0;
    // Does nothing with the count it is given, so no limit on the number of cut-offs is set here.
    auto any_count = [](int) {};
    if (!unit_.next(line, kLineWidth) ||
        !tem_data_file::chain_line(line, ncut, f.LowPassParam, f.LowPassFreq, any_count) ||
        !unit_.next(line, kLineWidth) ||
        !tem_data_file::chain_line(line, ncut, f.HighPassOrder, f.HighPassFreq, any_count))
      fail("Error reading filter definition.");
    // The file gives orders only: the low-pass terms are Butterworth filters.
    f.LowPassType.assign(f.LowPassParam.size(), 0);
    fs.Filters.push_back(std::move(f));
    // Empty entries keep both lists as long as Filters, one element per filter.
    fs.LPFiltersFG.emplace_back();
    fs.HPFiltersFG.emplace_back();
  }
}

// Checks one data line as it is read. The ids arrive as reals and are rounded: v[3] is the data
// type, v[4] the filter, v[5] the source and v[6] the receiver component. Filter 0 is accepted and
// means no filter.
void FemReader::data_line(int r, const std::vector<double>& v) {
  const std::string at = std::to_string(r);
  const int filter = nint(v[4]), stype = nint(v[5]), code = nint(v[3]), rx = nint(v[6]);
  if (filter < 0 || filter > dat_.FilterSet[set_ - 1].NFilters)
    fail("Filter specified in data line " + at + " but not defined in header section.");
  if (!MDATA::VALIDSOURCETYPE(stype)) fail("Source type # not defined.");
  if (!has_fem_field(stype)) fail("Source type not implemented in subroutine CalcFEM");
  // Types 1 and 2 have already been refused above, so the wider id range 0 to 7 is left to types 3
  // to 6, and the next test narrows 4 and 5 to ids 1 to 4. Ids 0, 5, 6 and 7 thus remain for 3 and
  // 6.
  const bool dipole = stype >= 1 && stype <= 6;
  if (code < (dipole ? 0 : 1) || code > (dipole ? 7 : 4))
    fail("Data type ID in data line " + at + " must be between 0 and 4.");
  if ((stype == 4 || stype == 5) && (code == 0 || code > 4))
    fail("Data type ID in data line " + at + " must be between 1 and 4 for source types 4 and 5.");
  if (rx < 1 || rx > 6) fail("Field polarization must be 1..6.");
  // These conversions divide by the squared free-space field in CONVERTFEMDATA, so a zero
  // component has to be caught here. The three differences are the receiver position minus the
  // transmitter position.
  if (source_fields::ratio_transform(code) &&
      source_fields::free_space_component_zero(stype, rx, row(13) - row(10), row(14) - row(11),
                                               row(15) - row(12)))
    fail("The free-space field of source type " + std::to_string(stype) + " has no component " +
         std::to_string(rx) + " at the receiver, so data type ID " + std::to_string(code) +
         " (a ratio to it) is undefined" + value_checks::at_line(unit_.line_number()));
}

// Runs after the data lines, since it needs NData, IDataFirst and the source types in column 6 of
// the data table. An empty set skips the source checks, but its filters are still checked.
void FemReader::set_checks() {
  const MDATA::TDATASET& info = dat_.DataSet[set_ - 1];
  if (info.NData > 0) {
    auto stype = [&](int j) { return nint(MEMINV::DataTable(info.IDataFirst + j, 6)); };
    const int first = stype(0);
    const bool dipole = first >= 1 && first <= 6;
    // Dipole types may be mixed, other types may not: 3 followed by 6 passes, 7 followed by 8
    // fails the first test, and 3 followed by 7 fails the second.
    for (int j = 0; j < info.NData; ++j) {
      if (!dipole && stype(j) != first)
        fail("Different transmitters are not supported for non-dipole transmitters (TxID>6).");
      if (dipole && stype(j) > 6)
        fail("Non-dipole transmitters cannot be used together with dipole transmitters (TxID=1..6).");
    }
  }
  // The first row stands for the whole set: a non-dipole set has a single type by now, and dipole
  // types need no size.
  if (info.NData > 0) source_size(nint(MEMINV::DataTable(info.IDataFirst, 6)));
  // The dipoles' fields are read off a grid of horizontal distances from 0.16 mm
  // to 794 km: a receiver at its transmitter (or beyond) has no field there.
  if (info.NData > 0 && nint(MEMINV::DataTable(info.IDataFirst, 6)) <= 6) {
    // Only the horizontal offset counts, so a receiver straight above or below the transmitter
    // gives 0 and is refused whatever the height difference.
    const double d = std::hypot(row(13) - row(10), row(14) - row(11));
    if (!source_fields::offset_in_range(d))
      fail(value_checks::not_within("The horizontal distance " + value_checks::number(d) +
                                        " m between the dipole transmitter and the receiver",
                                    "0.00016", "794000 m", coordinate_line_));
  }
  const MDATA::TFILTERSET& fs = dat_.FilterSet[set_ - 1];
  for (int i = 1; i <= fs.NFilters; ++i) {
    const std::string def = "Error in filter def # " + std::to_string(i);
    const MDATA::TINSTRUMENTFILTERSET& f = fs.Filters[i - 1];
    // Uses one index for both lists, so each order needs a cut-off at the same position.
    auto chain = [&](const std::vector<double>& order, const std::vector<double>& cutoff) {
      for (std::size_t k = 0; k < order.size(); ++k) {
        // Written as a negated comparison so that a NaN order is refused as well.
        if (!(order[k] > 0.0)) fail(def + ". Zero or negative order.");
        if (!value_checks::finite_positive(cutoff[k])) fail(def + ". Zero or negative cut off freq.");
      }
    };
    chain(f.LowPassParam, f.LowPassFreq);
    chain(f.HighPassOrder, f.HighPassFreq);
  }
}

// The size of the set's loop or wire source (TxID 7, 8, 9, 12, 13) and the
// polygon of TxID 72, which the geometry lines after line 2 give: a seventh
// value on line 2 other than 0 leaves the loop-size line out, 72 alone
// brings the wires.
void FemReader::source_size(int stype) {
  struct Size {
    int row;
    const char* name;
  };
  std::vector<Size> sizes;
  switch (stype) {
    case 7: sizes = {{2, "LoopSideX"}, {3, "LoopSideY"}}; break;
    // A wire along x is checked on row 2 only, and type 9 on row 3 only, so the other side may
    // hold 0.
    case 8: sizes = {{2, "Wire length (LoopSideX)"}}; break;
    case 9: sizes = {{3, "Wire length (LoopSideY)"}}; break;
    case 12:
    case 13: sizes = {{2, "Loop radius"}}; break;
    case 72:
      if (polygon_line_ == 0)
        fail("TxID 72 needs the wire definitions: line 2 must end with the source code 72.");
      return;
    default: return;
  }
  if (size_line_ == 0)
    fail("TxID " + std::to_string(stype) +
         " needs the loop-size line after line 2, which a seventh value on line 2 leaves out.");
  for (const Size& z : sizes)
    if (!value_checks::finite_positive(row(z.row))) fail(value_checks::not_positive(z.name, size_line_));
}

int FemReader::run() {
  if (!frequency_file::read_label(unit_, set_)) fail("Error reading label line.");
  int source_code = 0;
  coordinates(source_code);
  // Code 0 brings the loop-size line and 72 the polygon. Any other code reads nothing here and
  // goes straight to the transform values.
  if (source_code == 0) {
    std::array<double*, 2> t{&row(2), &row(3)};
    if (unit_.read_list<double>(t) != ldio::Status::Ok) fail("Error reading LoopSideX or LoopSideY.");
    size_line_ = unit_.line_number();
  } else if (source_code == 72) {
    polygon();
  }
  {
    std::array<double*, 2> t{&row(22), &row(23)};
    if (unit_.read_list<double>(t) != ldio::Status::Ok)
      fail("Error reading data transform parameters (H, B or Rhoa).");
    for (int r : {22, 23})
      if (row(r) != 0.0 && row(r) != 2.0) fail("Magntic field transform must be 0 or 2 (H or B).");
  }
  filters();
  // The callback runs while its line is the current one, so the line number in its messages is
  // right.
  const frequency_file::DataLines d = frequency_file::read_data(
      unit_, set_, 7, frequency_file::DataEnd::Blank, kKind, file_,
      [&](int r, const std::vector<double>& v) { data_line(r, v); });
  set_checks();
  return d.NRemoved;
}

}  // namespace

// Set counts from 1. Voxel mode silences the two log messages, but errors remain fatal.
void READFEMDATAFILE(int Set) {
  const std::string file = trimmed(MDATA::Dat.DataSet[Set - 1].DataFile);
  const bool log = !MVOXELVARIABLES::VoxelMode;
  if (log) units::write_line(MERROR::LogUnit, "Reading FEM data file       :" + file);
  frequency_file::DataLines d;
  {
    ldio::LineReader unit(file);
    if (!unit.is_open()) frequency_file::fail("Error open file.", kKind, file);
    d.NRemoved = FemReader(unit, Set, file).run();
  }
  d.NData = MDATA::Dat.DataSet[Set - 1].NData;
  if (log) frequency_file::summary("Freuency domain data (FEM)", d);
}
