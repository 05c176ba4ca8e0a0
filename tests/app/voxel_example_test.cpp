// The voxel example (examples/voxel-tem) runs end to end: five soundings on a
// regular model mesh through a 1D forward mesh, its result meshes readable
// by VTK's own reader, the layers of the true earth seen in the node values,
// the same norms at one thread and at several; the stop after writing
// the meshes; and the same soundings on meshes read from one model file
// (examples/voxel-lci); the forward response of a 3D forward mesh against
// the 1D one of the same data file (examples/voxel-tem3d).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace {

namespace fs = std::filesystem;

struct VoxelRun {
  fs::path dir;
  int status = -1;
  // Copies the example, replaces `from` by `to` in job.vox, appends `con` to
  // the configuration, removes the data files when asked, and runs it.
  VoxelRun(const std::string& tag, const std::string& con = "", const std::string& from = "",
           const std::string& to = "", bool without_data = false, const std::string& example = "voxel-tem") {
    dir = make_scratch_dir("voxel_example_" + tag);
    fs::remove_all(dir);
    copy_example(dir, example);
    for (int k = 1; without_data && k <= 5; ++k) fs::remove(dir / ("sounding" + std::to_string(k) + ".tem"));
    if (!from.empty()) {
      std::string vox = slurp(dir / "job.vox");
      vox.replace(vox.find(from), from.size(), to);
      std::ofstream(dir / "job.vox") << vox;
    }
    std::ofstream(dir / "Terrasond.con", std::ios::app) << con;
    status = run_job(dir, "job.vox");
  }
  ~VoxelRun() { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return slurp(dir / name); }
};

// The rows of the norm table of a ".voo" file: iteration, Data, RCon, Apri, Total.
std::vector<std::vector<double>> norm_rows(const std::string& voo) {
  std::vector<std::vector<double>> rows;
  bool in = false;
  for (const std::string& l : test_support::lines(voo)) {
    if (contains(l, "Ite_#")) {
      in = true;
      continue;
    }
    if (!in) continue;
    std::vector<double> v = numbers(l);
    if (v.size() < 5) break;
    rows.push_back(v);
  }
  return rows;
}

// Depth (m below 0) and component `c` (0 Value, 6 CAna) of every node of a
// result model mesh.
std::vector<std::pair<double, double>> node_values(const std::string& vtk, std::size_t c = 0) {
  std::istringstream in(vtk);
  std::string w;
  int n = 0;
  while (in >> w && w != "POINTS") {}
  in >> n >> w;
  std::vector<double> z(static_cast<std::size_t>(n));
  for (double& v : z) {
    double x = 0.0, y = 0.0;
    in >> x >> y >> v;
  }
  while (in >> w && w != "FIELD") {}
  int narrays = 0, ncomp = 0, ntuples = 0;
  in >> w >> narrays >> w >> ncomp >> ntuples >> w;
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < n && k < ntuples; ++k) {
    std::vector<double> t(static_cast<std::size_t>(ncomp));
    for (double& v : t) in >> v;
    out.push_back({-z[static_cast<std::size_t>(k)], c < t.size() ? t[c] : -2.0});
  }
  return out;
}

// The voxel input's block of the log, "Voxel Inversion" to "Inversion....",
// the seconds masked: columns 44 to 51 of the timed lines, columns 20 to 29
// of "Input reading time".
std::string voxel_log_block(const std::string& log) {
  std::string out;
  bool in = false;
  for (std::string l : test_support::lines(log)) {
    in = in || l == "Voxel Inversion";
    if (!in) continue;
    if (l.starts_with("Input reading time") && l.size() >= 29) l.replace(19, 10, "   ####.##");
    else if (l.size() == 53 && l.ends_with(" s")) l.replace(43, 8, " ####.##");
    out += l + "\n";
    if (l == "Inversion....") break;
  }
  return out;
}

