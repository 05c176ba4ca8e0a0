#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "inversion/output/result_file_fixture.hpp"

namespace emo_test {
namespace {

namespace fs = std::filesystem;
using MOUTPUTEMO::WRITEEMO;

// The fixture's data: a TEM set (dB/dt in and out) and a FEM set.
void tem_and_fem(ResultFileTest& t) {
  t.add_set(MDATA::kDTypeTEM, t.path("line1.tem"), {{1, 7}, {22, 3}, {23, 3}, {24, 3}, {20, 3}, {10, 1.5}},
            {Row{1e-4, 2.5e-9, 0.05, 1, 1}, Row{1e-3, -3.0e-11, 0.1, 1, 2}});
  t.add_set(MDATA::kDTypeFEM, "C:\\data\\line1.fem", {{1, 1}, {22, 0}, {23, 0}, {24, 0}, {13, 30.0}},
            {Row{900.0, 120.5, 0.02, 1, 0, 1, 3}, Row{7200.0, -45.0, 0.02, 2, 0, 1, 3}}, 2);
}

void analysis_stores() {
  std::vector<double> c(30), uc(30), con(10);
  for (int i = 0; i < 30; ++i) {
    c[static_cast<std::size_t>(i)] = 0.01 * (i + 1);
    uc[static_cast<std::size_t>(i)] = i % 7 == 0 ? -1.0 : 0.02 * (i + 1);
  }
  for (int i = 0; i < 10; ++i) con[static_cast<std::size_t>(i)] = 100.0 + i;
  MSAVEOUTPUT::SAVEVARIANCESC(c, 30);
  MSAVEOUTPUT::SAVEVARIANCESUC(uc, 30);
  MSAVEOUTPUT::SAVEMCON(con, 10);
}

// The file as written with the scratch folder replaced by "<dir>".
std::string golden_form(const ResultFileTest& t, std::string text) {
  const std::string dir = t.dir_.string();
  for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
    text.replace(at, dir.size(), "<dir>");
  return text;
}
std::string golden(const std::string& name) { return slurp(fs::path(TEST_DATA_DIR) / name); }

// Two models of three layers with analysis values and constraints, a TEM and a
// FEM set: every stored iteration in the layered form; iterations 0 and NI and
// the listed constraints in the section form.
TEST_F(ResultFileTest, GoldenLayeredAndSectionFiles) {
  struct Case {
    const char* model;
    const char* passed;
    const char* written;
    int NI;
    const char* golden;
  };
  for (const Case& c : {Case{"line.mod", "line.emo", "line.emo", 2, "two_models.emo"},
                        Case{"line.mo2", "line.ems", "line.em2", 0, "two_models.em2"}}) {
    SCOPED_TRACE(c.golden);
    reset_stores();
    MDATA::Dat = MDATA::TDAT{};
    two_models(c.model);
    tem_and_fem(*this);
    store_iterations(c.NI);
    analysis_stores();
    g_wall = 100.0;
    WRITEEMO(path(c.passed));
    EXPECT_EQ(golden_form(*this, read(c.written)), golden(c.golden));
    EXPECT_FALSE(fs::exists(path(std::string(c.written) + ".part")));
  }
  EXPECT_NE(log_text().find("-> Inversion output file written: " + path("line.em2") + "       0.00 s\n"),
            std::string::npos);
}

}  // namespace
}  // namespace emo_test
