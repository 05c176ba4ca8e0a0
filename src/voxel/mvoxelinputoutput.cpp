// Entry of the voxel project input, as the run sequence calls it, the mesh
// readers, and the writers of the voxel result files.
#include "voxel/mvoxelinputoutput.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/paths.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "job/input.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "voxel/mvoxel3dinterface.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelprojectfile.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// Iw, widened to the number's own digits when it does not fit.
std::string wide(int v, int w) {
  const std::string s = std::to_string(v);
  return ffmt::I(v, std::max(w, static_cast<int>(s.size())));
}

std::string padded(std::string s, std::size_t width) {
  s = trimmed(s);
  s.resize(width, ' ');
  return s;
}

[[noreturn]] void differing_types(int k) {
  MERROR::FATALEXIT(
      "Model Types must be the same for all the meshes belonging to the same model. Error in model " +
          wide(k, 2),
      1);
}

// Links every parameter of each mesh of model k to the model type's extra or
// layer parameter of its code; the models take their mesh rows by position.
void bind(const std::string& project) {
  int r = 0;
  for (int k = 1; k <= MV::NModels; ++k) {
    MVC::VOXELMODEL& v = MV::VoxelModels[static_cast<std::size_t>(k - 1)];
    const int c = v.NMeshes;
    if (c < 1 || r + c > MV::NModelMeshes)
      MERROR::FATALEXIT("Model" + wide(k, 2) + " has no model mesh. Error in .vox file: " + project, 1);
    v.ModelType = MV::MVMesh[static_cast<std::size_t>(r)].ModelType;
    if (!MTMODID::MTMODIDINIT(v.ID, v.ModelType))
      MERROR::FATALEXIT("Model Type " + wide(v.ModelType, 2) + " for model mesh " + wide(k, 2) +
                            " is not an allowed model type",
                        1);
    v.ModelMeshIDs.assign(static_cast<std::size_t>(c), 0);
    v.ExtraParTable.assign(static_cast<std::size_t>(v.ID.NExtra), MVC::TPARMESHENTRY{});
    v.LayParTable.assign(static_cast<std::size_t>(v.ID.NParSec), MVC::TPARMESHENTRY{});
    int npar = 0;
    for (int j = 1; j <= c; ++j) {
      const int m = r + j;
      MVC::MODELVOXELMESH& mesh = MV::MVMesh[static_cast<std::size_t>(m - 1)];
      MVC::CONSTRAINTVOXELMESH& cmesh = MV::CVMesh[static_cast<std::size_t>(m - 1)];
      mesh.ModelID = cmesh.ModelID = k;
      mesh.PosInModel = cmesh.PosInModel = j;
      v.ModelMeshIDs[static_cast<std::size_t>(j - 1)] = m;
      if (mesh.ModelType != v.ModelType) differing_types(k);
      npar += mesh.NPar;
      for (int p = 1; p <= mesh.NPar; ++p) {
        const int t = (*mesh.ParTypes)[static_cast<std::size_t>(p - 1)];
        const auto link = [&](auto& table, const auto& params) {
          for (std::size_t q = 0; q < params.size(); ++q)
            if (params[q].ParType == t) {
              table[q] = {m, p};
              return true;
            }
          return false;
        };
        if (!link(v.ExtraParTable, v.ID.ExtraPar)) link(v.LayParTable, v.ID.LayPar);
      }
    }
    if (npar != v.ID.NExtra + v.ID.NParSec) differing_types(k);
    // A parameter of the type that no mesh carries would be read from mesh 0.
    for (const auto* table : {&v.ExtraParTable, &v.LayParTable})
      for (const MVC::TPARMESHENTRY& e : *table)
        if (e.MVMeshID == 0) differing_types(k);
    r += c;
  }
}

