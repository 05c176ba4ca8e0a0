// Model files (".mod", ".mo2") read as voxel meshes: the model-mesh, the
// constraint-mesh and the one-dimensional forward-mesh readers, and the reader
// record they share.
//
// What the three readers read of a model file, in order: line 1 the header
// (its first 1024 characters parsed for grid spacings, rotation, grid file,
// norm IDs and a survey rectangle), line 2 the number D of data-set lines
// (and, for constraint meshes, NSModel), D data-set lines (model number,
// model-type code), one line skipped, then one block per model:
//   NLay X Y Z                          (Z the elevation of the model's top)
//   NExtra lines                        (one per extra parameter)
//   NParLay·NLay lines                  (per layer parameter, top layer first)
//   NLay−1 thickness lines, NLay−1 further lines (skipped)
// A new model starts at every data-set line whose model number exceeds the one
// before. Every failure ends the run through the fatal exit with level 1, the
// message completed by the reader's own routine suffix.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "model/mtmodid.hpp"
#include "voxel/mvoxelclasses.hpp"

namespace MVOXELINPUTOUTPUT {

// Builds model mesh `Mesh` (NPar, ParTypes, LogLin, Connectivity, ModelID,
// FileName set; no nodes, no cells) from its model file for the model type
// `Descriptor`: one node per model (a mesh of extra parameters only), one
// column of NLay nodes per model (a layered mesh), or, for connectivity 1 with
// a grid file named in the header, a regular grid of columns over the survey
// area with tops from the grid file and the first model's values.
void MVOXELREADMODFILEASMODELMESH(MVOXELCLASSES::MODELVOXELMESH& Mesh,
                                  const MTMODID::TMODIDEXTENDED& Descriptor);

// Builds constraint mesh `Mesh` (ID, FileName, NPar and the parameter lists of
// its model mesh set) from the same model file: vertical constraints between
// the layers of one model and lateral ones between the same layer of
// neighbouring models (the NSModel − 1 models that follow in a ".mod" file, the
// listed offsets in a ".mo2" file), or between grid neighbours of the regular
// grid. Node numbers are those the model-mesh reader gives the file.
void MVOXELREADMODFILEASCONSTRAINTMESH(MVOXELCLASSES::CONSTRAINTVOXELMESH& Mesh,
                                       const MTMODID::TMODIDEXTENDED& Descriptor);

// Builds one-dimensional forward mesh `Mesh` (FileName, NDataFiles, DataFiles,
// NPar and NExtra set) from its model file: one 1D model and surface cell per
// data file; the first data file of a model gets a column of voxels of
// horizontal width CellWidth (m) hanging below the model's position, the
// further ones point cells at the voxel centres. Models outside a survey
// rectangle of the header are dropped with their data files (the later data
// files move up).
void MVOXELREADMODFILEASFORWARDMESH(MVOXELCLASSES::FORWARDVOXELMESH& Mesh, double CellWidth);

namespace modfile {

enum class TREADERKIND { ModelMesh, ConstraintMesh, ForwardMesh };

// The header items of the five header forms. A form that fails part-way
// leaves the items it read; Theta is read into the caller's variable.
struct THEADERITEMS {
  int Form = 0;                       // 1..5, 0 when no form matched
  double DeltaX = 0.0, DeltaY = 0.0;  // grid spacings (m)
  std::string GridFileName;           // as read (an undelimited name ends at a blank, comma or slash)
  double ResizeX0 = 0.0, ResizeY0 = 0.0, ResizeDX = 0.0, ResizeDY = 0.0;  // forms 1, 2 (m)
  bool Resized = false;                                                   // forms 1, 2 and 4
  double Xmin = 0.0, Xmax = 0.0, Ymin = 0.0, Ymax = 0.0;                  // survey rectangle (m)
  // Rotation (degrees, counter-clockwise) of the positions about
  // (ResizeX0, ResizeY0) before the rectangle test: Theta for forms 1 and 2,
  // none for a form-4 rectangle, which is tested as its bounds stand.
  bool Rotate = false;
};

// Parses the header text by the forms, in order (the first that reads whole is
// taken): 1 DeltaX DeltaY theta grid N ResizeX0 ResizeY0 ResizeDX ResizeDY
// text; 2 the same without text; 3 DeltaX DeltaY theta grid N; 4 N Xmin Xmax
// Ymin Ymax; 5 N; N stands for the NormIDs.size() norm IDs. "/" ends a record
// with the remaining items unchanged.
THEADERITEMS parse_header_forms(const std::string& header, double& theta, std::span<int> NormIDs);

// True when the position (X, Y) lies in the survey rectangle (border inside),
// after the rotation the header asks for; θ in degrees.
bool inside_rectangle(const THEADERITEMS& h, double theta_degrees, double X, double Y);

// The regular grid over a survey rectangle (m) with spacings DeltaX, DeltaY
// (m) and rotation theta (rad).
struct TREGULARGRID {
  double Theta = 0.0;         // theta brought into [0, 2π) (rad)
  double X0 = 0.0, Y0 = 0.0;  // origin: u·O = u·P1 and v·O = v·P2 (m)
  std::int64_t Nx = 0, Ny = 0;
  // Position of column (i, j), 1-based.
  double column_x(int i, int j, double DeltaX, double DeltaY) const;
  double column_y(int i, int j, double DeltaX, double DeltaY) const;
};
TREGULARGRID regular_grid(double Xmin, double Xmax, double Ymin, double Ymax, double theta, double DeltaX,
                          double DeltaY);

// Depth offsets (m, negative downwards) of the nodes of NLay layers below the
// column top from the NLay − 1 thicknesses: the middle of each layer, the
// half-space one full last thickness below the middle of the layer above;
// a single layer at the top (0).
std::vector<double> layer_depths(std::span<const double> thickness, int NLay);

// One list-directed record read item by item: "/" ends the record with the
// remaining items unchanged, a null value keeps its item, an item missing or
// unreadable fails the record (the items read before it stay as stored).
class TLISTRECORD {
 public:
  explicit TLISTRECORD(const std::string& text) : r_(text), slash_(ldio::has_slash(text)) {}
  template <class T>
  TLISTRECORD& operator()(T& v) {
    if (failed_ || ended_) return *this;
    T read = v;
    const ldio::Status s = r_.read(read);
    if (s == ldio::Status::Ok) v = read;
    else if (s == ldio::Status::EndRecord && slash_) ended_ = true;
    else if (s != ldio::Status::Null) failed_ = true;
    return *this;
  }
  TLISTRECORD& ints(std::span<int> v) {
    for (int& x : v) (*this)(x);
    return *this;
  }
  bool ok() const { return !failed_; }