double median_between(const std::vector<std::pair<double, double>>& nodes, double top, double bottom) {
  std::vector<double> v;
  for (const auto& [depth, value] : nodes)
    if (depth > top && depth < bottom) v.push_back(value);
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(VoxelExample, FiveSoundingsOnARegularMesh) {
  const VoxelRun run("tem");
  ASSERT_EQ(run.status, 0) << run.file("stderr.txt");
  const std::string voo = run.file("job.voo");
  EXPECT_TRUE(voo.starts_with(" % Terrasond inversion output"));
  // The data block follows the norm table.
  EXPECT_NE(voo.find("Output, data set #", voo.find("Ite_#")), std::string::npos);
  const std::vector<std::vector<double>> rows = norm_rows(voo);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_GT(rows.back()[1], 0.7);
  EXPECT_LT(rows.back()[1], 1.5);
  const std::string mesh = "job_MVMesh01_Ite" + std::string(rows.back()[0] < 10 ? "0" : "") +
                           std::to_string(static_cast<int>(rows.back()[0])) + ".vtk";
  ASSERT_TRUE(fs::exists(run.dir / mesh)) << mesh;
  // True earth: 100 ohm-m to 20 m, 10 ohm-m to 60 m, 300 ohm-m below.
  const std::vector<std::pair<double, double>> nodes = node_values(run.file(mesh));
  ASSERT_EQ(nodes.size(), 80u);
  EXPECT_LT(median_between(nodes, 30, 50), 25.0);
  EXPECT_GT(median_between(nodes, 5, 15), 50.0);
  // The coupled analysis of every node: a factor above 1 for each, within 2
  // for the well-resolved top 15 m (-1 marks one beyond 11).
  for (const auto& [depth, a] : node_values(run.file(mesh), 6)) {
    EXPECT_TRUE(a == -1.0 || (a > 0.0 && a <= 10.0)) << depth << " m: " << a;
    if (depth < 15) { EXPECT_LT(a, 1.0) << depth << " m"; }
  }
  const std::string log = run.file("job.log");
  EXPECT_TRUE(contains(log, "\n-> Analysis\n   -Coupled   (Full)")) << log;
  EXPECT_EQ(voxel_log_block(log), slurp(std::string(TEST_DATA_DIR) + "/voxel_tem_log.txt"));
  // The norm counts 139 constraints and 100 data, the data's 3 % the smallest deviation.
  EXPECT_TRUE(contains(voo, "l2                    239        3.000000000E-02        1.000000000E+00"))
      << voo;
  if (fs::exists("/usr/bin/python3")) {
    const std::string check = "/usr/bin/python3 '" + std::string(TERRASOND_SOURCE_DIR) +
                              "/tests/voxel/vtk_read_check.py' '" + (run.dir / mesh).string() +
                              "' > /dev/null";
    const int rc = std::system(check.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_TRUE(WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 77) << mesh;
  }
}

TEST(VoxelExample, SameNormsAtOneAndManyThreads) {
  const int many = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  const VoxelRun one("one", "NCPUs = 1\n");
  const VoxelRun all("many", "NCPUs = " + std::to_string(many) + "\n");
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(norm_rows(one.file("job.voo")), norm_rows(all.file("job.voo")));
}

// The model mesh given as a sparse regular mesh (every second level listed,
// the others completed from the next listed node, elevations from a flat
// grid file) inverts as the complete one: the same norm table.
TEST(VoxelExample, SparseRegularMeshInvertsAsTheCompleteOne) {
  const VoxelRun complete("complete");
  ASSERT_EQ(complete.status, 0);
  const fs::path dir = make_scratch_dir("voxel_example_sparse");
  fs::remove_all(dir);
  copy_example(dir, "voxel-tem");
  std::string header = "5 1 16 0 0 0 0 50 50 grid.grd";
  std::vector<std::string> points;
  bool in_points = false;
  for (const std::string& l : test_support::lines(slurp(dir / "model.vtk"))) {
    if (l.starts_with("CELLS")) break;
    if (in_points) points.push_back(l);
    in_points = in_points || l.starts_with("POINTS");
  }
  ASSERT_EQ(points.size(), 80u);
  for (int k = 0; k < 16; ++k)
    header += " " + std::to_string(numbers(points[static_cast<std::size_t>(k)])[2]);
  std::string mesh = "# vtk DataFile Version 3.0\n" + header +
                     "\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 40 double\n";
  for (std::size_t n = 0; n < points.size(); n += 2) mesh += points[n] + "\n";
  mesh += "CELLS 0 0\nCELL_TYPES 0\nPOINT_DATA 40\nFIELD FieldData 1\nResistivity 5 40 double\n";
  for (int n = 0; n < 40; ++n) mesh += "50 50 -1 1 1\n";
  std::ofstream(dir / "model.vtk") << mesh;
  std::ofstream(dir / "grid.grd") << "flat ground\n2 1\n-100 300\n0 0\n0 0\n0 0\n";
  ASSERT_EQ(run_job(dir, "job.vox"), 0) << slurp(dir / "job.log");
  EXPECT_EQ(norm_rows(slurp(dir / "job.voo")), norm_rows(complete.file("job.voo")));
  fs::remove_all(dir);
}

TEST(VoxelExample, StopsAfterWritingTheMeshes) {
  // Without its data files: the run stops before they would be read.
  const VoxelRun run("stop", "", "1 1 1 1 1 1 20", "1 1 1 1 1 1 1000", true);
  EXPECT_EQ(run.status, 0) << run.file("job.log");
  EXPECT_TRUE(fs::exists(run.dir / "job_MVMesh01_Ite00.vtk"));
  const std::string log = run.file("job.log");
  EXPECT_TRUE(contains(log, "\nStop (NIte=1000 means full stop after mesh writing)\n"));
  EXPECT_FALSE(contains(log, "Reading data files..."));
}

// The five soundings with meshes read from one model file: the three-layer
// earth in every column of three nodes.
TEST(VoxelExample, MeshesFromOneModelFile) {
  const VoxelRun run("lci", "", "", "", false, "voxel-lci");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  const std::vector<std::vector<double>> rows = norm_rows(run.file("job.voo"));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LT(rows.back()[1], 1.3);
  const std::string mesh = "job_MVMesh01_Ite" + std::string(rows.back()[0] < 10 ? "0" : "") +
                           std::to_string(static_cast<int>(rows.back()[0])) + ".vtk";
  const std::vector<std::pair<double, double>> nodes = node_values(run.file(mesh));
  ASSERT_EQ(nodes.size(), 15u);
  for (std::size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(nodes[3 * s + 1].first, 40.0);  // the middle of the second layer
    EXPECT_NEAR(nodes[3 * s + 1].second, 10.0, 2.5) << "sounding " << s + 1;
  }
  const std::string log = run.file("job.log");
  for (const char* kind : {"     Model", "Constraint", "   Forward"})
    EXPECT_TRUE(contains(log, "  Reading " + std::string(kind) + " Mesh File: lci.mod\n")) << kind;
}

// The value rows of a column export (lines not beginning with "/").
std::vector<std::vector<double>> export_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : test_support::lines(text))
    if (!l.empty() && l[0] != '/') rows.push_back(numbers(l));
  return rows;
}

