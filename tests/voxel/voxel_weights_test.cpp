// Voxel norms and interpolations: initialisation by type code, the weights of
// constraints, priors and data, the interpolation primitives, the model-mesh
// update and the gate sets of a forward mesh's transient data.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mnorm.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinterfacemodelspaces.hpp"
#include "voxel/mvoxeltargetprocedures.hpp"
#include "voxel/mvoxelvariables.hpp"
#include "voxel/voxel_hooks_install.hpp"

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;
namespace TP = MVOXELTARGETPROCEDURES;
using test_support::fatal_message;

// A string of blanks makes find_last_not_of return npos; npos + 1 wraps to 0, so the result is an
// empty string rather than an exception.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Builds a ready norm from its type code: MVOXELNORMINIT allocates the settings and sets the
// functions, then the values overwrite the deviation settings in their stored order. The type must
// be a known code, because Settings is dereferenced right afterwards, and there must be no more
// values than the norm has settings.
MVC::NORMFUNCTION norm_of(int type, std::vector<double> values = {}, double divisor = 1.0) {
  MVC::NORMFUNCTION n;
  n.NormType = type;
  EXPECT_TRUE(MVC::MVOXELNORMINIT(n)) << type;
  for (std::size_t i = 0; i < values.size(); ++i) n.Settings->StdSettings[i].Value = values[i];
  // The divisor belongs to the derived settings type, so the check has to come before the cast.
  // For other norms the divisor argument has no effect.
  if (MVC::is_rescaled_norm(*n.Settings))
    static_cast<MVC::RESCALEDNORMSETTINGS&>(*n.Settings).WeightDivisor = divisor;
  return n;
}

TEST(VoxelNorms, InitialisationByTypeCode) {
  struct Row {
    int code;
    const char* name;
    // Here "rescaled" means that the settings carry a WeightDivisor, which holds for codes 3 and
    // 31. Codes 11, 12 and 21 have "rescaled" in their names because of their deviation function,
    // yet they are false here.
    bool reweighted, rescaled;
    std::vector<std::string> settings;
    MVC::TTARGETFUNCTION target;
    MVC::TSTDFUNCTION std;
  };
  const Row rows[] = {
      {1, "l2", false, false, {}, TP::IDENTITY, TP::STD},
      {2, "l1", true, false, {}, TP::L1, TP::STD},
      {3, "minimum_support", true, true, {}, TP::MINIMUMSUPPORT, TP::STD},
      {11, "rescaledl2", false, false, {"Scale_Factor"}, TP::IDENTITY, TP::RESCALEDSTD},
      {12, "rescalededgel2", false, false, {"Scale_Factor", "Edge_Power"}, TP::IDENTITY, TP::RESCALEDEDGESTD},
      {21, "rescaledl1", true, false, {"Scale_Factor"}, TP::L1, TP::RESCALEDSTD},
      {31, "rescaledminimumsupport", true, true, {"Scale_Factor"}, TP::MINIMUMSUPPORT, TP::RESCALEDSTD},
  };
  for (const Row& r : rows) {
    MVC::NORMFUNCTION n;
    n.NormType = r.code;
    // An assertion that ends the test, since the next line dereferences Settings, which stays null
    // when the code is unknown.
    ASSERT_TRUE(MVC::MVOXELNORMINIT(n)) << r.code;
    const MVC::NORMSETTINGS& s = *n.Settings;
    EXPECT_EQ(trimmed(s.Name), r.name);
    // Names are padded with blanks to a fixed 256 characters, so they have to be trimmed before
    // they are compared.
    EXPECT_EQ(s.Name.size(), 256u);
    EXPECT_EQ(s.Reweighted, r.reweighted) << r.code;
    EXPECT_TRUE(s.SameParTypes);
    EXPECT_EQ(MVC::is_rescaled_norm(s), r.rescaled) << r.code;
    EXPECT_EQ(s.NTargetSettings, 0);
    // Ends the test on a mismatch, so that the loop below cannot index past the end of
    // StdSettings.
    ASSERT_EQ(s.NStdSettings, static_cast<int>(r.settings.size()));
    for (std::size_t i = 0; i < r.settings.size(); ++i)
      EXPECT_EQ(trimmed(s.StdSettings[i].Name), r.settings[i]);
    EXPECT_EQ(n.TargetFunction, r.target) << r.code;
    EXPECT_EQ(n.StdFunction, r.std) << r.code;
  }
  // An unknown code is reported through the return value, not as a fatal error, and leaves the
  // settings and the target function null.
  MVC::NORMFUNCTION n;
  n.NormType = 4;
  EXPECT_FALSE(MVC::MVOXELNORMINIT(n));
  EXPECT_EQ(n.Settings, nullptr);
  EXPECT_EQ(n.TargetFunction, nullptr);
}