 private:
  ldio::ListReader r_;
  bool slash_;
  bool ended_ = false;
  bool failed_ = false;
};

// Position (0-based) of the first layer parameter (`layer`) or extra
// parameter of the model type whose parameter-type code is `code`; −1 none.
int type_index(const MTMODID::TMODIDEXTENDED& D, bool layer, int code);
// True when some parameter of the mesh is a layer parameter of the type.
bool is_layer_mesh(const MVOXELCLASSES::VOXELMESH& mesh, const MTMODID::TMODIDEXTENDED& D);
// ParName(p) := the short name of the type's layer (or extra) parameter that
// mesh parameter p stands for, blank-padded to 20; others keep theirs.
void set_parameter_names(MVOXELCLASSES::VOXELMESH& mesh, const MTMODID::TMODIDEXTENDED& D, bool layer);

// One model block's first line.
struct TBLOCKHEAD {
  int NLay = 0;
  double X = 0.0, Y = 0.0, Z = 0.0;  // (m)
};

// The reader record of one call: the model file (unit 10) and the grid file
// (unit 20) with their line counters, the preamble, the header items and the
// messages of the reader kind.
class TMODFILEREADER {
 public:
  // NParLay, NExtra: the model type's layer and extra parameter counts.
  TMODFILEREADER(TREADERKIND Kind, const std::string& FileName, int NParLay, int NExtra);

  TREADERKIND kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int NParLay() const { return npar_lay_; }
  int NExtra() const { return nextra_; }

  // ---- messages: the text, trimmed, with the reader's routine suffix.
  [[noreturn]] void fail(const std::string& text) const;
  // "Error in .mod file <name>. " + text.
  [[noreturn]] void fail_mod(const std::string& text) const;
  // The end-of-file message; the constraint reader adds the line number
  // (Bad: the line being read; end of file: the next line) after writing
  // its last text line to standard output.
  [[noreturn]] void fail_eof(bool at_end = true) const;
  [[noreturn]] void fail_position(int number) const;
  [[noreturn]] void fail_layers(int number) const;
  [[noreturn]] void fail_norm_ids() const;