// The model type's descriptor, parameter counts, codes and short names of forward mesh i.
void type_forward_mesh(int i) {
  MVC::FORWARDVOXELMESH& f = MV::FVMesh[static_cast<std::size_t>(i - 1)];
  if (!MTMODID::MTMODIDINIT(f.TypeDescriptor, f.ModelType))
    MERROR::FATALEXIT("Model Type " + wide(f.ModelType, 2) + " for forward mesh " + wide(i, 2) +
                          " is not an allowed model type",
                      1);
  const MTMODID::TMODIDEXTENDED& id = f.TypeDescriptor;
  f.NPar = id.NParSec;
  f.NExtra = id.NExtra;
  f.ExtraParTypes.resize(static_cast<std::size_t>(f.NExtra));
  f.ExtraParNames.resize(static_cast<std::size_t>(f.NExtra));
  for (int q = 1; q <= f.NExtra; ++q) {
    f.ExtraParTypes[static_cast<std::size_t>(q - 1)] = id.ExtraPar[static_cast<std::size_t>(q - 1)].ParType;
    f.ExtraParNames[static_cast<std::size_t>(q - 1)] = padded(MTMODID::MTMODIDEXTRAPARSHORTNAME(id, q), 20);
  }
  MVC::allocate_parameter_lists(f, f.NPar);
  for (int q = 1; q <= f.NPar; ++q) {
    (*f.ParTypes)[static_cast<std::size_t>(q - 1)] = id.LayPar[static_cast<std::size_t>(q - 1)].ParType;
    (*f.ParNames)[static_cast<std::size_t>(q - 1)] = padded(MTMODID::MTMODIDPARSHORTNAME(id, q), 20);
  }
}

void log_line(const std::string& text) { units::write_line(MERROR::LogUnit, text); }

// The reader of a mesh file by its extension.
enum class TMESHFILE { Vtk, ModelFile };

TMESHFILE mesh_file_kind(const MVC::VOXELMESH& mesh) {
  const std::string name = trimmed(mesh.FileName);
  std::string ext = EXTENSION(name).substr(0, 4);
  LOWCASE(ext);
  if (ext == ".vtk") return TMESHFILE::Vtk;
  if (ext == ".mod" || ext == ".mo2") return TMESHFILE::ModelFile;
  MERROR::FATALEXIT("Mesh file " + name + " has no .vtk, .mod or .mo2 extension", 1);
}

// The model-type descriptor of model k.
const MTMODID::TMODIDEXTENDED& model_type(int k) {
  return MV::VoxelModels[static_cast<std::size_t>(k - 1)].ID;
}

// Reads every mesh file; true when a 3D forward mesh was read from a model
// file (a later mesh does not clear it).
bool read_meshes() {
  bool three_d = false;
  for (MVC::MODELVOXELMESH& m : MV::MVMesh) {
    log_line("  Reading      Model Mesh File: " + trimmed(m.FileName));
    if (mesh_file_kind(m) == TMESHFILE::Vtk) MVOXELREADMESH(m);
    else MVOXELREADMODFILEASMODELMESH(m, model_type(m.ModelID));
  }
  for (MVC::CONSTRAINTVOXELMESH& c : MV::CVMesh) {
    log_line("  Reading Constraint Mesh File: " + trimmed(c.FileName));
    if (mesh_file_kind(c) == TMESHFILE::Vtk) MVOXELREADMESH(c);
    else MVOXELREADMODFILEASCONSTRAINTMESH(c, model_type(c.ModelID));
  }
  for (MVC::FORWARDVOXELMESH& f : MV::FVMesh) {
    log_line("  Reading    Forward Mesh File: " + trimmed(f.FileName));
    if (mesh_file_kind(f) == TMESHFILE::Vtk) {
      MVOXELREADMESH(f);
    } else if (f.Dimensionality == 3) {
      MVOXEL3DINTERFACE::MVOXELREADMODFILEAS3DFORWARDMESH(f);
      three_d = true;
    } else {
      MVOXELREADMODFILEASFORWARDMESH(f, 10.0);
    }
  }
  return three_d;
}

