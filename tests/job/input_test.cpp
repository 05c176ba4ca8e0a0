// The input driver on model files, data files and bias files written to a
// scratch folder: what it fills, what it logs and every message it ends with.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "job/getmodeltype.hpp"
#include "job/input.hpp"
#include "job/readbiasfile.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/physical_constants.hpp"
#include "support/fatal_message.hpp"
#include "support/job_folder.hpp"
#include "support/sanitized.hpp"

namespace {

namespace fs = std::filesystem;
using job_input::TCONVERTER;
using job_input::TREADER;
using test_support::fatal_message;

// A central-loop sounding in dH/dt; the datum lines follow.
std::string tem(const std::string& data, const std::string& transforms = "1 1 1") {
  return "Sounding\n14 3\n0 0 0 0 0 0\n20\n" + transforms + "\n3 1\n1 -1e-5 0 1 0\n1 0 1.0\n1 1 3e5\n0\n" +
         data;
}
const std::string kData = "1e-5 3.2e-4 0.05 1 1\n% 2e-5 9.1e-5 0.05 1 1\n4e-5 2.2e-5 0.05 1 1\n";

// A half-space model line and its resistivity line.
std::string half_space(double z) { return "1 0 0 " + std::to_string(z) + "\n 100 0.5\n"; }

class InputTest : public test_support::JobFolderTest {};

TEST(InputChoice, ReaderAndConverterByDataType) {
  struct Case {
    int dtype;
    bool is2d;
    TREADER reader;
    TCONVERTER converter;
  } cases[] = {
      {1, false, TREADER::READTDEMDATAFILE, TCONVERTER::CONVERTTDEMDATA},
      {9, false, TREADER::READTDEMDATAFILE, TCONVERTER::CONVERTTDEMDATA},
      {2, false, TREADER::READFEMDATAFILE, TCONVERTER::None},
      {3, false, TREADER::READDCPDATAFILE, TCONVERTER::CONVERTDCPDATA},
      {3, true, TREADER::READDCIPDATAFILE, TCONVERTER::CONVERTDCIPDATA2D},
      {4, false, TREADER::READMTDDATAFILE, TCONVERTER::None},
      {6, false, TREADER::READSWDDATAFILE, TCONVERTER::CONVERTSWDDATA},
      {7, false, TREADER::READHEMDATAFILE, TCONVERTER::None},
      {10, false, TREADER::READDCIPDATAFILE, TCONVERTER::CONVERTDCIPDATA},
      {10, true, TREADER::READDCIPDATAFILE, TCONVERTER::CONVERTDCIPDATA2D},
      {12, false, TREADER::READMRSDATAFILE, TCONVERTER::None},
      {13, true, TREADER::READSIPDATAFILE, TCONVERTER::None},
      {5, false, TREADER::None, TCONVERTER::None},
      {8, false, TREADER::None, TCONVERTER::None},
      {11, false, TREADER::None, TCONVERTER::None},
      {0, false, TREADER::None, TCONVERTER::None},
  };
  for (const Case& c : cases) {
    const job_input::TREADERCHOICE r = job_input::choose_reader(c.dtype, c.is2d);
    EXPECT_EQ(r.reader, c.reader) << c.dtype << " " << c.is2d;
    EXPECT_EQ(r.converter, c.converter) << c.dtype << " " << c.is2d;
  }
}

TEST(InputChoice, ConversionModes) {
  struct Case {
    TCONVERTER c;
    int in, inv, mode;
  } cases[] = {
      {TCONVERTER::CONVERTDCPDATA, 0, 1, 0},     {TCONVERTER::CONVERTDCPDATA, 1, 0, 1},
      {TCONVERTER::CONVERTDCPDATA, 1, 1, -1},    {TCONVERTER::CONVERTDCPDATA, 0, 0, -1},
      {TCONVERTER::CONVERTDCIPDATA, 0, 1, 0},    {TCONVERTER::CONVERTDCIPDATA2D, 1, 0, 1},
      {TCONVERTER::CONVERTDCIPDATA2D, 2, 1, -1}, {TCONVERTER::CONVERTSWDDATA, 0, 1, 0},
      {TCONVERTER::CONVERTSWDDATA, 0, 0, 0},     {TCONVERTER::CONVERTSWDDATA, 1, 0, -1},
      {TCONVERTER::CONVERTTDEMDATA, 3, 1, 0},    {TCONVERTER::None, 0, 1, -1},
  };
  for (const Case& k : cases)
    EXPECT_EQ(job_input::conversion_mode(k.c, k.in, k.inv), k.mode)
        << job_input::converter_name(k.c) << " " << k.in << " " << k.inv;
}

// Sets on a section are converted after the mesh file with the factor of
// column 8; a one-dimensional set and a set read in its inversion transform
// stay as they are.
TEST(InputChoice, SectionSetsConvertWithTheirColumnEightFactor) {
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = 8;
  MEMINV::MEMINVINITMEMORY();
  MTMODID::ModTypeID.assign(2, MTMODID::TMODIDEXTENDED{});
  MTMODID::ModTypeID[1].Is2D = true;
  MDATA::TDAT& dat = MDATA::Dat;
  auto& T = MEMINV::DataTable;
  // set: model, transform in, transform of the inversion
  const int sets[][3] = {{2, 0, 1}, {1, 0, 1}, {2, 1, 1}, {2, 1, 0}};
  for (int s = 1; s <= 4; ++s) {
    MDATA::ALLOCATETDAT(dat);
    dat.NDS = s;
    MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    set.DType = MDATA::kDTypeDCIP;
    set.NData = 2;
    set.IDataFirst = 2 * s - 1;
    set.IDataLast = 2 * s;
    dat.SetModel(1, s) = sets[s - 1][0];
    dat.SetPar(22, s) = sets[s - 1][1];
    dat.SetPar(24, s) = sets[s - 1][2];
    const int d = 2 * s - 1;
    T(d, 2) = 0.01;      // potential (V/A) or apparent resistivity
    T(d + 1, 2) = 5e-4;  // its gate
    T(d, 8) = 50.0;
    T(d, 9) = T(d, 10) = d + 1;
  }
  job_input::convert_section_sets();
  const double expected[][2] = {{0.5, 50.0}, {0.01, 5e-4}, {0.01, 5e-4}, {2e-4, 1e-10}};
  for (int s = 1; s <= 4; ++s) {
    EXPECT_DOUBLE_EQ(T(2 * s - 1, 2), expected[s - 1][0]) << s;
    EXPECT_DOUBLE_EQ(T(2 * s, 2), expected[s - 1][1]) << s;
  }
  MTMODID::ModTypeID.clear();
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
}

// Three half-spaces, model 2 with two sets: the index chain, the data-set ranges, the elevation references, the summary block and the time.
TEST_F(InputTest, TemJobIsReadEndToEnd) {
  put("a.tem", tem(kData));
  put("b.tem", tem("2e-5 1.0e-4 0.05 1 1\n"));
  put("c.tem", tem(kData, "3 3 1"));  // dB/dt converted to dH/dt
  put("job.mod", "Three soundings\n4 0\n1 1 a.tem\n2 1 b.tem\n2 1 b.tem\n3 1 c.tem\n10\n" + half_space(10) +
                     half_space(30) + half_space(20));
  OrgConValues::DepthRef = 1;
  input();
  const MDATA::TDAT& dat = MDATA::Dat;
  EXPECT_EQ(dat.NDS, 4);
  EXPECT_EQ(dat.NDataT, 6);
  EXPECT_EQ(MDATA::ModelHeader.substr(0, 16), "Three soundings ");
  EXPECT_EQ(MDATA::ModelHeader.size(), 3000u);
  const int first[] = {1, 3, 4, 5}, last[] = {2, 3, 4, 6};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(dat.DataSet[i - 1].IDataFirst, first[i - 1]) << i;
    EXPECT_EQ(dat.DataSet[i - 1].IDataLast, last[i - 1]) << i;
    EXPECT_EQ(dat.DataSet[i - 1].DType, MDATA::kDTypeTEM);
  }
  EXPECT_EQ(trimmed(dat.DataSet[2].DataFile), path("b.tem"));
  EXPECT_DOUBLE_EQ(MEMINV::DataTable(3, 2), 1.0e-4);
  EXPECT_DOUBLE_EQ(MEMINV::DataTable(5, 2), 3.2e-4 / phys::kMu0);
  ASSERT_EQ(mod_.NModels, 3);
  const int fset[] = {1, 2, 4}, lset[] = {1, 3, 4};
  const double below[] = {20, 0, 10}, above[] = {0, 20, 10};
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(mod_.ID[m - 1].FirstSet, fset[m - 1]) << m;
    EXPECT_EQ(mod_.ID[m - 1].LastSet, lset[m - 1]) << m;
    EXPECT_DOUBLE_EQ(mod_.XYZ[m - 1].ZBelowTop, below[m - 1]) << m;
    EXPECT_DOUBLE_EQ(mod_.XYZ[m - 1].ZAboveBottom, above[m - 1]) << m;
  }
  EXPECT_GE(MEMINV::NMaxData, 6 + 199 * 3);
  EXPECT_EQ(MEMINV::MaxDataSets, 4);
  const std::string text = log();
  const std::string block =
      "Model and data set(s)\n"
      "  Number of data set(s)     :     4\n"
      "  Number of models          :     3\n"
      "  Constraints, width        :     0\n"
      "  SharpPrior     (-1 smooth): -1.00\n"
      "  SharpVert      (-1 smooth): -1.00\n"
      "  SharpHoriz     (-1 smooth): -1.00\n"
      "Input reading time ";
  ASSERT_NE(text.find(block), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(ffmt::F(RunTimes.InputOutput, 10, 2) + " s\n"));
  EXPECT_FALSE(SheetModelling);

  int type = -1;
  GETMODELTYPE(3, type);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(fatal_message([&] { GETMODELTYPE(4, type); }),
            "No data set associated with model #    4 Error in model file: " + path("job.mod"));
  EXPECT_EQ(type, 0);
}

