// The forward-only examples run end to end against independent references:
// the in-loop sounding over a half-space (examples/tem-halfspace) against the
// closed form of its ramp, the uniform Cole-Cole earth of the DC/IP section
// (examples/dcip-2d) against the half-space's apparent resistivity and
// chargeability decay, and the conductive block on a 3D forward mesh
// (examples/tem3d-block) against the layered response of its host.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "support/closed_forms.hpp"

namespace fs = std::filesystem;

namespace {

// One run of an example in its own folder, with `settings` appended to its
// configuration.
struct ExampleRun {
  fs::path dir;
  int status = -1;
  ExampleRun(const std::string& example, const std::string& args, const std::string& settings = "") {
    dir = make_scratch_dir("forward_example_" + example);
    fs::remove_all(dir);
    copy_example(dir, example);
    if (!settings.empty()) std::ofstream(dir / "Terrasond.con", std::ios::app) << settings;
    status = run_job(dir, args);
  }
  ~ExampleRun() { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return slurp(dir / name); }
};

// -dh/dt (A/m/s) at the centre of a loop of radius a on a half-space of
// conductivity sigma, its 1 A switched off by a linear ramp of length T that
// ends at 0: the mean of the step-off response over [t, t + T] (8-point
// Gauss-Legendre; the response is smooth there).
double ramped_loop_dhz(double t, double T, double a, double sigma) {
  const double u[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  double mean = 0.0;
  for (int k = 0; k < 4; ++k)
    mean += 0.5 * w[k] *
            (closed_forms::loop_dhz(t + 0.5 * T * (1.0 - u[k]), a, sigma) +
             closed_forms::loop_dhz(t + 0.5 * T * (1.0 + u[k]), a, sigma));
  return mean;
}

// The (first, second) numbers of the data lines of a transient data or
// forward-data file (five numbers and no comment).
std::vector<std::pair<double, double>> data_lines(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> v = numbers(l);
    if (v.size() == 5 && !contains(l, "!")) out.push_back({v[0], v[1]});
  }
  return out;
}

// A 20 m loop over 100 ohm-m, a 10 us ramp, 16 gates from 1e-5 to 1e-2 s:
// within 1e-3 of the closed form at every gate (4.3e-5 here; an in-loop
// receiver, which averages the field over the disc, is 6.5 % below it at
// 1e-5 s, and the impulse response without the ramp 2.3 times above it). The
// data column of the data file holds the same closed form (make_data.py).
TEST(TemHalfspaceExample, ForwardFollowsTheClosedFormOfItsRamp) {
  const ExampleRun run("tem-halfspace", "job.mod");
  ASSERT_EQ(run.status, 0) << run.file("job.err");
  // The gate times as the data file gives them (the forward file prints four digits).
  const std::vector<std::pair<double, double>> data = data_lines(run.file("sounding.tem"));
  const std::vector<std::pair<double, double>> fwr = data_lines(run.file("job00001.fwr"));
  ASSERT_EQ(data.size(), 16u);
  ASSERT_EQ(fwr.size(), data.size());
  for (std::size_t k = 0; k < data.size(); ++k) {
    const double t = data[k].first, want = ramped_loop_dhz(t, 1e-5, 20.0, 0.01);
    EXPECT_NEAR(fwr[k].second / want, 1.0, 1e-3) << t << " s";
    EXPECT_NEAR(data[k].second / want, 1.0, 1e-6) << t << " s";
  }
}

// The rows of a DC/IP forward-data file: (value, gate time), the time 0 for
// the DC rows.
std::vector<std::pair<double, double>> dcip_rows(const std::string& text) {
  std::vector<std::pair<double, double>> rows;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> v = numbers(l);
    if (v.size() == 9) rows.push_back({v[4], 0.0});
    if (v.size() == 10) rows.push_back({v[4], v[9]});
  }
  return rows;
}

// Every second node column and row of the section's mesh file (electrodes on
// odd columns stay on nodes): a quarter of the nodes.
void coarsen_mesh(const fs::path& file) {
  const std::vector<std::string> l = test_support::lines(slurp(file));
  const auto every_second = [](const std::string& line) {
    std::istringstream in(line);
    std::string out, w;
    for (int k = 0; in >> w; ++k)
      if (k % 2 == 0) out += (out.empty() ? "" : " ") + w;
    return out + "\n";
  };
  const std::vector<double> size = numbers(l[0]);
  const int ncols = static_cast<int>(size[0]), nrows = static_cast<int>(size[1]);
  std::ostringstream out;
  out << (ncols + 1) / 2 << " " << (nrows + 1) / 2 << "\n";
  for (std::size_t k = 1; k <= 4; ++k) out << every_second(l[k]);
  for (int r = 0; r < nrows; r += 2) out << every_second(l[5 + static_cast<std::size_t>(r)]);
  const std::size_t e0 = 5 + static_cast<std::size_t>(nrows);
  const int nelec = static_cast<int>(numbers(l[e0])[0]);
  out << nelec << "\n";
  for (int e = 1; e <= nelec; ++e) {
    const std::vector<double> v = numbers(l[e0 + static_cast<std::size_t>(e)]);
    out << v[0] << " " << (static_cast<int>(v[1]) + 1) / 2 << " " << v[2] << "\n";
  }
  for (std::size_t k = e0 + static_cast<std::size_t>(nelec) + 1; k < l.size(); ++k) out << l[k] << "\n";
  std::ofstream(file) << out.str();
}

