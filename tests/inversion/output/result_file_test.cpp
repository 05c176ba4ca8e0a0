#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "forward/tem/late_time_rhoa.hpp"
#include "inversion/output/result_file_fixture.hpp"
#include "inversion/output/result_file_internal.hpp"
#include "support/log_file.hpp"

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

// The lines WRITEEMOHEADER writes.
std::vector<std::string> header_lines(ResultFileTest& t) {
  const std::string file = t.path("header.txt");
  EXPECT_TRUE(units::open(31, file));
  MOUTPUTEMO::WRITEEMOHEADER(31);
  units::close(31);
  return test_support::lines(slurp(file));
}
// The line after the first line equal to `title` ("" when there is none).
std::string after(const std::vector<std::string>& lines, const std::string& title, int k = 1) {
  for (std::size_t i = 0; i + static_cast<std::size_t>(k) < lines.size(); ++i)
    if (lines[i] == title) return lines[i + static_cast<std::size_t>(k)];
  return "";
}

TEST_F(ResultFileTest, HeaderCountLineByFocusingType) {
  two_models();
  mod_.ID[0].FocusType = 0;
  mod_.ID[0].FocusName = std::string(50, ' ').replace(0, 2, "L2");
  const std::string fields = "        0             -1.0          0.5           -1.0";
  const std::string comment =
      "!N data sets, SharpPrior, SharpVertical, SharpHorizontal (<0 -> standard inversion)";
  EXPECT_EQ(after(header_lines(*this), "N data sets (NDS)"),
            fields + std::string(30, ' ') + "L2   " + comment + ", SharpType");
  mod_.ID[0].FocusType = 1;
  EXPECT_EQ(after(header_lines(*this), "N data sets (NDS)"), fields + "   " + comment);
  EXPECT_EQ(comment.size(), 83u);
}

// Names under the model directory lose it; others (drive, absolute elsewhere)
// are written whole. Codes stored as reals round half away from zero.
TEST_F(ResultFileTest, HeaderNamesAndRoundedCodes) {
  two_models();
  add_set(MDATA::kDTypeTEM, ModelDir + "sub/line1.tem", {{1, 2.5}, {22, -2.5}, {23, 1.49}, {24, 3}}, {});
  add_set(MDATA::kDTypeTEM, "C:\\data\\line1.tem", {}, {});
  add_set(MDATA::kDTypeTEM, "/data/line1.tem", {}, {});
  const auto lines = header_lines(*this);
  EXPECT_EQ(after(lines, "Data file name(s) (1..NDS)", 1), "sub/line1.tem");
  EXPECT_EQ(after(lines, "Data file name(s) (1..NDS)", 2), "C:\\data\\line1.tem");
  EXPECT_EQ(after(lines, "Data file name(s) (1..NDS)", 3), "/data/line1.tem");
  EXPECT_EQ(after(lines, "Inp/Out/Inv trans (1..NDS)"), "       -3        1        3");
  EXPECT_EQ(after(lines, "Source types (1..NDS)"), "        3");
  EXPECT_EQ(after(lines, "Model file name"), "  " + path("line.mod"));
}

