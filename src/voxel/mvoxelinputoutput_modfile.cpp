// The reader record shared by the three model-file mesh readers: the model
// file and the grid file with their line counters, the preamble, the header
// forms, the survey rectangle, the grid-surface mesh, the regular grid over
// the survey area, the layer depths and the messages of each reader.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/fortran_format.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/paths.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "numerics/special_functions.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT::modfile {

namespace {

constexpr std::size_t kHeaderWidth = 1024;  // characters of line 1 parsed
constexpr std::size_t kNameWidth = 1024;    // grid file name
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The name item of a header form, cut at 1024 characters.
TLISTRECORD& name_item(TLISTRECORD& t, std::string& v) {
  t(v);
  if (v.size() > kNameWidth) v.resize(kNameWidth);
  return t;
}

const char* suffix(TREADERKIND k) {
  switch (k) {
    case TREADERKIND::ModelMesh: return " Error in subroutine mVoxelReadModFileAsModelMesh";
    case TREADERKIND::ConstraintMesh: return " Error in subroutine mVoxelModFileAsConstraintMesh";
    case TREADERKIND::ForwardMesh: return " Error in subroutine mVoxelModFileAsForwardMesh";
  }
  return "";
}

}  // namespace

// Tries the header layouts from the longest to the shortest and stops at the first that reads
// completely. The order matters: form 3 is the beginning of forms 1 and 2, so trying it earlier
// would lose their rectangle. Failed tries may leave values in the numeric fields, so Form and
// Resized tell which fields count.
THEADERITEMS parse_header_forms(const std::string& header, double& theta, std::span<int> NormIDs) {
  THEADERITEMS h;
  std::string text;
  // Turns corner and size into limits: X0 = 100 with DX = 50 gives 100 to 150. Rotate makes
  // inside_rectangle turn a point about this corner before comparing it.
  const auto rectangle_from_corner = [&h] {
    h.Resized = true;
    h.Rotate = true;
    h.Xmin = h.ResizeX0;
    h.Ymin = h.ResizeY0;
    h.Xmax = h.ResizeX0 + h.ResizeDX;
    h.Ymax = h.ResizeY0 + h.ResizeDY;
  };
  const auto lead = [&](TLISTRECORD& t) -> TLISTRECORD& {
    return name_item(t(h.DeltaX)(h.DeltaY)(theta), h.GridFileName);
  };
  for (int form = 1; form <= 2; ++form) {
    // A new record for each try, so that reading starts again at the first item of the header.
    TLISTRECORD t(header);
    lead(t).ints(NormIDs)(h.ResizeX0)(h.ResizeY0)(h.ResizeDX)(h.ResizeDY);
    if (form == 1) t(text);
    if (t.ok()) {
      h.Form = form;
      rectangle_from_corner();
      return h;
    }
  }
  {
    TLISTRECORD t(header);
    if (lead(t).ints(NormIDs).ok()) {
      h.Form = 3;
      return h;
    }
  }
  {
    // Here the limits stand directly in the header in the order Xmin, Xmax, Ymin, Ymax, with no
    // grid items before them, and Rotate is left as it was.
    TLISTRECORD t(header);
    if (t.ints(NormIDs)(h.Xmin)(h.Xmax)(h.Ymin)(h.Ymax).ok()) {
      h.Form = 4;
      h.Resized = true;
      return h;
    }
  }
  TLISTRECORD t(header);
  if (t.ints(NormIDs).ok()) h.Form = 5;
  return h;
}

// Returns the 0-based position of the first parameter with this type code in the chosen list, or
// −1; a later duplicate is never reached.
int type_index(const MTMODID::TMODIDEXTENDED& D, bool layer, int code) {
  if (layer) {
    for (std::size_t k = 0; k < D.LayPar.size(); ++k)
      if (D.LayPar[k].ParType == code) return static_cast<int>(k);
  } else {
    for (std::size_t k = 0; k < D.ExtraPar.size(); ++k)
      if (D.ExtraPar[k].ParType == code) return static_cast<int>(k);
  }
  return -1;
}