// The focusing defaults of line 2 and the seventh summary line.
TEST_F(InputTest, HeadFocusingAndWidth) {
  put("a.tem", tem(kData));
  put("job.mod", "T\n2 2 0.5\n1 1 a.tem\n2 1 a.tem\n10\n1 0 0 0\n 100 0.5 0.3\n1 0 0 0\n 100 0.5 99\n");
  input();
  EXPECT_TRUE(mod_.FocusPrior);
  EXPECT_FALSE(mod_.FocusVertOrHoriz);
  EXPECT_EQ(mod_.FocusType, 1);
  EXPECT_DOUBLE_EQ(mod_.FocusVertValue, -1.0);
  EXPECT_NE(log().find("  SharpPrior     (-1 smooth):  0.50\n  SharpVert      (-1 smooth): -1.00\n"
                       "  SharpHoriz     (-1 smooth): -1.00\n"
                       "  Vert. and horiz. const. on layer par., thick. and depths.\n"),
            std::string::npos)
      << log();

  // Values are taken as far as they are readable.
  struct Case {
    std::string line2;
    double prior, vert, horiz;
    int type;
    bool prior_on, con_on, update;
  } cases[] = {
      {"1 0", -1, -1, -1, 1, false, false, false},
      {"1 0 0.5 x 0.7 3", 0.5, -1, -1, 1, true, false, false},
      {"1 0 -1 0.2 -1 101", -1, 0.2, -1, 101, false, true, true},
      {"1 0 0.1 0.2 0.3 x", 0.1, 0.2, 0.3, 1, true, true, false},
  };
  OrgConValues::IRLSType = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line2);
    put("job.mod", "T\n" + k.line2 + "\n1 1 a.tem\n");
    EXPECT_EQ(fails(), "End of the model file where the number of iterations is expected" + suffix());
    EXPECT_DOUBLE_EQ(mod_.FocusPriorValue, k.prior);
    EXPECT_DOUBLE_EQ(mod_.FocusVertValue, k.vert);
    EXPECT_DOUBLE_EQ(mod_.FocusHorizValue, k.horiz);
    EXPECT_EQ(mod_.FocusType, k.type);
    EXPECT_EQ(mod_.FocusPrior, k.prior_on);
    EXPECT_EQ(mod_.FocusVertOrHoriz, k.con_on);
    EXPECT_EQ(mod_.FocusOnUpdate, k.update);
  }
}