TEST(VoxelNorms, WeightsOfConstraintsPriorsAndData) {
  // Rescaled edge norm: the deviation used at edge levels 0..3 and for a datum.
  const MVC::NORMFUNCTION edge = norm_of(12, {2.0, 3.0});
  const double s = 0.1;
  const int levels[] = {0, 1, 2, 3};
  // The factor is 1 at level 0 and Scale_Factor * Edge_Power^(level - 1) above it. With 2 and 3
  // that gives 2, 2 * 3 = 6 and 2 * 9 = 18, so a deviation of 0.1 becomes 1.8 at level 3.
  const double factors[] = {1.0, 2.0, 6.0, 18.0};
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(edge.StdFunction(s, edge.Settings->StdSettings, &levels[i]), factors[i] * s) << i;
  std::vector<MVC::NORMFUNCTION> norms;
  norms.push_back(norm_of(12, {2.0, 3.0}));
  MVC::DATAFILES file;
  // NormID counts from 1, so this selects norms[0]. LogLin 1 stands for linear values and 0 for
  // logarithmic ones, as in the constraint rows below.
  file.NormID = 1;
  file.LogLin = 1;
  // A datum has no edge level: 2s; linear S2 = (2s V1)^2 at zero residual.
  EXPECT_DOUBLE_EQ(MVC::MVOXELDATACONSTRAINT(file, 50.0, 50.0, s, norms), 1.0 / (10.0 * 10.0));

  MVC::CONSTRVALUE c;
  c.Std = 0.1;
  // Both sides of a constraint must have the same parameter type; the end of this test breaks that
  // rule on purpose.
  c.ParType1 = c.ParType2 = 1;
  // For logarithmic values the relative deviation s becomes ln(1 + s), so S2 = ln(1.1)^2 whatever
  // the size of the values.
  const double log_s2 = std::log(1.1) * std::log(1.1);
  EXPECT_DOUBLE_EQ(log_s2, 0.009084030374332749);
  struct Row {
    const char* what;
    MVC::NORMFUNCTION norm;
    double v1, v2;
    int loglin;
    double weight;
  };
  std::vector<Row> rows;
  // In the linear case the relative deviation is scaled by the first value: 0.1 * 50 = 5, hence S2
  // = 25. The second value, 20, does not enter an L2 weight.
  rows.push_back({"L2 linear, S2 = (0.1 * 50)^2", norm_of(1), 50.0, 20.0, 1, 1.0 / 25.0});
  rows.push_back({"L2 logarithmic, any values", norm_of(1), 50.0, 20.0, 0, 1.0 / log_s2});
  // The L1 weight stays finite when both values are equal: it is then 1000 times the L2 weight.
  rows.push_back({"L1 at zero residual", norm_of(2), 7.0, 7.0, 0, 1000.0 / log_s2});
  rows.push_back(
      {"minimum support at zero residual", norm_of(3, {}, 4.0), 7.0, 7.0, 0, 1.0 / (log_s2 * 4.0)});
  // Squared logarithmic residual of the values 2 and 1. It adds to S2 in the denominator: 0.4805 +
  // 0.0091 gives a weight of about 2.04, against about 110 at zero residual.
  const double r2 = std::log(2.0) * std::log(2.0);
  rows.push_back(
      {"minimum support falls with the residual", norm_of(31, {1.0}, 1.0), 2.0, 1.0, 0, 1.0 / (r2 + log_s2)});
  // The expected weights run from 0.04 to about 1.1e5, so the tolerance is relative to each of
  // them.
  for (const Row& r : rows)
    EXPECT_NEAR(MVC::MVOXELCONSTRAINT(c, r.v1, r.v2, r.norm, r.loglin), r.weight, 1e-12 * r.weight) << r.what;

  // The prior compares the current value with the prior value.
  MVC::MODELPARVALUE p;
  p.Value = 50.0;
  p.Prior = 10.0;
  p.Std = 0.1;
  // Edge level 1 gives the factor 2, and the deviation scales with the current value: 2 * 0.1 * 50
  // = 10. Scaling with the prior value would give 2 and a weight of 1/4 instead.
  p.Edge = 1;
  EXPECT_DOUBLE_EQ(MVC::MVOXELPRIORCONSTRAINT(p, edge, 1), 1.0 / (10.0 * 10.0));

  // Changes the shared constraint for good, which is why this check comes after the rows that use
  // it. The lambda captures c by reference and so sees the new type.
  c.ParType2 = 2;
  EXPECT_EQ(fatal_message([&] { MVC::MVOXELCONSTRAINT(c, 1.0, 2.0, rows[0].norm, 1); }),
            " Error in constraint definition. Constraint(s) defined between different parameter types, i.e.  "
            "         1           2 . Error in mVoxelConstraint");
}

