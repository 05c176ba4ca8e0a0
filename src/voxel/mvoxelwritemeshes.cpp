// The mesh files of one saved iteration: which files the settings ask for,
// their names, and the calls of the mesh, export and import-description
// writers.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MV = MVOXELVARIABLES;

// Pads the name with blanks to 1024 characters, so code that shows FileName has to trim it. A
// longer name is kept whole.
void set_file_name(MVOXELCLASSES::VOXELMESH& mesh, const std::string& name) {
  mesh.FileName = name;
  if (mesh.FileName.size() < 1024) mesh.FileName.resize(1024, ' ');
}

// Calls `write` with `name` in the mesh's FileName and puts the old name back.
template <class F>
void with_file_name(MVOXELCLASSES::VOXELMESH& mesh, const std::string& name, F&& write) {
  // The copy includes the blank padding, so the assignment at the end restores FileName exactly as
  // it was. Names set directly through set_file_name stay on the mesh; names passed here last only
  // for the call.
  const std::string saved = mesh.FileName;
  set_file_name(mesh, name);
  write();
  mesh.FileName = saved;
}

}  // namespace

// Turns the settings into step numbers, which MVOXELWRITEMESHES runs in the order returned. With
// C=2, E=2, K=1, W=0 and n=3 an intermediate iteration gives 1, 4, 7; the final call with n=0
// gives 1, 2, 3, 6, 7, 8.
std::vector<int> mesh_file_steps(int C, int E, int K, int W, bool Final, int n) {
  // C=1 asks for plain and complete files every time, and C=2 adds the complete ones only at the
  // end. C=3 writes complete files until the final call and plain ones then, never both at once.
  const bool plain = C <= 2 || Final;
  const bool complete = C == 1 || (C == 2 && Final) || (C == 3 && !Final);
  const bool exports = E == 1 || (E == 2 && Final);
  std::vector<int> steps;
  if (plain) steps.push_back(1);
  if (complete) steps.push_back(2);
  if (exports) steps.push_back(3);
  if (n != 0) steps.push_back(4);
  if (W == 1 || (W == 2 && Final)) steps.push_back(5);
  if (exports) steps.push_back(6);
  if ((K == 1 && plain) || (K == 2 && Final)) steps.push_back(7);
  // Follows `complete` alone, so K=2 with C=1 writes complete constraint files at every iteration
  // while the plain ones wait for the final call.
  if (K != 0 && complete) steps.push_back(8);
  return steps;
}

// Added to the iteration number in mesh file names only. The choice of steps uses the number
// without it.
int IterationOffset = 0;

// Reads the iteration back out of a name built by mesh_file_name, or returns -1 if the name
// doesn't fit. With stem "Line1", "Line1_MVMesh01_Ite07_Complete.vtk" gives 7, while names ending
// in .xyz or .msf give -1. A change to the name layout has to be made in both functions.
int result_mesh_iteration(std::string_view file_name, std::string_view stem) {
  // Moves `at` past a run of digits and returns the length of that run, so the caller can check
  // the count and go on from the new position.
  const auto digits = [](std::string_view s, std::size_t& at) {
    const std::size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at - from;
  };
  // Compared without their folders: the project may name its meshes relative
  // to another folder than the one the run was started in.
  const auto leaf = [](std::string_view p) {
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
  };
  file_name = leaf(file_name);
  stem = leaf(stem);
  // An empty stem is refused because every name starts with it.
  if (stem.empty() || !file_name.starts_with(stem)) return -1;
  std::string_view rest = file_name.substr(stem.size());
  bool kind = false;
  for (std::string_view k : {"_MVMesh", "_FVMesh", "_CVMesh"})
    if (rest.starts_with(k)) {
      rest.remove_prefix(k.size());
      kind = true;
    }
  std::size_t at = 0;
  if (!kind || digits(rest, at) < 2 || rest.substr(at, 4) != "_Ite") return -1;
  at += 4;
  const std::size_t from = at;
  if (digits(rest, at) < 2) return -1;
  // The whole remainder is compared, so anything after the extension makes the name fail.
  const std::string_view ending = rest.substr(at);
  if (ending != ".vtk" && ending != "_Complete.vtk") return -1;
  // atoi needs a terminated string, which a string_view doesn't promise, hence the copy of just
  // the digits.
  return std::atoi(std::string(rest.substr(from, at - from)).c_str());
}

std::string mesh_file_name(std::string_view stem, std::string_view kind, int mesh, int iteration,
                           std::string_view ending) {
  return std::string(stem) + std::string(kind) + tag_number(mesh) + "_Ite" + tag_number(iteration) +
         std::string(ending);
}