// Everything that ends the run before or while the data are read.
TEST_F(InputTest, FailureTable) {
  put("a.tem", tem(kData));
  put("zero.tem", tem("1e-5 3.2e-4 0.05 1 1\n% 2e-5 0 0.05 1 1\n3e-5 0 0.05 1 1\n"));
  put("neg.tem", tem("1e-5 -3.2e-4 0.05 1 1\n"));
  put("a.fem", "FEM\n");
  const std::string nite = "End of the model file where the number of iterations is expected";
  struct Case {
    std::string model;  // text of job.mod
    std::string message;
    int irls = 1;
  } cases[] = {
      {"", "Error reading the number of data sets or NSModel"},
      {"Title only\n", "Error reading the number of data sets or NSModel"},
      {"T\nx 0\n", "Error reading the number of data sets or NSModel"},
      {"T\n0 0\n", "Error reading the number of data sets or NSModel"},
      {"T\n1 0 -1 -1 -1 101\n1 1 a.tem\n",
       "Error reading focusing settings. Focusing types >99 (i.e. regularization on the model update) "
       "allowed "
       "only with IRLStype=1. Change focusing type or IRLStype in the .con file",
       0},
      {"T\n1 0 -1 -1 -1 101\n1 1 a.tem\n", nite},
      {"T\n2 0\n1 1 a.tem\n",
       "Error reading inversion mode or data file names: the file ends after line 3, line 2 counts 2 data "
       "sets"},
      {"T\n1 0\n1 1\n",
       "Error reading inversion mode or data file names in line 3 of the file, data set 1 of the 1 that line "
       "2 "
       "counts"},
      {"T\n1 0\n1 x a.tem\n",
       "Error reading inversion mode or data file names in line 3 of the file, data set 1 of the 1 that line "
       "2 "
       "counts"},
      {"T\n2 0\n2 1 a.tem\n2 1 a.tem\n", "Model number must increase by 1"},
      {"T\n2 0\n1 1 a.tem\n3 1 a.tem\n", "Model number must increase by 1"},
      {"T\n1 0\n1 9 a.tem\n", "Error in line        3 MType number    9 has not been implemented"},
      {"T\n1 0\n1 1000 a.tem\n", "Error in line        3 MType number 1000 has not been implemented"},
      {"T\n1 0\n1 1100 a.tem\n", "Error in line        3 MType number 1100 has not been implemented"},
      {"T\n1 0\n1 1010 a.tem\n",
       "Error in line        3 MType number 1010 not allowed: model type 10 carries its own thin sheets"},
      {"T\n1 0\n1 1 a.xyz\n",
       "Inconsistent data types. Only support for data types TEM, FEM, DCP, SWD, MTD and HEM. Data file "
       "a.xyz "
       "in line 3"},
      {"T\n1 0\n1 1 my a.tem\n",
       "The data file name in line 3 has a blank (\"my\" followed by \"a.tem\"): write a name with blanks in "
       "quotes, as 'my a.tem'"},
      {"T\n2 0\n1 1 a.tem\n1 5 a.tem\n",
       "The data sets of model 1 name different model types: 1 in line 3 and 5 in line 4"},
      {"T\n1 2\n1 1 a.tem\n", "NSModel>=2 when constraing adjcent models"},
      {"T\n2 3\n1 1 a.tem\n2 1 a.tem\n", "NSModel must be <= NModelSet-1 when constraining adjcent models"},
      {"T\n3 3\n1 1 a.tem\n2 1 a.tem\n3 1 a.tem\n", nite},
      {"T\n1 1\n1 1 a.tem\n", nite},
      {"T\n2 0\n1 1 a.tem\n1 1 zero.tem\n10\n" + half_space(0),
       "Zero value found in data set       2, data number     2 (% excluded). Zero values are not allowed!"},
      {"T\n1 0\n1 1 neg.tem\n10\n" + half_space(0),
       "Negative value found in data set       1, data number     1 (% excluded). Negative values are not "
       "allowed when LogData=0! Change settings in the .con file or re-process the data"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model);
    put("job.mod", k.model);
    OrgConValues::IRLSType = k.irls;
    std::string expected = k.message + suffix();
    if (expected.size() > 256) expected.resize(256);
    EXPECT_EQ(fails(), expected);
  }
  // Messages of their own; a FEM set reaches its reader, which names its file.
  put("job.mod", "T\n1 0\n1 1 a.fem\n");
  EXPECT_EQ(fails(), "Error reading Tx and Rx coordinates. FEM data file: " + path("a.fem"));
  put("job.txt", "T\n1 0\n1 1 a.tem\n");
  EXPECT_EQ(fails("job.txt"),
            "Wrong type of model file, only *.mod, *.mo2 or *.vox files are supported." + suffix("job.txt"));
  // A negative datum passes with logarithmic data, and zero and negative
  // placeholders pass in a forward response alone.
  put("job.mod", "T\n2 0\n1 1 neg.tem\n1 1 zero.tem\n-1\n" + half_space(0));
  input();
  OrgConValues::LogData = 1;
  put("job.mod", "T\n1 0\n1 1 neg.tem\n");
  EXPECT_EQ(fails(), nite + suffix());
}