// The uniform Cole-Cole earth (rho0 100 ohm-m, M0 500 mV/V, tau 0.01 s, c 0.5)
// of every model: apparent resistivities of 100 ohm-m within 0.5 % (the error
// of the mesh, 0.28 % at most here) and at every gate the chargeability of the
// half-space, M0 e^(t/tau) erfc(sqrt(t/tau)) for c = 1/2 after long charging,
// within 1e-3 (3.6e-4 here). The sanitizer builds run the model in the middle
// of the line only, on the mesh coarsened by two (resistivities within 1 %).
// The mesh is named before the configuration (either order is taken), and the
// forward-only run promises no next iteration in its kernel warnings.
TEST(DcipSectionExample, UniformEarthGivesTheHalfSpaceValues) {
  const fs::path dir = make_scratch_dir("forward_example_dcip2d_uniform");
  fs::remove_all(dir);
  copy_example(dir, "dcip-2d");
  std::vector<int> models = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  if (kSanitized) {
    models = {5};
    coarsen_mesh(dir / "section.msh");
    const std::vector<std::string> l = test_support::lines(slurp(dir / "homogeneous.mod"));
    std::string one = l[0] + "\n1 0\n1 121 line5.dcp\n-1\n";
    for (std::size_t k = 12 + 4 * 17; k < 12 + 5 * 17; ++k) one += l[k] + "\n";
    std::ofstream(dir / "homogeneous.mod") << one;
  }
  ASSERT_EQ(run_job(dir, "homogeneous.mod section.msh Terrasond.con"), 0) << slurp(dir / "homogeneous.err");
  EXPECT_FALSE(contains(slurp(dir / "homogeneous.log"), "Range increased at the next iteration"));
  for (std::size_t k = 0; k < models.size(); ++k) {
    SCOPED_TRACE("model " + std::to_string(models[k]));
    const std::vector<std::pair<double, double>> rows = dcip_rows(
        slurp(dir / ("homogeneous0000" + std::to_string(k + 1) + ".fwr")));
    ASSERT_GE(rows.size(), 4u);
    for (const auto& [value, t] : rows) {
      if (t == 0.0) {
        EXPECT_NEAR(value, 100.0, kSanitized ? 1.5 : 0.5);
        continue;
      }
      const double want = 500.0 * std::exp(t / 0.01) * std::erfc(std::sqrt(t / 0.01));
      EXPECT_NEAR(value, want, 1e-3 * want) << t << " s";
    }
  }
  fs::remove_all(dir);
}

// The inversion of the nine data files, reduced: two iterations on the mesh
// coarsened by two (the example runs seven on its own mesh). The norm falls,
// rho0 stays near its true 100 ohm-m, and the chargeable block (300 mV/V in
// the middle layer under models 4 to 6, 30 elsewhere) stands out: about 360
// against 28 to 34 mV/V under models 1, 2, 8 and 9 after the two steps.
TEST(DcipSectionExample, InversionFindsTheChargeableBlock) {
  if (kSanitized) GTEST_SKIP() << "the section inversion runs in the release build only";
  const fs::path dir = make_scratch_dir("forward_example_dcip2d_inversion");
  fs::remove_all(dir);
  copy_example(dir, "dcip-2d");
  coarsen_mesh(dir / "section.msh");
  std::vector<std::string> mod = test_support::lines(slurp(dir / "job.mod"));
  ASSERT_EQ(mod[11], "10");
  mod[11] = "2";
  std::string text;
  for (const std::string& l : mod) text += l + "\n";
  std::ofstream(dir / "job.mod") << text;
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con section.msh"), 0) << slurp(dir / "job.err");
  // The adjoint Jacobian's heading is a line of its own (kernel warnings follow it).
  const std::string log = slurp(dir / "job.log");
  EXPECT_TRUE(contains(log, "-> Time Transform of Adjoint Jacobian\n")) << log;
  EXPECT_TRUE(contains(log, "-> Adjoint Jacobian - computation time: "));
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_LT(rows[2][7], 0.7 * rows[0][7]);
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 9u);
  for (std::size_t m = 0; m < models.size(); ++m) {
    SCOPED_TRACE("model " + std::to_string(m + 1));
    ASSERT_GE(models[m].par.size(), 6u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(models[m].par[static_cast<std::size_t>(k)], 100.0, 20.0);
    const double middle = models[m].par[4];  // M0 of layer 2
    if (m >= 3 && m <= 5) {
      EXPECT_GT(middle, 200.0);
      EXPECT_LT(middle, 500.0);
    } else if (m <= 1 || m >= 7) {  // models 3 and 7 beside the block carry some of it
      EXPECT_LT(middle, 60.0);
    }
  }
  fs::remove_all(dir);
}

