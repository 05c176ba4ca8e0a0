// Records of the voxel inversion: model meshes whose node parameters are the
// inversion parameters, constraint meshes joining pairs of model-mesh nodes,
// forward meshes whose cells carry the forward models, and the project-level
// models, norms and interpolations.
//
// Numbering: IDs of models, meshes, nodes, cells, regions, norms,
// interpolations, ranges and parameter slots are 1-based as the voxel project
// writes them; the vectors are 0-based (number n at element n - 1), except
// EdgeCounts, whose element k is edge level k. Coordinates are in the length
// unit of the mesh files (m); z is elevation.
//
// A record's count component equals the size of the vector beside it. The
// module arrays holding these records (mvoxelvariables.hpp) are sized once and
// never reallocated, so the indices records keep into them stay valid.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace MVOXELCLASSES {

// ---------------------------------------------------------------- settings

// One named setting of a norm or an interpolation.
struct SETTINGITEM {
  double Value = 0.0;                       // value read from the project-file row
  std::string Name = std::string(22, ' ');  // name, 22 chars, blank-padded ("Scale_Factor", "order")
};

// Target function of a norm: the weight factor of a term from its squared
// residual r2 and squared standard deviation s2 (log or linear space of the
// term); the engine divides the result by s2.
using TTARGETFUNCTION = double (*)(double r2, double s2, std::span<const SETTINGITEM> settings);
// Standard-deviation function of a norm: the deviation to use for a term whose
// own deviation is s; edge is the term's edge level, null when it has none.
using TSTDFUNCTION = double (*)(double s, std::span<const SETTINGITEM> settings, const int* edge);
// Interpolation weight between a model-mesh node (point 1) and a point of a
// forward mesh (point 2); depends only on its arguments.
using TWEIGHTFUNCTION = double (*)(double x1, double y1, double z1, double x2, double y2, double z2,
                                   std::span<const SETTINGITEM> settings);

// Settings of a norm. Every norm type but the minimum-support ones has exactly
// this type.
struct NORMSETTINGS {
  virtual ~NORMSETTINGS() = default;
  bool Reweighted = false;    // the target function re-weights terms by their residual
  bool SameParTypes = false;  // a constraint must join parameters of one parameter type
  int NTargetSettings = 0;
  std::vector<SETTINGITEM> TargetSettings;
  int NStdSettings = 0;  // 0, 1 or 2
  std::vector<SETTINGITEM> StdSettings;
  std::string Name = std::string(256, ' ');  // canonical name, lower case, blank-padded
};

// Settings of the minimum-support norms (types 3 and 31).
struct RESCALEDNORMSETTINGS : NORMSETTINGS {
  double WeightDivisor = 0.0;  // every weight under the norm is divided by it (-)
};

// True when `s` is exactly a RESCALEDNORMSETTINGS (not a class derived from it).
bool is_rescaled_norm(const NORMSETTINGS& s);

// One norm of the project (row of section %5).
struct NORMFUNCTION {
  int NElements = 0;     // terms using the norm (data, active priors, active constraints)
  int NormType = 0;      // norm-type code: 1, 2, 3, 11, 12, 21, 31
  int NormID = 0;        // equal to its position in VoxelNorms
  double MinSTD = 1e9;   // smallest standard deviation of its terms
  double MaxSTD = 1e-9;  // largest standard deviation of its terms
  std::unique_ptr<NORMSETTINGS> Settings;
  TTARGETFUNCTION TargetFunction = nullptr;
  TSTDFUNCTION StdFunction = nullptr;
};

// Settings of an interpolation. Nearest neighbour (type 1) has exactly this type.
struct INTERPOLATIONSETTINGS {
  virtual ~INTERPOLATIONSETTINGS() = default;
  int NWeightSettings = 0;                   // 0, 1, 4 or 7
  std::string Name = std::string(256, ' ');  // canonical name, lower case, blank-padded
  std::vector<SETTINGITEM> WeightSettings;
};

// Settings of the inverse-distance interpolations (types 2, 21, 22, 23).
struct ADVANCEDINTSETTINGS : INTERPOLATIONSETTINGS {
  int ReservedSetting = 0;      // read and written back; nothing computes with it
  int MaxNodes = 0;             // nearest nodes the search returns (-)
  double SearchDistance = 0.0;  // horizontal search distance (m)
};