TEST_F(InputTest, SheetCodesAndModelTypes) {
  put("a.tem", tem(kData));
  put("job.mod", "T\n3 0\n1 1005 a.tem\n1 1005 a.tem\n2 5 a.tem\n");
  EXPECT_EQ(fails(), "End of the model file where the number of iterations is expected" + suffix());
  EXPECT_TRUE(SheetModelling);
  EXPECT_EQ(MDATA::Dat.SetModel(2, 1), 5);
  ASSERT_EQ(MTMODID::ModTypeID.size(), 3u);
  EXPECT_EQ(MTMODID::ModTypeID[0].ModType, 5);
  EXPECT_EQ(MTMODID::ModTypeID[1].ModType, 5);
  EXPECT_EQ(MTMODID::ModTypeID[2].ModType, 0);  // no third model
}

// Names keep their case, absolute names are used as they stand, and an
// upper-case model file extension is accepted.
TEST_F(InputTest, NamesAsTyped) {
  put("Data/Area1/Sounding.TEM", tem(kData));
  put("abs/x.tem", tem(kData));
  put("JOB.MOD", "T\n2 0\n1 1 Data/Area1/Sounding.TEM\n2 1 " + path("abs/x.tem") + "\n10\n" + half_space(0) +
                     half_space(0));
  input("JOB.MOD");
  EXPECT_EQ(trimmed(MDATA::Dat.DataSet[0].DataFile), path("Data/Area1/Sounding.TEM"));
  EXPECT_EQ(trimmed(MDATA::Dat.DataSet[1].DataFile), path("abs/x.tem"));
  EXPECT_EQ(MDATA::Dat.NDataT, 4);
  EXPECT_EQ(mod_.ModFileKind, 1);

  // A quoted name with a blank; a drive with "/" counts as absolute.
  put("Area 1/y.tem", tem(kData));
  put("job.mod", "T\n1 0\n1,1,'Area 1/y.tem'\n10\n" + half_space(0));
  input();
  EXPECT_EQ(trimmed(MDATA::Dat.DataSet[0].DataFile), path("Area 1/y.tem"));
  put("job.mod", "T\n1 0\n1 1 C:/Data/y.tem\n");
  EXPECT_EQ(fails(), "Error open file. Data file: C:/Data/y.tem");

  // A name longer than 256 characters is kept whole.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/s.tem";
  put(deep, tem(kData));
  put("job.mod", "T\n1 0\n1 1 " + deep + "\n10\n" + half_space(0));
  input();
  EXPECT_EQ(trimmed(MDATA::Dat.DataSet[0].DataFile), path(deep));
}