// One matching code is enough; a missing or empty type list gives false.
bool is_layer_mesh(const MVOXELCLASSES::VOXELMESH& mesh, const MTMODID::TMODIDEXTENDED& D) {
  if (!mesh.ParTypes) return false;
  for (int code : *mesh.ParTypes)
    if (type_index(D, true, code) >= 0) return true;
  return false;
}

// Does nothing unless both lists are allocated. Parameters without a match in the model keep the
// name they had.
void set_parameter_names(MVOXELCLASSES::VOXELMESH& mesh, const MTMODID::TMODIDEXTENDED& D, bool layer) {
  if (!mesh.ParTypes || !mesh.ParNames) return;
  for (std::size_t p = 0; p < mesh.ParTypes->size() && p < mesh.ParNames->size(); ++p) {
    const int k = type_index(D, layer, (*mesh.ParTypes)[p]);
    if (k < 0) continue;
    std::string name = trimmed(layer ? MTMODID::MTMODIDPARSHORTNAME(D, k + 1)
                                     : MTMODID::MTMODIDEXTRAPARSHORTNAME(D, k + 1));
    // Names are held at exactly 20 characters, padded with blanks or cut.
    name.resize(20, ' ');
    (*mesh.ParNames)[p] = name;
  }
}

bool inside_rectangle(const THEADERITEMS& h, double theta_degrees, double X, double Y) {
  if (!h.Resized) return true;
  double x = X, y = Y;
  if (h.Rotate) {
    // Counter-clockwise by theta degrees about the rectangle's corner.
    double R[3][3];
    ROTATIONMATRIX(theta_degrees * std::numbers::pi / 180.0, 3, R);
    const double dx = X - h.ResizeX0, dy = Y - h.ResizeY0;
    x = R[0][0] * dx + R[0][1] * dy + h.ResizeX0;
    y = R[1][0] * dx + R[1][1] * dy + h.ResizeY0;
  }
  // Points on the edge count as inside: with limits 100 to 150, x = 150 is kept.
  return !(h.Xmin > x || h.Xmax < x || h.Ymin > y || h.Ymax < y);
}

// i and j count from 1, so column (1, 1) is the origin. i steps along (cos, sin) and j along
// (−sin, cos): at a quarter turn with DeltaY = 10, column (1, 2) lies at X0 − 10.
double TREGULARGRID::column_x(int i, int j, double DeltaX, double DeltaY) const {
  return X0 + (i - 1) * DeltaX * std::cos(Theta) - (j - 1) * DeltaY * std::sin(Theta);
}
double TREGULARGRID::column_y(int i, int j, double DeltaX, double DeltaY) const {
  return Y0 + (i - 1) * DeltaX * std::sin(Theta) + (j - 1) * DeltaY * std::cos(Theta);
}