// The grid template of the example with 20 m core cells (+-70 m across, +-100 m
// in height), widened by a factor 2 per cell to 1.5 km: a third of its nodes.
void write_coarse_template(const fs::path& file) {
  const auto padded = [](double first, int n) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(first + 20.0 * k);
    for (double width = 20.0; v.back() < 1500.0;) {
      width *= 2.0;
      v.insert(v.begin(), v.front() - width);
      v.push_back(v.back() + width);
    }
    return v;
  };
  const std::vector<double> x = padded(-70.0, 8), z = padded(-100.0, 11);
  std::ofstream out(file);
  out << "'20 m core cells'\n" << x.size() << " " << x.size() << " " << z.size() << "\n";
  for (const std::vector<double>* axis : {&x, &x, &z}) {
    for (double v : *axis) out << v << " ";
    out << "\n";
  }
}

// The conductive block on the 3D forward mesh against the layered response of
// its 100 ohm-m host (the same data file through a model file): well above it
// while the loop's field passes the block (2.3 times at 0.1 ms), within the
// error of the coarse mesh of it once the field has diffused past (1.02 to
// 1.14 from 1 ms on). The test runs a reduced copy: 20 m core cells, 15 time
// steps per decade and the direct solver (5.5 s against the example's three
// minutes); the sanitizer builds read the input only.
TEST(Tem3dBlockExample, BlockAboveTheLayeredResponseOfItsHost) {
  const fs::path dir = make_scratch_dir("forward_example_tem3d_block");
  fs::remove_all(dir);
  copy_example(dir, "tem3d-block");
  if (kSanitized) {
    // The run stops once the meshes are read and written: the block's 405
    // nodes of 10 ohm-m (9 x 9 columns of 5 levels) in the written model mesh.
    std::string vox = slurp(dir / "job.vox");
    vox.replace(vox.find("1 1 1 1 1 1 0"), 13, "1 1 1 1 1 1 1000");
    std::ofstream(dir / "job.vox") << vox;
    ASSERT_EQ(run_job(dir, "job.vox"), 0) << slurp(dir / "job.err");
    EXPECT_TRUE(contains(slurp(dir / "job.log"), "\nStop (NIte=1000 means full stop after mesh writing)\n"));
    const std::string mesh = slurp(dir / "job_MVMesh01_Ite00.vtk");
    int conductive = 0;
    for (const std::string& l : test_support::lines(mesh.substr(mesh.find("POINT_DATA")))) {
      const std::vector<double> v = numbers(l);
      if (v.size() == 12 && v[0] == 10.0) ++conductive;  // value, prior, ... flags of one node
    }
    EXPECT_EQ(conductive, 405);
    fs::remove_all(dir);
    return;
  }
  write_coarse_template(dir / "grid.3df");
  std::ofstream(dir / "Terrasond.con", std::ios::app) << "Solver3DNStepsPrDec = 15\nSolver3DType = 10\n";
  std::ofstream(dir / "host.mod")
      << "The 100 ohm-m host under the loop\n1 1\n1 1 loop.tem\n-1\n1 0 0 0\n 100 -1\n";
  ASSERT_EQ(run_job(dir, "job.vox"), 0) << slurp(dir / "job.err");
  // Its configuration turns the analysis off, and the log gives that reason
  // rather than the size of its voxel model.
  const std::string log = slurp(dir / "job.log");
  EXPECT_TRUE(contains(log, "\n   -Turned off in .con file\n"));
  EXPECT_FALSE(contains(log, "Coupled analysis left out"));
  ASSERT_EQ(run_job(dir, "host.mod"), 0) << slurp(dir / "host.err");
  const std::vector<std::pair<double, double>> block = data_lines(slurp(dir / "job00001.fwr"));
  const std::vector<std::pair<double, double>> host = data_lines(slurp(dir / "host00001.fwr"));
  ASSERT_EQ(block.size(), 10u);
  ASSERT_EQ(host.size(), block.size());
  for (std::size_t k = 0; k < block.size(); ++k) {
    const double t = block[k].first, ratio = block[k].second / host[k].second;
    SCOPED_TRACE(std::to_string(t) + " s");
    if (std::abs(t / 1e-4 - 1.0) < 1e-3) {
      EXPECT_GT(ratio, 1.8);
      EXPECT_LT(ratio, 3.5);
    }
    if (t > 9e-4) {
      EXPECT_GT(ratio, 0.9);
      EXPECT_LT(ratio, 1.25);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
