// Column exports of forward and model meshes and the ".ini" import
// descriptions, checked against golden texts (which columns_check.py also
// reads with numpy and configparser) and line by line where a layout rule shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelinputoutput.hpp"

namespace {

namespace fs = std::filesystem;
namespace MVC = MVOXELCLASSES;
namespace IO = MVOXELINPUTOUTPUT;

// Reads a file byte for byte; binary mode keeps line ends untranslated, so a comparison with a
// golden text sees them too. A file that cannot be opened gives an empty string, not an error,
// which is why expect_golden asks for existence first.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a file at its newlines and drops them, so the size of the result is the number of lines
// and a final newline adds no empty element. A missing file gives an empty vector; the tests
// therefore check the size before they index.
std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Exports : testing::Test {
  fs::path dir;
  void SetUp() override {
    // The test's own name is part of the directory, so two tests of this fixture do not write into
    // each other's files.
    dir = fs::path(testing::TempDir()) /
          ("voxel_exports_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by an interrupted run would let the existence checks pass, or fail, without the
    // export having done anything.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The assertion returns from this helper only: when the written file is missing, the calling
  // test still goes on to its next check. The contents are compared as whole texts, so one
  // differing blank fails.
  void expect_golden(const std::string& written, const std::string& golden) const {
    ASSERT_TRUE(fs::exists(dir / written)) << written;
    EXPECT_EQ(read_text(dir / written), read_text(fs::path(TEST_DATA_DIR) / "exports" / golden)) << golden;
  }
};

// Three soundings of `layers` layers each: soundings 1 and 3 in gate set 1 of
// six gates (data at gates 3 and 5, and at all six), sounding 2 in gate set 2
// of two gates. The data files' ranges start at datum 11, as for a second mesh.
MVC::FORWARDVOXELMESH sounding_mesh(int npar, int nextra, int layers = 2) {
  MVC::FORWARDVOXELMESH fm;
  fm.NPar = npar;
  fm.NExtra = nextra;
  fm.NGateSets = 2;
  fm.GateSets.resize(2);
  fm.GateSets[0].NGates = 6;
  fm.GateSets[0].Times = {1e-5, 2e-5, 4e-5, 8e-5, 1.6e-4, 3.2e-4};
  fm.GateSets[1].NGates = 2;
  fm.GateSets[1].Times = {1e-5, 2e-5};
  fm.NGatesTotal = 8;
  // The times of the sets are strung together in set order: 6 of set 1, then 2 of set 2, which
  // makes the 8 of NGatesTotal.
  for (const auto& g : fm.GateSets) fm.GateTimes.insert(fm.GateTimes.end(), g.Times.begin(), g.Times.end());
  const std::vector<std::vector<int>> gates = {{3, 5}, {1, 2}, {1, 2, 3, 4, 5, 6}};
  // Runs on over the soundings. With 2, 2 and 6 gates the inclusive ranges become 11 to 12, 13 to
  // 14 and 15 to 20.
  int datum = 11;
  for (int s = 0; s < 3; ++s) {
    MVC::CELLGROUP g;
    g.NLayers = layers;
    g.Misfit = 1.25 + s;
    for (int l = 0; l < layers; ++l) {
      MVC::FORWARDMESHCELL c;
      c.XC = 500000.5 + 10.0 * s;
      c.YC = 6100000.25;
      c.ZC = 12.5 - 5.0 * l;
      c.Thickness = 5.0 + l;
      for (int p = 0; p < npar; ++p) {
        MVC::FORWARDPARVALUE v;
        // Parameter, sounding and layer each add their own part, so a value in the wrong column
        // shows. Parameter 2 of sounding 3 in its first layer is 200 + 20 + 0 + 0.123456789.
        v.Value = 100.0 * (p + 1) + 10.0 * s + l + 0.123456789;
        c.Par.push_back(v);
      }
      fm.Cells.push_back(c);
      // The size after the push is the one-based number of the cell just added; it runs on through
      // the soundings, so with two layers sounding 2 holds cells 3 and 4.
      g.CellIDs.push_back(static_cast<int>(fm.Cells.size()));
    }
    fm.OneDModels.push_back(g);
    MVC::FORWARDMESHCELL sc;
    for (int e = 0; e < nextra; ++e) {
      MVC::FORWARDPARVALUE v;
      v.Value = 30.0 + e + s;
      sc.Par.push_back(v);
    }
    fm.SurfaceCells.push_back(sc);
    MVC::DATAFILES d;
    d.GateSetID = s == 1 ? 2 : 1;
    d.GateIDs = gates[static_cast<std::size_t>(s)];
    d.NData = static_cast<int>(d.GateIDs.size());
    d.FirstDatum = datum;
    // The range includes both ends, hence the minus one: two data from 11 end at 12.
    d.LastDatum = datum + d.NData - 1;
    datum += d.NData;
    fm.DataFiles.push_back(d);
    fm.LineNos.push_back(12 + s);
  }
  fm.NOneDModels = fm.NDataFiles = 3;
  return fm;
}

// Data vectors of 30 data: observed 1000 + i, synthetic 2000 + i, deviation i / 100.
struct DATA {
  // Datum i stands at index i - 1, so datum 11, the first one of sounding_mesh, is obs[10] = 1011.
  std::vector<double> obs, syn, std;
  DATA() {
    for (int i = 1; i <= 30; ++i) {
      obs.push_back(1000.0 + i);
      syn.push_back(2000.0 + i);
      std.push_back(0.01 * i);
    }
  }
};

TEST_F(Exports, ForwardMeshExportsOfAGateSet) {
  MVC::FORWARDVOXELMESH fm = sounding_mesh(1, 1);
  fm.FileName = path("survey_FVMesh01_Ite05.xyz");
  const DATA d;
  IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 1);
  expect_golden("survey_FVMesh01_Moment01_INV_Ite05.xyz", "moment01_inv.xyz");
  expect_golden("survey_FVMesh01_Moment01_DAT_Ite05.xyz", "moment01_dat.xyz");
  expect_golden("survey_FVMesh01_Moment01_SYN_Ite05.xyz", "moment01_syn.xyz");
  const auto dat = lines_of(dir / "survey_FVMesh01_Moment01_DAT_Ite05.xyz");
  // Ten lines stand before the data, then one row for each of the two soundings in gate set 1;
  // sounding 2 belongs to set 2 and has no row here.
  ASSERT_EQ(dat.size(), 12u);
  EXPECT_EQ(dat[2], "/    9.9999900E+03");
  EXPECT_EQ(dat[4], "/   6");
  EXPECT_EQ(dat[8], "/   2");
  EXPECT_EQ(dat[9].substr(0, 34), "/          RECORD           MOMENT");
  // Gates 3 and 5 of six, from the file's own range (data 11 and 12).
  const std::string D = "  9.999990000E+03";
  // The two columns of 17 characters before the gates are skipped. Gates 1, 2, 4 and 6 have no
  // datum in this sounding and hold the dummy, so the values stay under their own gates.
  EXPECT_EQ(dat[10].substr(34, 6 * 17), D + D + "  1.011000000E+03" + D + "  1.012000000E+03" + D);
  // A gate set no data file carries: the headers and the name line only.
  fm.GateSets.push_back(fm.GateSets[1]);
  fm.NGateSets = 3;
  IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 3);
  EXPECT_EQ(lines_of(dir / "survey_FVMesh01_Moment03_SYN_Ite05.xyz").size(), 10u);
  // Gate set 100 keeps its digits in the name.
  fm.GateSets.resize(100);
  fm.NGateSets = 100;
  IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 100);
  EXPECT_TRUE(fs::exists(dir / "survey_FVMesh01_Moment100_INV_Ite05.xyz"));
}