// Counterpart of norm_of for interpolations: the values fill the weight settings in their stored
// order. The type must be a known code, and there may be at most NWeightSettings values, which is
// 1 for code 2 and 7 for codes 22 and 23.
MVC::INTERPOLATIONFUNCTION interpolation_of(int type, std::vector<double> values) {
  MVC::INTERPOLATIONFUNCTION f;
  f.InterpolationType = type;
  EXPECT_TRUE(MVC::MVOXELINTERPOLATIONINIT(f));
  for (std::size_t i = 0; i < values.size(); ++i) f.Settings->WeightSettings[i].Value = values[i];
  return f;
}

TEST(VoxelInterpolations, InitialisationAndWeights) {
  struct Row {
    int code;
    const char* name;
    bool advanced;
    int nsettings;
  };
  for (const Row& r : {Row{1, "nearest_neighbour", false, 0}, Row{2, "inverse_distance", true, 1},
                       Row{21, "inverse_distance_nxnynz", true, 4},
                       Row{22, "inverse_distance_ord1ord2dpt1dpt2nxnynz", true, 7},
                       Row{23, "inverse_distance_ord1ord2dpt1dpt2nxnynzlog", true, 7}}) {
    MVC::INTERPOLATIONFUNCTION f;
    f.InterpolationType = r.code;
    ASSERT_TRUE(MVC::MVOXELINTERPOLATIONINIT(f));
    EXPECT_EQ(trimmed(f.Settings->Name), r.name);
    EXPECT_EQ(MVC::is_advanced_interpolation(*f.Settings), r.advanced);
    EXPECT_EQ(f.Settings->NWeightSettings, r.nsettings);
  }
  // As with the norms, an unknown code returns false and leaves Settings null.
  MVC::INTERPOLATIONFUNCTION bad;
  bad.InterpolationType = 3;
  EXPECT_FALSE(MVC::MVOXELINTERPOLATIONINIT(bad));
  EXPECT_EQ(bad.Settings, nullptr);

  // A node on the cell centre: d2 = 1e-4.
  const MVC::INTERPOLATIONFUNCTION id2 = interpolation_of(2, {2.0});
  const MVC::INTERPOLATIONFUNCTION id3 = interpolation_of(2, {3.0});
  // The weight is d2^(-order / 2). The 1e-4 added to the squared distance keeps it finite at zero
  // distance: order 2 gives (1e-4)^-1 = 1e4 and order 3 gives (1e-4)^-1.5 = 1e6.
  EXPECT_NEAR(id2.WeightFunction(1, 2, 3, 1, 2, 3, id2.Settings->WeightSettings), 1e4, 1e-8);
  EXPECT_NEAR(id3.WeightFunction(1, 2, 3, 1, 2, 3, id3.Settings->WeightSettings), 1e6, 1e-6);
  // The weight is 1 at any of these offsets and needs no settings, so an empty list is accepted
  // here, unlike for INVERSEDISTANCE below.
  EXPECT_EQ(TP::NEARESTNEIGHBOUR(0, 0, 0, 1e3, 5, 7, {}), 1.0);

  // Depth-dependent order, read back from the weight at unit distance (d2 = 1 + 1e-4).
  const auto order = [](const MVC::INTERPOLATIONFUNCTION& f, double depth) {
    // Solves w = d2^(-p / 2) for p. The 1e-4 inside d2 is what makes this possible: with d2
    // exactly 1 the weight would be 1 for every order and the division would be 0 / 0. The sixth
    // argument supplies the depth; the third merely adds the unit offset.
    const double w = f.WeightFunction(0, 0, depth + 1.0, 0, 0, depth, f.Settings->WeightSettings);
    return -2.0 * std::log(w) / std::log(1.0 + 1e-4);
  };
  // The first four settings mean order 1 down to depth 10 and order 3 from depth 30, with a
  // transition between them. Code 22 interpolates linearly in depth: at 20 the order is 1 + 2 *
  // (20 - 10) / (30 - 10) = 2.
  const MVC::INTERPOLATIONFUNCTION lin = interpolation_of(22, {1, 3, 10, 30, 1, 1, 1});
  const MVC::INTERPOLATIONFUNCTION log = interpolation_of(23, {1, 3, 10, 30, 1, 1, 1});
  EXPECT_NEAR(order(lin, 5.0), 1.0, 1e-9);
  EXPECT_NEAR(order(lin, 20.0), 2.0, 1e-9);
  EXPECT_NEAR(order(lin, 40.0), 3.0, 1e-9);
  // Code 23 interpolates in the logarithm of depth, so the middle order falls at the geometric
  // mean sqrt(10 * 30), about 17.3. Linear interpolation would give about 1.73 there.
  EXPECT_NEAR(order(log, std::sqrt(300.0)), 2.0, 1e-9);
  EXPECT_NEAR(order(log, 10.0), 1.0, 1e-9);  // the bounds take the interpolation branch
  EXPECT_NEAR(order(log, 30.0), 3.0, 1e-9);

  // Plain inverse distance has no default order, so an empty settings list ends in a fatal error.
  EXPECT_EQ(fatal_message([] { TP::INVERSEDISTANCE(0, 0, 0, 1, 1, 1, {}); }),
            "Error in calling Inverse Distance: the order must be present in the function call");

  // Through a region: depths below a reference level, or the elevations.
  MV::VoxelInterpolations.clear();
  // The region finds its interpolation in this global list through an ID that counts from 1. The
  // list is cleared again after the two checks so that nothing leaks into other tests.
  MV::VoxelInterpolations.push_back(interpolation_of(22, {1, 3, 10, 30, 1, 1, 1}));
  MVC::MODELMESHREGION region;
  region.InterpolationID = 1;
  MVC::MODELMESHNODE node;
  node.X = 3.0;
  node.Z = 80.0;
  MVC::FORWARDMESHCELL cell;
  cell.ZC = 80.0;
  const double d2 = 9.0 + 1e-4;
  // With reference level 100 the depth is 100 - 80 = 20, so the order is 2 and the exponent -1.
  // Without a reference level the elevation 80 itself is used; it lies beyond 30 and gives order
  // 3, exponent -1.5.
  EXPECT_NEAR(MVC::MVOXELINTERPOLATIONWEIGHT(region, node, cell, 100.0), std::pow(d2, -1.0),
              1e-15);                                                                          // depth 20
  EXPECT_NEAR(MVC::MVOXELINTERPOLATIONWEIGHT(region, node, cell), std::pow(d2, -1.5), 1e-15);  // "depth" 80
  MV::VoxelInterpolations.clear();

  node.Y = -4.0;
  node.Z = 70.0;
  // Unlike the weights, the distance has no 1e-4 added: offsets of 3, 4 and 10 give sqrt(125).
  // Components 1 to 3 return the absolute offset along one axis, and 0 is a fatal error.
  EXPECT_DOUBLE_EQ(MVC::MVOXELDISTANCE(cell, node), std::sqrt(9.0 + 16.0 + 100.0));
  EXPECT_EQ(MVC::MVOXELDISTANCE(cell, node, 1), 3.0);
  EXPECT_EQ(MVC::MVOXELDISTANCE(cell, node, 2), 4.0);
  EXPECT_EQ(MVC::MVOXELDISTANCE(cell, node, 3), 10.0);
  EXPECT_EQ(fatal_message([&] { MVC::MVOXELDISTANCE(cell, node, 0); }),
            " Fatal error in calling mVoxelDistance. Component =            0");
}

