// The mesh file reader: the two mesh blocks with the fall-back of the second,
// the refusals of malformed and impossible meshes, the models snapped to their
// columns and the two-dimensional data tied to the mesh electrodes.
#include "electrical/meshread.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/electrical_file_support.hpp"
#include "electrical/mipstd.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace {

using Quad = std::array<double, 4>;  // A, M, N, B

// A file that cannot be opened yields an empty string and no error, which is why the first test
// asserts that its fixture is not empty before using it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first `n` lines of `text`.
std::string head(const std::string& text, std::size_t n) {
  // Asking for more lines than the text holds returns them all. Every line gets a newline, so for
  // text that ends its lines with a single newline character the size of the result is also the
  // offset of line n + 1; the cases below use it with substr to splice in a replacement line.
  std::string out;
  const std::vector<std::string> l = test_support::lines(text);
  for (std::size_t k = 0; k < n && k < l.size(); ++k) out += l[k] + "\n";
  return out;
}

// A single-block mesh: columns at `x` (map x = section x, map y 0), rows at
// the elevations `z` (the same in every column), electrodes as (column, row).
std::string mesh(const std::vector<double>& x, const std::vector<double>& z,
                 const std::vector<std::array<int, 2>>& elec) {
  std::ostringstream s;
  // Seventeen significant digits bring a double back unchanged, so the tests can compare the
  // values read with exact equality.
  s.precision(17);
  auto row = [&](auto value) {
    for (std::size_t i = 0; i < x.size(); ++i) s << value(i) << (i + 1 < x.size() ? " " : "\n");
  };
  s << x.size() << " " << z.size() << "\n";
  row([&](std::size_t i) { return x[i]; });
  row([](std::size_t) { return 0.0; });
  row([&](std::size_t i) { return x[i]; });
  row([](std::size_t) { return 0.0; });
  for (double e : z) row([e](std::size_t) { return e; });
  s << elec.size() << "\n";
  for (std::size_t e = 0; e < elec.size(); ++e) s << e + 1 << " " << elec[e][0] << " " << elec[e][1] << "\n";
  return s.str();
}

// Compares with exact equality, since the second mesh is expected to be a copy of the first and
// not a recomputed one.
void expect_same_mesh(const MMESH2D::TMESH2D& a, const MMESH2D::TMESH2D& b) {
  EXPECT_EQ(a.ColX, b.ColX);
  EXPECT_EQ(a.ColY, b.ColY);
  EXPECT_EQ(a.ColDist, b.ColDist);
  EXPECT_EQ(a.ColAux, b.ColAux);
  // ASSERT leaves this helper when the sizes differ, so the loop below never indexes past the end
  // of the shorter array. It does not end the calling test.
  ASSERT_EQ(a.NodeElev.size(), b.NodeElev.size());
  for (std::size_t k = 0; k < a.NodeElev.size(); ++k) EXPECT_EQ(a.NodeElev.data()[k], b.NodeElev.data()[k]);
  EXPECT_EQ(a.NodeDist, b.NodeDist);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.NodeDepth, b.NodeDepth);
  EXPECT_EQ(a.ElecLabel, b.ElecLabel);
  EXPECT_EQ(a.ElecCol, b.ElecCol);
  EXPECT_EQ(a.ElecRow, b.ElecRow);
  EXPECT_EQ(a.ElecNode, b.ElecNode);
  EXPECT_EQ(a.NQuad, b.NQuad);
  EXPECT_EQ(a.Nx, b.Nx);
  EXPECT_EQ(a.Ny, b.Ny);
  EXPECT_EQ(a.NNode, b.NNode);
  EXPECT_EQ(a.NElem, b.NElem);
  EXPECT_EQ(a.NElec, b.NElec);
  EXPECT_EQ(a.NRows, b.NRows);
  EXPECT_EQ(a.MinDist, b.MinDist);
}