// A value with a three-digit exponent keeps its letter, and numpy reads the
// files (before, "1.000000000-112" stood in the row and numpy refused it).
TEST_F(Exports, ThreeDigitExponentsKeepTheirLetter) {
  MVC::FORWARDVOXELMESH fm = sounding_mesh(1, 1);
  fm.FileName = path("e_FVMesh01_Ite01.xyz");
  DATA d;
  for (double& v : d.syn) v = 1e-112;
  // Index 10 is datum 11, which sounding 1 has at gate 3, so this value does reach a row of the
  // observed data.
  d.obs[10] = 2.5e+120;
  IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 1);
  const std::string syn = read_text(dir / "e_FVMesh01_Moment01_SYN_Ite01.xyz");
  const std::string dat = read_text(dir / "e_FVMesh01_Moment01_DAT_Ite01.xyz");
  EXPECT_NE(syn.find(" 1.000000000E-112"), std::string::npos) << syn;
  EXPECT_NE(dat.find(" 2.500000000E+120"), std::string::npos) << dat;
  EXPECT_NE(dat.find("  9.999990000E+03"), std::string::npos);  // two-digit exponents as before
  // The text checks above have already run at this point; without the interpreter only the reading
  // by numpy is left out.
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no system Python";
  const std::string check = "/usr/bin/python3 '" + std::string(TERRASOND_SOURCE_DIR) +
                            "/tests/voxel/columns_check.py' '" + dir.string() + "' > /dev/null";
  const int rc = std::system(check.c_str());
  // The result of std::system is a wait status. The exit code may be taken from it only when the
  // shell ended normally, so this check comes before both uses of WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(rc));
  if (WEXITSTATUS(rc) == 77) GTEST_SKIP() << "numpy (python3-numpy) is absent";
  EXPECT_EQ(WEXITSTATUS(rc), 0);
}