// Calls the weight functions from parallel threads and demands bitwise equal results, so the
// functions must not keep state between calls or share scratch data.
TEST(VoxelWeights, SameOnEightThreadsAsOnOne) {
  const MVC::NORMFUNCTION norm = norm_of(21, {1.5});
  const MVC::INTERPOLATIONFUNCTION f = interpolation_of(23, {1, 3, 10, 30, 1, 1, 1});
  MVC::CONSTRVALUE c;
  c.Std = 0.2;
  const int n = 4000;
  auto run = [&](int threads) {
    std::vector<double> out(2 * n);
#pragma omp parallel for num_threads(threads)
    // Each pass writes its own two slots, so the order of execution cannot change the result. The
    // depth 0.01 * i runs from 0 to 39.99 and crosses both bounds, 10 and 30; i = 2 compares 3
    // with 3 and so covers the L1 case at zero residual.
    for (int i = 0; i < n; ++i) {
      out[2 * i] = MVC::MVOXELCONSTRAINT(c, 1.0 + i, 2.0 + 0.5 * i, norm, i % 2);
      out[2 * i + 1] = f.WeightFunction(0.1 * i, 0, 1.0, 3.0, 1.0, 0.01 * i, f.Settings->WeightSettings);
    }
    return out;
  };
  EXPECT_EQ(run(8), run(1));
}