// The soundings 4 and 5 at gate times 1.5 times those of the others: the
// forward mesh's data fall into two gate lists (two moments).
struct TwoGateLists {
  fs::path dir;
  int status = -1;
  explicit TwoGateLists(const std::string& tag, const std::string& con) {
    dir = make_scratch_dir("voxel_example_" + tag);
    fs::remove_all(dir);
    copy_example(dir, "voxel-tem");
    for (const char* f : {"sounding4.tem", "sounding5.tem"}) {
      std::string out;
      int line = 0;
      for (std::string l : test_support::lines(slurp(dir / f))) {
        if (++line > 10 && l.size() > 10) {
          char t[16];
          std::snprintf(t, sizeof t, " %.3E", 1.5 * std::stod(l.substr(0, 10)));
          l.replace(0, 10, t);
        }
        out += l + "\n";
      }
      std::ofstream(dir / f) << out;
    }
    std::ofstream(dir / "Terrasond.con", std::ios::app) << con;
    status = run_job(dir, "job.vox");
  }
  ~TwoGateLists() { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return slurp(dir / name); }
};

// The gate residuals of a moment's misfit file are those of the iteration in
// its name: (ln d - ln f) / ln(1 + s) from the data, deviations and responses
// of that iteration's exports (before, every file held iteration 1's).
TEST(VoxelExample, MomentMisfitFilesHoldTheirIterationsResiduals) {
  const TwoGateLists run("moments", "WriteExportFiles = 1\nEmoWriteIte = 1\n");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  for (const char* moment : {"01", "02"}) {
    const std::string tag = std::string("job_FVMesh01_Moment") + moment;
    const auto dat = export_rows(run.file(tag + "_DAT_Ite06.xyz"));
    const auto syn = export_rows(run.file(tag + "_SYN_Ite06.xyz"));
    // The misfit file's tuples: LineNo, NData, MomentMisfit, then one residual per gate.
    std::vector<std::vector<double>> misfit;
    bool in = false;
    for (const std::string& l : test_support::lines(run.file(tag + "_Misfit_Ite06.vtk"))) {
      if (l.starts_with("METADATA")) break;
      if (in) misfit.push_back(numbers(l));
      in = in || l.starts_with("Misfit ");
    }
    ASSERT_EQ(misfit.size(), dat.size()) << moment;
    ASSERT_EQ(syn.size(), dat.size()) << moment;
    for (std::size_t r = 0; r < dat.size(); ++r) {
      const std::size_t ngates = syn[r].size() - 2;
      ASSERT_EQ(dat[r].size(), 2 + 2 * ngates);
      ASSERT_EQ(misfit[r].size(), 3 + ngates);
      for (std::size_t g = 0; g < ngates; ++g) {
        const double d = dat[r][2 + g], s = dat[r][2 + ngates + g], f = syn[r][2 + g];
        const double residual = (std::log(d) - std::log(f)) / std::log(1.0 + s);
        // The misfit file prints three digits.
        EXPECT_NEAR(misfit[r][3 + g], residual, 0.006 * std::fabs(residual) + 1e-3)
            << moment << " record " << r + 1 << " gate " << g + 1;
      }
    }
  }
}

