// The main program: command line, file discovery, run logs, thread set-up, the
// hand-over to the input and inversion drivers, the timing table and the banner.
//
// Command line (arguments after the program name):
//   none  the prompt "Enter input file name:" asks for the model file
//   1     the model file, or "version" / "help" (any case)
//   2     the model file and either a mesh file (".msh") or the configuration file
//   3+    the model file, the configuration file and the mesh file
// Without a configuration file on the command line, "Terrasond.con" and then
// "parvelo.con" in the working directory are used, else a prompt asks for one.
//
// Exit status: 0 after a completed job (or "version", "help", a blank answer at a
// prompt); 1 when a start-up file is missing (the run still ends with the timing
// table and the banner) or when the error exit stops the run.
#pragma once

#include <string>

// Run start and the time accumulators of the closing table (wall-clock seconds).
// Each accumulator is added to by its owner, outside parallel regions.
struct TRUNTIMES {
  double Start = 0.0;         // wall clock at the start of the input phase (s); 0 before it
  double ForwardDeriv = 0.0;  // forward responses and Jacobians (s)
  double LinearSolves = 0.0;  // damped step solves (s)
  double Analysis = 0.0;      // posterior analysis (s)
  double InputOutput = 0.0;   // model, data and voxel input, result files (s)
  double VoxelInit = 0.0;     // voxel model-space set-up (s)
};

// Start-up state of the run, written only by the main program (ConFile lives in
// driver/readconfile.hpp; LogUnit, IteUnit and ErrFile in driver/merror.hpp).
extern std::string ProgramVersion;  // "8.11"
extern TRUNTIMES RunTimes;
extern std::string ModelDir;  // directory of the model file ending in its separator; blank: working dir
extern std::string MeshFile;  // two-dimensional mesh file; blank when none was given
extern std::string IteFile;   // last run log opened (".log", then ".ite"); blank without logs

// Wall clock (s) on the scale of RunTimes.
double RUNCLOCK();

// ModelDir of a model file name: with a drive ("X:\") or any separator, the name
// up to its last separator; after a leading "./" or ".\" the rest up to the last
// separator (blank when there is none further on); for a bare name the working
// directory followed by "/" (the error exit at level 5 when it is unknown).
std::string model_directory(const std::string& mod_file);

// The services of later areas that the run sequence calls. The driver library is
// the lowest layer and links none of the areas above it, so the executable hands
// them in (src/main.cpp). A null entry is skipped (the step does nothing).
struct TRUNSERVICES {
  void (*CREATEMOD)() = nullptr;                        // allocates Mod from its default template
  void (*SETMODFILE)(const std::string& name) = nullptr;  // Mod's ModelFile := name
  bool (*REWEIGHTED)() = nullptr;                       // Mod's FocusPrior or FocusVertOrHoriz
  std::string (*WEIGHTSTATEMENT)() = nullptr;           // MMODEL::MTMODWEIGHTSTATEMENT(Mod)
  void (*PRINTALLMODTYPES)(int unit) = nullptr;         // MTMODID::MTMODIDPRINTALLMODTYPES
  bool* VoxelMode = nullptr;                            // MVOXELVARIABLES::VoxelMode
  void (*INPUT)() = nullptr;                            // model and data input
  void (*MVOXELINPUT)(const std::string& project, bool init) = nullptr;  // voxel project input
  void (*MESHREAD)(const std::string& mesh_file) = nullptr;              // 2D mesh input
  void (*EMINV)() = nullptr;                            // SolverType <= 99
  void (*BFGSINV)() = nullptr;                          // SolverType >= 100
};

// Runs one job from the command line; returns the process exit status.
int terrasond_main(int argc, char** argv, const TRUNSERVICES& services);