// Two model meshes of one model: mesh 1 with three one-parameter nodes, mesh 2
// with one two-parameter node; the grouped order runs mesh by mesh.
struct ModelMeshUpdate : testing::Test {
  void SetUp() override {
    MV::VoxelModels.resize(1);
    MV::VoxelModels[0].ModelMeshIDs = {1, 2};
    MV::MVMesh.resize(2);
    MV::MVMesh[0].Nodes.resize(3);
    for (auto& n : MV::MVMesh[0].Nodes) n.Par.resize(1);
    MV::MVMesh[1].Nodes.resize(1);
    MV::MVMesh[1].Nodes[0].Par.resize(2);
    MV::TMOLD& mo = MV::MSpace.MOld;
    // The MOld lists run in parallel, one entry per node parameter, with IDs that count from 1.
    // Entries 4 and 5 are the two parameters of the single node of mesh 2.
    mo.ModelID = {1, 1, 1, 1, 1};
    mo.VMeshID = {1, 1, 1, 2, 2};
    mo.MVMeshID = {1, 1, 1, 2, 2};
    mo.NodeID = {1, 2, 3, 1, 1};
    mo.ParID = {1, 1, 1, 1, 2};
    MV::MSpace.NNodePar = 5;
    // The value -7 appears in none of the update vectors, so a parameter that still holds it was
    // not written.
    for (auto& m : MV::MVMesh)
      for (auto& n : m.Nodes) {
        n.InUse = true;
        for (auto& p : n.Par) p.Value = p.SavedValue = -7.0;
      }
  }
  void TearDown() override {
    MV::VoxelModels.clear();
    MV::MVMesh.clear();
    MV::MSpace = {};
    // The hook table and VoxelMode are global as well. The norm test below changes both, so they
    // are reset here along with the meshes.
    VoxelHooks = {};
    MVOXELVARIABLES::VoxelMode = false;
  }
  // Takes mesh, node and parameter numbers that count from 1, like the IDs in MOld.
  static MVC::MODELPARVALUE& par(int mesh, int node, int slot) {
    return MV::MVMesh[static_cast<std::size_t>(mesh - 1)]
        .Nodes[static_cast<std::size_t>(node - 1)]
        .Par[static_cast<std::size_t>(slot - 1)];
  }
};

