// A voxel inversion of meshes read from a model file, run end to end in
// process: the five soundings of the laterally constrained TEM example as a
// voxel project whose model, constraint and forward meshes all come from one
// model file of their positions, set up in the order of the voxel input
// (meshes, constraint-mesh check, connection, real and virtual molds, norm
// counters, data files), then inverted by the damped inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "inversion/eminv.hpp"
#include "inversion/memstd.hpp"
#include "inversion/msaveoutput.hpp"
#include "sparse/msmat.hpp"
#include "support/job_folder.hpp"
#include "voxel/mvoxelinputoutput_modfile.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxelprojectfile.hpp"
#include "voxel/mvoxelsteps.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_hooks_install.hpp"
#include "voxel_state.hpp"

namespace {

namespace fs = std::filesystem;
namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace MI = MVOXELINTERFACEMODELSPACES;

constexpr double kTrueRes[3] = {100.0, 10.0, 300.0};  // truemodel.mod (ohm-m)
constexpr int kIteUnit = 48;

// The model file of the meshes: the five soundings 50 m apart, 50 ohm-m
// everywhere, the true thicknesses 20 and 40 m, no priors, lateral
// constraints of deviation 0.3 (a factor 1.3) to the next sounding and
// vertical ones too wide to matter.
std::string mesh_model_file() {
  std::string s = "1 1 1\n5 2\n";
  for (int m = 1; m <= 5; ++m) s += std::to_string(m) + " 1 sounding" + std::to_string(m) + ".tem\n";
  s += "10\n";
  for (int m = 0; m < 5; ++m)
    s += "3 " + std::to_string(50 * m) +
         " 0 0\n 50 -1 99 0.3\n 50 -1 99 0.3\n 50 -1 0.3\n 20 -1 99 0.3\n 40 -1 0.3\n -1 -1\n -1 -1\n";
  return s;
}

std::string project_file() {
  std::string s =
      "%1 #Models #ModelMeshes #Interpolations #Norms #Ranges #ForwardMeshes #Itarations\n"
      "1 1 1 1 1 1 10\n"
      "%2 ModelMeshID ModelID #Regions Connectivity ModelType #Parameters ParTypes LogLin RangeIDs "
      "InterpolationIDs RegionSettings ModelMeshName\n"
      "1 1 1 0 1 1 1 0 1 1 0 0 lci.mod\n"
      "%3 ForwardMeshID Dimensionality ModelType ConnectedModelID #DataFiles ForwardMeshName\n"
      "1 1 1 1 5 lci.mod\n"
      "%4 ConstraintMeshID ConstraintMeshName\n"
      "1 lci.mod\n"
      "%5 NormID NormType NormSettings NormName\n"
      "1 1 L2\n"
      "%6 InterpolationID InterpolationType InterpolationSettings InterpolationName\n"
      "1 1 Nearest_neighbour\n"
      "%7 RangeID MinValue MaxValue\n"
      "1 Default Default\n"
      "%8 ForwardMeshID ForwardMeshSubID DataType NormID LogLin DataFileName\n";
  for (int m = 1; m <= 5; ++m)
    s += "1 " + std::to_string(m) + " 1 1 0 sounding" + std::to_string(m) + ".tem\n";
  return s;
}

std::string example(const std::string& name) {
  std::ifstream in(fs::path(TERRASOND_SOURCE_DIR) / "examples" / "tem-lci" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ModFileVoxelRun : public test_support::JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    for (int m = 1; m <= 5; ++m) {
      const std::string f = "sounding" + std::to_string(m) + ".tem";
      put(f, example(f));
    }
    put("truemodel.mod", example("truemodel.mod"));
    put("lci.mod", mesh_model_file());
    put("lci.vox", project_file());
    install_voxel_hooks();
    saved_nite_ = NIte;
    saved_analysis_ = OrgConValues::CalcAnalysis;
    saved_output_ = OrgConValues::OutputGen;
  }
  void TearDown() override {
    voxel_test::clear_voxel_project();
    MSMAT::SMATDESTROY(MEMSTD::B);
    MSAVEOUTPUT::Norms.clear();
    MSAVEOUTPUT::MPar = MSAVEOUTPUT::FData = MSAVEOUTPUT::MCovC = MSAVEOUTPUT::MCovUC = MSAVEOUTPUT::MRes =
        MSAVEOUTPUT::GLast = {};
    MSAVEOUTPUT::MCon.reset();
    MSAVEOUTPUT::AnaC.reset();
    MSAVEOUTPUT::AnaUC.reset();
    NIte = saved_nite_;
    OrgConValues::CalcAnalysis = saved_analysis_;
    OrgConValues::OutputGen = saved_output_;
    if (MERROR::IteUnit == kIteUnit) {
      units::close(kIteUnit);
      MERROR::IteUnit = 0;
    }
    JobFolderTest::TearDown();
  }

  int saved_nite_ = 0, saved_analysis_ = 0, saved_output_ = 0;

  // The layered forward response of the true model.
  std::vector<double> layered_truth() {
    input("truemodel.mod");
    std::vector<double> x(mod_.ParPrior.begin(), mod_.ParPrior.begin() + mod_.NParT);
    return forward(x);
  }

  // What the voxel input does for a project of model-file meshes.
  void set_up_voxel_project() {
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    mod_ = MMODEL::TMOD{};
    mod_.ModelFile = path("lci.vox");
    mod_.ModelFile.resize(256, ' ');
    MMODEL::Mod = &mod_;
    MV::VoxelMode = true;
    MVOXELINPUTOUTPUT::TPROJECTHANDOVERS h;
    h.BindModels = [] {
      for (MVC::MODELVOXELMESH& m : MV::MVMesh) {
        MVC::VOXELMODEL& v = MV::VoxelModels[static_cast<std::size_t>(m.ModelID - 1)];
        v.ModelMeshIDs.push_back(m.ID);
        m.PosInModel = static_cast<int>(v.ModelMeshIDs.size());
        v.ModelType = m.ModelType;
      }
      for (MVC::VOXELMODEL& v : MV::VoxelModels) {
        MTMODID::MTMODIDINIT(v.ID, v.ModelType);
        v.LayParTable.assign(v.ID.LayPar.size(), {});
        v.ExtraParTable.assign(v.ID.ExtraPar.size(), {});
        for (int id : v.ModelMeshIDs) {
          const MVC::MODELVOXELMESH& m = MV::MVMesh[static_cast<std::size_t>(id - 1)];
          for (std::size_t p = 0; p < m.ParTypes->size(); ++p) {
            for (std::size_t k = 0; k < v.ID.LayPar.size(); ++k)
              if (v.ID.LayPar[k].ParType == (*m.ParTypes)[p])
                v.LayParTable[k] = {id, static_cast<int>(p + 1)};
            for (std::size_t k = 0; k < v.ID.ExtraPar.size(); ++k)
              if (v.ID.ExtraPar[k].ParType == (*m.ParTypes)[p])
                v.ExtraParTable[k] = {id, static_cast<int>(p + 1)};
          }
        }
      }
    };
    h.TypeForwardMesh = [](int i) {
      MVC::FORWARDVOXELMESH& f = MV::FVMesh[static_cast<std::size_t>(i - 1)];
      MTMODID::MTMODIDINIT(f.TypeDescriptor, f.ModelType);
      f.NPar = f.TypeDescriptor.NParSec;
      f.NExtra = f.TypeDescriptor.NExtra;
    };
    MVOXELINPUTOUTPUT::read_project_file(path("lci.vox"), h);
    for (MVC::MODELVOXELMESH& m : MV::MVMesh)
      MVOXELINPUTOUTPUT::MVOXELREADMODFILEASMODELMESH(
          m, MV::VoxelModels[static_cast<std::size_t>(m.ModelID - 1)].ID);
    for (std::size_t i = 0; i < MV::CVMesh.size(); ++i)
      MVOXELINPUTOUTPUT::MVOXELREADMODFILEASCONSTRAINTMESH(
          MV::CVMesh[i], MV::VoxelModels[static_cast<std::size_t>(MV::MVMesh[i].ModelID - 1)].ID);
    for (MVC::FORWARDVOXELMESH& f : MV::FVMesh) MVOXELINPUTOUTPUT::MVOXELREADMODFILEASFORWARDMESH(f, 10.0);
    MI::MVOXELCHECKCONSTRAINTMESHES();
    MI::MVOXELCONNECTFORWARDTOMODELMESH();
    MI::MVOXELINITREALMOLD();
    MI::MVOXELINITVIRTUALMOLD();
    MI::MVOXELNORMCOUNTERS();
    INPUT();  // the data files of the data sets the virtual molds made
    for (MVC::FORWARDVOXELMESH& f : MV::FVMesh)
      for (MVC::DATAFILES& d : f.DataFiles) {
        const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(d.DataSetIndex - 1)];
        d.FirstDatum = set.IDataFirst;
        d.LastDatum = set.IDataLast;
        d.NData = set.NData;
      }
  }
};