// The import description of a model type without extra parameters names the
// export columns of its quantities: each Rho k the column of layer k, the
// Residual the misfit column (before, every index after TOPO pointed one too
// far), as configparser and numpy read them.
TEST(VoxelExample, ImportDescriptionIndexesTheExportColumns) {
  const VoxelRun run("ini", "WriteExportFiles = 1\nEmoWriteIte = 1\n");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  const std::string inv = "job_FVMesh01_Moment01_INV_Ite01.xyz";
  ASSERT_TRUE(fs::exists(run.dir / inv));
  EXPECT_FALSE(contains(run.file(inv), " ALT "));
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no system Python";
  const std::string check = "/usr/bin/python3 '" + std::string(TERRASOND_SOURCE_DIR) +
                            "/tests/voxel/ini_columns_check.py' '" +
                            (run.dir / "job_FVMesh01_moment01.ini").string() + "' '" +
                            (run.dir / inv).string() + "'";
  const int rc = std::system(check.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  if (WEXITSTATUS(rc) == 77) GTEST_SKIP() << "numpy (python3-numpy) is absent";
  EXPECT_EQ(WEXITSTATUS(rc), 0);
}

// A restart from a result file writes its result under the input's name: the
// input is kept beside it first, byte for byte, and the copy named in the log
// (before, the input was overwritten without notice).
TEST(VoxelExample, RestartKeepsItsInputResultFile) {
  const VoxelRun run("restart");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  const std::string input = run.file("job.voo");
  std::ofstream(run.dir / "job_Input01.voo") << "an earlier copy\n";  // kept too: the next number is taken
  ASSERT_EQ(run_job(run.dir, "job.voo"), 0) << run.file("job.log");
  EXPECT_EQ(run.file("job_Input02.voo"), input);
  EXPECT_EQ(run.file("job_Input01.voo"), "an earlier copy\n");
  EXPECT_TRUE(contains(run.file("job.log"), "\nRestart input kept as: job_Input02.voo\n"))
      << run.file("job.log");
  EXPECT_FALSE(norm_rows(run.file("job.voo")).empty());
}

// The model mesh a result file names: "job_MVMesh01_IteNN.vtk" and its NN.
std::pair<std::string, int> named_mesh(const std::string& voo) {
  const std::string tag = "job_MVMesh01_Ite";
  const std::size_t at = voo.find(tag);
  if (at == std::string::npos) return {"", -1};
  const std::size_t end = voo.find(".vtk", at);
  return {voo.substr(at, end + 4 - at), std::stoi(voo.substr(at + tag.size(), end - at - tag.size()))};
}

// A restart numbers its mesh files on from its input's, so the meshes the kept
// input names are left as they were and a restart from the kept copy starts
// where the first run ended; a mesh read under a name the run writes is refused.
TEST(VoxelExample, RestartKeepsTheMeshesItsInputNames) {
  const VoxelRun run("restart_meshes");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  const auto [first, ite] = named_mesh(run.file("job.voo"));
  ASSERT_GT(ite, 0) << run.file("job.voo");
  const std::string first_mesh = run.file(first);
  ASSERT_EQ(run_job(run.dir, "job.voo"), 0) << run.file("job.log");
  const auto [second, next] = named_mesh(run.file("job.voo"));
  EXPECT_GT(next, ite) << second;
  EXPECT_EQ(run.file(first), first_mesh);
  EXPECT_TRUE(contains(run.file("job.log"), "Restart from iteration " + std::to_string(ite)));

  fs::copy_file(run.dir / first, run.dir / "job_MVMesh01_Ite02.vtk", fs::copy_options::overwrite_existing);
  std::string vox = run.file("job.vox");
  const std::size_t at = vox.find("model.vtk");
  ASSERT_NE(at, std::string::npos) << vox;
  vox.replace(at, 9, "job_MVMesh01_Ite02.vtk");
  std::ofstream(run.dir / "job.vox") << vox;
  EXPECT_EQ(run_job(run.dir, "job.vox"), 1);
  EXPECT_TRUE(contains(run.file("job.err"),
                       "The mesh file job_MVMesh01_Ite02.vtk read by job.vox has the name "
                       "of a result file of this run (iteration 2)"))
      << run.file("job.err");
}

// The data misfit of the last row of an ".ite" file (four decimals).
double last_data_misfit(const std::string& ite) {
  double misfit = -1.0;
  for (const std::string& l : test_support::lines(ite)) {
    const std::vector<double> v = numbers(l);
    if (v.size() >= 3 && !contains(l, "#Ite")) misfit = v[2];
  }
  return misfit;
}

// The example's soundings on a model mesh twice as dense laterally: 9 x 1 x 16
// nodes at x = 0, 25, ..., 200 m, the same levels and constraints (factor 2
// vertically, 1.3 between neighbouring columns). The four columns between the
// soundings enter the inversion as edge nodes, without any Jacobian entry:
// they follow their constraints, so that the run ends near the misfit of the
// shipped five-column mesh with every parameter moved (before, the 64 edge
// nodes stayed at the 50 ohm-m start and held the soundings near it: data
// misfit 1.51 against 0.85).
TEST(VoxelExample, EdgeNodesBetweenTheSoundingsFollowTheirConstraints) {
  const VoxelRun shipped("five_columns");
  ASSERT_EQ(shipped.status, 0) << shipped.file("job.log");
  const fs::path dir = make_scratch_dir("voxel_example_dense");
  fs::remove_all(dir);
  copy_example(dir, "voxel-tem");
  std::vector<double> z;  // the levels of the example's first column
  bool in_points = false;
  for (const std::string& l : test_support::lines(slurp(dir / "model.vtk"))) {
    if (in_points && z.size() < 16) z.push_back(numbers(l)[2]);
    in_points = in_points || l.starts_with("POINTS");
  }
  ASSERT_EQ(z.size(), 16u);
  const int nx = 9, nz = 16, n = nx * nz;
  const auto node = [&](int i, int k) { return k + nz * i; };
  std::string points;
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k)
      points += std::to_string(25 * i) + " 0 " + std::to_string(z[std::size_t(k)]) + "\n";
  // Quads between neighbouring columns: the cells bring the middle columns into use.
  const int nquads = (nx - 1) * (nz - 1);
  std::string model =
      "# vtk DataFile Version 3.0\n9 1 16 0 0 0 0\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS " +
      std::to_string(n) + " double\n" + points + "CELLS " + std::to_string(nquads) + " " +
      std::to_string(5 * nquads) + "\n";
  for (int i = 0; i + 1 < nx; ++i)
    for (int k = 0; k + 1 < nz; ++k)
      model += "4 " + std::to_string(node(i, k)) + " " + std::to_string(node(i + 1, k)) + " " +
               std::to_string(node(i + 1, k + 1)) + " " + std::to_string(node(i, k + 1)) + "\n";
  model += "CELL_TYPES " + std::to_string(nquads) + "\n";
  for (int c = 0; c < nquads; ++c) model += "9\n";
  model += "POINT_DATA " + std::to_string(n) + "\nFIELD FieldData 1\nResistivity 5 " + std::to_string(n) +
           " double\n";
  for (int p = 0; p < n; ++p) model += "50 50 -1 1 1\n";
  std::ofstream(dir / "model.vtk") << model;
  std::vector<std::array<double, 3>> pairs;
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k + 1 < nz; ++k) pairs.push_back({double(node(i, k)), double(node(i, k + 1)), 1.0});
  for (int i = 0; i + 1 < nx; ++i)
    for (int k = 0; k < nz; ++k) pairs.push_back({double(node(i, k)), double(node(i + 1, k)), 0.3});
  const std::string np = std::to_string(pairs.size());
  std::string constraints =
      "# vtk DataFile Version 3.0\nconstraints\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS " +
      std::to_string(n) + " double\n" + points + "CELLS " + np + " " + std::to_string(3 * pairs.size()) +
      "\n";
  for (const auto& [a, b, s] : pairs)
    constraints += "2 " + std::to_string(int(a)) + " " + std::to_string(int(b)) + "\n";
  constraints += "CELL_TYPES " + np + "\n";
  for (std::size_t c = 0; c < pairs.size(); ++c) constraints += "3\n";
  constraints += "CELL_DATA " + np + "\nFIELD FieldData 1\nConstraints 9 " + np + " double\n";
  for (const auto& [a, b, s] : pairs)
    constraints += (s == 1.0 ? "1" : "0.3") + std::string(" 1 1 1 ") + std::to_string(int(a) + 1) + " 1 1 " +
                   std::to_string(int(b) + 1) + " 1\n";
  std::ofstream(dir / "constraint.vtk") << constraints;
  ASSERT_EQ(run_job(dir, "job.vox"), 0) << slurp(dir / "job.log");
  const std::string voo = slurp(dir / "job.voo");
  EXPECT_TRUE(contains(voo, "#Edge   1 nodes")) << "the four middle columns are edge nodes";
  const double dense = last_data_misfit(slurp(dir / "job.ite")),
               five = last_data_misfit(shipped.file("job.ite"));
  EXPECT_NEAR(dense, five, 0.02 * five) << dense << " against " << five;
  const std::vector<std::vector<double>> rows = norm_rows(voo);
  ASSERT_FALSE(rows.empty());
  const std::string last = "job_MVMesh01_Ite" + std::string(rows.back()[0] < 10 ? "0" : "") +
                           std::to_string(static_cast<int>(rows.back()[0])) + ".vtk";
  const std::vector<std::pair<double, double>> nodes = node_values(slurp(dir / last));
  ASSERT_EQ(nodes.size(), std::size_t(n));
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const auto& v) { return v.second == 50.0; }), 0)
      << "parameters left at their start value";
  // 144 voxel parameters: the automatic choice takes the full analysis.
  EXPECT_TRUE(contains(slurp(dir / "job.log"), "\n-> Analysis\n   -Coupled   (Full)"));
  fs::remove_all(dir);
}