// True when `s` is exactly an ADVANCEDINTSETTINGS (not a class derived from it).
bool is_advanced_interpolation(const INTERPOLATIONSETTINGS& s);

// One interpolation of the project (row of section %6).
struct INTERPOLATIONFUNCTION {
  int InterpolationType = 0;  // 1, 2, 21, 22, 23
  int InterpolationID = 0;    // equal to its position in VoxelInterpolations
  std::unique_ptr<INTERPOLATIONSETTINGS> Settings;
  TWEIGHTFUNCTION WeightFunction = nullptr;
};

// Frame of a regular model mesh: origin and rotation of the grid's x axis from
// the coordinate x axis towards y (radians).
struct INPUTPOINT {
  double X0 = 0.0, Y0 = 0.0, Z0 = 0.0;  // (m)
  double Theta = 0.0;                   // (rad)

  // Coordinates of (x, y, z) in the grid frame.
  double MVOXELROTATEDX(double x, double y, double z) const;
  double MVOXELROTATEDY(double x, double y, double z) const;
  double MVOXELROTATEDZ(double x, double y, double z) const;
};

// ---------------------------------------------------------------- models

// Which model mesh carries a parameter of a model type, and in which slot.
struct TPARMESHENTRY {
  int MVMeshID = 0;  // index into MVMesh (not the position in ModelMeshIDs); 0 when no mesh carries it
  int ParID = 0;     // slot in that mesh's parameter list
};

// One model of the project (row of section %1).
struct VOXELMODEL {
  int NMeshes = 0;                // model meshes of the model
  int ModelType = 0;              // model-type code, that of its first model mesh
  std::vector<int> ModelMeshIDs;  // its model meshes in section %2 order (indices into MVMesh)
  MTMODID::TMODIDEXTENDED ID;     // descriptor of ModelType
  // By parameter number of the model type: extra (non-layer) and layer parameters.
  std::vector<TPARMESHENTRY> ExtraParTable;
  std::vector<TPARMESHENTRY> LayParTable;
};

// ---------------------------------------------------------------- meshes

// A node of any mesh.
struct MESHNODE {
  bool InUse = false;                // takes part in the inversion (model meshes)
  double X = 0.0, Y = 0.0, Z = 0.0;  // position (m)
};

// One parameter of one node.
struct PARVALUE {
  int MOldID = 0;      // inversion parameter (position in the real mold); -1 when not carried
  double Value = 0.0;  // current value (unit of the parameter)
  double Std = 0.0;    // prior standard deviation (-); 0 or less: no prior
  int NormID = 0;      // norm of the prior (row of section %5)
  int Edge = 0;        // edge level copied from the node (level 2 and above)
  double Prior = 0.0;  // prior (reference) value
};

struct MODELPARVALUE : PARVALUE {
  double SavedValue = 0.0;  // value of the last saved iteration
  double CAna = 0.0;        // written to result meshes; nothing sets it
  double UCAna = 0.0;       // written to result meshes; nothing sets it
};

struct MODELMESHNODE : MESHNODE {
  bool Connected = false;          // some forward-cell parameter is interpolated from it
  bool InWindow = false;           // lies in the search window of an advanced interpolation
  int RegionID = 0;                // region of the node, 1..NRegions
  int DOI = 0;                     // written to result meshes; nothing sets it
  int Edge = 0;                    // edge level
  int OutIndex = 0;                // point number (1-based) in the last mesh file written; 0 not written
  std::vector<MODELPARVALUE> Par;  // one record per parameter of the mesh
};

struct MESHVERTEX {
  int NodeID = 0;                    // node at the vertex (1-based)
  double X = 0.0, Y = 0.0, Z = 0.0;  // copy of the node's position (m)
};

// A cell of any mesh.
struct MESHCELL {
  bool InUse = false;
  int CellType = 0;  // VTK cell-type code
  int NVertices = 0;
  std::vector<MESHVERTEX> Vertices;  // file order
};

