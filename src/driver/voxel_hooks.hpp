// The voxel model-space engine's entries that lower areas call in voxel mode.
//
// The voxel area sits above the inversion, the dispatcher and the solvers, yet
// in voxel mode those hand their work to it. It fills this one record of
// function pointers at start-up; callers reach an entry through voxel_hook, so one
// that was never filled ends the run naming its routine instead of crashing.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace MNORM {
struct TNORM;
}

struct TVOXELHOOKS {
  // Row split of the solver preparation in voxel runs: rebuilds Blocks with one
  // {first, last} row pair (0-based, inclusive) per thread covering rows
  // 0 .. nRows-1. The voxel split serves the systems of NParT rows; for any other
  // row count it makes the solver's equal split (MSOLVER::BLOCKSPLITTER).
  void (*MVOXELBLOCKSPLITTER)(int nRows, int nThreads, int Granularity,
                              std::vector<std::array<int, 2>>& Blocks) = nullptr;
  // Log/linear transform of the voxel model vector (length NParT) or of the data
  // vector (length NDataT), each value by the LogLin flag of its own model-mesh
  // parameter or data file; Mode 0 lin -> log, 1 log -> lin; LogNeg as LOGEXP.
  void (*MVOXELLOGEXP)(std::span<double> Vec, int Mode, int& LogNeg) = nullptr;
  // Clamps every inversion parameter into its region's bounds, silently.
  void (*MVOXELCHECKPARBOUNDS)(std::span<double> Model) = nullptr;
  // Builds the constraint matrix "B" of the voxel inversion.
  void (*MVOXELMAKEB)() = nullptr;
  // Data variances of every data row (NRows = Cd.size()).
  void (*MVOXELMAKEDATACOV)(std::span<double> Cd) = nullptr;
  // Prior variances of every inversion parameter, -1 where none.
  void (*MVOXELMAKEPARCOV)(std::span<double> Cm) = nullptr;
  // Data misfit: sets Data and NData of the record.
  void (*MVOXELNORMDATA)(std::span<const double> DataObs, std::span<const double> FwdData,
                         std::span<const double> Cd, MNORM::TNORM& Norm, int NData, int NDepth) = nullptr;
  // Model misfit: sets Apriori, Vertical, NApriori and NVertical of the record.
  void (*MVOXELNORMMODEL)(MNORM::TNORM& Norm) = nullptr;
  // Copies the inversion parameters into the model-mesh nodes (Flag 0 or 1
  // chooses the value field).
  void (*MVOXELUPDATEMODELMESHES)(std::span<const double> Par, int Flag) = nullptr;
  // The analysis values of the inversion parameters (one per parameter) into
  // the model-mesh nodes, as coupled or as uncoupled ones.
  void (*MVOXELSAVEANALYSIS)(std::span<const double> A, bool Uncoupled) = nullptr;
  // Forward response of the voxel model vector Model (NPar values) into Fwr
  // (NDataT values); Aux is carried along for the one-dimensional meshes, and
  // Approximate passed to their forward responses.
  void (*MVOXELFORWARDRESP)(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar,
                            int& Aux, bool Approximate) = nullptr;
  // The Jacobian of the voxel inversion into the inversion's G, with every
  // argument of the Jacobian dispatcher (the dense argument as DenseRows x
  // DenseCols column-major values).
  void (*MVOXELMAKEG)(std::span<double> Dense, int DenseRows, int DenseCols, std::span<const double> DFwdNew,
                      std::span<const double> DFwdOld, std::span<double> MNew, std::span<const double> MOld,
                      int LogModel, int LogData, int LogDepth, int DepthRef, bool TwoSided, int NRows,
                      int NPar, bool& Recompute, bool Broyden, bool HighAccuracy, int Ite,
                      bool& Adjoint) = nullptr;
  // Result file of a voxel run: the model, constraint and forward mesh files and
  // the exports of iteration NI, named from the ".voo" name (Final: the final
  // result, not an iteration file).
  void (*MVOXELWRITEMESHES)(const std::string& VooName, int NI, bool Final) = nullptr;
  // The voxel header block (counts, norm history, program stamp) on the open unit.
  void (*MVOXELWRITEVOOHEADER)(int Unit) = nullptr;
  // The voxel model space (MSpace) as the inversion driver starts from it: the
  // parameter vector (NParT values, the a-priori and starting model) and the
  // parameter-type code of each parameter.
  void (*MVOXELMODELSPACE)(std::vector<double>& Par, std::vector<int>& ParType) = nullptr;
};

// The one record of the run; all entries null until the voxel area fills them.
extern TVOXELHOOKS VoxelHooks;

// The hook `entry` (a member of VoxelHooks), or the end of the run naming it
// when unfilled: "Voxel routine <name> is not available in this run."
//   voxel_hook(VoxelHooks.MVOXELLOGEXP, "MVOXELLOGEXP")(vec, mode, logneg);
[[noreturn]] void voxel_hook_missing(const char* name);
template <class Fn>
Fn* voxel_hook(Fn* entry, const char* name) {
  if (entry == nullptr) voxel_hook_missing(name);
  return entry;
}