  // ---- unit 10.
  // Opens the model file, a relative name in the model directory ("The mod
  // file ... does not exist").
  void open();
  // The next line as text cut at `width` characters; end of file: fail_eof.
  std::string text_line(std::size_t width);
  // Passes over n lines, blank or not (each one must exist).
  void skip(std::int64_t n);
  // List-directed read of the targets from the next lines (blank lines
  // passed over); any failure: fail_eof.
  void read(std::span<double* const> targets);
  int read_int();
  double read_real();
  // The next block's first line (text cut at `width`), NLay X Y Z from it;
  // a failure or NLay below 1 or a count the file cannot hold: the position
  // message with `number`.
  TBLOCKHEAD block_head(int number, std::size_t width);
  // Back to the first model block: reopen and pass over D + 3 lines.
  void rewind_to_blocks();
  // Lines the rest of a block takes after its first line.
  std::int64_t block_rest(int NLay) const;
  ldio::LineReader& unit() { return *unit_; }

  // ---- preamble.
  // Line 1 into Header (first 1024 characters), line 2 (D and, when
  // `nsmodel`, NSModel), the data-set lines (model numbers; with
  // `ModelType` ≥ 0 their model-type codes checked against it), the line
  // after them; counts NFileModels and each model's first and last line.
  void read_preamble(int ModelType, bool nsmodel);
  std::string Header;           // line 1, first 1024 characters
  int NDataLines = 0;           // D
  int NSModel = 0;              // second integer of line 2 (constraint reader)
  int NFileModels = 0;          // model blocks of the file
  std::vector<int> FirstLine;   // by model (element m − 1): its first data-set line (1-based)
  std::vector<int> LastLine;    //   and its last
  std::vector<int> ModelTypes;  // by data-set line: the model-type code

  // ---- header.
  THEADERITEMS Items;
  std::vector<int> NormIDs;          // 3·NParLay + 2·NExtra, 1 by default
  void parse_header(double& theta);  // Items, NormIDs and theta
  void check_norm_ids() const;       // each in 1..NNorms
  bool inside(double theta, double X, double Y) const { return inside_rectangle(Items, theta, X, Y); }

  // Survey pre-pass (only with a rectangle): every block's position tested,
  // blocks read whole; then back to the first block. By block: inside.
  std::vector<bool> survey_prepass(double theta, std::size_t width);

  // The bounding box {Xmin, Xmax, Ymin, Ymax} of the model positions, from
  // the first block's (X, Y) on; the file stands after the first block, and
  // every further block's position is read straight from the file.
  std::array<double, 4> bounding_box(double X, double Y);

  // ---- grid file.
  // Header trials A, B, C for the grid file and the norm IDs: true when a
  // grid file named in the header was opened (its resolved name in
  // GridName).
  bool header_trials(double& theta);
  std::string GridName;  // resolved grid file name
  // Reads the open grid file and builds the grid-surface mesh with its
  // search structure.
  void read_grid();
  // Height of the grid surface at (x, y): the nearest grid point's value.
  double grid_top(double x, double y) const;

  // The regular grid of the header items over the survey rectangle
  // (Items' rectangle, or the given bounding box); refuses spacings that are
  // not positive, a theta that is not finite and more than kMaxMeshNodes
  // nodes of Nz per column.
  TREGULARGRID grid_over(double Xmin, double Xmax, double Ymin, double Ymax, double theta, int Nz) const;

 private:
  TREADERKIND kind_;
  std::string name_;  // trimmed FileName
  int npar_lay_ = 0, nextra_ = 0;
  std::unique_ptr<ldio::LineReader> unit_;
  std::string last_text_;  // last line read as text
  std::unique_ptr<ldio::LineReader> grid_;
  MVOXELCLASSES::MODELVOXELMESH grid_mesh_;
};

// Nodes (or cells) a mesh read from a model file may have at most: a regular
// grid's Nx·Ny·Nz, a forward mesh's nodes.
inline constexpr std::int64_t kMaxMeshNodes = 50'000'000;

}  // namespace modfile

}  // namespace MVOXELINPUTOUTPUT