TEST_F(Exports, ColumnNamesOfExtrasParametersAndDepths) {
  struct Row {
    int npar, nextra, layers;
    std::string names;  // the name line after "/          LINENO ... TOPO"
  };
  // Right-justifies each name in a column of 17 characters. A name must not be longer than that,
  // because the unsigned difference would wrap round to a huge count; the longest here has 11
  // characters and gets 6 blanks.
  const auto f = [](std::vector<std::string> v) {
    std::string s;
    for (const auto& n : v) s += std::string(17 - n.size(), ' ') + n;
    return s;
  };
  const Row rows[] = {
      {1, 0, 2, f({"RHO_I_01", "RHO_I_02", "DEP_BOT_01", "Misfit"})},
      {1, 1, 1, f({"ALT", "RHO_I_01", "Misfit"})},
      {2, 2, 2,
       f({"ExtraPar_01", "ExtraPar_02", "Par01_Lay01", "Par01_Lay02", "Par02_Lay01", "Par02_Lay02",
          "DEP_BOT_01", "Misfit"})},
  };
  const DATA d;
  for (const Row& r : rows) {
    MVC::FORWARDVOXELMESH fm = sounding_mesh(r.npar, r.nextra, r.layers);
    fm.FileName = path("s_FVMesh02_Ite07.xyz");
    IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 2);
    const auto inv = lines_of(dir / "s_FVMesh02_Moment02_INV_Ite07.xyz");
    // Gate set 2 holds sounding 2 alone, so a single row follows the ten lines of the head.
    ASSERT_EQ(inv.size(), 11u);
    // The seven leading columns are the same for each case and are cut off; what remains depends
    // on the counts of extras, parameters and layers. A single layer has no DEP_BOT column, two
    // layers have one.
    EXPECT_EQ(inv[9].substr(7 * 17), r.names) << r.npar << r.nextra;
    EXPECT_EQ(inv[10].size(), inv[9].size()) << r.npar << r.nextra;
  }
}

