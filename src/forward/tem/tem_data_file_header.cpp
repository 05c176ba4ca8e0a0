// Header lines of a transient data file: label, source and receiver, the
// transmitter and receiver positions, the loop size and the data transforms.
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/value_checks.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"

namespace {

using namespace tem_rows;
using tem_data_file::FileRecord;
using tem_data_file::nint;

constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kCoordWidth = 255;
// Consecutive polygon points closer than 1 cm are one point (m², single precision).
const double kMinPointDistSq = double(1e-4f);
constexpr double kMaxSourceSize = 1e5;  // largest loop radius, side or wire length (m)

class HeaderReader {
 public:
  HeaderReader(ldio::LineReader& unit, int set, std::string_view file)
      : unit_(unit), set_(set), file_(file), dat_(MDATA::Dat) {}

  void run();

 private:
  [[noreturn]] void fail(std::string_view message) const {
    tem_data_file::fail(message, file_, tem_data_file::kMessageCut);
  }
  double& row(int r) { return dat_.SetPar(r, set_); }
  // Reads n reals directly from the file into the given rows; false at the end
  // of the file (the rows read so far keep their values), fatal `bad` when a
  // value cannot be read.
  bool read_rows(std::initializer_list<int> rows, std::string_view bad);
  void source_line();
  void coordinate_line();
  void dipole_offset();
  void loop_size();
  void circular_loop_checks();
  void polygon_loop();
  void positive_rows(std::initializer_list<int> rows, const char* name);
  void transform_line();