// Finds the origin and column counts of a turned grid that spans the box. Very large angles go
// through fmod first, which keeps the loops that take off whole turns short.
TREGULARGRID regular_grid(double Xmin, double Xmax, double Ymin, double Ymax, double theta, double DeltaX,
                          double DeltaY) {
  TREGULARGRID g;
  // Into [0, 2π) by whole turns, as many as needed (exactly 2π counts as 0).
  if (std::fabs(theta) > 1e6) theta = std::fmod(theta, kTwoPi);
  while (theta < 0.0) theta += kTwoPi;
  while (theta >= kTwoPi) theta -= kTwoPi;
  g.Theta = theta;
  const double c = std::cos(theta), s = std::sin(theta);
  struct TP {
    double x, y;
  };
  // Corners with the least u·P (P1), least v·P (P2), greatest u·P (Pu) and
  // greatest v·P (Pv), by the quadrant of theta.
  TP p1, p2, pu, pv;
  // Which corner lies furthest back or forward along each grid axis changes every quarter turn, so
  // the four are picked by quadrant and need theta already brought into range.
  const double half = std::numbers::pi / 2.0;
  if (theta < half) {
    p1 = {Xmin, Ymin}, p2 = {Xmax, Ymin}, pu = {Xmax, Ymax}, pv = {Xmin, Ymax};
  } else if (theta < std::numbers::pi) {
    p1 = {Xmax, Ymin}, p2 = {Xmax, Ymax}, pu = {Xmin, Ymax}, pv = {Xmin, Ymin};
  } else if (theta < 3.0 * half) {
    p1 = {Xmax, Ymax}, p2 = {Xmin, Ymax}, pu = {Xmin, Ymin}, pv = {Xmax, Ymin};
  } else {
    p1 = {Xmin, Ymax}, p2 = {Xmin, Ymin}, pu = {Xmax, Ymin}, pv = {Xmax, Ymax};
  }
  // O = (u·P1) u + (v·P2) v with u = (c, s), v = (−s, c): the meeting point of
  // the line through P1 along v and the line through P2 along u, stable for
  // every theta.
  const double a = c * p1.x + s * p1.y, b = -s * p2.x + c * p2.y;
  // At a quarter turn c = 0 and s = 1, so a = Ymin and b = −Xmax, which puts the origin at (Xmax,
  // Ymin). From there i runs up in y and j runs down in x.
  g.X0 = a * c - b * s;
  g.Y0 = a * s + b * c;
  // Extents of the box along the two axes, counted in spacings from the origin.
  const double nu = (c * (pu.x - g.X0) + s * (pu.y - g.Y0)) / DeltaX;
  const double nv = (-s * (pv.x - g.X0) + c * (pv.y - g.Y0)) / DeltaY;
  const double most = static_cast<double>(kMaxMeshNodes);
  // Rounds to the nearest whole number of spacings: 10.4 gives 11 columns and 10.6 gives 12, so
  // the last column may miss the far edge by up to half a spacing. A value that is not finite or
  // too large becomes one more than the limit, which makes grid_over refuse it and keeps lround
  // within its range.
  g.Nx = std::isfinite(nu) && std::fabs(nu) < most ? std::lround(nu) + 1 : kMaxMeshNodes + 1;
  g.Ny = std::isfinite(nv) && std::fabs(nv) < most ? std::lround(nv) + 1 : kMaxMeshNodes + 1;
  return g;
}

// Depths of the layer nodes relative to the column top, negative downwards, from the NLay − 1
// thicknesses. A node lies at mid-layer: thicknesses 10 and 20 give −5, −20 and −40.
std::vector<double> layer_depths(std::span<const double> t, int NLay) {
  std::vector<double> d(static_cast<std::size_t>(std::max(NLay, 0)), 0.0);
  if (NLay < 2) return d;  // one layer: its node at the column top
  d[0] = -t[0] / 2.0;
  for (int l = 2; l < NLay; ++l)
    d[static_cast<std::size_t>(l - 1)] = d[static_cast<std::size_t>(l - 2)] -
                                         t[static_cast<std::size_t>(l - 2)] / 2.0 -
                                         t[static_cast<std::size_t>(l - 1)] / 2.0;
  // The last layer has no thickness of its own and is placed as if it were as thick as the one
  // above: in the example its top is at −30 and its node 10 lower.
  d[static_cast<std::size_t>(NLay - 1)] = d[static_cast<std::size_t>(NLay - 2)] -
                                          t[static_cast<std::size_t>(NLay - 2)];
  return d;
}

// ------------------------------------------------------------ reader record

TMODFILEREADER::TMODFILEREADER(TREADERKIND Kind, const std::string& FileName, int NParLay, int NExtra)
    : kind_(Kind), name_(trimmed(FileName)), npar_lay_(std::max(NParLay, 0)), nextra_(std::max(NExtra, 0)) {
  // Three norm IDs per layer parameter, then two per extra one; 2 and 1 make 8. They start at 1,
  // so a header without IDs leaves norm 1 in use.
  NormIDs.assign(static_cast<std::size_t>(3 * npar_lay_ + 2 * nextra_), 1);
}

// Callers go straight on after a failed check without a return of their own, so they depend on
// FATALEXIT not coming back.
void TMODFILEREADER::fail(const std::string& text) const {
  MERROR::FATALEXIT(trimmed(text) + suffix(kind_), 1);
}

void TMODFILEREADER::fail_mod(const std::string& text) const {
  fail("Error in .mod file " + name_ + ". " + text);
}

