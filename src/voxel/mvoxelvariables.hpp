// Records and module data of the voxel model space: the model meshes whose
// node parameters are the inversion parameters, the voxel models that own
// them, the forward meshes with their virtual molds and the connections of
// their nodes and cells to model-mesh nodes, and the real mold that numbers
// the inversion parameters.
//
// Numbering: mesh, model, node, cell, slot and inversion-parameter numbers
// are 1-based as the voxel project writes them; the vectors are 0-based
// (number n at element n - 1).
#pragma once

#include <vector>

#include "model/mmodel.hpp"

namespace MVOXELVARIABLES {

// One parameter of a model-mesh node.
struct MODELPARVALUE {
  int MOldID = 0;      // inversion parameter 1 .. NParT; 0 when not inverted
  double Value = 0.0;  // current value (linear units)
  double Std = 0.0;    // prior standard deviation (-); 0 .. 0.00101 fixes the parameter
};

struct MODELMESHNODE {
  std::vector<MODELPARVALUE> Par;  // one record per parameter slot of the mesh
};

struct MODELVOXELMESH {
  std::vector<MODELMESHNODE> Nodes;
};

// Which model mesh carries a parameter of a model type, and in which slot.
struct TPARMESHENTRY {
  int MVMeshID = 0;  // index into MVMesh; 0 when no mesh carries it
  int ParID = 0;     // slot in the mesh's node parameter records
};

struct VOXELMODEL {
  std::vector<int> ModelMeshIDs;  // the model's model meshes (indices into MVMesh)
  // By parameter number: node-attached (extra) and cell-attached (layer) parameters.
  std::vector<TPARMESHENTRY> ExtraParTable;
  std::vector<TPARMESHENTRY> LayParTable;
};

// The model-mesh nodes one forward-mesh node or cell draws one parameter from.
struct FORWARDPARVALUE {
  int NConnectedNodes = 0;
  std::vector<double> Weights;        // interpolation weight of each connected node (-)
  std::vector<int> ConnectedNodeIDs;  // nodes of the parameter's model mesh
};

struct FORWARDMESHCELL {
  std::vector<FORWARDPARVALUE> Par;  // one connection record per parameter number
};

struct FORWARDVOXELMESH {
  int Dimensionality = 1;  // 1 soundings, 2 section, 3 three-dimensional transient mesh
  int ModelID = 0;         // index into VoxelModels
  // The mesh's own values of the three data-kind indicators of Dat
  // (HasAltPar, HasAngPar, HasExtraPar).
  int AltFlag = 0;
  int AngFlag = 0;
  int AltAngFlag = 0;
  MMODEL::TMOD VMOldMod;           // virtual mold: the model set of the mesh's 1D/2D models
  std::vector<double> VMOldValue;  // the mold's parameter vector (linear units)
  // Per mold parameter q (element q - 1): true when it sits on a node of the
  // forward mesh, false on a cell; which node or cell; its parameter number
  // (0 or less for a cell parameter without voxel counterpart).
  std::vector<bool> VMOldIsExtra;
  std::vector<int> VMOldCellID;
  std::vector<int> VMOldParID;
  std::vector<FORWARDMESHCELL> Nodes;
  std::vector<FORWARDMESHCELL> Cells;
};

// Real mold: the model-mesh node parameter behind every inversion parameter.
struct TMOLD {
  std::vector<int> ModelID;  // voxel model
  std::vector<int> VMeshID;  // position in the model's ModelMeshIDs
  std::vector<int> NodeID;   // node of that model mesh
  std::vector<int> ParID;    // slot
};

struct TMSPACE {
  int NParT = 0;              // inversion parameters
  TMOLD MOld;                 // per inversion parameter
  std::vector<double> Value;  // inversion-parameter values (linear units)
};

extern std::vector<MODELVOXELMESH> MVMesh;
extern std::vector<VOXELMODEL> VoxelModels;
extern std::vector<FORWARDVOXELMESH> FVMesh;
extern int NForwardMeshes;
extern TMSPACE MSpace;
// LogLin flag (0 logarithmic, 1 linear) of every inversion parameter and of
// every data row.
extern std::vector<int> ParLogLin;
extern std::vector<int> DataLogLin;

}  // namespace MVOXELVARIABLES