// One constraint between a parameter of each of the two joined nodes.
struct CONSTRVALUE {
  bool InUse = false;  // the constraint is active
  int NormID = 0;
  int ConstrType = 0;
  int Edge = 0;
  int ParID1 = 0, ParID2 = 0;      // parameter slots of the first and second node
  int ParType1 = 0, ParType2 = 0;  // their parameter-type codes, set when active
  double Std = 0.0;                // standard deviation; 0 or less: inactive
};

// A cell of a constraint mesh: a line joining two model-mesh nodes.
struct CONSTRAINTCELL : MESHCELL {
  int ModelMeshID1 = 0, ModelMeshID2 = 0;  // model meshes of the joined nodes
  int NodeID1 = 0, NodeID2 = 0;            // the joined nodes in those meshes
  int Edge = 0;
  std::vector<CONSTRVALUE> Values;  // NConstrPar of the mesh
};

struct PARBOUND {
  bool MinIsDefault = false;  // the lower bound is the model type's default
  bool MaxIsDefault = false;  // the upper bound is the model type's default
  int RangeID = 0;            // row of section %7
  double Min = 0.0, Max = 0.0;
};

struct MESHREGION {};

struct MODELMESHREGION : MESHREGION {
  std::vector<PARBOUND> Bounds;  // NPar of the mesh
  int InterpolationID = 0;       // interpolation of parameters whose nearest node lies here
  int NNodes = 0;
  int SameRegionOnly = 0;  // not 0: interpolate only from nodes of this region
  int RegionSetting2 = 0;  // stored and written back
  std::vector<int> NodeIDs;

  // The interpolation named by InterpolationID (element of VoxelInterpolations).
  const INTERPOLATIONFUNCTION& Interpolation() const;
};

// What every mesh kind holds. ParTypes, LogLin and ParNames are null until the
// mesh's parameters are known; constraint mesh i shares model mesh i's very
// vectors (share_parameter_lists), so a change to one is seen by both.
// Copying a mesh record shares its parameter lists.
struct VOXELMESH {
  VOXELMESH() = default;
  VOXELMESH(const VOXELMESH&) = default;
  VOXELMESH(VOXELMESH&&) = default;
  VOXELMESH& operator=(const VOXELMESH&) = default;
  VOXELMESH& operator=(VOXELMESH&&) = default;
  virtual ~VOXELMESH() = default;
  int NPar = 0;    // parameters per node (forward mesh: per layer)
  int NNodes = 0;  // points of the mesh file
  int NCells = 0;
  int ID = 0;                                          // row in its project-file section = index in its array
  std::string FileName = std::string(1024, ' ');       // mesh file as the project names it
  std::string Header = std::string(2048, ' ');         // line 2 of a VTK file
  std::string VersionLine = std::string(1024, ' ');    // line 1 of a VTK file, as read
  std::shared_ptr<std::vector<int>> ParTypes;          // parameter-type code per parameter
  std::shared_ptr<std::vector<int>> LogLin;            // 0 log10, 1 linear, per parameter
  std::shared_ptr<std::vector<std::string>> ParNames;  // 20-char names per parameter
};

// Gives `mesh` new parameter lists of `npar` entries (codes 0, names blank).
void allocate_parameter_lists(VOXELMESH& mesh, int npar);
// Makes `to` use the very parameter lists of `from`.
void share_parameter_lists(VOXELMESH& to, const VOXELMESH& from);

struct MODELVOXELMESH : VOXELMESH {
  bool Complete = true;  // false when a regular mesh was completed from its grid
  int ModelID = 0;       // owning model
  int PosInModel = 0;    // position in the model's ModelMeshIDs
  int NRegions = 0;
  int ModelType = 0;
  int Connectivity = 0;  // 1 regular grid of Nx × Ny × Nz nodes, otherwise unstructured
  int NPriors = 0;
  int NNodesInUse = 0;
  int NCellsInUse = 0;
  int NConnectedNodes = 0;
  int MaxEdge = 0;
  std::vector<int> EdgeCounts;  // used nodes per edge level 0..MaxEdge
  // Regular grids (connectivity 1): node counts, search depths, grid lines.
  int Nx = 0, Ny = 0, Nz = 0;
  int LevelsX = 0, LevelsY = 0, LevelsZ = 0;
  std::vector<double> GridX;  // Nx (m, grid frame)
  std::vector<double> GridY;  // Ny (m, grid frame)
  std::vector<double> NodeZ;  // NNodes: z − Z0 (m)
  INPUTPOINT GridOrigin;
  std::vector<MODELMESHNODE> Nodes;
  std::vector<MESHCELL> Cells;
  std::vector<MODELMESHREGION> Regions;
};