// A DC/IP run lists the global filters (11 pairs: 20 numbers, then a line of
// numbers only) and waves, then the model file's title line; a 2D DC/IP run with
// EmoWriteIte on has the settings block of the 2D forward.
TEST_F(ResultFileTest, HeaderFilterWaveAndTwoDimensionalBlocks) {
  two_models();
  mod_.ID[0].Is2D = true;
  const int s = add_set(MDATA::kDTypeDCIP, path("line.dcp"), {{1, 272}}, {});
  auto& fs = MDATA::Dat.FilterSet[static_cast<std::size_t>(s - 1)];
  fs.NFilters = 1;
  fs.Filters.resize(1);
  for (int j = 1; j <= 11; ++j) {
    fs.Filters[0].LowPassParam.push_back(j);
    fs.Filters[0].LowPassFreq.push_back(1000.0 * j);
  }
  fs.Filters[0].HighPassOrder = {1.0};
  fs.Filters[0].HighPassFreq = {0.5};
  auto& ws = MDATA::Dat.IPWaveSet[static_cast<std::size_t>(s - 1)];
  ws.NWaves = 1;
  MDATA::TIPWAVE wave;
  wave.WaveType = 1;
  wave.NSubWaves = 1;
  wave.WindowStart = 0.01;
  wave.WindowEnd = 2.0;
  wave.SubWaves = {{2.0, 2.0, 0.0, 1.0}};
  ws.Waves = {wave};
  MGLOBALIDS::GlobalIDsComputed = true;
  MGLOBALIDS::GlobalFilterList = {{s, 1}};
  MGLOBALIDS::NGlobalFilters = 1;
  MGLOBALIDS::GlobalWaveList = {{s, 1}};
  MGLOBALIDS::NGlobalWaves = 1;
  OrgConValues::EmoWriteFilterWaveInfo = 1;
  OrgConValues::Version = 16;
  OrgConValues::LowResPPD = 10;
  OrgConValues::LowResNCM = 3;
  OrgConValues::LowResMinRelChange = 2;
  OrgConValues::LowResIPFactor = 1.5;
  OrgConValues::LowerDecade = -3;
  OrgConValues::UpperDecade = 4;
  OrgConValues::AutoExtend = 1;

  auto lines = header_lines(*this);
  std::string pairs10;
  for (int j = 1; j <= 10; ++j) pairs10 += "  " + ffmt::ES(j, 14, 7) + "  " + ffmt::ES(1000.0 * j, 14, 7);
  EXPECT_EQ(after(lines, "NFilters", 2), "  11" + pairs10);
  EXPECT_EQ(after(lines, "NFilters", 3), "   1.1000000E+01   1.1000000E+04");
  EXPECT_EQ(after(lines, "NFilters", 4), "   1   1.0000000E+00   5.0000000E-01");
  EXPECT_EQ(after(lines, "NWaves", 2),
            "   1   1  0.1000E-01  0.2000E+01  0.2000E+01  0.2000E+01  0.1000E+01");
  EXPECT_EQ(after(lines, "Mod file header"), "Two soundings of a line");
  const std::string title = "Points per Decade, N Close Models, Rel Min Change, IP Scaling Factor";
  EXPECT_EQ(after(lines, title), "               10               3               2               1.50");
  EXPECT_EQ(after(lines, "Lower Decade, Upper Decade, Auto Extend"),
            "          -3             4            1");

  OrgConValues::EmoWriteIte = 0;
  OrgConValues::EmoWriteFilterWaveInfo = 0;
  lines = header_lines(*this);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), title), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Mod file header"), 0);
}

// The lines of the written file.
std::vector<std::string> file_lines(const std::string& file) { return test_support::lines(slurp(file)); }