// One set-up step on one log line, its seconds in columns 44 to 51.
void step(const std::string& message, int blanks, const std::function<void()>& run) {
  units::write(MERROR::LogUnit, "  " + message + " ");
  const double t0 = RUNCLOCK();
  run();
  const double t = RUNCLOCK() - t0;
  RunTimes.VoxelInit += t;
  log_line(std::string(static_cast<std::size_t>(blanks), ' ') + ffmt::F(t, 8, 2) + " s");
}

// Data range of every data file and its line number from its data set's header.
void data_ranges() {
  for (MVC::FORWARDVOXELMESH& f : MV::FVMesh)
    for (std::size_t k = 0; k < f.DataFiles.size(); ++k) {
      MVC::DATAFILES& d = f.DataFiles[k];
      const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(d.DataSetIndex - 1)];
      d.FirstDatum = set.IDataFirst;
      d.LastDatum = set.IDataLast;
      d.NData = d.LastDatum - d.FirstDatum + 1;
      f.LineNos[k] = line_number(set.Label);
    }
}

// Data terms of the norm counters: their count and the range of their deviations.
void data_norm_terms() {
  for (const MVC::FORWARDVOXELMESH& f : MV::FVMesh)
    for (const MVC::DATAFILES& d : f.DataFiles) {
      MVC::NORMFUNCTION& n = MV::VoxelNorms[static_cast<std::size_t>(d.NormID - 1)];
      n.NElements += d.NData;
      for (int i = d.FirstDatum; i <= d.LastDatum; ++i) {
        const double s = MEMINV::DataTable(i, 3);
        n.MinSTD = std::min(n.MinSTD, s);
        n.MaxSTD = std::max(n.MaxSTD, s);
      }
    }
}

}  // namespace

int line_number(std::string_view header) {
  const std::string text = trimmed(header);
  const std::size_t p = text.find("LineNo=");
  if (p == std::string::npos) return 0;
  const std::size_t q = text.find(';', p + 7);
  if (q == std::string::npos) return 0;
  ldio::ListReader r(std::string_view(text).substr(p + 7, q - p - 7));
  int v = 0;
  return r.read(v) == ldio::Status::Ok ? v : 0;
}

namespace {

// A restart from a result file writes its result under the same name: the
// input is first kept beside it as stem + "_InputNN.voo", the first number
// not in use, and the copy named in the log.
void keep_restart_input(const std::string& project) {
  std::string ext = EXTENSION(project);
  LOWCASE(ext);
  if (ext != ".voo") return;
  namespace fs = std::filesystem;
  const std::string stem = project.substr(0, project.size() - ext.size());
  std::string copy;
  for (int k = 1; k <= 99 && copy.empty(); ++k) {
    const std::string name = stem + "_Input" + ffmt::I(k, 2, 2) + ".voo";
    if (!fs::exists(paths::native(name))) copy = name;
  }
  std::error_code e;
  if (copy.empty() || !fs::copy_file(paths::native(project), paths::native(copy), e) || e)
    MERROR::FATALEXIT(
        "Unable to keep the restart input " + project + " beside it" +
            (copy.empty() ? std::string(" (names _Input01 to _Input99 in use)") : " as " + copy) +
            ". Error in mVoxelInput",
        1);
  log_line("Restart input kept as: " + copy);
  units::write_line(units::kConsole, " Restart input kept as: " + copy);
}

// A restart numbers its mesh files on from the model meshes it reads (Ite04
// after an input at Ite03). A mesh the project reads under a name that the run
// writes its results under would be replaced while it is the run's input: refused.
void number_result_meshes(const std::string& project) {
  std::string ext = EXTENSION(project);
  LOWCASE(ext);
  const bool restart = ext == ".voo";
  const std::string stem = project.size() > 4 ? project.substr(0, project.size() - 4) : std::string();
  IterationOffset = 0;
  if (restart)
    for (const MVC::MODELVOXELMESH& m : MV::MVMesh)
      IterationOffset = std::max(IterationOffset, result_mesh_iteration(trimmed(m.FileName), stem));
  const auto check = [&](const MVC::VOXELMESH& m) {
    const std::string name = trimmed(m.FileName);
    const int it = result_mesh_iteration(name, stem);
    if (it < 0 || (restart && it <= IterationOffset)) return;
    MERROR::FATALEXIT("The mesh file " + name + " read by " + project +
                          " has the name of a result file of this run (iteration " + std::to_string(it) +
                          "), which would replace it: rename the mesh file or the project",
                      1);
  };
  for (const MVC::MODELVOXELMESH& m : MV::MVMesh) check(m);
  for (const MVC::CONSTRAINTVOXELMESH& m : MV::CVMesh) check(m);
  for (const MVC::FORWARDVOXELMESH& m : MV::FVMesh) check(m);
  if (IterationOffset > 0)
    log_line("Restart from iteration " + std::to_string(IterationOffset) + ": mesh files numbered on from " +
             tag_number(IterationOffset + 1));
}

}  // namespace