struct CONSTRAINTVOXELMESH : VOXELMESH {
  int ModelID = 0;     // model owning model mesh i
  int PosInModel = 0;  // position of model mesh i in that model's list
  int NConstrPar = 0;  // constraint values per cell
  int NCellsInUse = 0;
  std::vector<MESHNODE> Nodes;
  std::vector<CONSTRAINTCELL> Cells;
};

// A list that parameters of one cell may hold together: copying the handle
// shares the list (the connection step gives a parameter without a model mesh
// of its own the very lists of the parameter before it). Empty until assigned.
template <class T>
class TSHAREDLIST {
 public:
  TSHAREDLIST() = default;
  TSHAREDLIST(std::vector<T> v) : p_(std::make_shared<std::vector<T>>(std::move(v))) {}  // NOLINT: implicit
  std::size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*p_)[i]; }
  T& operator[](std::size_t i) { return (*p_)[i]; }
  const T* begin() const { return p_ ? p_->data() : nullptr; }
  const T* end() const { return p_ ? p_->data() + p_->size() : nullptr; }
  // The list itself, created empty on first use.
  std::vector<T>& list() {
    if (!p_) p_ = std::make_shared<std::vector<T>>();
    return *p_;
  }
  // True when both handles hold one list.
  bool shares(const TSHAREDLIST& o) const { return p_ != nullptr && p_ == o.p_; }

 private:
  std::shared_ptr<std::vector<T>> p_;
};

// How one parameter of a forward cell is interpolated from model-mesh nodes.
struct FORWARDPARVALUE {
  int NConnectedNodes = 0;
  TSHAREDLIST<double> Weights;  // interpolation weights, summing to 1 (-)
  TSHAREDLIST<int>
      ConnectedNodeIDs;  // nodes of the model mesh carrying the parameter; the first is the nearest
  int MoldIndex = 0;     // position in the virtual mold vector (1-based)
  double Value = 0.0;    // the interpolated value
  int NWindow = 0;
  TSHAREDLIST<int> WindowNodeIDs;  // nodes in the search box of an advanced interpolation
};

// A cell or surface cell of a forward mesh.
struct FORWARDMESHCELL : MESHCELL {
  int OneDModelID = 0;    // one-dimensional model of the cell
  int SurfaceCellID = 0;  // cell: reference cell of the elevation; surface cell: its own position
  double XC = 0.0, YC = 0.0, ZC = 0.0;  // centre (m)
  double Thickness = 0.0;               // vertical extent (m)
  bool OutsideCore = false;             // 3D grid cell outside the horizontal core of its grid
  std::vector<FORWARDPARVALUE> Par;     // NPar records for a cell, NExtra for a surface cell
};

// A run of forward cells: a one-dimensional model, or a 3D grid.
struct CELLGROUP {
  int NCells = 0;
  int NLayers = 0;
  int NData = 0;
  std::vector<int> ModelIDs;            // one entry: the model's own number
  std::vector<int> CellIDs;             // positions in Cells
  double XC = 0.0, YC = 0.0, ZC = 0.0;  // 3D grid: centre (m)
  double Misfit = 0.0;                  // rms weighted residual of its data (-)
};

// Gate times shared by TEM data files.
struct GATESET {
  int NGates = 0;
  std::vector<double> Times;  // (s)
};

// One data file of a forward mesh (row of section %8).
struct DATAFILES {
  int DataType = 0;
  int ForwardMeshID = 0;
  int ForwardMeshSubID = 0;  // the one-dimensional model its data belong to
  int NormID = 0;
  int LogLin = 0;        // 0 data as log10, 1 linear
  int DataSetIndex = 0;  // data set in the core's container
  int FirstDatum = 0, LastDatum = 0, NData = 0;
  int GateSetID = 0;
  double Misfit = 0.0;
  std::string DataFileName = std::string(1024, ' ');
  std::vector<int> GateIDs;        // per datum: gate in the file's gate set, 0 none
  std::vector<double> GateMisfit;  // per gate of the set: normalised residual (-)
};