// Parameter headings by model-type code: 501 as 5, two more leading blanks for 8
// and 10, the label table of a descriptor type; layer numbers above 99 and
// three-digit exponents.
TEST_F(ResultFileTest, ParameterHeadingsAndRows) {
  make_models({{501, 2}, {8, 1}, {10, 1}, {1, 100}});
  mod_.ModelFile = path("line.mod");
  mod_.ModelFile.resize(256, ' ');
  mod_.StdPar.assign(static_cast<std::size_t>(mod_.NParT), -1.0);
  mod_.DepthPrior.assign(200, 0.0);
  mod_.StdDepth.assign(200, -1.0);
  for (int m = 1; m <= 4; ++m)
    mod_.ID[static_cast<std::size_t>(m - 1)].DepthOffset = m == 4 ? 2 : 1 + (m > 1);
  store_iterations(0);
  std::vector<double> par(static_cast<std::size_t>(mod_.NParT), 2.0);
  par[0] = 1e100;
  par[1] = -1234.5;
  MSAVEOUTPUT::SAVEMODPAR(par, mod_.NParT, 0);
  WRITEEMO(path("line.emo"));
  const auto lines = file_lines(path("line.emo"));
  std::vector<std::string> heads, rows;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i] == "  Parameters (0..NIte)") {
      heads.push_back(lines[i + 1]);
      rows.push_back(lines[i + 2]);
    }
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(after(lines, "Model #, Model type (loop over NModels), x, y, z").substr(0, 13), "       1  501");
  EXPECT_EQ(heads[0], std::string(10, ' ') +
                          "        TxZ    Res_#01    Res_#02   Thic_#01    Dep_#01   Prod_#01   Coef_#01");
  EXPECT_EQ(rows[0], "       0    1.000+100 -1.234E+03  2.000E+00  2.000E+00");
  EXPECT_EQ(heads[1],
            std::string(12, ' ') + "        TxZ   TowTheta   TowCable    RxPitch     RxRoll    Res_#01");
  EXPECT_EQ(heads[2].substr(0, 23), std::string(12, ' ') + "       Cond");
  EXPECT_EQ(heads[2].substr(heads[2].size() - 11), "    Res_#01");
  EXPECT_NE(heads[3].find("    Res_#99    Res_#**   Thic_#01"), std::string::npos);
  EXPECT_NE(heads[3].find("   Coef_#99"), std::string::npos);
}

// Norms above the cap or not a number are written and kept as 999.
TEST_F(ResultFileTest, NormsClippedInFileAndStore) {
  two_models();
  store_iterations(1);
  MSAVEOUTPUT::Norms[1]->Data = std::nan("");
  MSAVEOUTPUT::Norms[1]->Total = 1234.0;
  WRITEEMO(path("line.emo"));
  EXPECT_EQ(after(file_lines(path("line.emo")), "Norm's (0..NIte)", 3),
            "       1     999.000    0.500    0.250    0.000    2.000  999.000");
  EXPECT_EQ(MSAVEOUTPUT::Norms[1]->Data, 999.0);
  EXPECT_EQ(MSAVEOUTPUT::Norms[1]->Total, 999.0);
}

// A model of one layer has no depth columns and no depth constraint values.
TEST_F(ResultFileTest, OneLayerModel) {
  make_models({{1, 1}});
  mod_.ModelFile = path("line.mod");
  mod_.ModelFile.resize(256, ' ');
  mod_.ID[0].DepthOffset = 1;
  mod_.StdPar = {0.5};
  mod_.NSModel = 2;
  store_iterations(0);
  WRITEEMO(path("line.emo"));
  const auto lines = file_lines(path("line.emo"));
  EXPECT_EQ(after(lines, "  Parameters (0..NIte)"), std::string(10, ' ') + "    Res_#01");
  EXPECT_EQ(after(lines, "  Analysis: apriori/coupled/uncoupled, (-1 -> unconstrained)"),
            std::string(10, ' ') + "   5.00E-01");
  const std::string constraints =
      "  Constraints: CouplingWidth/Vertical/Horizontal (-1 -> no constraint, 1:CouplingWidth-1)";
  EXPECT_EQ(after(lines, constraints, 2), std::string(10, ' ') + "  -1.00E+00");
  EXPECT_EQ(after(lines, constraints, 3), std::string(10, ' ') + "   9.80E+01");
}