// The constraint reader also prints the last text line it took and names the line number. at_end
// adds one, because the counter then stands on the last line read and the missing one follows it;
// a bad item on a line keeps the counter as it is.
void TMODFILEREADER::fail_eof(bool at_end) const {
  if (kind_ != TREADERKIND::ConstraintMesh) fail_mod("End of file encountered before end of reading");
  units::write_line(units::kConsole, ffmt::list_item(std::string_view(trimmed(last_text_))));
  const int line = unit_ ? unit_->line_number() + (at_end ? 1 : 0) : 0;
  fail_mod("End of file encountered before end of reading at line " + ffmt::I(line, 10));
}

void TMODFILEREADER::fail_position(int number) const {
  fail_mod(std::string("Error in reading the number of layers and/or position of model") +
           (kind_ == TREADERKIND::ModelMesh ? "" : " ") + ffmt::I(number, 6));
}

void TMODFILEREADER::fail_layers(int number) const {
  if (kind_ == TREADERKIND::ModelMesh)
    fail_mod("Error in reading the number of layers  of model" + ffmt::I(number, 6) +
             ". The layers number cannot change within the file.");
  fail_mod("Error in reading the number of layers  of model " + ffmt::I(number, 6) +
           ". The layers number cannot change within the file");
}

void TMODFILEREADER::fail_norm_ids() const {
  fail_mod("the NormID values containd in the header exceed NNorms.");
}

// Also serves to start over: a new line reader begins at the top of the file with a new line
// count.
void TMODFILEREADER::open() {
  // A relative name is read beside the project (the model directory).
  const std::string path = paths::is_absolute(name_) ? name_ : trimmed(ModelDir) + name_;
  unit_ = std::make_unique<ldio::LineReader>(paths::native(path));
  if (!unit_->is_open()) fail("The mod file " + name_ + " does not exist");
}

// A missing line ends in fail_eof, so callers need no test. The text is kept for that message.
std::string TMODFILEREADER::text_line(std::size_t width) {
  std::string line;
  if (!unit_->next(line, width)) fail_eof();
  last_text_ = line;
  return line;
}

// Zero or a negative count reads nothing, which is what the L − 1 skips need for a single layer.
void TMODFILEREADER::skip(std::int64_t n) {
  std::string line;
  for (std::int64_t k = 0; k < n; ++k)
    if (!unit_->next(line)) fail_eof();
}

// Numbers that parse but are not finite are refused as well, so coordinates and thicknesses read
// this way can be used without another test.
void TMODFILEREADER::read(std::span<double* const> targets) {
  const ldio::Status s = unit_->read_list(targets);
  if (s != ldio::Status::Ok) fail_eof(s == ldio::Status::EndRecord);
  for (double* v : targets)
    if (!std::isfinite(*v)) fail_eof(false);
}

int TMODFILEREADER::read_int() {
  int v = 0;
  int* p = &v;
  const ldio::Status s = unit_->read_list(std::span<int* const>(&p, 1));
  if (s != ldio::Status::Ok) fail_eof(s == ldio::Status::EndRecord);
  return v;
}

double TMODFILEREADER::read_real() {
  double v = 0.0;
  double* p = &v;
  read(std::span<double* const>(&p, 1));
  return v;
}

// Lines that follow a block's head: extra parameters, then each layer parameter for each layer,
// then two groups of NLay − 1. With 1 extra, 2 layer parameters and 5 layers that is 1 + 10 + 8 =
// 19. The callers that read a block piece by piece must consume the same total.
std::int64_t TMODFILEREADER::block_rest(int NLay) const {
  return nextra_ + static_cast<std::int64_t>(npar_lay_) * NLay + 2 * (static_cast<std::int64_t>(NLay) - 1);
}

// Takes the layer count and position of a model. At least one layer is required, as callers size
// arrays by NLay − 1.
TBLOCKHEAD TMODFILEREADER::block_head(int number, std::size_t width) {
  const std::string line = text_line(width);
  ldio::ListReader r(line);
  TBLOCKHEAD b;
  if (r.read(b.NLay) != ldio::Status::Ok || r.read(b.X) != ldio::Status::Ok ||
      r.read(b.Y) != ldio::Status::Ok || r.read(b.Z) != ldio::Status::Ok || b.NLay < 1 ||
      !std::isfinite(b.X) || !std::isfinite(b.Y) || !std::isfinite(b.Z))
    fail_position(number);
  // The layers size the mesh: the file must hold the block they ask for.
  if (!unit_->may_hold(block_rest(b.NLay))) fail_eof();
  return b;
}