// Gives each test its own model object and puts back the global settings that the reader or the
// test may change. A test queues models and data sets first and then calls read(), because the
// reader ties both to the mesh while it reads.
class MeshRead : public elec_test::ElectricalFileTest {
 protected:
  void SetUp() override {
    ElectricalFileTest::SetUp();
    saved_mod_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
    // TearDown restores these by position, so the order here must match the indices there.
    saved_ = {OrgConValues::DOINLayers, OrgConValues::LogNeg};
    saved_doi_ = {OrgConValues::DOIDepth1, OrgConValues::DOIDepthN};
  }
  void TearDown() override {
    // The global pointer must leave mod_ before the fixture is destroyed, or it would dangle in
    // the next test.
    MMODEL::Mod = saved_mod_;
    OrgConValues::DOINLayers = saved_[0];
    OrgConValues::LogNeg = saved_[1];
    OrgConValues::DOIDepth1 = saved_doi_[0];
    OrgConValues::DOIDepthN = saved_doi_[1];
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = MMESH2D::TMESH2D{};
    MMESH2D::Mesh = nullptr;
    MMESH2D::MeshFileName.clear();
    MIPPROCEDURES::ElectrodeZ.clear();
    ElectricalFileTest::TearDown();
  }

  // Models at the map positions (x, 0) with elevations z.
  void models(const std::vector<std::array<double, 2>>& xz) {
    // Replaces the models of an earlier call, so a loop over cases can call this again. Entry m of
    // the vector is model m + 1 in the messages.
    mod_.NModels = static_cast<int>(xz.size());
    mod_.XYZ.assign(xz.size(), {});
    for (std::size_t m = 0; m < xz.size(); ++m) {
      mod_.XYZ[m].X = xz[m][0];
      mod_.XYZ[m].Z = xz[m][1];
    }
  }