// A stop while the file is written (a model type without labels or analysis
// count, a failed write) leaves the previous file and no temporary.
TEST_F(ResultFileTest, StopKeepsPreviousFile) {
  struct Case {
    const char* what;
    std::function<void(ResultFileTest&)> arrange;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown model type",
       [](ResultFileTest& t) {
         t.mod().ID[1].ModType = 9999;
         t.mod().ID[1].NExtra = t.mod().ID[1].NParSec = 0;
         t.mod().ID[1].NLay = 1;
       },
       "Model type not implemented. Error in subroutine WriteEmo"},
      {"failed write", [](ResultFileTest&) { OrgConValues::DOI = 1; },
       "Error writing inversion output file "},
      {"parameter not finite",
       [](ResultFileTest&) { MSAVEOUTPUT::MPar.Values[1] = std::numeric_limits<double>::quiet_NaN(); },
       "Model is not finite: NaN at parameter 2 of model 1, iteration 0"},
      {"forward datum not finite",
       [](ResultFileTest& t) {
         ResultFileTest::reset_stores();
         tem_and_fem(t);
         t.store_iterations(1);
         MSAVEOUTPUT::FData.Values[std::size_t(MSAVEOUTPUT::FData.Rows) + 2] =
             -std::numeric_limits<double>::infinity();
       },
       "Forward response is not finite: -Infinity at datum 1 of data set 2 (file: C:\\data\\line1.fem), "
       "model "
       "2, iteration 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_stores();
    two_models();
    store_iterations(0);
    std::ofstream(path("line.ems")) << "previous\n";
    c.arrange(*this);
    std::string expected = c.message;
    if (expected.back() == ' ') expected += path("line.ems");
    // The depth of investigation writes last, before the file is closed: its unit fails.
    const auto failing = [](bool, std::span<double>, int unit) { units::fail_writes_for_tests(unit); };
    EXPECT_EQ(test_support::fatal_message([&] { WRITEEMO(path("line.ems"), failing); }), expected);
    EXPECT_EQ(read("line.ems"), "previous\n");
    EXPECT_FALSE(fs::exists(path("line.ems.part")));
  }
}

// The matrix file: header, then the blocks of the stores that exist (no G
// without the dense Jacobian copy, no uncoupled covariance here), B always,
// the coupled covariance also normalised; G and B are left as they were.
TEST_F(ResultFileTest, GoldenMatrixFile) {
  make_models({{1, 3}});
  mod_.ModelFile = std::string(256, ' ').replace(0, path("line.mod").size(), path("line.mod"));
  add_set(MDATA::kDTypeTEM, "line1.tem", {{1, 7}, {22, 3}, {23, 3}, {24, 3}},
          {Row{1e-4, 1, 0.1}, Row{1e-3, 2, 0.1}});
  store_iterations(2);
  std::vector<double> cov(25, 0.0);
  for (int i = 0; i < 5; ++i) cov[static_cast<std::size_t>(i * 6)] = 4.0 * (i + 1);
  cov[1] = cov[5] = -0.5;  // (2,1) and (1,2)
  int status = 1;
  MSAVEOUTPUT::SAVEMCOVC(cov, 5, status);
  ASSERT_EQ(status, 0);
  MSAVEOUTPUT::SAVEVARIANCESC(std::vector<double>{0.1, 0.2, -1.0, 1000.0, 0.5, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
                              11);
  int st = 0;
  MSMAT::SMATCREATE(MEMSTD::B, 5, 5, "B");
  for (int i = 0; i < 5; ++i) MSMAT::SMATADD_REAL(MEMSTD::B, 2.0, i, i, st);
  MSMAT::SMATADD_REAL(MEMSTD::B, -1.0, 0, 1, st);
  MSMAT::SMATCREATE(MMAKEG::G, 2, 5, "G");
  MSMAT::SMATADD_REAL(MMAKEG::G, 0.75, 1, 4, st);
  MSMAT::SMATFINALIZE(MEMSTD::B);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  const auto b_values = MEMSTD::B.Values;
  const auto g_values = MMAKEG::G.Values;
  MOUTPUTEMO::WRITEEMM();
  EXPECT_EQ(golden_form(*this, read("line.emm")), golden("one_model.emm"));
  // The size said before a large file: the tables' bytes (from the first
  // title on), with at most 100 bytes a table for its title lines.
  const std::string text = read("line.emm");
  const double tables = double(text.size() - text.find("Model parameters (MPar)"));
  EXPECT_GE(MOUTPUTEMO::matrix_file_bytes(), tables);
  EXPECT_LE(MOUTPUTEMO::matrix_file_bytes(), tables + 100.0 * 8);
  EXPECT_NE(log_text().find("   Matrix file written          : " + path("line.emm") + "\n"),
            std::string::npos);
  // With the dense Jacobian copy the G block follows the forward data.
  MSAVEOUTPUT::SAVEG(std::vector<double>(10, 0.0), 2, 5, status);
  MOUTPUTEMO::WRITEEMM();
  const auto lines = file_lines(path("line.emm"));
  const auto g = std::find(lines.begin(), lines.end(), "G matrix (Jacobian), last iteration");
  ASSERT_NE(g, lines.end());
  EXPECT_EQ(*(g - 4), "Forward data (FData), 0..NIte");  // title, dimensions, two data
  EXPECT_EQ(g[1], "       2       5");
  EXPECT_EQ(g[3], "  0.00000000E+00  0.00000000E+00  0.00000000E+00  0.00000000E+00  7.50000000E-01");
  EXPECT_EQ(MMAKEG::G.Values, g_values);
  EXPECT_EQ(MEMSTD::B.Values, b_values);
}

// Coordinates of a fake re-read: coordinate c of the k-th datum of the call is
// 10 (c + 1) + k.
void fake_coords(int /*K*/, std::span<double> coords, int lo, int hi, int n) {
  const int rows = hi - lo + 1;
  for (int c = 0; c < n; ++c)
    for (int k = 0; k < rows; ++k) coords[static_cast<std::size_t>(c * rows + k)] = 10.0 * (c + 1) + k;
}

// The data block of one set: its heading line and its data lines.
std::vector<std::string> data_block(ResultFileTest& t) {
  t.store_iterations(0);
  WRITEEMO(t.path("line.emo"), MOUTPUTEMO::DEFAULTDOI, fake_coords);
  const auto lines = file_lines(t.path("line.emo"));
  std::vector<std::string> block;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "Data type ID")
      block.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 2, lines.end());
  return block;
}

