// DC/IP sections through the executable: potentials written by a forward-only
// run and read back in the apparent-resistivity transform (the conversion after
// the mesh), and an inversion from a uniform start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "app/section_mesh.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// Dipole-dipole a = 10 m, n = 1..3, from electrodes at 70..100 m: the DC rows,
// then the gates at 1 and 10 ms of a wave of type 0 naming their DC row;
// transforms in, out, inversion as given.
void write_data(const fs::path& file, const std::string& transforms) {
  std::ofstream out(file);
  out << "DC/IP section\n 272\n " << transforms << "\n 0\n 1\n 0 0 0.0 0.0\n 0\n";
  std::vector<std::string> quads;
  for (double a : {70.0, 80.0, 90.0, 100.0})
    for (int n = 1; n <= 3; ++n)
      quads.push_back(std::to_string(a) + " " + std::to_string(a + 10 * n) + " " +
                      std::to_string(a + 10 * n + 10) + " " + std::to_string(a - 10));
  for (std::size_t q = 0; q < quads.size(); ++q) out << quads[q] << " 100 0.02 " << q + 1 << " 1 1\n";
  for (std::size_t q = 0; q < quads.size(); ++q)
    for (const char* gate : {" 1e-3", " 1e-2"})
      out << quads[q] << " 100 0.02 " << q + 1 << " 1 1" << gate << "\n";
}

// One model of type 121 at x 100 m with two layers (rho0, M0, tau, c; the
// thickness), tau and c held; `free` leaves rho0, M0 and the thickness free.
void write_model(const fs::path& file, int nite, double rho1, double rho2, double m1, double m2, double h,
                 bool free) {
  const char* sd = free ? " -1\n" : " 0.001\n";
  std::ofstream out(file);
  out << "DC/IP section\n1 0\n1 121 line1.dcp\n" << nite << "\n2 100 0 0\n";
  out << rho1 << sd << rho2 << sd << m1 << sd << m2 << sd;
  out << "0.01 0.001\n0.01 0.001\n0.5 0.001\n0.5 0.001\n" << h << sd << "-1 -1\n";
}

// The data lines of a DC/IP file: its values (column 5).
std::vector<double> values(const std::string& text) {
  std::vector<double> v;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> x = numbers(l);
    if (x.size() >= 9) v.push_back(x[4]);
  }
  return v;
}

TEST(DcipSectionJob, PotentialsReadBackAsApparentResistivitiesFitExactly) {
  const fs::path dir = make_scratch_dir("dcip_section_transforms");
  // The kernel decades and slots of the DC/IP example: 1 ms to 10 ms gates.
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\nLowerDecade = -2\nUpperDecade "
                                          "= 3\nHighResPPD = 3\nLowResPPD = 3\n";
  write_section_mesh(dir / "section.msh");
  write_data(dir / "line1.dcp", "0 0 0");
  write_model(dir / "truemodel.mod", -1, 100.0, 30.0, 50.0, 200.0, 6.0, false);
  ASSERT_EQ(run_job(dir, "truemodel.mod Terrasond.con section.msh"), 0) << slurp(dir / "truemodel.err");
  // Potentials (V/A) and gate voltages: all far below the 1 Ohm m of any
  // apparent resistivity here.
  std::string text = slurp(dir / "truemodel00001.fwr");
  const std::vector<double> potentials = values(text);
  ASSERT_EQ(potentials.size(), 36u);
  for (double v : potentials) EXPECT_LT(std::abs(v), 1.0);

  // The same file read with input transform 0 and inversion transform 1: the
  // data converted with the mesh's factors meet the forward's apparent
  // resistivities and chargeabilities at the true model.
  const std::size_t at = text.find("0   0   0");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "0   1   1");
  std::ofstream(dir / "line1.dcp") << text;
  write_model(dir / "job.mod", 1, 100.0, 30.0, 50.0, 200.0, 6.0, false);
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con section.msh"), 0) << slurp(dir / "job.err");
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_GE(rows.size(), 1u);
  EXPECT_LT(rows[0][2], 1e-4);  // the data misfit of the start (true) model: print precision
  fs::remove_all(dir);
}