// A ".mo2" job reads its TEM sections from the ".da2" stream; the rows equal
// those of the same sections read from their own files.
TEST_F(InputTest, Mo2ReadsTheDa2Stream) {
  const std::string s1 = tem(kData), s2 = tem("2e-5 1.0e-4 0.05 1 1\n", "3 3 1");
  put("a.tem", s1);
  put("b.tem", s2);
  const std::string models = "10\n" + half_space(0) + half_space(0);
  put("job.mod", "T\n2 0\n1 1 a.tem\n2 1 b.tem\n" + models);
  input();
  std::vector<double> rows;
  for (int g = 1; g <= MDATA::Dat.NDataT; ++g)
    for (int c = 1; c <= 5; ++c) rows.push_back(MEMINV::DataTable(g, c));

  put("job.da2", "skipped line\n" + s1 + "\n$\n" + s2);
  put("job.mo2", "T\n2 0\n1 1 a.tem\n2 1 b.tem\n" + models);
  input("job.mo2");
  EXPECT_EQ(mod_.ModFileKind, 2);
  ASSERT_EQ(MDATA::Dat.NDataT, 3);
  std::vector<double> rows2;
  for (int g = 1; g <= MDATA::Dat.NDataT; ++g)
    for (int c = 1; c <= 5; ++c) rows2.push_back(MEMINV::DataTable(g, c));
  EXPECT_EQ(rows2, rows);

  // Refusals: no ".da2", an empty one, a data type the stream does not carry.
  put("fem.mo2", "T\n1 0\n1 1 a.fem\n");
  EXPECT_EQ(fails("fem.mo2"),
            "Error opening da2 file for TEM data corresponding to mo2  file." + suffix("fem.mo2"));
  put("fem.da2", "");
  EXPECT_EQ(fails("fem.mo2"), "Error reading the number of data sets or NSModel" + suffix("fem.mo2"));
  put("fem.da2", "skipped line\n");
  EXPECT_EQ(fails("fem.mo2"), "Only TEM, HEM and DCP data are supported for mo2 files with da2 data files." +
                                  suffix("fem.mo2"));
  // A DC set of a two-dimensional model would open its own file: refused; a 1D one reaches its reader.
  put("fem.mo2", "T\n1 0\n1 2 a.dcp\n");
  EXPECT_EQ(fails("fem.mo2"), "Only TEM, HEM and DCP data are supported for mo2 files with da2 data files." +
                                  suffix("fem.mo2"));
  put("fem.mo2", "T\n1 0\n1 1 a.dcp\n");
  EXPECT_EQ(fails("fem.mo2"), "Error reading label line. DC data file: " + path("a.dcp"));
}