// One datum per layout: the heading and the data line of each data type (and
// DC, DC/IP source type), with re-read coordinates, mesh positions and global
// filter and wave numbers; types without a layout end after the type line.
TEST_F(ResultFileTest, DataLinePerLayout) {
  const std::string A = "  1.000E-03", B = "  2.500E+00", S = " 5.00E-02", A11 = "  1.0000E-03",
                    B11 = "  2.5000E+00", Z11 = "  0.0000E+00", set = "      1", it = "      Ite#000",
                    fwd = "  1.00000E+00";
  const std::string c12 =
      "  1.0000E+01  2.0000E+01  3.0000E+01  4.0000E+01  5.0000E+01  6.0000E+01"
      "  7.0000E+01  8.0000E+01  9.0000E+01  1.0000E+02  1.1000E+02  1.2000E+02";
  std::string h12;
  for (const char* k : {"Ax", "Ay", "Az", "Mx", "My", "Mz", "Nx", "Ny", "Nz", "Bx", "By", "Bz"})
    h12 += std::string(10, ' ') + k;
  const std::string c4 = c12.substr(0, 48), c8 = c12.substr(0, 96);
  const std::string h4 = "          Ax          Mx          Nx          Bx";
  const std::string h8 =
      "          Ax          Ay          Mx          My          Nx          Ny          Bx          By";
  const std::string ip_head = " FID WID DCIndex       Time   Inp_Data      STD  DSet#";
  const std::string ip_line = "   3   2      11" + A + B + S + set;
  struct Case {
    int dtype, stype;
    std::string head, line;
  };
  const std::vector<Case> cases = {
      {1, 7, "       Time   Inp_Data      STD WaveID FiltID  DSet#", A + B + S + "      4      5" + set},
      {2, 1, "       Freq   Inp_Data      STD TranID FiltID   TxID   RxID  DSet#",
       A + B + S + "      4      5      6      7" + set},
      {3, 20, "         L/2          **          **          **   Inp_Data      STD  DSet#",
       A11 + Z11 + Z11 + Z11 + B + S + set},
      {3, 21, "           a          **          **          **   Inp_Data      STD  DSet#",
       A11 + Z11 + Z11 + Z11 + B + S + set},
      {3, 22, h4 + "   Inp_Data      STD  DSet#", c4 + B + S + set},
      {3, 24, h12 + "   Inp_Data      STD  DSet#", c12 + B + S + set},
      {3, 23, "          **          **          **          **   Inp_Data      STD  DSet#",
       Z11 + Z11 + Z11 + Z11 + B + S + set},
      {4, 0, "        Freq    Inp_Data      STD TranID  DSet#", A11 + B11 + S + "      4" + set},
      {6, 0, "        Freq    Inp_Data      STD   Mode  DSet#", A11 + B11 + S + "      4" + set},
      {7, 0, "        Freq    Inp_Data      STD  CoilSep DataID   TxID   RxID  DSet#",
       A11 + B11 + S + " 4.00E+00" + "      5      6      7" + set},
      {10, 272, h4 + ip_head, c4 + ip_line},
      {10, 273, h8 + ip_head, c8 + ip_line},
      {10, 274, h12 + ip_head, c12 + ip_line},
      {10, 275, h4 + ip_head, "  2.0000E+01  2.5000E+01  3.0000E+01  3.5000E+01" + ip_line},
      {12, 0, "        Time    Inp_Data      STD        Q     FOff    ID1  DSet#",
       A11 + B11 + S + "  4.00E+00  5.00E+00      6" + set},
      {13, 272, h4 + " TransID FID   Freq(Hz)   Inp_Data      STD  DSet#",
       c4 + "       9  10" + A + B + S + set},
      {5, 0, "", ""},
      {10, 276, "", ""},
      {13, 273, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dtype) + "/" + std::to_string(c.stype));
    reset_stores();
    MDATA::Dat = MDATA::TDAT{};
    make_models({{1, 1}});
    mod_.ModelFile = path("line.mod");
    mod_.ModelFile.resize(256, ' ');
    const int s = add_set(c.dtype, path("line.dat"), {{1, c.stype}, {22, 3}, {23, 3}, {24, 3}},
                          {Row{1e-3, 2.5, 0.05, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1}});
    MGLOBALIDS::GlobalFilterID = {{3}};
    MGLOBALIDS::GlobalWaveID = {{2}};
    MDATA::Dat.FilterSet[static_cast<std::size_t>(s - 1)].NFilters = 1;
    MDATA::Dat.IPWaveSet[static_cast<std::size_t>(s - 1)].NWaves = 1;
    MMESH2D::LowResMesh.ElecNode = {1, 2, 3, 4, 5, 6, 7};
    MMESH2D::LowResMesh.NodeDist = {5, 10, 15, 20, 25, 30, 35};
    const auto block = data_block(*this);
    if (c.head.empty()) {
      EXPECT_TRUE(block.empty());
      continue;
    }
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0], c.head + it);
    EXPECT_EQ(block[1], c.line + fwd);
  }
}