// Projects with one setting or mesh the run cannot compute end with exit 1
// and their message in the ".err" file, before anything is sized by them
// (before, each ran on: a clamped or NaN result with exit 0, a message of an
// unrelated routine, or an abort). The peak of every run stays below 100 MB.
TEST(VoxelExample, ProjectsTheRunCannotComputeAreRefused) {
  struct Row {
    const char* file;  // the file changed: job.vox or model.vtk
    std::string from, to, message;
  };
  std::string offsets;
  for (int k = 1; k <= 300; ++k) offsets += " -" + std::to_string(k);
  const std::vector<Row> rows = {
      {"job.vox", "1 Default Default", "1 nan Default",
       "wrong setting in section 7, line    15: MinValue nan must be finite and positive."},
      {"job.vox", "1 Default Default", "1 1 1e999", "MaxValue inf must be finite and positive."},
      {"job.vox", "1 1 L2", "1 11 nan RescaledL2", "Scale_Factor nan must be finite and positive."},
      {"job.vox", "1 1 L2", "1 11 0 RescaledL2", "Scale_Factor 0 must be finite and positive."},
      {"job.vox", "1 1 Nearest_neighbour", "1 2 0 8 nan 2 Inverse_Distance",
       "SearchDistance nan must be finite and not negative."},
      {"job.vox", "1 1 Nearest_neighbour", "1 2 0 8 250 nan Inverse_Distance", "order nan must be finite."},
      {"job.vox", "1 1 1 1 1 1 1 0 1 1 0 0 model.vtk", "1 1 1 5 1 1 1 0 1 1 0 0 model.vtk",
       "Connectivity 5 must be 0 or 1."},
      {"job.vox", "1 1 1 1 1 1 1 0 1 1 0 0 model.vtk", "1 1 0 1 1 1 1 0 1 1 0 0 model.vtk",
       "wrong setting in line     5: #Regions 0 must lie between 1 and "},
      {"job.vox", "1 1 1 1 1 1 1 0 1 1 0 0 model.vtk", "1 1 1 1 1 0 1 0 1 1 0 0 model.vtk",
       "wrong setting in line     5: #Parameters 0 must lie between 1 and "},
      {"job.vox", "1 5 1 1 0 sounding5.tem", "5 5 1 1 0 sounding5.tem",
       "ForwardMeshID 5 must lie between 1 and 1."},
      {"model.vtk", "CELL_TYPES 60\n9\n", "CELL_TYPES 60\n99\n", "Unknown cell type 99 of cell      1."},
      {"model.vtk", "5 1 16 0 0 0 0", "2600 2600 300 0 0 0 0 50 50 grid.grd" + offsets,
       "Not enough memory: the regular model mesh of 2600 x 2600 x 300 nodes needs "},
      {"model.vtk", "mirror", "", "The node columns of a regular mesh must follow rising x"},
  };
  for (const Row& r : rows) {
    const fs::path dir = make_scratch_dir("voxel_example_refused");
    fs::remove_all(dir);
    copy_example(dir, "voxel-tem");
    std::ofstream(dir / "grid.grd") << "flat ground\n2 1\n-100 300\n0 0\n0 0\n0 0\n";
    if (r.from == "mirror") {
      // The columns listed along descending x (x -> 200 - x), the constraint mesh's nodes with them.
      for (const char* f : {"model.vtk", "constraint.vtk"}) {
        std::string out;
        bool in_points = false;
        for (const std::string& l : test_support::lines(slurp(dir / f))) {
          if (l.starts_with("CELLS")) in_points = false;
          const std::vector<double> v = numbers(l);
          out += in_points ? std::to_string(200.0 - v[0]) + " 0 " + std::to_string(v[2]) + "\n" : l + "\n";
          in_points = in_points || l.starts_with("POINTS");
        }
        std::ofstream(dir / f) << out;
      }
    } else {
      std::string text = slurp(dir / r.file);
      const std::size_t at = text.find(r.from);
      ASSERT_NE(at, std::string::npos) << r.from;
      text.replace(at, r.from.size(), r.to);
      std::ofstream(dir / r.file) << text;
    }
    EXPECT_EQ(run_job(dir, "job.vox"), 1) << r.to;
    EXPECT_TRUE(contains(slurp(dir / "job.err"), r.message)) << r.to << ": " << slurp(dir / "job.err");
    EXPECT_FALSE(fs::exists(dir / "job.ite")) << r.to << ": a refused run writes no iteration table";
    fs::remove_all(dir);
  }
  // The sanitizer builds add their shadow memory and the run's exit reserve to
  // the peak: the bound there is one of the same order, not of the release run.
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  EXPECT_LT(use.ru_maxrss, (kSanitized ? 160 : 100) << 10) << "KB at the peak of a refused run";
}