void TMODFILEREADER::rewind_to_blocks() {
  open();
  skip(static_cast<std::int64_t>(NDataLines) + 3);
}

// Reads everything before the first block and leaves the reader there. Data lines are grouped into
// models on the way, which gives the number of blocks to expect.
void TMODFILEREADER::read_preamble(int ModelType, bool nsmodel) {
  Header = text_line(kHeaderWidth);
  {
    int v[2] = {0, 0};
    int* p[2] = {&v[0], &v[1]};
    // Without nsmodel the second number is not asked for and NSModel becomes 0.
    const ldio::Status s = unit_->read_list(std::span<int* const>(p, nsmodel ? 2 : 1));
    if (s != ldio::Status::Ok) fail_eof(s == ldio::Status::EndRecord);
    NDataLines = v[0];
    NSModel = v[1];
  }
  // The forward reader lets a negative count through; it then acts as no data lines and gives no
  // models.
  if (NDataLines < 0 && kind_ != TREADERKIND::ForwardMesh) fail_eof(false);
  FirstLine.clear();
  LastLine.clear();
  ModelTypes.clear();
  int previous = 0;
  for (int i = 1; i <= NDataLines; ++i) {
    int v[2] = {0, 0};
    int* p[2] = {&v[0], &v[1]};
    // A negative ModelType means no type check: just the first number is read, and the stored type
    // is 0.
    const ldio::Status s = unit_->read_list(std::span<int* const>(p, ModelType >= 0 ? 2 : 1));
    if (s != ldio::Status::Ok) fail_eof(s == ldio::Status::EndRecord);
    if (ModelType >= 0 && v[1] != ModelType)
      fail_mod(kind_ == TREADERKIND::ModelMesh
                   ? "the .mod model type" + ffmt::I(v[1], 3) + " differs from the mesh model type" +
                         ffmt::I(ModelType, 3)
                   : "the .mod model type " + ffmt::I(v[1], 3) + " differs from the mesh model type " +
                         ffmt::I(ModelType, 3));
    ModelTypes.push_back(v[1]);
    if (i == 1 || v[0] > previous) {
      FirstLine.push_back(i);
      LastLine.push_back(i);
    } else {
      LastLine.back() = i;
    }
    previous = v[0];
  }
  NFileModels = static_cast<int>(FirstLine.size());
  // Without data-set lines the model and constraint readers still read one block.
  if (NDataLines == 0 && kind_ != TREADERKIND::ForwardMesh) NFileModels = 1;
  skip(1);
}

// Needs read_preamble to have filled Header. NormIDs and theta are written directly, along with
// the returned items.
void TMODFILEREADER::parse_header(double& theta) {
  std::string h = Header;
  h.resize(2048, ' ');
  Items = parse_header_forms(h, theta, NormIDs);
}

void TMODFILEREADER::check_norm_ids() const {
  for (int id : NormIDs)
    if (id < 1 || id > MVOXELVARIABLES::NNorms) fail_norm_ids();
}

// Must start at the first block. It reads each head, tests the position and skips the rest, then
// opens the file again so that the blocks can be read a second time.
std::vector<bool> TMODFILEREADER::survey_prepass(double theta, std::size_t width) {
  std::vector<bool> in(static_cast<std::size_t>(NFileModels), true);
  for (int b = 1; b <= NFileModels; ++b) {
    const TBLOCKHEAD h = block_head(b, width);
    skip(block_rest(h.NLay));
    in[static_cast<std::size_t>(b - 1)] = inside(theta, h.X, h.Y);
  }
  rewind_to_blocks();
  return in;
}