// DC/IP identifiers: a DC datum (time 0) shows its position in the set, an IP
// datum its stored DC reference; a 2D set without filters or waves (or under
// model type 2) has FID and WID 1; an electrode outside the mesh ends the run.
TEST_F(ResultFileTest, DcipIdentifiersAndMeshElectrodes) {
  make_models({{1, 1}});
  mod_.ModelFile = path("line.mod");
  mod_.ModelFile.resize(256, ' ');
  add_set(MDATA::kDTypeDCIP, path("line.dcp"), {{1, 275}},
          {Row{0, 2.5, 0.05, 1, 2, 3, 4, 0, 3, 4, 0, 1, 1}, Row{0, 2.5, 0.05, 1, 2, 3, 4, 0, 0, 0, 0, 1, 1},
           Row{1e-3, 2.5, 0.05, 1, 2, 3, 4, 0, 0, 0, 2, 1, 1}});
  MMESH2D::LowResMesh.ElecNode = {4, 3, 2, 1};
  MMESH2D::LowResMesh.NodeDist = {0, 1, 2, 3};
  auto block = data_block(*this);
  ASSERT_EQ(block.size(), 4u);
  const std::string x = "  3.0000E+00  2.0000E+00  1.0000E+00  0.0000E+00";
  EXPECT_EQ(block[1].substr(0, 64), x + "   1   1       1");
  EXPECT_EQ(block[2].substr(0, 64), x + "   1   1       2");
  EXPECT_EQ(block[3].substr(0, 64), x + "   1   1       2");

  MEMINV::DataTable(2, 5) = 9;  // electrode 9 of a mesh of four
  EXPECT_EQ(test_support::fatal_message([&] { data_block(*this); }),
            "Result file: an electrode outside its table in data set 1");
  EXPECT_FALSE(fs::exists(path("line.emo.part")));
}