TEST(DcipSectionJob, InversionFromAUniformStartWithAFreeThickness) {
  // Over a uniform start the thickness has no sensitivity (a zero Jacobian
  // column) and no constraint: the damping search must not solve the
  // undamped system, whose diagonal holds that zero.
  const fs::path dir = make_scratch_dir("dcip_section_uniform_start");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\nLowerDecade = -2\nUpperDecade "
                                          "= 3\nHighResPPD = 3\nLowResPPD = 3\n";
  write_section_mesh(dir / "section.msh");
  write_data(dir / "line1.dcp", "1 1 1");
  write_model(dir / "truemodel.mod", -1, 100.0, 30.0, 50.0, 200.0, 6.0, false);
  ASSERT_EQ(run_job(dir, "truemodel.mod Terrasond.con section.msh"), 0) << slurp(dir / "truemodel.err");
  fs::copy_file(dir / "truemodel00001.fwr", dir / "line1.dcp", fs::copy_options::overwrite_existing);
  write_model(dir / "job.mod", 2, 50.0, 50.0, 100.0, 100.0, 6.0, true);
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con section.msh"), 0) << slurp(dir / "job.err");
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_LT(rows[2][7], rows[0][7]);
  fs::remove_all(dir);
}

// The Jacobian of a one-model section (the .emm G of one iteration, in the
// inversion's ln d and ln m) against central differences (+-1 % in ln p) of
// the forward files of the same start model: every free column, the
// thickness's too, for the DC rows and the gates, at contrasts 1:2 to 1:100
// (where the thickness column was 1.1-1.7, 4-21 and 45-1500 times too large).
TEST(DcipSectionJob, JacobianIsTheDerivativeOfTheForward) {
  const fs::path dir = make_scratch_dir("dcip_section_jacobian");
  const std::string con =
      "[TerrasondSettings]\nOutputGen = 1\nLowerDecade = -2\nUpperDecade = 3\nHighResPPD = 3\nLowResPPD = "
      "3\nAutoExtend = 3\n";
  std::ofstream(dir / "Terrasond.con") << con << "OutputCov = 1\n";
  std::ofstream(dir / "forward.con") << con;
  write_section_mesh(dir / "section.msh");
  write_data(dir / "line1.dcp", "1 1 1");
  // Contrasts 1:2, 1:10 and 1:100.
  for (double rho2 : {50.0, 10.0, 1.0}) {
    const std::vector<double> start = {100.0, rho2, 50.0, 200.0, 6.0};  // rho1, rho2, M1, M2, h
    SCOPED_TRACE("rho2 " + std::to_string(rho2));
    const auto model = [&](const std::string& name, int nite, std::vector<double> p) {
      write_model(dir / name, nite, p[0], p[1], p[2], p[3], p[4], true);
    };
    model("job.mod", 1, start);
    ASSERT_EQ(run_job(dir, "job.mod Terrasond.con section.msh"), 0) << slurp(dir / "job.err");
    const std::string emm = slurp(dir / "job.emm");
    const std::size_t at = emm.find("G matrix");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(emm.substr(at));
    std::string title;
    std::getline(in, title);
    int rows = 0, cols = 0;
    in >> rows >> cols;
    ASSERT_EQ(rows, 36);
    ASSERT_EQ(cols, 9);
    std::vector<double> g(static_cast<std::size_t>(rows) * cols);
    for (double& v : g) in >> v;
    // The free parameters' columns: rho0 of both layers, M0 of both, the thickness.
    const int column[] = {1, 2, 3, 4, 9};
    const auto forward = [&](int p, double factor) {
      std::vector<double> m = start;
      m[static_cast<std::size_t>(p)] *= factor;
      model("fd.mod", -1, m);
      EXPECT_EQ(run_job(dir, "fd.mod forward.con section.msh"), 0) << slurp(dir / "fd.err");
      return values(slurp(dir / "fd00001.fwr"));
    };
    for (int p = 0; p < 5; ++p) {
      const std::vector<double> up = forward(p, std::exp(0.01)), dn = forward(p, std::exp(-0.01));
      ASSERT_EQ(up.size(), static_cast<std::size_t>(rows));
      ASSERT_EQ(dn.size(), up.size());
      for (int r = 0; r < rows; ++r) {
        const double fd = (std::log(up[static_cast<std::size_t>(r)]) -
                           std::log(dn[static_cast<std::size_t>(r)])) /
                          0.02;
        const double v = g[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(column[p] - 1)];
        EXPECT_NEAR(v, fd, 1e-2 * std::max(1.0, std::abs(fd))) << "row " << r + 1 << " column " << column[p];
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