TEST_F(ModelMeshUpdate, NodesInUseTakeTheVectorInGroupedOrder) {
  // NParT is the number of parameters of nodes in use, and the vector passed in has that length: 5
  // here and 4 once node 2 drops out.
  MV::MSpace.NParT = 5;
  const std::vector<double> v = {1, 2, 3, 4, 5};
  MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES(v, 1);
  EXPECT_EQ(MV::MSpace.Value, v);
  EXPECT_EQ(par(1, 3, 1).Value, 3.0);
  EXPECT_EQ(par(2, 1, 2).Value, 5.0);
  EXPECT_EQ(par(2, 1, 2).SavedValue, -7.0);  // mode 1 leaves the saved values

  // Node 2 of mesh 1 not in use: it keeps its values, the later ones shift down.
  MV::MVMesh[0].Nodes[1].InUse = false;
  MV::MSpace.NParT = 4;
  // Filled with 9 so that the comparison with w below shows the old contents being overwritten.
  MV::MSpace.Value.assign(4, 9.0);
  // The vector holds no entry for the unused node: 30, its second entry, goes to node 3 of mesh 1,
  // while 40 and 50 go to the two parameters of mesh 2.
  const std::vector<double> w = {10, 30, 40, 50};
  MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES(w, 0);
  EXPECT_EQ(MV::MSpace.Value, w);
  EXPECT_EQ(par(1, 1, 1).SavedValue, 10.0);
  EXPECT_EQ(par(1, 2, 1).SavedValue, -7.0);
  EXPECT_EQ(par(1, 3, 1).SavedValue, 30.0);
  EXPECT_EQ(par(2, 1, 2).SavedValue, 50.0);
  EXPECT_EQ(par(2, 1, 2).Value, 5.0);  // mode 0 leaves the current values

  EXPECT_EQ(fatal_message([&] { MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES(w, 2); }),
            "Error in the call of subroutine mVoxelUpdateModelMeshes. Only values 0 or 1 are allowed for 2nd "
            "argument.");
  // Without a node in use the wrong mode only clears the vector.
  for (auto& m : MV::MVMesh)
    for (auto& n : m.Nodes) n.InUse = false;
  // The mode matters once there is a node to write, so the same call that was fatal above now
  // passes. Value ends up as NParT = 4 zeros.
  MVOXELINTERFACEMODELSPACES::MVOXELUPDATEMODELMESHES(w, 2);
  EXPECT_EQ(MV::MSpace.Value, std::vector<double>(4, 0.0));
}

TEST_F(ModelMeshUpdate, TheModelNormWritesLinearValuesThroughTheHook) {
  install_voxel_hooks();
  // Set after install_voxel_hooks, so that these replacements stand in place of the installed
  // hooks. This one raises 10 to each value regardless of its other arguments, and the empty norm
  // hook below leaves the model update as the effect to observe.
  VoxelHooks.MVOXELLOGEXP = [](std::span<double> v, int, int&) {
    for (double& x : v) x = std::pow(10.0, x);
  };
  VoxelHooks.MVOXELNORMMODEL = [](MNORM::TNORM&) {};
  MV::MSpace.NParT = 5;
  MVOXELVARIABLES::VoxelMode = true;
  // Entry 3 belongs to node 3 of mesh 1 and becomes 10^2 = 100; entry 5 is the second parameter of
  // mesh 2 and becomes 10^0.5.
  const std::vector<double> logm = {0, 1, 2, 3, 0.5};
  MNORM::TNORM norm;
  MEMSTD::NORMMODEL(logm, logm, logm, norm, 0, 5, false, 0);
  EXPECT_EQ(par(1, 3, 1).Value, 100.0);
  EXPECT_NEAR(par(2, 1, 2).Value, std::sqrt(10.0), 1e-12);
}

// A TEM forward mesh whose files hold the given gate times, one datum per time.
MVC::FORWARDVOXELMESH tem_mesh(const std::vector<std::vector<double>>& files, std::vector<double>& times) {
  MVC::FORWARDVOXELMESH m;
  times.clear();
  for (const auto& f : files) {
    MVC::DATAFILES d;
    d.DataType = 1;
    // Datum numbers count from 1 and run on across the files: two files of 20 times get 1..20 and
    // 21..40. It must be computed before this file's times are appended.
    d.FirstDatum = static_cast<int>(times.size()) + 1;
    d.NData = static_cast<int>(f.size());
    d.LastDatum = d.FirstDatum + d.NData - 1;
    times.insert(times.end(), f.begin(), f.end());
    m.DataFiles.push_back(d);
  }
  m.NDataFiles = static_cast<int>(files.size());
  return m;
}

