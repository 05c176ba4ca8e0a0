// A spectral IP inversion of a two-dimensional section through the executable:
// the data of a block model made by a forward-only run, then inverted from a
// uniform start.
#include <gtest/gtest.h>

#include <array>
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

// Per model k (at x 70, 100 and 130 m) three dipole-dipole quadrupoles, each
// with apparent resistivity and phase at 0.5, 4 and 30 Hz (values replaced by
// the forward-only run).
void write_data(const fs::path& dir) {
  for (int k = 1; k <= 3; ++k) {
    std::ofstream out(dir / ("line" + std::to_string(k) + ".sip"));
    out << "SIP section line " << k << "\n 272 !Source type\n 0 !NFilters\n";
    const double a = 50.0 + 30.0 * (k - 1);  // electrode A
    const std::array<std::array<double, 4>, 3> quads = {
        {{a, a + 30, a + 20, a + 10}, {a + 10, a + 40, a + 30, a + 20}, {a, a + 40, a + 30, a + 10}}};
    for (const auto& q : quads)
      for (double f : {0.5, 4.0, 30.0})
        for (int component : {0, 2})
          out << q[0] << " " << q[1] << " " << q[2] << " " << q[3] << " " << f << " 100 0.02 " << component
              << " 0\n";
  }
}

// Three models of type 121 with two layers (rho0, M0, tau, c; thickness 6 m),
// tau, c and the thickness held; layer 2 of model 2 gets m0_block.
void write_models(const fs::path& file, int nite, double rho1, double rho2, double m0, double m0_block) {
  std::ofstream out(file);
  out << "SIP section\n3 0\n1 121 line1.sip\n2 121 line2.sip\n3 121 line3.sip\n" << nite << "\n";
  for (int k = 1; k <= 3; ++k) {
    out << "2 " << 40 + 30 * k << " 0 0\n";
    out << rho1 << " -1\n" << rho2 << " -1\n" << m0 << " -1\n" << (k == 2 ? m0_block : m0) << " -1\n";
    out << "0.01 0.001\n0.01 0.001\n0.5 0.001\n0.5 0.001\n6 0.001\n-1 -1\n";
  }
}

TEST(SipSectionJob, InversionRecoversTheBlockFromAUniformStart) {
  const fs::path dir = make_scratch_dir("sip_section_job");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  write_section_mesh(dir / "section.msh");
  write_data(dir);
  write_models(dir / "truemodel.mod", -1, 100.0, 50.0, 50.0, 300.0);
  ASSERT_EQ(run_job(dir, "truemodel.mod Terrasond.con section.msh"), 0) << slurp(dir / "truemodel.err");
  for (int k = 1; k <= 3; ++k)
    fs::copy_file(dir / ("truemodel0000" + std::to_string(k) + ".fwr"),
                  dir / ("line" + std::to_string(k) + ".sip"), fs::copy_options::overwrite_existing);

  write_models(dir / "job.mod", 3, 80.0, 80.0, 80.0, 80.0);
  ASSERT_EQ(run_job(dir, "job.mod Terrasond.con section.msh"), 0) << slurp(dir / "job.err");
  // The total falls at every iteration; noise-free data are fitted far below
  // their STD.
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_LT(rows[k][7], rows[k - 1][7]) << k;
  EXPECT_GT(rows[0][2], 10.0);
  EXPECT_LT(rows.back()[2], 1.0);
  // The chargeability of the block within 5 %, the others within 10 % of 50 mV/V.
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    ASSERT_GE(models[k].par.size(), 4u);
    EXPECT_NEAR(models[k].par[2], 50.0, 5.0) << k;
    EXPECT_NEAR(models[k].par[3], k == 1 ? 300.0 : 50.0, k == 1 ? 15.0 : 5.0) << k;
  }
  fs::remove_all(dir);
}

}  // namespace