// More than 200 iterations continue on further lines; an iteration number
// above 999 is written as asterisks.
TEST_F(ResultFileTest, ManyIterationsWrap) {
  make_models({{1, 1}});
  mod_.ModelFile = path("line.mod");
  mod_.ModelFile.resize(256, ' ');
  add_set(MDATA::kDTypeMT, path("line.mtd"), {}, {Row{1, 2, 0.1, 0}});
  store_iterations(1000);
  WRITEEMO(path("line.emo"));
  const auto lines = file_lines(path("line.emo"));
  const auto at = std::find(lines.begin(), lines.end(), "Data type ID") - lines.begin();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(at) + 2 + 12);  // 1001 fields: 5 full lines and one
  const std::string head = lines[static_cast<std::size_t>(at) + 2];
  EXPECT_EQ(head.substr(47, 26), "      Ite#***      Ite#999");
  EXPECT_EQ(head.size(), 47u + 200 * 13);
  EXPECT_EQ(lines[static_cast<std::size_t>(at) + 7], "      Ite#000");
  EXPECT_EQ(lines[static_cast<std::size_t>(at) + 8].size(), 47u + 200 * 13);
  EXPECT_EQ(lines.back(), "  1.00000E+00");
}

// A negative dH/dt turned into an apparent resistivity takes its magnitude, as
// a negative dB/dt does, instead of ending the run.
TEST_F(ResultFileTest, NegativeDhDtToApparentResistivity) {
  make_models({{1, 1}});
  mod_.ModelFile = path("line.mod");
  mod_.ModelFile.resize(256, ' ');
  add_set(MDATA::kDTypeTEM, path("line.tem"), {{1, 7}, {2, 10}, {3, 10}, {22, 1}, {23, 4}, {24, 1}},
          {Row{1e-3, -2e-9 / 1.2566370614359173e-6, 0.05, 1, 1}});
  store_iterations(0);
  MSAVEOUTPUT::FData.Values[0] = -2e-9 / 1.2566370614359173e-6;
  std::string msg = test_support::fatal_message([&] { WRITEEMO(path("line.emo")); });
  EXPECT_EQ(msg, "");
  const double rhoa = MCALCFIELDSTEM::LATETIMERHOA(1e-3, 2e-9, 100.0);
  const auto lines = file_lines(path("line.emo"));
  EXPECT_EQ(lines.back(), "  1.000E-03 " + ffmt::ES(rhoa, 10, 3) + " 5.00E-02      1      1      1 " +
                              ffmt::ES(rhoa, 12, 5));
}