struct FORWARDVOXELMESH : VOXELMESH {
  bool Is3D = false;  // computed by the 3D transient solver
  int ModelID = 0;    // connected model (index into VoxelModels)
  int NOneDModels = 0;
  int NExtra = 0;
  int ModelType = 0;
  int NOneDModelsRead = 0;
  int Dimensionality = 0;  // 1 soundings, 2 section, 3 three-dimensional transient mesh
  int NDataFiles = 0;
  int ForwardFlag = 0;  // the mesh's copy of the forward response's in/out flag
  // The model-class flags of the mold's model type (model_class_flags):
  // altitude, angle, either.
  int AltFlag = 0;
  int AngFlag = 0;
  int AltAngFlag = 0;
  int NGateSets = 0;
  double DummyValue = 9999.99;  // dummy value of the exports
  int NGatesTotal = 0;
  std::vector<double> GateTimes;  // all gate sets' times, set after set (s)
  std::vector<GATESET> GateSets;
  std::vector<int> ExtraParTypes;          // NExtra
  std::vector<int> LineNos;                // NDataFiles: survey line, 0 none
  std::vector<std::string> ExtraParNames;  // NExtra, 20 chars
  // Virtual mold: per mold parameter q (element q − 1) whether it belongs to a
  // surface cell (extra parameter), which cell, its parameter number (0 for a
  // thickness), and the mold vector itself.
  std::vector<bool> VMOldIsExtra;
  std::vector<int> VMOldCellID;
  std::vector<int> VMOldParID;
  std::vector<double> VMOldValue;
  MTMODID::TMODIDEXTENDED TypeDescriptor;     // descriptor of ModelType
  MMODEL::TMOD VMOldMod;                      // the mold as a model set, one 1D model per entry of OneDModels
  std::vector<MESHNODE> Nodes;                // points of the mesh file
  std::vector<FORWARDMESHCELL> SurfaceCells;  // one per 1D model; carry the extra parameters
  std::vector<FORWARDMESHCELL> Cells;         // layers of the 1D models; carry the layer parameters
  std::vector<CELLGROUP> OneDModels;
  std::vector<CELLGROUP> Grids3D;
  std::vector<DATAFILES> DataFiles;
};

// ---------------------------------------------------------------- weights

// Fills a norm from its NormType: settings of the type's kind with their
// setting names, the lower-case canonical name, Reweighted, SameParTypes and
// the two functions; true. A code outside the norm table returns false and
// leaves the norm as it was.
bool MVOXELNORMINIT(NORMFUNCTION& Norm);

// Weight of one constraint between parameter values V1 and V2 (1 / variance
// of the term, robust by the norm's target function). LogLin 1 compares the
// values linearly with the deviation relative to V1; otherwise the natural
// logarithms, with the deviation ln(1 + s). Ends the run when the norm asks for
// one parameter type and the constraint joins two.
double MVOXELCONSTRAINT(const CONSTRVALUE& Constr, double V1, double V2, const NORMFUNCTION& Norm,
                        int LogLin);
// Weight of one datum of `DataFile` (V1 observed, V2 computed, Std its
// relative deviation) under norm DataFile.NormID of `Norms`.
double MVOXELDATACONSTRAINT(const DATAFILES& DataFile, double V1, double V2, double Std,
                            std::span<const NORMFUNCTION> Norms);
// Weight of the prior of one node parameter (its Value against its Prior).
double MVOXELPRIORCONSTRAINT(const MODELPARVALUE& Par, const NORMFUNCTION& Norm, int LogLin);

// Fills an interpolation from its InterpolationType, as MVOXELNORMINIT does a
// norm; false for a code outside the interpolation table.
bool MVOXELINTERPOLATIONINIT(INTERPOLATIONFUNCTION& Interp);

// Raw interpolation weight of `Node` for `Cell` by the region's interpolation:
// with a reference level the z arguments are the depths ZRef − z, without it
// the elevations.
double MVOXELINTERPOLATIONWEIGHT(const MODELMESHREGION& Region, const MODELMESHNODE& Node,
                                 const FORWARDMESHCELL& Cell, std::optional<double> ZRef = std::nullopt);