// Voxel mode: the data sets exist already; only their files are read,
// converted and checked.
TEST_F(InputTest, VoxelModeReadsTheDataOnly) {
  put("a.tem", tem(kData, "3 3 1"));
  put("b.tem", tem("2e-5 1.0e-4 0.05 1 1\n"));
  MVOXELVARIABLES::VoxelMode = true;
  mod_.ModelFile = path("job.vox");
  MEMINV::NMaxData = 2;
  MEMINV::MEMINVINITMEMORY();
  MDATA::TDAT& dat = MDATA::Dat;
  auto add = [&](const std::string& name, int dtype) {
    ALLOCATETDAT(dat);
    const int n = dat.NDSAlloc;
    dat.DataSet[n - 1].DataFile = path(name);
    dat.DataSet[n - 1].DType = dtype;
    dat.SetModel(1, n) = n;
    dat.SetModel(2, n) = 1;
  };
  add("a.tem", 1);
  add("b.tem", 1);
  dat.NDS = 2;
  INPUT();
  EXPECT_EQ(dat.NDataT, 3);
  EXPECT_EQ(dat.DataSet[1].IDataFirst, 3);
  EXPECT_EQ(dat.DataSet[1].IDataLast, 3);
  EXPECT_EQ(trimmed(dat.DataSet[0].Label), "Sounding");
  EXPECT_DOUBLE_EQ(MEMINV::DataTable(1, 2), 3.2e-4 / phys::kMu0);
  const std::string text = log();
  EXPECT_EQ(text.find("Model and data set(s)"), std::string::npos);
  EXPECT_EQ(text.find("Reading TDEM data file"), std::string::npos);
  EXPECT_NE(text.find("Input reading time "), std::string::npos);

  // Model type 52 on the first set asks for the bias file.
  dat.SetModel(2, 1) = 52;
  EXPECT_EQ(fatal_message([] { INPUT(); }),
            "File with bias information not found: " + path("job.bia") + " Model file: " + path("job.vox"));
  put("job.bia", "header\n1e-5 0.5\n");
  INPUT();
  EXPECT_EQ(dat.NBias, 1);
  EXPECT_EQ(dat.BiasIndex.extent(1), 2);

  dat.SetModel(2, 1) = 1;
  add("b.tem", 5);
  dat.NDS = 3;
  EXPECT_EQ(fatal_message([] { INPUT(); }),
            "Only data type 1 to 12 are implemented Model file: " + path("job.vox"));
}