// The depth of investigation gets a copy of the last stored model: what it does
// to its vector stays out of the store. Its variant follows the multi-parameter
// flag.
TEST_F(ResultFileTest, DepthOfInvestigationOnACopy) {
  two_models();
  tem_and_fem(*this);
  store_iterations(1);
  OrgConValues::DOI = 1;
  const std::vector<double> before = MSAVEOUTPUT::MPar.Values;
  std::vector<double> seen;
  std::vector<bool> multi;
  const auto doi = [&](bool m, std::span<double> par, int unit) {
    multi.push_back(m);
    seen.assign(par.begin(), par.end());
    for (double& v : par) v = -5.0;
    units::write_line(unit, "DOI block");
  };
  WRITEEMO(path("line.emo"), doi, fake_coords);
  EXPECT_EQ(MSAVEOUTPUT::MPar.Values, before);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0], 11.0);  // parameter 1 of iteration 1
  EXPECT_EQ(file_lines(path("line.emo")).back(), "DOI block");
  // A first HEM set asks for the multi-parameter variant when model 1 is
  // two-dimensional (its IP flag alone does not).
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeHEM;
  mod_.ID[0].FreqDependent = true;
  WRITEEMO(path("line.emo"), doi, fake_coords);
  mod_.ID[0].Is2D = true;
  WRITEEMO(path("line.emo"), doi, fake_coords);
  EXPECT_EQ(multi, (std::vector<bool>{false, false, true}));
}

// Kind by the model file extension in any case; voxel runs by VoxelMode: the
// voxel header and mesh hooks, the data block, no DOI.
TEST_F(ResultFileTest, KindsOfResultFile) {
  two_models("LINE.MOD");
  store_iterations(0);
  WRITEEMO(path("LINE.ems"));
  EXPECT_EQ(file_lines(path("LINE.ems"))[0], "Terrasond, version");

  static std::string mesh_call;
  mesh_call.clear();
  VoxelHooks.MVOXELWRITEMESHES = [](const std::string& name, int NI, bool final_file) {
    mesh_call = name + " " + std::to_string(NI) + (final_file ? " final" : " iteration");
  };
  VoxelHooks.MVOXELWRITEVOOHEADER = [](int unit) { units::write_line(unit, "voxel header"); };
  MVOXELVARIABLES::VoxelMode = true;
  mod_.ModelFile = std::string(256, ' ').replace(0, path("proj.vox").size(), path("proj.vox"));
  add_set(MDATA::kDTypeMT, path("a.mtd"), {}, {Row{1, 2, 0.1, 0}});
  OrgConValues::DOI = 1;
  bool doi_called = false;
  WRITEEMO(
      path("proj.emo"), [&](bool, std::span<double>, int) { doi_called = true; }, fake_coords);
  VoxelHooks.MVOXELWRITEMESHES = nullptr;
  VoxelHooks.MVOXELWRITEVOOHEADER = nullptr;
  EXPECT_EQ(mesh_call, path("proj.voo") + " 0 final");
  const auto lines = file_lines(path("proj.voo"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "voxel header");
  EXPECT_EQ(lines[1], "Output, data set #, model # for dataset");
  EXPECT_FALSE(doi_called);
  EXPECT_NE(log_text().find("-> Inversion output file written: " + path("proj.voo")), std::string::npos);
}

// A code field rounds half away from zero; a value that is no finite 32-bit
// integer, or one too wide for the field, gives asterisks (never a wider field).
TEST(ResultFileFields, CodeFieldRoundsOrGivesAsterisks) {
  const struct {
    double v;
    const char* field;
  } cases[] = {{2.5, "    3"},          {-2.5, "   -3"},         {2.4999, "    2"},   {-0.4, "    0"},
               {123456.0, "*****"},     {std::nan(""), "*****"}, {INFINITY, "*****"}, {-INFINITY, "*****"},
               {2147483648.0, "*****"}, {-2147483647.4, "*****"}};
  for (const auto& c : cases) EXPECT_EQ(MOUTPUTEMO::detail::near_field(c.v, 5), c.field) << c.v;
  EXPECT_EQ(MOUTPUTEMO::detail::near_field(-2147483647.0, 11), "-2147483647");
  EXPECT_EQ(MOUTPUTEMO::detail::near_field(-2147483647.4, 11), "***********");
}

}  // namespace
}  // namespace emo_test