TEST_F(Exports, ARowOfSixHundredLayersStaysOnOneLine) {
  MVC::FORWARDVOXELMESH fm = sounding_mesh(2, 0, 600);
  fm.FileName = path("s_FVMesh01_Ite01.xyz");
  const DATA d;
  IO::MVOXELWRITELODESTACKEXPORTS(fm, d.syn, d.obs, d.std, 30, 1);
  const auto inv = lines_of(dir / "s_FVMesh01_Moment01_INV_Ite01.xyz");
  ASSERT_EQ(inv.size(), 12u);
  // Seven leading columns, 600 layers of two parameters, 599 layer bottoms (the last layer has
  // none) and the misfit: 1807 columns, or 30719 characters a line.
  const std::size_t columns = 7 + 2 * 600 + 599 + 1;
  // Index 9 is the name line, 10 and 11 are the rows of soundings 1 and 3. Equal lengths mean that
  // no row was broken and that names and values stay aligned.
  for (std::size_t i = 9; i < 12; ++i) EXPECT_EQ(inv[i].size(), 17 * columns);
  // The value of parameter 2, layer 600 of sounding 3 (column 7 + 600 + 600).
  EXPECT_NEAR(std::stod(inv[11].substr(17 * (7 + 1199), 17)), 200.0 + 20.0 + 599 + 0.123456789, 1e-6);
}

TEST_F(Exports, ModelMeshExport) {
  MVC::MODELVOXELMESH m;
  m.Connectivity = 1;
  m.Nx = m.Ny = 2;
  m.Nz = 3;
  m.NPar = 1;
  // The level runs fastest, then x, then y, so a node has the index 6 iy + 3 ix + iz and the three
  // levels of one column are neighbours.
  for (int iy = 0; iy < 2; ++iy)
    for (int ix = 0; ix < 2; ++ix)
      for (int iz = 0; iz < 3; ++iz) {
        MVC::MODELMESHNODE n;
        n.X = 100.0 + 50.0 * ix;
        n.Y = 200.0 + 25.0 * iy;
        // The levels lie at 10, 6 and 0. The midpoints between them, 8 and 3, are the depths
        // subtracted in the note on LAY_THK below.
        n.Z = 10.0 - (iz == 0 ? 0.0 : iz == 1 ? 4.0 : 10.0);
        MVC::MODELPARVALUE v;
        // The tens give the level and the last digit the column, 0 to 3: the deepest node at ix =
        // 1, iy = 1 has 33. A swapped axis would thus change the golden text.
        v.Value = 10.0 * (iz + 1) + ix + 2 * iy;
        n.Par.push_back(v);
        m.Nodes.push_back(n);
      }
  m.NNodes = 12;
  // This value is global to the program, so the test puts 0.0 back at its end.
  OrgConValues::VoxelDummyValue = -9999.0;
  m.FileName = path("survey_MVMesh01_Ite05.xyz");
  IO::MVOXELWRITELODESTACKEXPORTS(m, {}, {}, {}, 0, std::nullopt);
  // LAY_THK: 10 − 8 = 2 and 10 − 3 = 7.
  expect_golden("survey_MVMesh01_INV_Ite05.xyz", "model_inv.xyz");
  // The same twelve nodes are now taken as 4 x 3 columns of one level; the product of the three
  // counts has to stay 12.
  m.Nz = 1;
  m.Nx = 4;
  m.Ny = 3;
  m.FileName = path("survey_MVMesh02_Ite05.xyz");
  IO::MVOXELWRITELODESTACKEXPORTS(m, {}, {}, {}, 0, std::nullopt);
  const auto one = lines_of(dir / "survey_MVMesh02_INV_Ite05.xyz");
  ASSERT_EQ(one.size(), 15u + 12u);
  // Six leading columns are cut off, and the parameter name is all that is left on the line: with
  // a single level no further column follows it.
  EXPECT_EQ(one[14].substr(6 * 17), std::string(6, ' ') + "Par01_Lay01");
  m.Connectivity = 2;
  m.FileName = path("survey_MVMesh03_Ite05.xyz");
  IO::MVOXELWRITELODESTACKEXPORTS(m, {}, {}, {}, 0, std::nullopt);
  // With connectivity 2 the export writes no file, and it does so without a fatal error.
  EXPECT_FALSE(fs::exists(dir / "survey_MVMesh03_INV_Ite05.xyz"));
  OrgConValues::VoxelDummyValue = 0.0;
}