  // Adds a set of data type `dtype` and source type `stype` after the data so
  // far. DC/IP: the DC row of every quadrupole, then `gates` gate rows of each
  // with the quadrupole's electrodes; other types: one row per entry.
  int add_section_set(int dtype, int stype, const std::vector<Quad>& quads, int gates = 0, int model = 2) {
    // Row layout by example: two quadrupoles with three gates starting at row 1 put the DC rows at
    // 1 and 2 and the gates at 3 to 5 and 6 to 8. Columns 9 and 10 of row 1 then hold 3 and 5,
    // those of row 2 hold 6 and 8.
    MDATA::TDAT& dat = MDATA::Dat;
    MDATA::ALLOCATETDAT(dat);
    // The newly allocated set is the last one. Set numbers count from 1, hence the s - 1 when
    // indexing the vector.
    const int s = dat.NDSAlloc;
    dat.NDS = s;
    MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    set.DType = dtype;
    dat.SetPar(1, s) = stype;
    dat.SetModel(1, s) = model;
    const int nq = static_cast<int>(quads.size()), f = dat.NDataT + 1;
    const bool ip = dtype != MDATA::kDTypeSIP;
    set.NData = ip ? nq * (1 + gates) : nq;
    set.IDataFirst = f;
    // A set without quadrupoles ends one row before it starts, and the next set begins at the same
    // first row.
    set.IDataLast = f + set.NData - 1;
    while (set.IDataLast > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    // The table has grown to cover IDataLast by now; writing rows before that loop could run past
    // its end.
    auto& T = MEMINV::DataTable;
    // Columns 4 to 7 take the electrodes in the order A, M, N, B, and column 2 is set to one.
    auto put = [&T](int r, const Quad& p) {
      for (int c = 0; c < 4; ++c) T(r, c + 4) = p[static_cast<std::size_t>(c)];
      T(r, 2) = 1.0;
    };
    for (int q = 0; q < nq; ++q) {
      const Quad& p = quads[static_cast<std::size_t>(q)];
      put(f + q, p);
      if (!ip) continue;
      // Gate rows follow all DC rows of the set, grouped by quadrupole. With zero gates column 10
      // becomes g0 - 1, one less than column 9, which marks an empty range.
      const int g0 = f + nq + q * gates;
      for (int g = 0; g < gates; ++g) put(g0 + g, p);
      T(f + q, 9) = g0;
      T(f + q, 10) = g0 + gates - 1;
    }
    dat.NDataT += set.NData;
    return s;
  }

  // Writes `text` as the mesh file and reads it; the message of the fatal exit
  // (level 1 checked), "" when the reader returns.
  std::string read(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the reader opens the file.
    std::ofstream(path("job.msh")) << text;
    const tem_test::Fatal f = tem_test::fatal([&] { MESHREAD(path("job.msh")); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }
  // Ending of the messages about a line that cannot be read; mesh_file() is the ending for a mesh
  // that was read but refused.
  std::string in_file() const { return " in file " + path("job.msh"); }
  std::string mesh_file() const { return ". Mesh file: " + path("job.msh"); }

  // MMODEL::Mod points here while a test runs.
  MMODEL::TMOD mod_;
  MMODEL::TMOD* saved_mod_ = nullptr;
  std::array<int, 2> saved_{};
  std::array<double, 2> saved_doi_{};
};

// The layouts of one mesh read the same, and a missing or broken second block
// leaves a copy of the first.
TEST_F(MeshRead, LayoutsAndTheSecondBlock) {
  const std::string single = fixture("mesh_single.msh"), two = fixture("mesh_two_blocks.msh");
  ASSERT_FALSE(single.empty());
  std::string one_per_line, extras;
  // Builds two layouts from the same values: one value to a line with blank lines between, and the
  // original lines with three surplus numbers appended. A line with a single value contains no
  // blank and is left as it is.
  for (const std::string& l : test_support::lines(single)) {
    std::istringstream in(l);
    for (std::string v; in >> v;) one_per_line += v + "\n\n";  // blank lines between values, too
    extras += l + (l.find(' ') == std::string::npos ? "" : " 7 8 9") + "\n";
  }
  // The item of 3·NElec values is broken over two lines, so its extras stay out.
  const struct {
    const char* name;
    std::string text;
    bool second;
  } cases[] = {
      {"single block", single, false},
      {"one value a line", one_per_line, false},
      {"extra values on item lines", head(extras, 10) + "1 1 0  2 2 1  3 3 1\n4 4 1  5 5 1 7 8 9\n", false},
      {"second block cut after item 4", single + head(two.substr(single.size()), 4), false},
      {"second block malformed", single + "9 5\n0 5 10 x\n", false},
      {"two blocks", two, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from empty meshes so that a case cannot pass on what the previous one left behind.
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = MMESH2D::TMESH2D{};
    // The log keeps growing over the cases, so the search for the copy message starts at this
    // offset and finds only what this case wrote.
    const std::size_t logged = log().size();
    ASSERT_EQ(read(c.text), "");
    const MMESH2D::TMESH2D& lo = MMESH2D::LowResMesh;
    const MMESH2D::TMESH2D& hi = MMESH2D::HighResMesh;
    EXPECT_EQ(MMESH2D::Mesh, &hi);
    EXPECT_EQ(lo.Nx, 5);
    EXPECT_EQ(lo.NNode, 20);
    // Four column gaps times three row gaps.
    EXPECT_EQ(lo.NElem, 12);
    EXPECT_EQ(lo.NRows, 4);
    EXPECT_EQ(lo.MinDist, 10.0);
    EXPECT_EQ(lo.ColDist, (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(lo.NodeElev(3, 3), 88.0);
    // Nodes are numbered down each column, so column c, row r has the zero-based index (c - 1) * 4
    // + r - 1. Column 3, row 3 is index 10, and the depth is the negated elevation.
    EXPECT_EQ(lo.NodeDepth[(3 - 1) * 4 + 3 - 1], -88.0);
    EXPECT_EQ(lo.NodeDist[(4 - 1) * 4 + 2 - 1], 30.0);
    EXPECT_EQ(lo.ElecRow, (std::vector<int>{1, 1, 1, 1, 1}));  // row 0 is the surface row
    // Node numbers count from 1: (column - 1) * 4 + row gives 1, 5, 9, 13, 17.
    EXPECT_EQ(lo.ElecNode, (std::vector<int>{1, 5, 9, 13, 17}));
    const bool copied = log().find("High Resolution Mesh = Low Resolution Mesh\n", logged) !=
                        std::string::npos;
    // The message must appear exactly when no complete second block was read; a damaged one is not
    // an error.
    EXPECT_EQ(copied, !c.second);
    if (!c.second) {
      expect_same_mesh(hi, lo);
    } else {
      EXPECT_EQ(hi.Nx, 9);
      EXPECT_EQ(hi.MinDist, 5.0);
      // With five rows to a column, electrodes on columns 1, 3, 5, 7 and 9 lie on nodes 1, 11, 21,
      // 31 and 41.
      EXPECT_EQ(hi.ElecNode, (std::vector<int>{1, 11, 21, 31, 41}));
    }
  }
  EXPECT_NE(log().find("Mesh file                   :" + path("job.msh") + "\n"), std::string::npos);
}

// Asks for more layers than the mesh can supply and expects the setting to be cut down to it.
TEST_F(MeshRead, DepthOfInvestigationFollowsTheMesh) {
  OrgConValues::DOINLayers = 30;
  // Negative start values make sure that the depths checked below were written by the reader.
  OrgConValues::DOIDepth1 = OrgConValues::DOIDepthN = -1;
  std::vector<double> z;
  for (int j = 0; j < 20; ++j) z.push_back(50.0 - j * (j + 1));  // rows 1..20 at 50, 48, 44, ...
  ASSERT_EQ(read(mesh({0, 10, 20}, z, {{1, 0}, {3, 0}})), "");
  // Of the 30 layers asked for, 17 remain on 20 rows. The depths are measured from the surface at
  // 50: row 2 at 48 gives 2, and row 18 at 50 - 17 * 18 = -256 gives 306.
  EXPECT_EQ(OrgConValues::DOINLayers, 17);
  EXPECT_EQ(OrgConValues::DOIDepth1, 2.0);
  EXPECT_EQ(OrgConValues::DOIDepthN, 17.0 * 18.0);
}

TEST_F(MeshRead, MalformedAndImpossibleMeshes) {
  const std::string single = fixture("mesh_single.msh");
  std::vector<double> z10;
  for (int j = 0; j < 10; ++j) z10.push_back(-j);
  // Valid axes with five columns and four rows, so that most generated cases break only one rule
  // and the message can be matched in full.
  const std::vector<double> x5 = {0, 10, 20, 30, 40}, z4 = {0, -5, -12, -30};
  const std::string error = "Error reading line ";
  const struct {
    const char* name;
    std::string text, message;
  } cases[] = {
      {"cut in the triples", head(single, 11), error + "  10" + in_file()},
      {"Ny 10 cut after row 3", head(mesh(x5, z10, {{1, 1}}), 8), error + "   9" + in_file()},
      {"empty file", "", error + "   1" + in_file()},
      {"real for an integer", "5.0 4\n" + single.substr(single.find('\n') + 1), error + "   1" + in_file()},
      {"slash in a row", head(single, 6) + "95 95 /\n" + single.substr(head(single, 7).size()),
       error + "   7" + in_file()},
      {"null value", head(single, 2) + "0,,0 0 0\n" + single.substr(head(single, 3).size()),
       error + "   3" + in_file()},
      {"one column", mesh({0}, z4, {{1, 1}}), "Mesh must have at least two node columns" + mesh_file()},
      {"two rows", mesh(x5, {0, -5}, {{1, 1}}), "Mesh must have at least three node rows" + mesh_file()},
      {"no electrode", mesh(x5, z4, {}), "Mesh must have at least one electrode" + mesh_file()},
      {"electrode column 6", mesh(x5, z4, {{1, 1}, {6, 1}}),
       "Electrode    2 lies outside the mesh (column    6, row    1)" + mesh_file()},
      {"electrode row 5", mesh(x5, z4, {{2, 5}}),
       "Electrode    1 lies outside the mesh (column    2, row    5)" + mesh_file()},
      {"electrode row -1", mesh(x5, z4, {{2, -1}}),
       "Electrode    1 lies outside the mesh (column    2, row   -1)" + mesh_file()},
      {"rows 0 and 1 of one column", mesh(x5, z4, {{1, 1}, {2, 1}, {2, 0}}),
       "Electrodes    2 and    3 lie on the same mesh node" + mesh_file()},
      {"two columns at one place", mesh({0, 10, 10, 20}, z4, {{1, 1}}),
       "Error in the LowResolution mesh: the horizontal node distance is smaller than 10^-6"},
      {"in the second block", single + mesh({0, 10, 10, 20}, z4, {{1, 1}}),
       "Error in the HighResolution mesh: the horizontal node distance is smaller than 10^-6"},
      {"electrode outside the second block", single + mesh(x5, z4, {{7, 1}}),
       "Electrode    1 lies outside the mesh (column    7, row    1)" + mesh_file()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text), c.message);
  }
  // A missing file ends in a message of its own, before any line is counted.
  EXPECT_EQ(tem_test::fatal([&] { MESHREAD(path("none.msh")); }).message,
            "Error opening file " + path("none.msh"));
}

// Values the forward cannot compute with, in either block: the file, the column
// and the row named, and the two values compared.
TEST_F(MeshRead, OutOfOrderAndNonFiniteValues) {
  const std::string two = fixture("mesh_two_blocks.msh");
  // `base` with line `n` (1-based) replaced by `text`.
  auto line = [&two](std::size_t n, const std::string& text, const std::string& base = "") {
    std::vector<std::string> l = test_support::lines(base.empty() ? two : base);
    // The number must be between 1 and the line count, as nothing checks it. Calls can be nested
    // through `base` to change two lines, as the swapped-rows case does.
    l[n - 1] = text;
    std::string out;
    for (const std::string& x : l) out += x + "\n";
    return out;
  };
  const std::string order = "Node elevations must decrease strictly down every column: column";
  // The bound itself is allowed: 1e8 reads without a message, while 1.00001e8 is refused.
  const std::string finite = ", not a finite number within 1E+08" + mesh_file();
  const struct {
    const char* name;
    std::string text, message;
  } cases[] = {
      {"two rows swapped in a column", line(8, "88 88 95 88 88", line(7, "95 95 88 95 95")),
       order + "    3, row    3 at    95.0000 is not below row    2 at    88.0000" + mesh_file()},
      {"row 2 above the surface", line(7, "95 95 95 95 105"),
       order + "    5, row    2 at   105.0000 is not below row    1 at   100.0000" + mesh_file()},
      {"a row of zero height", line(8, "95 95 95 95 95"),
       order + "    1, row    3 at    95.0000 is not below row    2 at    95.0000" + mesh_file()},
      {"swapped padding columns", line(4, "10 0 20 30 40"),
       "ColDist must increase strictly along the mesh: column    2 at     0.0000 is not beyond column    1 "
       "at  "
       "  10.0000" +
           mesh_file()},
      {"NaN ColDist", line(4, "0 10 nan 30 40"), "ColDist of column    3 is NaN" + finite},
      {"infinite ColX", line(2, "0 10 20 inf 40"), "ColX of column    4 is Infinity" + finite},
      {"NaN elevation", line(8, "88 nan 88 88 88"),
       "Node elevation of column    2, row    3 is NaN" + finite},
      {"1e300 elevation", line(6, "100 100 1e300 100 100"),
       "Node elevation of column    3, row    1 is 1.000000+300" + finite},
      {"an elevation at the bound", line(6, "1e8 100 100 100 100"), ""},
      {"an elevation just beyond it", line(6, "1.00001e8 100 100 100 100"),
       "Node elevation of column    1, row    1 is 1.000010E+08" + finite},
      {"ColX at minus the bound", line(2, "-1e8 10 20 30 40"), ""},
      {"ColX just beyond it", line(2, "-1.00001e8 10 20 30 40"),
       "ColX of column    1 is -1.000010E+08" + finite},
      {"NaN in the second block", line(21, "88 88 88 88 88 88 88 nan 88"),
       "Node elevation of column    8, row    4 is NaN" + finite},
      {"order in the second block", line(19, "97.5 97.5 97.5 97.5 97.5 97.5 101 97.5 97.5"),
       order + "    7, row    2 at   101.0000 is not below row    1 at   100.0000" + mesh_file()},
      {"-inf ColY in the second block", line(15, "0 0 0 0 0 0 0 0 -inf"),
       "ColY of column    9 is -Infinity" + finite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text), c.message);
  }
  // Columns of a profile that runs west (map x decreasing) stay valid.
  EXPECT_EQ(read(line(2, "40 30 20 10 0")), "");
}

// Every prefix of a two-block file and every copy with one line replaced by a
// word either reads or ends with one of the reader's messages.
TEST_F(MeshRead, DamagedCopiesEndWithAMessage) {
  const std::string text = fixture("mesh_two_blocks.msh");
  int failed = 0;
  for (const std::string& c : elec_test::damaged_texts(text, 3)) {
    MMESH2D::LowResMesh = MMESH2D::HighResMesh = MMESH2D::TMESH2D{};
    const std::string msg = read(c);
    // Some damaged copies still read, for example when only the second block is hurt and the first
    // is copied instead.
    if (msg.empty()) continue;
    ++failed;
    // The message about the horizontal node distance names no file, so it is recognised by its
    // limit; the others must end with the path.
    const bool named = msg.ends_with(path("job.msh")) || msg.find("10^-6") != std::string::npos;
    EXPECT_TRUE(named) << msg;
  }
  // Keeps the test from passing without having checked anything, should the copies stop being
  // refused.
  EXPECT_GT(failed, 20);
}

// Models stand on columns of both meshes; their elevations move the surface
// nodes within 1 % of the top cell.
TEST_F(MeshRead, ModelsOnTheColumns) {
  const std::string two = fixture("mesh_two_blocks.msh");  // top cells 5 and 2.5 m
  // The tolerance scales with the top cell of each mesh. An offset of 0.0125 is within 0.05 for
  // the low-resolution cell of 5 and within 0.025 for the high-resolution cell of 2.5, whereas 0.1
  // exceeds the 0.05. Positions 25 and 35 are columns of the high-resolution mesh only and so fail
  // on the low-resolution one.
  const struct {
    const char* name;
    std::vector<std::array<double, 2>> models;
    std::string message;
  } cases[] = {
      {"0.5 % off the column and the top cell", {{20.0 + 0.005 * 5.0, 100.0 + 0.005 * 2.5}}, ""},
      {"2 % of the top cell",
       {{20.0, 100.0 + 0.02 * 5.0}},
       "The elevation of model number    1 does not match the elevation of the low resolution mesh. Model "
       "elevation =   100.1000. Mesh elevation =   100.0000 The problem may arise from round-off differences "
       "in the .mod and .msh files"},
      {"between columns",
       {{10.0, 100.0}, {25.0, 100.0}},
       "Model number    2 does not match the low resolution mesh"},
      {"on a high-resolution column only",
       {{0.0, 100.0}, {20.0, 100.0}, {35.0, 100.0}},
       "Model number    3 does not match the low resolution mesh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models(c.models);
    EXPECT_EQ(read(two), c.message);
  }
  // A model on a low-resolution column that the high-resolution mesh lacks.
  models({{20.0, 100.0}});
  std::string shifted = two;
  // The pattern is 24 characters long and only its first occurrence changes. The column at 20
  // moves to 21, so the model still finds its column in the first mesh but not in the second.
  shifted.replace(shifted.find("0 5 10 15 20 25 30 35 40"), 24, "0 5 10 15 21 25 30 35 40");
  EXPECT_EQ(read(shifted), "Model number    1 does not match the high resolution mesh");

  models({{20.0 + 0.005 * 5.0, 100.0 + 0.005 * 2.5}});
  ASSERT_EQ(read(two), "");
  const double z = 100.0 + 0.005 * 2.5;
  // The surface node takes over the model's elevation exactly, and its depth follows. Column 2 has
  // no model and keeps 100. In the high-resolution mesh x = 20 is column 5, whose first node has
  // index 20.
  EXPECT_EQ(MMESH2D::LowResMesh.NodeElev(3, 1), z);
  EXPECT_EQ(MMESH2D::LowResMesh.NodeDepth[(3 - 1) * 4], -z);
  EXPECT_EQ(MMESH2D::LowResMesh.NodeDepth[(2 - 1) * 4], -100.0);
  EXPECT_EQ(MMESH2D::HighResMesh.NodeDepth[(5 - 1) * 5], -z);
}

TEST_F(MeshRead, QuadrupoleCount) {
  const std::string two = fixture("mesh_two_blocks.msh");
  models({{20.0, 100.0}});
  const std::vector<Quad> sip = {{0, 10, 20, 30},  {0, 10, 20, 30},  {0, 10, 20, 30},
                                 {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}};
  // In spectral sets consecutive rows with the same electrodes share one quadrupole, so these six
  // rows give numbers 1 and 2.
  add_section_set(MDATA::kDTypeSIP, 22, sip);
  // A new set always opens a new number: its first row repeats the electrodes of the row before
  // it, yet becomes 3 and not 2.
  add_section_set(MDATA::kDTypeSIP, 22, {{10, 20, 30, 40}, {0, 10, 20, 30}});
  ASSERT_EQ(read(two), "");
  std::vector<double> index;
  for (int r = 1; r <= 8; ++r) index.push_back(MEMINV::DataTable(r, 12));
  EXPECT_EQ(index, (std::vector<double>{1, 1, 1, 2, 2, 2, 3, 4}));
  EXPECT_EQ(MMESH2D::LowResMesh.NQuad, 4);
  EXPECT_EQ(MMESH2D::HighResMesh.NQuad, 4);

  // Dropping the sets makes the next one start at row 1 again, over the rows used above.
  MDATA::Dat = MDATA::TDAT{};
  // All quadrupoles within each set are identical on purpose. DC/IP sets count one for each DC
  // row, whatever the electrodes and gates, so the total is 5 + 0 + 7 = 12 and the layered set
  // adds nothing.
  const std::vector<Quad> q5(5, Quad{0, 10, 20, 30}), q7(7, Quad{10, 20, 30, 40});
  add_section_set(MDATA::kDTypeDCIP, 272, q5, 3);
  add_section_set(MDATA::kDTypeDCIP, 272, {}, 0);  // a set without data counts nothing
  add_section_set(MDATA::kDTypeDCIP, 272, q7, 2);
  const int layered = add_section_set(MDATA::kDTypeDCIP, 272, {{5, 5, 15, 15}}, 1, 1);  // model 1 is layered
  ASSERT_EQ(read(two), "");
  // The sets before it take 5 * 4 = 20, 0 and 7 * 3 = 21 rows, so this is row 42.
  const int f = MDATA::Dat.DataSet[static_cast<std::size_t>(layered - 1)].IDataFirst;
  EXPECT_EQ(MEMINV::DataTable(f, 4), 5.0);  // its distances and factor stay
  EXPECT_EQ(MEMINV::DataTable(f, 8), 0.0);
  EXPECT_EQ(MMESH2D::LowResMesh.NQuad, 12);
  EXPECT_EQ(MMESH2D::HighResMesh.NQuad, 12);
}

// Positions become the numbers of the first mesh electrodes within 5 % of the
// high-resolution spacing; numbers must lie within both meshes.
TEST_F(MeshRead, ElectrodesOfTheData) {
  const std::vector<double> z = {100, 95, 88, 70};
  models({{0.0, 100.0}});
  // Electrode 2 lies below electrode 3 on column 2; both match x = 10.
  const std::string low = mesh({0, 10, 20, 30, 40}, z, {{1, 0}, {2, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
  // Has only four electrodes, two fewer than the first block, so number 5 is valid in one mesh and
  // out of range in the other.
  const std::string high4 = mesh({0, 10, 20, 30, 40}, z, {{1, 1}, {2, 1}, {3, 1}, {4, 1}});
  // Gives 0.6 on a spacing of 10, just beyond the limit of 0.5.
  const double far = 0.06 * 10.0;
  // Electrodes 1 to 6 stand at x = 0, 10, 10, 20, 30 and 40, so the positions 0.3, 10, 20, 30
  // become 1, 2, 4, 5. A at 0 and B at 0.2 both match electrode 1 and are refused as coincident.
  // Source type 275 already carries numbers, which are kept once they pass the range check. An
  // empty second block leaves a copy of the first, so the spacing stays 10.
  const struct {
    const char* name;
    int stype;
    Quad q;
    std::string second_block, message;
    Quad numbers;
  } cases[] = {
      {"3 % off", 272, {0.3, 10, 20, 30}, "", "", {1, 2, 4, 5}},
      {"6 % off",
       272,
       {0, 10, 20 + far, 30},
       "",
       "The quadrupole    1 of data set    1 with electrode position A M N B =       0.000     10.000     "
       "20.600     "
       "30.000 does not match any mesh node. The problem may arise from round-off differences in the .dcp "
       "and "
       ".msh files",
       {}},
      {"A and B on one electrode",
       272,
       {0, 10, 20, 0.2},
       "",
       "Error in data file    1. Quadrupole    1 has coincident electrodes!",
       {}},
      {"electrode numbers", 275, {1, 2, 4, 6}, "", "", {1, 2, 4, 6}},
      {"number 0",
       275,
       {0, 2, 4, 6},
       "",
       "The quadrupole     1 with electrode numbers      0     2     4     6 does not match the low "
       "resolution mesh. "
       "Number of electrodes =      6",
       {}},
      {"number 7",
       275,
       {1, 2, 4, 7},
       "",
       "The quadrupole     1 with electrode numbers      1     2     4     7 does not match the low "
       "resolution mesh. "
       "Number of electrodes =      6",
       {}},
      {"above the high-resolution count",
       275,
       {1, 2, 4, 5},
       high4,
       "The quadrupole     1 with electrode numbers      1     2     4     5 does not match the high "
       "resolution "
       "mesh. Number of electrodes =      4",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MDATA::Dat = MDATA::TDAT{};
    add_section_set(MDATA::kDTypeDCIP, c.stype, {c.q}, 1);
    EXPECT_EQ(read(low + c.second_block), c.message);
    if (!c.message.empty()) continue;
    // Row 1 is the DC row and row 2 its single gate; both must carry the numbers.
    for (int r = 1; r <= 2; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(MEMINV::DataTable(r, k + 4), c.numbers[k]) << r;
  }
}

// Electrodes at depth match by section distance and elevation; column 8 of
// every row, gate rows included, holds the factor of the low-resolution nodes.
TEST_F(MeshRead, GeometricFactorsFromTheNodes) {
  const std::vector<double> z = {100, 95, 88, 70};
  models({{0.0, 100.0}});
  // Both meshes put electrodes 1 to 5 at the same places, x = 0 to 40 with elevations 100, 100,
  // 95, 100 and 88, but on different rows. A mix-up of the two row numberings would therefore
  // show.
  const std::string low = mesh({0, 10, 20, 30, 40}, z, {{1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 3}});
  const std::string high = mesh({0, 5, 10, 15, 20, 25, 30, 35, 40}, {100, 97.5, 95, 88, 70},
                                {{1, 1}, {3, 1}, {5, 3}, {7, 1}, {9, 4}});
  // Occupies rows 1 to 3, one DC row and two gates. The set of type 274 below follows with DC rows
  // 4 and 5 and gate rows 6 and 7.
  add_section_set(MDATA::kDTypeDCIP, 272, {{0, 10, 30, 40}}, 2);
  const int s = add_section_set(MDATA::kDTypeDCIP, 274, {{0, 10, 20, 40}, {10, 20, 30, 40}}, 1);
  // Must be sized before the elevations are stored, with one row for each row of the data table.
  MIPPROCEDURES::ElectrodeZ.assign({MEMINV::NMaxData, 4});
  const int f = MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].IDataFirst;
  // Elevations of A, M, N, B for each quadrupole of the second set; at x = 20 the electrode is at
  // 95 and at x = 40 at 88.
  const double zq[2][4] = {{100, 100, 95, 88}, {100, 95, 100, 88}};
  for (int q = 0; q < 2; ++q)  // the DC row and the gate row of each quadrupole
    for (int r : {f + q, f + 2 + q})
      for (int k = 0; k < 4; ++k) MIPPROCEDURES::ElectrodeZ(r, k + 1) = zq[q][k];
  // Set to a value that can be recognised, to check that the reader stores it in SavedLogNeg.
  OrgConValues::LogNeg = 1;
  ASSERT_EQ(read(low + high), "");
  EXPECT_EQ(MIPSTD::SavedLogNeg, 1);
  // Independent factors from the positions (x, depth) of the electrodes.
  auto K = [](std::array<double, 2> a, std::array<double, 2> m, std::array<double, 2> n,
              std::array<double, 2> b) {
    auto r = [](std::array<double, 2> p, std::array<double, 2> q) {
      return std::hypot(p[0] - q[0], p[1] - q[1]);
    };
    // The factor of a half-space whose surface effect is ignored for buried electrodes: 2 pi over
    // 1/AM - 1/AN - 1/BM + 1/BN, without image terms.
    return 2.0 * M_PI / (1 / r(a, m) - 1 / r(a, n) - 1 / r(b, m) + 1 / r(b, n));
  };
  // B lies at 88 although the first set gives only x positions, since the depth comes from the
  // matched node. The distances are AM 10, AN 30, BM 32.31 and BN 15.62, which gives a factor of
  // about 63.0.
  const double k1 = K({0, -100}, {10, -100}, {30, -100}, {40, -88});
  const double k2 = K({0, -100}, {10, -100}, {20, -95}, {40, -88});
  const double k3 = K({10, -100}, {20, -95}, {30, -100}, {40, -88});
  // The order follows the table: one DC row and two gates of the first set, then both DC rows of
  // the second set, then its two gate rows.
  const std::vector<double> expected = {k1, k1, k1, k2, k3, k2, k3};
  for (int r = 1; r <= 7; ++r)
    EXPECT_NEAR(MEMINV::DataTable(r, 8), expected[r - 1], 1e-13 * expected[r - 1]) << r;
  EXPECT_EQ(MEMINV::DataTable(f, 6), 3.0);  // the buried electrode at x 20
}

}  // namespace