// Gate times in geometric progression. The default 20 gates end at 1e-5 * 1.25^19, about 6.9e-4,
// so the series started at 3e-2 and 5e-2 in the test below share no time with them.
std::vector<double> gates(int n, double first = 1e-5, double ratio = 1.25) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(first * std::pow(ratio, i));
  return t;
}

TEST(VoxelGateSets, FilesShareGateSetsByTheirTimes) {
  std::vector<double> times;
  const std::vector<double> g20 = gates(20);
  struct Row {
    const char* what;
    std::vector<std::vector<double>> files;
    std::vector<int> sets;   // GateSetID of each file
    std::vector<int> sizes;  // NGates of each set
  };
  // 12 of 20 times shared: joins; 8 of 20 against 10 gates: a new set.
  std::vector<double> twelve(g20.begin(), g20.begin() + 12), other = gates(8, 3e-2);
  std::vector<double> joins = twelve;
  joins.insert(joins.end(), other.begin(), other.end());
  std::vector<double> ten(g20.begin(), g20.begin() + 10), eight_of(g20.begin(), g20.begin() + 8);
  std::vector<double> apart = eight_of;
  for (double t : gates(12, 5e-2)) apart.push_back(t);
  // Row 2 shares 12 of its 20 times and adds 8, giving 20 + 8 = 28 gates. Row 3 shares 8 of the
  // file's 20 times, which is too few even though they match 8 of the set's 10 gates. In the last
  // row 2 of 3 times agree, so the file joins, but 1e-4 and 1.002e-4 stay separate gates.
  const std::vector<Row> rows = {
      {"identical lists", {g20, g20}, {1, 1}, {20}},
      {"12 of 20 join and merge", {g20, joins}, {1, 1}, {28}},
      {"8 of 20 and 8 of 10 open a new set", {ten, apart}, {1, 2}, {10, 20}},
      {"0.05 % apart is one gate", {{1e-4, 1e-3, 1e-2}, {1.0005e-4, 1e-3, 1e-2}}, {1, 1}, {3}},
      {"0.2 % apart are two gates", {{1e-4, 1e-3, 1e-2}, {1.002e-4, 1e-3, 1e-2}}, {1, 1}, {4}},
  };
  for (const Row& r : rows) {
    // Needs a new mesh for each row, because MVOXELGATEIDINIT_F keeps the gate tables it has
    // already built on a mesh.
    MVC::FORWARDVOXELMESH m = tem_mesh(r.files, times);
    const std::vector<double> ones(times.size(), 1.0);
    ASSERT_TRUE(MVC::MVOXELGATEIDINIT_F(m, ones, ones, times, ones)) << r.what;
    ASSERT_EQ(m.NGateSets, static_cast<int>(r.sizes.size())) << r.what;
    int total = 0;
    for (std::size_t k = 0; k < r.sizes.size(); ++k) {
      EXPECT_EQ(m.GateSets[k].NGates, r.sizes[k]) << r.what;
      EXPECT_TRUE(std::is_sorted(m.GateSets[k].Times.begin(), m.GateSets[k].Times.end())) << r.what;
      total += r.sizes[k];
    }
    EXPECT_EQ(m.NGatesTotal, total);
    EXPECT_EQ(m.GateTimes.size(), static_cast<std::size_t>(total));
    for (std::size_t j = 0; j < r.sets.size(); ++j) {
      const MVC::DATAFILES& f = m.DataFiles[j];
      EXPECT_EQ(f.GateSetID, r.sets[j]) << r.what << " file " << j + 1;
      // Every datum found the gate of its own time.
      const MVC::GATESET& set = m.GateSets[static_cast<std::size_t>(f.GateSetID - 1)];
      for (int l = 0; l < f.NData; ++l) {
        // Gate numbers count from 1 within the file's set and 0 means that no gate was found,
        // hence the assertion before the number is used as an index.
        const int g = f.GateIDs[static_cast<std::size_t>(l)];
        ASSERT_GE(g, 1) << r.what;
        const double t = times[static_cast<std::size_t>(f.FirstDatum - 1 + l)];
        EXPECT_LT(std::fabs(set.Times[static_cast<std::size_t>(g - 1)] - t), 0.01 * t) << r.what;
      }
    }
  }
  // Identical lists: gates 1..n in order.
  MVC::FORWARDVOXELMESH m = tem_mesh({g20, g20}, times);
  // Sized anew, since tem_mesh has just refilled times with 40 entries.
  const std::vector<double> ones(times.size(), 1.0);
  MVC::MVOXELGATEIDINIT_F(m, ones, ones, times, ones);
  for (int l = 0; l < 20; ++l) EXPECT_EQ(m.DataFiles[1].GateIDs[static_cast<std::size_t>(l)], l + 1);
}