TEST_F(InputTest, BiasFile) {
  MDATA::Dat.NDS = 5;
  put("a.bia", "1 2 header with numbers\n  1e-5 0.5\n\n   \n2e-5, 0.25 7\n3e-5 0.125\n");
  READBIASFILE(path("a.bia"));
  const MDATA::TDAT& dat = MDATA::Dat;
  EXPECT_EQ(dat.NBias, 3);
  EXPECT_EQ(dat.BiasCol1, (std::vector<double>{1e-5, 2e-5, 3e-5}));
  EXPECT_EQ(dat.BiasCol2, (std::vector<double>{0.5, 0.25, 0.125}));
  ASSERT_EQ(dat.BiasIndex.extent(0), 3);
  ASSERT_EQ(dat.BiasIndex.extent(1), 5);
  for (std::size_t k = 0; k < dat.BiasIndex.size(); ++k) EXPECT_EQ(dat.BiasIndex.data()[k], -1);
  EXPECT_NE(log().find("Bias file (ModelType 52)    :" + path("a.bia") + "\n"), std::string::npos);

  // Header only, an empty file, more rows than any fixed table would hold.
  put("h.bia", "header\n");
  READBIASFILE(path("h.bia"));
  EXPECT_EQ(dat.NBias, 0);
  EXPECT_EQ(dat.BiasIndex.extent(0), 0);
  put("e.bia", "");
  READBIASFILE(path("e.bia"));
  EXPECT_EQ(dat.NBias, 0);
  std::string many = "header\n";
  for (int r = 1; r <= 1000; ++r) many += std::to_string(r) + " 1\n";
  put("m.bia", many);
  READBIASFILE(path("m.bia"));
  EXPECT_EQ(dat.NBias, 1000);
  EXPECT_EQ(dat.BiasCol1.back(), 1000.0);

  for (const char* bad : {"1e-5 0.5\n2e-5 0.5\n\n4e-5\n", "1 1\n2 2\n  word 3\n"}) {
    put("b.bia", std::string("header\n") + bad);
    EXPECT_EQ(fatal_message([&] { READBIASFILE(path("b.bia")); }),
              "Error reading line    4 in file " + path("b.bia"));
  }
  EXPECT_EQ(fatal_message([&] { READBIASFILE(path("none.bia")); }), "Error opening file " + path("none.bia"));
}

}  // namespace