  ldio::LineReader& unit_;
  int set_;
  std::string_view file_;
  MDATA::TDAT& dat_;
  int stype_ = 0;
  int rxtype_ = 0;
  int coordinate_line_ = 0;  // line of the transmitter and receiver coordinates
};

bool HeaderReader::read_rows(std::initializer_list<int> rows, std::string_view bad) {
  std::array<double*, 3> targets{};
  std::size_t n = 0;
  for (int r : rows) targets[n++] = &row(r);
  const ldio::Status s = unit_.read_list<double>(std::span<double* const>(targets.data(), n));
  if (s == ldio::Status::Bad) fail(bad);
  return s == ldio::Status::Ok;
}

void HeaderReader::source_line() {
  std::array<int*, 2> t{&stype_, &rxtype_};
  if (unit_.read_list<int>(t) != ldio::Status::Ok) fail("Error reading source type or field polarization.");
  if (rxtype_ < 1 || rxtype_ > 8) fail("Receiver polarization not supported");
  if (!MDATA::VALIDSOURCETYPE(stype_)) fail("Source type not supported");
  if (rxtype_ == 8) {
    if (stype_ != 7 && stype_ != 72) fail("Source Type must be 7 or 72 for Field polarization 8.");
  } else if (rxtype_ != 3) {
    if (stype_ == 73) fail("Field polarization must be 3 for source type 73.");
    if (rxtype_ >= 4) {
      if (stype_ == 31) fail("Source 31 (TEMPEST) only for magnetic fields (field type 1,2 or 3)");
      if (stype_ == 1 || stype_ == 2)
        fail("Source 1 and 2 (hor. mag. dipole) only for magnetic fields (field type 1,2 or 3)");
    }
  }
  row(kSType) = stype_;
  row(kRxType) = rxtype_;
}

void HeaderReader::coordinate_line() {
  std::string line;
  if (!unit_.next(line, kCoordWidth)) fail("Error reading Tx and Rx");
  coordinate_line_ = unit_.line_number();
  double* geom = dat_.WireLoop[set_ - 1].Geometry;
  std::vector<double*> targets;
  for (int r = kTxX; r < kTxX + 6; ++r) targets.push_back(&row(r));
  const char* bad = "Error reading Tx and Rx coordinates.";
  if (rxtype_ == 8) {
    targets.push_back(&geom[tem_geometry::kRxAng]);
    bad = "Error reading Tx and Rx coordinates or Loop Angle";
  } else if (stype_ == 31) {
    targets.push_back(&geom[tem_geometry::kTxPitch]);
    targets.push_back(&geom[tem_geometry::kTxRoll]);
    targets.push_back(&geom[tem_geometry::kPrimaryFieldRelStd]);
    bad = "Error reading Tx and Rx coordinates or Loop Angle";
  }
  ldio::ListReader r(line);
  for (double* t : targets) {
    double v = 0.0;
    const ldio::Status s = r.read(v);
    if (s == ldio::Status::Ok) *t = v;
    else if (s == ldio::Status::Bad) fail(bad);
    else if (s == ldio::Status::EndRecord) {
      // Values missing at the end keep their fields, except that the rotated
      // dipole needs its three angles and uncertainty.
      if (stype_ == 31) fail(bad);
      break;
    }
  }
  for (const double* t : targets)
    if (!std::isfinite(*t))
      fail(value_checks::not_finite("Each Tx and Rx coordinate and angle", unit_.line_number()));
  // An electric source above the ground is not grounded: the charge at its
  // ends grows with the time its current flows, and the transient's vertical
  // electric field of that charge has no bound (it came out as 1e14 to
  // 1e28 V/m, growing with the gate's time).
  const bool electric = stype_ == 4 || stype_ == 5 || stype_ == 8 || stype_ == 9;
  if (electric && rxtype_ == 6 && row(kTxX + 2) < 0.0)
    fail("Field polarization 6 (Ez) of source type " + std::to_string(stype_) +
         " needs the source on the ground (Tx z = 0, here " + value_checks::number(row(kTxX + 2)) + " m)" +
         value_checks::at_line(unit_.line_number()));
}

// The size rows just read must be finite and positive, and within the radii of
// the field grid (its stencil ends near 400 km): 100 km at most.
void HeaderReader::positive_rows(std::initializer_list<int> rows, const char* name) {
  for (int r : rows) {
    if (!value_checks::finite_positive(row(r))) fail(value_checks::not_positive(name, unit_.line_number()));
    if (row(r) > kMaxSourceSize)
      fail(value_checks::above(name + (" " + value_checks::number(row(r)) + " m"), "100000 m",
                               unit_.line_number()));
  }
}

// A dipole's field is read off a grid of horizontal distances from 0.16 mm to
// 794 km: a receiver at the dipole (or beyond) has none.
void HeaderReader::dipole_offset() {
  const bool dipole = (stype_ >= 1 && stype_ <= 6) || stype_ == 31;
  if (!dipole) return;
  const double d = std::hypot(row(kTxX + 3) - row(kTxX), row(kTxX + 4) - row(kTxX + 1));
  if (!source_fields::offset_in_range(d))
    fail(value_checks::not_within("The horizontal distance " + value_checks::number(d) +
                                      " m between the dipole transmitter and the receiver",
                                  "0.00016", "794000 m", coordinate_line_));
}

void HeaderReader::circular_loop_checks() {
  const double dx = row(kTxX) - row(kTxX + 3), dy = row(kTxX + 1) - row(kTxX + 4);
  const double d = std::sqrt(dx * dx + dy * dy);
  if (stype_ == 13 && d < 1.0) fail("Separation between Tx and Rx is too small. Must be larger than 1m.");
  if (stype_ == 14 && rxtype_ != 3)
    fail(
        "Only the magnetic z-component (RxType=3)can be calculated for the in-loop "
        "configuration.");
  if (row(kTxX + 2) > 0.0) fail("The Tx can not be in the ground for any of the loop sources.");
  if (stype_ == 14 && row(kTxX + 5) > 0.0 && d >= 0.1)
    fail("The Rx and the Tx must be at the same coordinates.");
}

void HeaderReader::polygon_loop() {
  MDATA::TWIRELOOP& g = dat_.WireLoop[set_ - 1];
  int nwires = 0;
  double area = 0.0;
  {
    FileRecord rec(unit_);
    if (rec.read(nwires) != ldio::Status::Ok || rec.read(area) != ldio::Status::Ok)
      fail("Error reading the number of wire definitions or loop area for SourceType 72.");
  }
  if (nwires < 3) fail("The number of wires forming the loop must be >=3for SourceType 72");
  if (!value_checks::finite_positive(area)) fail("The loop area must be >0 m2 for SourceType 72");
  g.LoopArea = area;
  // The points are gathered first, so a count larger than the file never sizes a table.
  std::vector<double> pts;
  for (int i = 1; i <= nwires; ++i) {
    double x = 0.0, y = 0.0;
    std::array<double*, 2> t{&x, &y};
    if (unit_.read_list<double>(t) != ldio::Status::Ok)
      fail("Error reading wire end points for SourceType 72.");
    if (!std::isfinite(x) || !std::isfinite(y))
      fail(value_checks::not_finite("Each wire end point", unit_.line_number()));
    if (i > 1) {
      const double dx = x - pts[pts.size() - 2], dy = y - pts[pts.size() - 1];
      if (dx * dx + dy * dy < kMinPointDistSq)
        fail("Two consecutive points of the Tx loop have the same coordinates (distance < 1 cm).");
    }
    pts.push_back(x);
    pts.push_back(y);
  }
  if (value_checks::distinct_points(pts, kMinPointDistSq, 3) < 3)
    fail("The loop must have at least three distinct corners (1 cm apart) for SourceType 72" +
         value_checks::at_line(unit_.line_number()));
  // Wire i runs from point i to point i+1, the last one back to the first.
  g.Wires.assign({4, nwires});
  for (int i = 1; i <= nwires; ++i) {
    const int next = i < nwires ? i : 0;
    g.Wires(1, i) = pts[2 * (i - 1)];
    g.Wires(2, i) = pts[2 * (i - 1) + 1];
    g.Wires(3, i) = pts[2 * next];
    g.Wires(4, i) = pts[2 * next + 1];
  }
}

void HeaderReader::loop_size() {
  switch (stype_) {
    case 7:
      read_rows({kLoopSize1, kLoopSize2}, "Error reading LoopSideX or LoopSideY.");
      positive_rows({kLoopSize1, kLoopSize2}, "Each loop side");
      break;
    case 8:
      read_rows({kLoopSize1}, "Error reading LoopSideX or LoopSideY.");
      positive_rows({kLoopSize1}, "The wire length");
      break;
    case 9:
      read_rows({kLoopSize2}, "Error reading LoopSideX or LoopSideY.");
      positive_rows({kLoopSize2}, "The wire length");
      break;
    case 12:
    case 13:
    case 14:
    case 123:
      read_rows({kLoopSize1}, "Error reading LoopRadius.");
      positive_rows({kLoopSize1}, "The loop radius");
      circular_loop_checks();
      break;
    case 72:
    case 73: polygon_loop(); break;
    default: {  // dipoles: a line that is read and ignored
      std::string line;
      if (!unit_.next(line)) fail("End of the data file where the loop size line is expected.");
    }
  }
}

void HeaderReader::transform_line() {
  read_rows({kTransIn, kTransOut, kTransInv}, "Error reading data transform parameters.");
  for (int r : {kTransIn, kTransOut, kTransInv}) {
    const int v = nint(row(r));
    if (v < 0 || v > 4 || (rxtype_ == 7 && v > 3))
      fail("Data transform outside interval [0..4](interval [0..3] for receiver polarization 7).");
    if (stype_ == 31 && v != 0 && v != 2)
      fail("Data transform has to be either 0 or 2 forsource type 31 (TEMPEST).");
  }
}

void HeaderReader::run() {
  std::string line;
  if (unit_.next(line, kLabelWidth)) {
    line.resize(kLabelWidth, ' ');
    dat_.DataSet[set_ - 1].Label = line;
  }
  source_line();
  coordinate_line();
  dipole_offset();
  loop_size();
  transform_line();
}

}  // namespace

void READTEMHEADER(ldio::LineReader& unit, int Set, std::string_view DataFile) {
  HeaderReader(unit, Set, DataFile).run();
}