void MVOXELWRITEMESHES(const std::string& BaseName, int Iteration, bool Final) {
  const std::string base = trimmed(BaseName);
  // Drops the last four characters, an extension such as ".voo". A name of four characters or
  // fewer leaves an empty stem.
  const std::string stem = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
  // Iteration 1000 is treated as 0: it leaves out step 4 and puts 0 plus the offset in the file
  // names.
  const int n = Iteration == 1000 ? 0 : Iteration;
  const int ndata = std::min(MDATA::Dat.NDataT, MEMINV::NMaxData);
  // Views a table column from its first row (indices start at 1), which relies on the rows of a
  // column lying next to each other in memory. Without data the table isn't touched.
  const auto column = [ndata](int c) {
    return ndata > 0 ? std::span<const double>(&MEMINV::DataTable(1, c), static_cast<std::size_t>(ndata))
                     : std::span<const double>();
  };
  const std::span<const double> times = column(1), obs = column(2), std = column(3);
  // Cut to the stored length, so fwd can be shorter than ndata. The max keeps a negative count
  // from turning into a huge unsigned one.
  const std::span<const double> fwd = std::span<const double>(MEMINV::FwrData)
                                          .first(std::min(static_cast<std::size_t>(std::max(ndata, 0)),
                                                          MEMINV::FwrData.size()));
  const auto name = [&](std::string_view kind, std::size_t i, std::string_view ending) {
    return mesh_file_name(stem, kind, static_cast<int>(i + 1), n + IterationOffset, ending);
  };
  for (int step :
       mesh_file_steps(OrgConValues::WriteCompleteMeshes, OrgConValues::WriteExportFiles,
                       OrgConValues::WriteConstraintMesh, OrgConValues::WriteForwardMesh, Final, n)) {
    switch (step) {
      case 1:
      case 2:
        for (std::size_t i = 0; i < MV::MVMesh.size(); ++i) {
          set_file_name(MV::MVMesh[i], name("_MVMesh", i, step == 1 ? ".vtk" : "_Complete.vtk"));
          MVOXELWRITEMESH(MV::MVMesh[i], step == 2);
        }
        break;
      case 3:
        for (std::size_t i = 0; i < MV::MVMesh.size(); ++i)
          if (MV::MVMesh[i].Connectivity == 1)
            with_file_name(MV::MVMesh[i], name("_MVMesh", i, ".xyz"), [&] {
              // Model meshes have no gate sets, so no set number is passed; the forward meshes in
              // step 6 pass j here.
              MVOXELWRITELODESTACKEXPORTS(MV::MVMesh[i], fwd, obs, std, ndata, std::nullopt);
            });
        break;
      case 4:
        for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
          MVOXELCLASSES::FORWARDVOXELMESH& fm = MV::FVMesh[i];
          // The gate IDs are set up from the current data before the mesh is written. With no data
          // this is skipped and the file is still written.
          if (ndata > 0) MVOXELCLASSES::MVOXELGATEIDINIT_F(fm, obs, fwd, times, std);
          with_file_name(fm, name("_FVMesh", i, ".msf"), [&] { MVOXELWRITEMESH(fm, true); });
        }
        break;
      case 5:
        for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
          set_file_name(MV::FVMesh[i], name("_FVMesh", i, ".vtk"));
          MVOXELWRITEMESH(MV::FVMesh[i], true);
        }
        break;
      case 6:
        // Without data there are no gate sets to export.
        if (ndata <= 0) break;
        for (std::size_t i = 0; i < MV::FVMesh.size(); ++i) {
          MVOXELCLASSES::FORWARDVOXELMESH& fm = MV::FVMesh[i];
          // A false result leaves the loop over the meshes, so later forward meshes are not
          // exported either.
          if (!MVOXELCLASSES::MVOXELGATEIDINIT_F(fm, obs, fwd, times, std)) break;
          for (int j = 1; j <= fm.NGateSets; ++j) {
            with_file_name(fm, name("_FVMesh", i, ".xyz"),
                           [&] { MVOXELWRITELODESTACKEXPORTS(fm, fwd, obs, std, ndata, j); });
            MVOXELWRITEINIFILE(stem + "_FVMesh" + tag_number(static_cast<int>(i + 1)), fm);
          }
        }
        break;
      case 7:
      case 8:
        for (std::size_t i = 0; i < MV::CVMesh.size(); ++i) {
          set_file_name(MV::CVMesh[i], name("_CVMesh", i, step == 7 ? ".vtk" : "_Complete.vtk"));
          MVOXELWRITEMESH(MV::CVMesh[i], step == 8);
        }
        break;
      default: break;
    }
  }
}

}  // namespace MVOXELINPUTOUTPUT