void MVOXELINPUT(const std::string& project_file, bool /*init*/) {
  const std::string project = trimmed(project_file);
  // The bit analysis takes the parameter blocks of layered models; voxel
  // parameters form none (it ended the run in an assertion after the inversion).
  if (OrgConValues::CalcAnalysis >= 1 && OrgConValues::CoupledAnalysisType >= 1)
    MERROR::FATALEXIT("CoupledAnalysisType " + std::to_string(OrgConValues::CoupledAnalysisType) +
                          " (bit analysis) needs layered models: a voxel run takes 0 (full analysis) or -1 "
                          "(automatic). Check the setting CoupledAnalysisType in the configuration file",
                      1);
  keep_restart_input(project);
  TPROJECTHANDOVERS h;
  h.BindModels = [&] { bind(project); };
  h.TypeForwardMesh = type_forward_mesh;
  read_project_file(project, h);
  number_result_meshes(project);

  log_line("Voxel Inversion");
  log_line("  Number of             Models: " + ffmt::I(MV::NModels, 6));
  log_line("  Number of       Model Meshes: " + ffmt::I(MV::NModelMeshes, 6));
  log_line("  Number of  Constraint Meshes: " + ffmt::I(MV::NConstraintMeshes, 6));
  log_line("  Number of     Forward Meshes: " + ffmt::I(MV::NForwardMeshes, 6));

  double t0 = RUNCLOCK();
  const bool three_d = read_meshes();
  const double t = RUNCLOCK() - t0;
  RunTimes.InputOutput += t;
  log_line("  Reading time:" + std::string(28, ' ') + ffmt::F(t, 8, 2) + " s");

  namespace S = MVOXELINTERFACEMODELSPACES;
  RunTimes.VoxelInit = 0.0;
  step("Checking constraint meshes...", 11, S::MVOXELCHECKCONSTRAINTMESHES);
  step("Connecting forward and model meshes...", 2, S::MVOXELCONNECTFORWARDTOMODELMESH);
  step("Initializing    \"real\" model vector...", 2, [&] {
    if (!three_d) {
      S::MVOXELINITREALMOLD();
      return;
    }
    S::MVOXELINITREALMOLD(&M3DTEMVARIABLES::ConversionMat);
    MSMAT::SMATFINALIZE(M3DTEMVARIABLES::ConversionMat);
  });
  step("Initializing \"virtual\" model vectors...", 1, S::MVOXELINITVIRTUALMOLD);
  step("Initilizing norm counters...", 12, S::MVOXELNORMCOUNTERS);

  if (NIte == 1000) {
    log_line("  Writing mesh files...");
    MVOXELWRITEMESHES(project, NIte, true);
    log_line("Stop (NIte=1000 means full stop after mesh writing)");
    MERROR::close_run_logs();
    units::flush_all();
    std::_Exit(0);
  }

  log_line("Reading data files...");
  INPUT();
  data_ranges();
  if (three_d) MVOXEL3DINTERFACE::MVOXELSETUP3DGRIDSTRUCTURES();
  data_norm_terms();
}

}  // namespace MVOXELINPUTOUTPUT