// Counts read from the files bound what they size (inputs found by fuzzing):
// each ends with its message at once, having asked for little memory. Before,
// these asked for gigabytes (or overflowed an int) before a value was read.
TEST_F(InputTest, CountsFromTheFilesBoundWhatTheySize) {
  put("a.tem", tem(kData));
  const std::string model = "T\n1 0\n1 1 a.tem\n30\n" + half_space(0.0);
  const std::string ssr = " SSR file: " + path("job.ssr");
  const std::string list = "Error reading inversion mode or data file names";
  // Sheet counts past the solver's two sheets end at the sheet line.
  const std::string sheets =
      "Thin-sheet models hold one or two sheets of 1 to 200 cells in each direction; model #     1" +
      suffix();
  struct Case {
    std::string model, ssr;  // job.mod, job.ssr ("" for none)
    std::string message;
  } cases[] = {
      {"T\n100000 0\n1 1 a.tem\n30\n" + half_space(0.0), "",
       list + " in line 4 of the file, data set 2 of the 100000 that line 2 counts" + suffix()},
      {"T\n2147483647 0\n1 1 a.tem\n", "",
       list + ": the file ends after line 3, line 2 counts 2147483647 data sets" + suffix()},
      {"T\n1 0\n1 1001 a.tem\n30\n0 300000000 4 5\n" + half_space(0.0), "", sheets},
      {"T\n1 0\n1 10 a.tem\n30\n1 100000000 3 4\n 50 -1\n", "", sheets},
      {model, "t\n1111111111\n",
       "Error in reading pulses of system response no.        1: the file ends after line 2, line 2 counts "
       "1111111111 system responses" +
           ssr},
      {model, "t\n1\n1\n99999999*1e-6\n1\n",
       "More times on line 4 than a line holds, system response no.        1" + ssr},
      {model, "t\n1\n1\n1e-6\n99999999*1\n",
       "More values on line 5 than a line holds, system response no.        1" + ssr},
      {model, "t\n1\n2000000000 1e-3 1\n0\n0\n",
       "Number of pulses on line 3 is larger than a line holds, system response no.        1" + ssr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model + k.ssr);
    put("job.mod", k.model);
    std::filesystem::remove(path("job.ssr"));
    if (!k.ssr.empty()) put("job.ssr", k.ssr);
    EXPECT_EQ(fails(), k.message);
  }
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  EXPECT_LT(use.ru_maxrss, 1 << 20) << "KB at the peak";  // a gigabyte: none of the above sized its count
}

// A list as long as its count is checked against memory from the count before
// a set's record is made: 10000 sets (a data table of 1.5 GB) under an
// address-space limit of 1 GB more than the process maps end at line 2 naming
// the limit. (Before, the per-set records of a million sets took
// 4 GB before a message without file or line.)
TEST_F(InputTest, ADataSetListIsCheckedAgainstMemoryFromItsCount) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build: no address-space limit";
  put("a.tem", tem(kData));
  std::string list;
  for (int i = 1; i <= 10000; ++i) list += std::to_string(i) + " 1 a.tem\n";
  put("job.mod", "T\n10000 0\n" + list + "30\n");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(MARRAYS::memory_bounds().mapped + 1024.0 * 1024.0 * 1024.0);
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const std::string message = fails();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_TRUE(
      message.starts_with("Not enough memory: the records and data table of 10000 data sets needs 1.5"))
      << message;
  EXPECT_TRUE(message.ends_with("GB (ulimit -v). Model file: " + path("job.mod") + ", line 2")) << message;
}