// Expects the reader at the head of block 2 and takes the first model's position from the caller,
// since that head is already consumed. A file with one model gives a box of zero size.
std::array<double, 4> TMODFILEREADER::bounding_box(double X, double Y) {
  std::array<double, 4> box = {X, X, Y, Y};
  for (int b = 2; b <= NFileModels; ++b) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    double* p[4] = {&v[0], &v[1], &v[2], &v[3]};
    read(std::span<double* const>(p, 4));
    // The layer count arrives as a real number together with the position. It must be whole and
    // between 1 and 1e9, so the cast to int is exact; 2.5 is refused.
    if (!(v[0] >= 1.0 && v[0] <= 1e9) || v[0] != std::floor(v[0])) fail_position(b);
    const int nlay = static_cast<int>(v[0]);
    if (!unit_->may_hold(block_rest(nlay))) fail_eof();
    box[0] = std::min(box[0], v[1]);
    box[1] = std::max(box[1], v[1]);
    box[2] = std::min(box[2], v[2]);
    box[3] = std::max(box[3], v[2]);
    skip(block_rest(nlay));
  }
  return box;
}

// Decides whether the regular grid is used: true means the grid file is open and ready for
// read_grid. A grid file that cannot be opened is no error here; the caller then works model by
// model.
bool TMODFILEREADER::header_trials(double& theta) {
  std::string h = Header;
  h.resize(2048, ' ');
  double dx = 0.0, dy = 0.0;
  std::string grid;
  {  // A: the grid items with the norm IDs.
    TLISTRECORD t(h);
    // Norm IDs are range-checked when the whole list could be read; a failed try is passed over,
    // as the header may have another form.
    if (name_item(t(dx)(dy)(theta), grid).ints(NormIDs).ok()) check_norm_ids();
  }
  {  // B: the grid items alone, and the grid file.
    TLISTRECORD t(h);
    if (name_item(t(dx)(dy)(theta), grid).ok()) {
      // These replace what parse_header stored, so that the spacings belong to the grid file about
      // to be opened.
      Items.DeltaX = dx;
      Items.DeltaY = dy;
      Items.GridFileName = grid;
      TRIM(grid);
      grid = trimmed(grid);
      GridName = paths::is_absolute(grid) ? grid : trimmed(ModelDir) + grid;
      grid_ = std::make_unique<ldio::LineReader>(paths::native(GridName));
      if (grid_->is_open()) return true;
      grid_.reset();
    }
  }
  {  // C: the norm IDs alone.
    // Reached when no grid file was opened, for headers that begin with the norm IDs.
    TLISTRECORD t(h);
    if (t.ints(NormIDs).ok()) check_norm_ids();
  }
  return false;
}