TEST_F(ModFileVoxelRun, ForwardOfTheTrueModelAndTheInversion) {
  const std::vector<double> truth = layered_truth();
  ASSERT_EQ(truth.size(), 100u);
  ASSERT_EQ(test_support::fatal_message([&] { set_up_voxel_project(); }), "");
  ASSERT_EQ(MV::MSpace.NParT, 15);
  ASSERT_EQ(MDATA::Dat.NDataT, 100);
  EXPECT_EQ(MV::CVMesh[0].NCells, 5 * 2 + 4 * 3);
  EXPECT_EQ(MV::FVMesh[0].NCells, 15);

  // The true resistivities in every node: the voxel forward is the layered one
  // (the same layered kernel on the same models; 1e-12 allows the base-10
  // round trip of the node values).
  const std::vector<double> start(MV::MSpace.Value.begin(), MV::MSpace.Value.begin() + 15);
  EXPECT_EQ(start, std::vector<double>(15, 50.0));
  std::vector<double> v(15);
  for (int n = 0; n < 15; ++n) v[static_cast<std::size_t>(n)] = kTrueRes[n % 3];
  std::vector<double> fwd(100, 0.0);
  int first = 0;
  MI::MVOXELFORWARDRESP(fwd, v, 100, 15, first, false);
  for (std::size_t i = 0; i < truth.size(); ++i)
    EXPECT_NEAR(fwd[i], truth[i], 1e-12 * std::fabs(truth[i])) << i;

  // The constraint matrix joins parameters in pairs: every row sums to 0.
  MI::MVOXELMAKEB();
  for (int r = 0; r < 15; ++r) {
    double sum = 0.0, diag = 0.0;
    for (int c = 0; c < 15; ++c) {
      int pos = 0;
      const double b = MSMAT::SMATGETVALUE_REAL(MEMSTD::B, r, c, pos);
      sum += b;
      if (r == c) diag = b;
    }
    EXPECT_GT(diag, 0.0) << r;
    EXPECT_NEAR(sum, 0.0, 1e-12 * diag) << r;
  }

  // The inversion from 50 ohm-m, put back into the nodes.
  MI::MVOXELUPDATEMODELMESHES(start, 1);
  // The coupled and the uncoupled analysis of the voxel parameters.
  OrgConValues::CalcAnalysis = 2;
  OrgConValues::OutputGen = 1;
  ASSERT_TRUE(units::open(kIteUnit, path("run.ite")));
  MERROR::IteUnit = kIteUnit;
  ASSERT_EQ(test_support::fatal_message([] { EMINV(); }), "");
  units::close(kIteUnit);
  MERROR::IteUnit = 0;
  std::ifstream ite(path("run.ite"));
  std::vector<double> data, total;
  for (std::string line; std::getline(ite, line);) {
    std::istringstream in(line);
    int n = 0;
    double t = 0, d = 0, a = 0, ve = 0, h = 0, dp = 0, tot = 0;
    if (in >> n >> t >> d >> a >> ve >> h >> dp >> tot) {
      data.push_back(d);
      total.push_back(tot);
    }
  }
  ASSERT_GE(total.size(), 2u);
  for (std::size_t k = 1; k < total.size(); ++k) EXPECT_LE(total[k], total[k - 1]) << "iteration " << k;
  EXPECT_LT(data.back(), 1.3);
  const MVC::MODELVOXELMESH& mesh = MV::MVMesh[0];
  for (int s = 0; s < 5; ++s) {
    const double rho2 = mesh.Nodes[static_cast<std::size_t>(3 * s + 1)].Par[0].Value;
    EXPECT_NEAR(rho2, 10.0, 2.5) << "sounding " << s + 1;
  }
  // Every node has its figures; the constraints only narrow the posterior, so
  // no coupled figure exceeds the uncoupled one (1 % for the iterative solves).
  for (const MVC::MODELMESHNODE& node : mesh.Nodes) {
    const MVC::MODELPARVALUE& p = node.Par[0];
    EXPECT_GT(p.CAna, 0.0);
    EXPECT_LT(p.CAna, 10.0);
    if (p.UCAna > 0.0) { EXPECT_LE(p.CAna, 1.01 * p.UCAna); }
  }
  EXPECT_LT(mesh.Nodes[1].Par[0].CAna, 1.0);  // the conductive layer is well resolved
}

}  // namespace