// Distance between the cell centre and the node; with Component 1, 2 or 3 the
// absolute separation along x, y or z (any other component ends the run).
double MVOXELDISTANCE(const FORWARDMESHCELL& Cell, const MODELMESHNODE& Node,
                      std::optional<int> Component = std::nullopt);

// Groups the TEM data files of a forward mesh into gate sets (moments) of
// shared gate times, gives every datum its gate and every file a normalised
// residual per gate of its set (1 where it has no datum). DObs, DFwd, Times
// and Std run over all data of the inversion (datum i at element i − 1).
// Works once: a second call returns true at once. False when a data file is
// not transient (the files before it keep their sets, none gets residuals).
bool MVOXELGATEIDINIT_F(FORWARDVOXELMESH& Mesh, std::span<const double> DObs, std::span<const double> DFwd,
                        std::span<const double> Times, std::span<const double> Std);

// ---------------------------------------------------------------- search

// Builds the search structure of a regular model mesh (Connectivity 1; any
// other mesh is left alone): reads Nx, Ny, Nz, theta, x0, y0, z0 from Header
// (Nz becomes 1 when Nx·Ny is the node count), the search depths, the grid
// lines GridX, GridY in the grid frame and NodeZ. Nodes are numbered with the
// level fastest (levels from the top), then x, then y. Ends the run when the
// header cannot be read or Nx·Ny·Nz is not the node count. Not thread-safe.
void MVOXELBUILDNEARESTNEIGHBORTREE(MODELVOXELMESH& mesh);

// Nearest node of a regular model mesh to (x, y, z) in NodeIDs[0] and, for
// NNeighbors above 1, further nodes around it: the window of the nearest
// node's interpolation (types 21-23), else the square (4) or cube (8) of
// nodes about the point. With Radius and NodesInRadius, the square and window
// searches list the nodes of the horizontal box of that half-width. NFound
// gets the number of nodes listed. An unstructured mesh answers the one node
// −1. Reads the mesh only: many threads may query one mesh at once. Returns 0,
// or the error code (10, 20, 30) of a query the mesh cannot answer.
int nearest_nodes(const MODELVOXELMESH& mesh, double x, double y, double z, int NNeighbors,
                  std::vector<int>& NodeIDs, int* NFound = nullptr,
                  std::optional<double> Radius = std::nullopt, std::vector<int>* NodesInRadius = nullptr);

// nearest_nodes, ending the run with "error N in mVoxelNNeighbor!!!" on an error.
void MVOXELNNEIGHBOR(const MODELVOXELMESH& mesh, double x, double y, double z, int NNeighbors,
                     std::vector<int>& NodeIDs, int* NFound = nullptr,
                     std::optional<double> Radius = std::nullopt, std::vector<int>* NodesInRadius = nullptr);

// ---------------------------------------------------------------- rules

// Bisection depth of the nearest-neighbour search over n grid lines: the
// nearest integer L to log2(n), plus 1 when n exceeds 2^L.
int search_levels(int n);

// Model-class flags of a model type: altitude (5, 51, 52), angle (6, 8),
// either (5, 6, 7, 8, 51, 52); 0 for every other code.
std::array<int, 3> model_class_flags(int ModelType);

// Number of virtual-mold parameters of a forward mesh: NExtra per surface cell
// plus, per one-dimensional model, NPar × NLayers + NLayers − 1.
int virtual_mold_size(const FORWARDVOXELMESH& mesh);

// Lays out the virtual mold of a one-dimensional forward mesh: for each 1D
// model its extra parameters, then each layer parameter over its cells, then
// the thicknesses of all but its last cell. Sizes and fills VMOldIsExtra,
// VMOldCellID and VMOldParID, sizes VMOldValue with the thicknesses filled in,
// and sets MoldIndex of every connection record present.
void lay_out_virtual_mold(FORWARDVOXELMESH& mesh);

// Value of a forward-cell parameter from its connection weights and the node
// values: the weighted sum for LogLin 1, 10^(weighted sum of log10) for 0.
double cell_value(std::span<const double> weights, std::span<const double> values, int LogLin);

}  // namespace MVOXELCLASSES