// Loads the surface into grid_mesh_ for grid_top. It needs the reader that header_trials opened
// and releases it at the end, so a second call needs new trials first.
void TMODFILEREADER::read_grid() {
  ldio::LineReader& g = *grid_;
  const std::string bad = "Error in file " + GridName + ". ";
  std::string line;
  if (!g.next(line)) fail("End of file encountered in " + GridName + " before reading completion.");
  int ncols = 0, nrows = 0;
  {
    int* p[2] = {&ncols, &nrows};
    if (g.read_list(std::span<int* const>(p, 2)) != ldio::Status::Ok || ncols < 1 || nrows < 1)
      fail(bad + "Unable to read number of cols and rows of the grid.");
  }
  const std::int64_t count = static_cast<std::int64_t>(ncols) * nrows;
  // Asks whether the file can hold this many values before the node array is sized by numbers
  // taken from it.
  if (!g.may_hold(count)) fail(bad + "Unable to read the grid values.");
  const auto range = [&](double& lo, double& hi, char axis) {
    double* p[2] = {&lo, &hi};
    if (g.read_list(std::span<double* const>(p, 2)) != ldio::Status::Ok || !std::isfinite(lo) ||
        !std::isfinite(hi))
      fail(bad + "Unable to read min and max values of the " + axis + " components.");
  };
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, zmin = 0.0, zmax = 0.0;
  range(xmin, xmax, 'x');
  // Equal limits are accepted for a single column, where no spacing has to be derived from them.
  if (xmin == xmax && ncols != 1)
    fail(bad + "Min and max values of the x components cannot be equal with NCols=/1.");
  range(ymin, ymax, 'y');
  if (ymin == ymax && nrows != 1)
    fail(bad + "Min and max values of the y components cannot be equal with NRows=/1.");
  // Read to check the line and step past it; the heights themselves come from the rows below.
  range(zmin, zmax, 'z');

  MVOXELCLASSES::MODELVOXELMESH& m = grid_mesh_;
  m = MVOXELCLASSES::MODELVOXELMESH{};
  m.FileName = GridName;
  m.Connectivity = 1;
  m.NNodes = static_cast<int>(count);
  m.Nodes.resize(static_cast<std::size_t>(count));
  std::vector<double> row(static_cast<std::size_t>(ncols));
  std::vector<double*> targets(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) targets[i] = &row[i];
  for (int j = 0; j < nrows; ++j) {
    if (g.read_list(std::span<double* const>(targets)) != ldio::Status::Ok)
      fail(bad + "Unable to read the grid values.");
    // The first row lies at ymin and the last at ymax: 5 rows from 0 to 100 put j = 1 at 25. A
    // single row is set apart because it would divide by zero.
    const double y = nrows == 1 ? ymin : ymin + (ymax - ymin) * j / (nrows - 1);
    for (int i = 0; i < ncols; ++i) {
      if (!std::isfinite(row[static_cast<std::size_t>(i)])) fail(bad + "Unable to read the grid values.");
      MVOXELCLASSES::MODELMESHNODE& n = m.Nodes[static_cast<std::size_t>(j) * ncols + i];
      n.X = ncols == 1 ? xmin : xmin + (xmax - xmin) * i / (ncols - 1);
      n.Y = y;
      n.Z = row[static_cast<std::size_t>(i)];
    }
  }
  m.Header = std::to_string(ncols) + " " + std::to_string(nrows) + " 1 0 0 0 0";
  // Built after all nodes have their positions, since the search in grid_top works on this tree.
  MVOXELCLASSES::MVOXELBUILDNEARESTNEIGHBORTREE(m);
  grid_.reset();
}

// Height of the single nearest grid node, without interpolation, so the surface is stepped between
// nodes. The neighbour list holds 1-based node numbers.
double TMODFILEREADER::grid_top(double x, double y) const {
  std::vector<int> list;
  MVOXELCLASSES::MVOXELNNEIGHBOR(grid_mesh_, x, y, 0.0, 1, list);
  return grid_mesh_.Nodes[static_cast<std::size_t>(list.front() - 1)].Z;
}

TREGULARGRID TMODFILEREADER::grid_over(double Xmin, double Xmax, double Ymin, double Ymax, double theta,
                                       int Nz) const {
  // Written as a negated comparison so that a spacing that is not a number fails too, not just
  // zero and negative ones.
  if (!(Items.DeltaX > 0.0) || !(Items.DeltaY > 0.0) || !std::isfinite(theta))
    fail_mod("The regular grid needs positive spacings DeltaX, DeltaY and a finite theta in the header.");
  // A rectangle from the header takes precedence over the limits passed in, which is why a caller
  // may pass zeros when Resized is set.
  if (Items.Resized) {
    Xmin = Items.Xmin;
    Xmax = Items.Xmax;
    Ymin = Items.Ymin;
    Ymax = Items.Ymax;
  }
  const TREGULARGRID g = regular_grid(Xmin, Xmax, Ymin, Ymax, theta, Items.DeltaX, Items.DeltaY);
  // The product is formed in double, where large counts cannot overflow. The over-limit counts
  // that regular_grid returns for unusable extents are stopped here, before nodes are allocated.
  if (g.Nx < 1 || g.Ny < 1 || static_cast<double>(g.Nx) * static_cast<double>(g.Ny) * Nz > kMaxMeshNodes)
    fail_mod("The regular grid of the survey area would have " +
             std::to_string(std::max<std::int64_t>(g.Nx, 0)) + " x " +
             std::to_string(std::max<std::int64_t>(g.Ny, 0)) + " columns of " + std::to_string(Nz) +
             " nodes; it may have at most " + std::to_string(kMaxMeshNodes) + " nodes.");
  return g;
}

}  // namespace MVOXELINPUTOUTPUT::modfile
