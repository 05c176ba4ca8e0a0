// Model set: every layered model of a run with its descriptor, position,
// a-priori values and standard deviations, a-priori layer-boundary depths and
// the two sparse constraint tables.
//
// Indexing: models n = 1..NModelsAlloc live at ID[n−1], XYZ[n−1],
// SWDLayers[n−1]; global parameter p = 1..NParAlloc at ParPrior[p−1],
// StdPar[p−1], ParTypeT[p−1]; layer boundary b = 1..NDepthAlloc at
// DepthPrior[b−1], StdDepth[b−1]. The tables are capacities: their sizes may
// exceed the counts after a growth. In the sparse tables the row of parameter p
// (boundary b) is the 0-based row p−1 (b−1); columns as in msmat.hpp.
#pragma once

#include <string>
#include <vector>

#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"

namespace MMODEL {

// Position of one model.
struct TMODPOS {
  double X = 0.0;             // easting (m)
  double Y = 0.0;             // northing (m)
  double Z = 0.0;             // elevation (m)
  double ZBelowTop = 0.0;     // highest Z of all models − Z (m)
  double ZAboveBottom = 0.0;  // Z − lowest Z of all models (m)
};

// Fixed per-layer values of a surface-wave model (model type 4).
struct TSWDLAYERS {
  std::vector<double> Density;  // density of each layer (kg/m³)
  std::vector<double> Poisson;  // Poisson's ratio of each layer (-)
};

struct TMOD {
  // Re-weighting settings of the model file.
  bool FocusPrior = false;        // prior re-weighting (focusing) on
  bool FocusVertOrHoriz = false;  // vertical or horizontal constraint re-weighting on
  bool FocusVert = false;         // re-weighting of vertical constraints on
  bool FocusHoriz = false;        // re-weighting of horizontal constraints on
  bool FocusOnUpdate = false;     // focusing type above 99 (regularisation of the update)
  int FocusType = 0;              // focusing type code of the model file
  double FocusPriorValue = 0.0;   // focusing value of prior constraints
  double FocusVertValue = 0.0;    // focusing value of vertical constraints
  double FocusHorizValue = 0.0;   // focusing value of horizontal constraints

  int NModels = 0;       // number of models
  int NModelsRead = 0;   // number of the last model read
  int NParT = 0;         // total number of parameters of all models
  int NDepthT = 0;       // total number of layer boundaries (rows of SDepthSP)
  int NDepthPriorT = 0;  // layer boundaries with an a-priori depth
  int NSModel = 0;       // constraint columns per parameter (1 vertical, 2.. lateral)
  int NParAlloc = 0;     // parameters registered so far
  int NModelsAlloc = 0;  // models registered so far
  int NDepthAlloc = 0;   // layer boundaries registered so far
  int ModFileKind = 0;   // 1 ".mod", 2 ".mo2"
  std::string ModelFile = std::string(256, ' ');  // model file name, 256 chars, blank-padded
  MSMAT::TSPARSEMATCONTAINER SModelSP;            // per-parameter constraint STDs, "SModelSP", ZeroBased
  MSMAT::TSPARSEMATCONTAINER SDepthSP;            // lateral depth-constraint STDs, "SDepthSP"
  std::vector<MTMODID::TMODIDEXTENDED> ID;        // one descriptor per model
  std::vector<TMODPOS> XYZ;                       // one position per model
  std::vector<TSWDLAYERS> SWDLayers;              // surface-wave layer values per model
  std::vector<int> ParTypeT;                      // parameter-type code of every global parameter
  std::vector<double> ParPrior;                   // start and a-priori value of every parameter
  std::vector<double> ParScale;                   // per-parameter scale, sized by the inversion drivers
  std::vector<double> StdPar;      // a-priori STD of every parameter; −1 none, 999 not yet read
  std::vector<double> DepthPrior;  // a-priori depth of every layer boundary (m)
  std::vector<double> StdDepth;    // STD of every a-priori depth (m); −1 or −2 none
  bool TauHeld = false;            // prior covariance holds a time constant (within NIteTau)
  bool CHeld = false;              // prior covariance holds a frequency exponent (within NIteC)
};

// The one model set of the run; the start-up allocates it before anything reads it.
extern TMOD* Mod;

// Registers one more model with NLay layers and NPar parameters (NSModel: the
// model set's constraint width). Grows the per-model tables to 1000 on the first
// registration and to 2n + 1 for model n; the per-parameter and per-boundary
// tables by their own rules; contents are kept.
void ALLOCATETMOD(TMOD& Mod, int NLay, int NPar, int NSModel);
// Registers one thin-sheet model with NPar parameters and no layers.
void ALLOCATETMODSHEET(TMOD& Mod, int NPar);
// Empties the model set (counts of registration 0, tables freed, constraint
// tables destroyed); settings, counts of the input and names are kept.
void DEALLOCATETMOD(TMOD& Mod);
// One lateral depth constraint of a layer boundary: the boundary is tied to the
// same boundary of the model K places later, with the relative standard
// deviation C (-) stored at position Pos of SDepthSP's value array (-1 when the
// value lookup does not find the listed entry).
struct TLATDEPTHCON {
  int K = 0;
  double C = 0.0;
  int Pos = -1;
};

// The lateral depth constraints that take part, of boundary position b (1-based,
// DepthOffset .. DepthOffset + NLay - 2 of model m): the entries of SDepthSP's
// row b with a value above 0 whose partner model m + K exists (m + K <= NModels),
// in increasing K. Cons is cleared first; it stays empty while NSModel < 2.
// Every user of the lateral depth rows (their count, pseudo-data, responses and
// Jacobian rows) lists them here, so counts and rows agree.
void LATDEPTHCONS(TMOD& Mod, int m, int b, std::vector<TLATDEPTHCON>& Cons);
// Number of lateral depth constraints that take part (LATDEPTHCONS) over all
// models' boundaries: the number of lateral depth pseudo-data; 0 while NSModel < 2.
int CALCSNDEPTH(TMOD& Mod);
// The re-weighting statement of the first model's descriptor (100 characters).
std::string MTMODWEIGHTSTATEMENT(const TMOD& Mod);

}  // namespace MMODEL