TEST_F(Exports, ImportDescriptions) {
  MVC::FORWARDVOXELMESH fm = sounding_mesh(1, 1);
  fm.GateSets[0] = fm.GateSets[1];  // two gates at 1e-5 and 2e-5
  IO::MVOXELWRITEINIFILE(path("survey_FVMesh01"), fm);
  expect_golden("survey_FVMesh01_moment01.ini", "layers2_gates2.ini");
  const std::string first = read_text(dir / "survey_FVMesh01_moment01.ini");
  // A second call must replace the file; if it appended, the text would be twice as long as the
  // first.
  IO::MVOXELWRITEINIFILE(path("survey_FVMesh01"), fm);
  EXPECT_EQ(read_text(dir / "survey_FVMesh01_moment01.ini"), first);

  struct Row {
    int layers, gates;
    std::vector<std::string> lines;  // present in the file
  };
  const Row rows[] = {
      {1,
       2,
       {"FrameCount=13", "Frame(6).ColumnIndex=11", "Frame(12).FieldName=Rho  1", "Frame(12).ColumnIndex=10",
        "Frame(0).Title=Dummy value"}},
      {2, 0, {"Frame(0).Text=", "FrameCount= 1"}},
  };
  for (const Row& r : rows) {
    MVC::FORWARDVOXELMESH g = sounding_mesh(1, 1, r.layers);
    g.NGateSets = 1;
    g.GateSets.resize(1);
    g.GateSets[0].NGates = r.gates;
    g.GateSets[0].Times.resize(static_cast<std::size_t>(r.gates), 1e-5);
    IO::MVOXELWRITEINIFILE(path("r"), g);
    const auto lines = lines_of(dir / "r_moment01.ini");
    for (const std::string& l : r.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << " " << r.layers;
    // With one layer the frame count is 13 and the frames are numbered 0 to 12, so a frame 13 may
    // exist only when there is a second layer.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Frame(13).FieldName=Depth  1") != lines.end(),
              r.layers == 2);
  }
  // 150 gates: 100 times on the Text line, 50 on the next.
  MVC::FORWARDVOXELMESH w = sounding_mesh(1, 1);
  w.NGateSets = 1;
  w.GateSets.resize(1);
  w.GateSets[0].NGates = 150;
  w.GateSets[0].Times.assign(150, 1e-5);
  IO::MVOXELWRITEINIFILE(path("w"), w);
  const auto lines = lines_of(dir / "w_moment01.ini");
  // Steps from the title to the line after it, which holds the times; the checks below reach two
  // lines further.
  const auto text = std::find(lines.begin(), lines.end(), "Frame(0).Title=Times") + 1;
  // "Frame(0).Text=" takes 14 characters and each time 17, so the first line has 1714 and the
  // continuation, which has no key in front, 850.
  EXPECT_EQ(text->size(), 14u + 100u * 17u);
  EXPECT_EQ((text + 1)->size(), 50u * 17u);
  EXPECT_EQ(*(text + 2), "Frame(1).Title=Dummy value");
  // No gate sets: no file.
  w.NGateSets = 0;
  // The GateSets list still holds its entry here; it is the count NGateSets that decides whether a
  // file is written.
  IO::MVOXELWRITEINIFILE(path("none"), w);
  EXPECT_FALSE(fs::exists(dir / "none_moment01.ini"));
}

}  // namespace