// The data values of a forward-data file (column 2 of its data lines).
std::vector<double> fwr_values(const std::string& text) {
  std::vector<double> v;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> n = numbers(l);
    if (n.size() == 5 && !contains(l, "!")) v.push_back(n[1]);
  }
  return v;
}

// The voxel forward response of a layered model equals the layered forward
// response of the same layers: the five soundings' forward-data files of a
// voxel run without iterations against those of a forward-only run of a
// model file with the 16 layers of the forward mesh. The files print seven
// digits, so they agree to 1e-6 relative.
TEST(VoxelExample, VoxelForwardEqualsTheLayeredForward) {
  const fs::path dir = make_scratch_dir("voxel_example_forward");
  fs::remove_all(dir);
  copy_example(dir, "voxel-tem");
  const int nz = 16;
  const double thickness[nz - 1] = {3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 18, 24};
  const auto rho = [](int k) { return 30.0 + 17.0 * k; };
  // Node n of model.vtk is level n % 16 of its column.
  std::string model;
  int n = -1;
  for (const std::string& l : test_support::lines(slurp(dir / "model.vtk"))) {
    if (n >= 0) {
      const std::string v = std::to_string(rho(n++ % nz));
      model += v + " " + v + " -1 1 1\n";
      continue;
    }
    model += l + "\n";
    if (l.starts_with("Resistivity 5")) n = 0;
  }
  std::ofstream(dir / "model.vtk") << model;
  std::string vox = slurp(dir / "job.vox");
  vox.replace(vox.find("1 1 1 1 1 1 20"), 14, "1 1 1 1 1 1 0");
  std::ofstream(dir / "job.vox") << vox;
  std::ofstream mod(dir / "layers.mod");
  mod << "The 16 layers of the voxel forward mesh\n5 1\n";
  for (int s = 1; s <= 5; ++s) mod << s << " 1 sounding" << s << ".tem\n";
  mod << "-1\n";
  for (int s = 1; s <= 5; ++s) {
    mod << nz << " " << 50 * (s - 1) << " 0 0\n";
    for (int k = 0; k < nz; ++k) mod << " " << rho(k) << (k + 1 < nz ? " -1 99 1.3\n" : " -1 1.3\n");
    for (int k = 0; k + 1 < nz; ++k)
      mod << " " << thickness[k] << (k + 2 < nz ? " -1 99 1.3\n" : " -1 1.3\n");
    for (int k = 0; k + 1 < nz; ++k) mod << " -1 -1\n";
  }
  mod.close();
  ASSERT_EQ(run_job(dir, "job.vox"), 0) << slurp(dir / "job.log");
  ASSERT_EQ(run_job(dir, "layers.mod"), 0) << slurp(dir / "layers.log");
  for (int s = 1; s <= 5; ++s) {
    const std::string tag = "0000" + std::to_string(s) + ".fwr";
    const std::vector<double> voxel = fwr_values(slurp(dir / ("job" + tag)));
    const std::vector<double> layered = fwr_values(slurp(dir / ("layers" + tag)));
    ASSERT_EQ(voxel.size(), 20u) << s;
    ASSERT_EQ(layered.size(), voxel.size()) << s;
    for (std::size_t k = 0; k < voxel.size(); ++k)
      EXPECT_NEAR(voxel[k], layered[k], 1e-6 * std::abs(layered[k])) << "sounding " << s << " gate " << k + 1;
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The 3D forward mesh of the half-space against the 1D response of the same
// data file (both with its ramp and filter). The test runs the example on a
// coarser time axis (15 steps per decade instead of 60, a quarter of the run
// time), within 6 % of the 1D at every gate (the example's own axis: 2.5 to
// 3.8 % above); 8 % catches a dropped ramp or filter (10 % at 0.1 ms).
TEST(VoxelExample, ThreeDForwardMeshOfAHalfSpace) {
  // The sanitizer builds run the 3D forward road in Voxel3DData's data-set test.
  if (kSanitized) GTEST_SKIP() << "the example's 3D mesh runs in the release build only";
  const VoxelRun run("tem3d", "Solver3DNStepsPrDec = 15\n", "", "", false, "voxel-tem3d");
  ASSERT_EQ(run.status, 0) << run.file("job.log");
  const std::string log = run.file("job.log");
  EXPECT_TRUE(contains(log, "\nSettings up    1 3D TEM grids\n")) << log;
  EXPECT_TRUE(contains(log, "\nGrid no.     1: Number of unique transmitters:     1\n")) << log;
  EXPECT_TRUE(run.file("job.voo").starts_with(" % Terrasond inversion output"));
  ASSERT_EQ(run_job(run.dir, "halfspace.mod"), 0) << run.file("halfspace.log");
  const std::vector<double> three = fwr_values(run.file("job00001.fwr"));
  const std::vector<double> one = fwr_values(run.file("halfspace00001.fwr"));
  ASSERT_EQ(three.size(), 16u);
  ASSERT_EQ(one.size(), three.size());
  for (std::size_t k = 0; k < one.size(); ++k) EXPECT_NEAR(three[k] / one[k], 1.0, 0.08) << "gate " << k + 1;
  // At 1 ms (gate 11, 0.966 ms) the 1D response is the late-time value of the
  // equal-area circular loop, 8.0e-10 T/s per A at 1 ms (t^-5/2).
  EXPECT_NEAR(one[10] * std::pow(0.9655, 2.5), 8.03e-10, 0.05 * 8.03e-10);
}

}  // namespace