TEST(VoxelGateSets, ResidualsPerGateAndTheNonTransientCase) {
  std::vector<double> times;
  // File 2 lacks gate 2 of the set; its last datum lies 0.5 % off its gate
  // and still finds it; a datum out of order finds no gate.
  MVC::FORWARDVOXELMESH m = tem_mesh({{1e-4, 2e-4, 4e-4, 8e-4}, {1e-4, 4e-4, 8.04e-4, 2e-4}}, times);
  // File 1 is compared linearly, while file 2 keeps the default and is compared logarithmically.
  m.DataFiles[0].LogLin = 1;
  const std::vector<double> obs = {10, 10, 10, 10, 10, 10, 10, 10};
  const std::vector<double> fwd = {9, 10, 11, 10, 5, 20, 10, 1};
  const std::vector<double> std(8, 0.1);
  // The message for the datum without a gate goes to standard output. It names file 2, datum 4
  // within the file, and datum 8 in the overall count (5 + 4 - 1).
  testing::internal::CaptureStdout();
  ASSERT_TRUE(MVC::MVOXELGATEIDINIT_F(m, obs, fwd, times, std));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR           2           4           8\n");
  // Gates are looked for in ascending order, so 2e-4 coming after 8.04e-4 is not matched although
  // the set has that gate. The call still returns true.
  EXPECT_EQ(m.DataFiles[1].GateIDs, (std::vector<int>{1, 3, 4, 0}));
  const std::vector<double>& lin = m.DataFiles[0].GateMisfit;
  EXPECT_NEAR(lin[0], 1.0, 1e-12);  // (10 - 9) / |10 * 0.1|
  EXPECT_NEAR(lin[2], -1.0, 1e-12);
  // GateMisfit is indexed by gate, not by datum. Entry 0 is ln(10 / 5) / ln(1.1), about 7.27;
  // entry 3 comes from the file's third datum, where both responses are 10.
  const std::vector<double>& lg = m.DataFiles[1].GateMisfit;
  EXPECT_NEAR(lg[0], std::log(2.0) / std::log(1.1), 1e-12);
  EXPECT_EQ(lg[1], 1.0);  // a gate the file does not use
  EXPECT_NEAR(lg[3], 0.0, 1e-12);
  // A later call keeps the tables and takes the residuals of the responses it is given.
  EXPECT_TRUE(MVC::MVOXELGATEIDINIT_F(m, fwd, obs, times, std));
  EXPECT_EQ(m.DataFiles[1].GateIDs, (std::vector<int>{1, 3, 4, 0}));
  EXPECT_NEAR(m.DataFiles[0].GateMisfit[0], -1.0 / 0.9, 1e-12);  // (9 - 10) / |9 * 0.1|

  MVC::FORWARDVOXELMESH mixed = tem_mesh({{1e-4}, {2e-4}}, times);
  // One file of another data type is enough to make the call return false. The gate set of the
  // transient file is still built, but no residuals are stored.
  mixed.DataFiles[1].DataType = 12;
  const std::vector<double> ones(2, 1.0);
  EXPECT_FALSE(MVC::MVOXELGATEIDINIT_F(mixed, ones, ones, times, ones));
  EXPECT_EQ(mixed.NGateSets, 1);
  EXPECT_TRUE(mixed.DataFiles[0].GateMisfit.empty());
  EXPECT_FALSE(MVC::MVOXELGATEIDINIT_F(mixed, ones, ones, times, ones));  // and on every later call
}

}  // namespace
