// Set-up of the result and matrix file tests: two layered models of three
// layers with constraints, a TEM and a FEM data set, three stored iterations,
// analysis stores filled by hand and fixed clocks.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data_rows.hpp"
#include "driver/clocks.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_state.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mglobalids.hpp"
#include "model/mmesh2d.hpp"
#include "model/model_fixture.hpp"
#include "sparse/msmat.hpp"

namespace emo_test {

inline std::tm fixed_local_time() {
  std::tm t{};
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  t.tm_mday = 3;
  t.tm_mon = 1;  // February
  t.tm_year = 2026 - 1900;
  return t;
}
inline double g_wall = 100.0;
inline double fixed_wall() { return g_wall; }

using output_test::Row;

class ResultFileTest : public ModelSetTest {
 public:
  void SetUp() override {
    ModelSetTest::SetUp();
    dir_ = make_scratch_dir("emo");
    saved_dir_ = ModelDir;
    ModelDir = dir_.string() + "/";
    ProgramVersion = "8.11";
    RunTimes = TRUNTIMES{};
    RunTimes.Start = 16.54;  // the stamp shows 83.5 s
    g_wall = 100.0;
    MOUTPUTEMO::set_clocks(&fixed_local_time, &fixed_wall);
    MDATA::Dat = MDATA::TDAT{};
    MDATA::ModelHeader = "Two soundings of a line";
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 8;
    MEMINV::MEMINVINITMEMORY();
    MGLOBALIDS::RESETGLOBALIDS();
    reset_stores();
    OrgConValues::MinRes = 0.1;
    OrgConValues::MaxRes = 10000.0;
    OrgConValues::MinThick = 0.5;
    OrgConValues::MaxThick = 500.0;
    OrgConValues::MinApriori = 0.01;
    OrgConValues::DOI = 0;
    OrgConValues::LogData = 0;
    OrgConValues::LogModel = 0;
    OrgConValues::EmoWriteIte = 1;
    OrgConValues::EmoWriteFilterWaveInfo = 0;
  }
  void TearDown() override {
    reset_stores();
    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATDESTROY(MEMSTD::B);
    MOUTPUTEMO::set_clocks(nullptr, nullptr);
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    MGLOBALIDS::RESETGLOBALIDS();
    MMESH2D::LowResMesh = MMESH2D::TMESH2D{};
    ModelDir = saved_dir_;
    std::filesystem::remove_all(dir_);
    ModelSetTest::TearDown();
  }

  static void reset_stores() {
    namespace S = MSAVEOUTPUT;
    S::Norms.clear();
    S::MPar = S::FData = S::MCovC = S::MCovUC = S::MRes = S::GLast = S::TDENSESTORE{};
    S::MCon.reset();
    S::AnaC.reset();
    S::AnaUC.reset();
  }

  MMODEL::TMOD& mod() { return mod_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const { return slurp(dir_ / name); }

  // Two models of three layers of model type 1 (resistivities and two
  // thicknesses each), model file `file`, constraint width 2: vertical and
  // lateral parameter constraints, one lateral depth constraint.
  void two_models(const std::string& file = "line.mod") {
    make_models({{1, 3}, {1, 3}});
    mod_.ModelFile = path(file);
    mod_.ModelFile.resize(256, ' ');
    mod_.NSModel = 2;
    mod_.NDepthT = 4;
    mod_.ID[0].DepthOffset = 1;
    mod_.ID[1].DepthOffset = 3;
    mod_.ID[0].FocusType = 1;
    mod_.ID[0].FocusName.replace(0, 15, "Minimum Support");
    mod_.ID[0].FocusPriorValue = -1.0;
    mod_.ID[0].FocusVertValue = 0.5;
    mod_.ID[0].FocusHorizValue = -1.0;
    mod_.XYZ[0] = {100.0, 200.0, 10.5, 0, 0};
    mod_.XYZ[1] = {150.0, 200.0, -3.25, 0, 0};
    mod_.StdPar = {0.3, 0.3, 1500.0, -1.0, 0.2, 0.3, std::nan(""), 0.3, -1.0, 0.2};
    mod_.StdDepth = {-1.0, 0.1, -1.0, -1.0};
    mod_.DepthPrior = {0.0, 30.0, 0.0, 0.0};
    mod_.SModelSP.ZeroBased = true;
    MSMAT::SMATCREATE(mod_.SModelSP, 10, 2, "SModelSP");
    int st = 0;
    // vertical constraints of the resistivities of model 1, lateral ties of model 1's parameters
    for (int p : {1, 2}) MSMAT::SMATADD_REAL(mod_.SModelSP, 1.5, p - 1, 0, st);
    for (int p : {1, 2, 3}) MSMAT::SMATADD_REAL(mod_.SModelSP, 0.25, p - 1, 1, st);
    MSMAT::SMATADD_REAL(mod_.SModelSP, -2.0, 4 - 1, 1, st);  // below -1.9: no constraint
    MSMAT::SMATFINALIZE(mod_.SModelSP);
    MSMAT::SMATCREATE(mod_.SDepthSP, 4, 1, "SDepthSP");
    MSMAT::SMATADD_REAL(mod_.SDepthSP, 0.05, 2 - 1, 0, st);
    MSMAT::SMATFINALIZE(mod_.SDepthSP);
  }

  // Registers a set of data type `dtype` with data rows; header rows (row, value).
  int add_set(int dtype, const std::string& file, const std::vector<std::pair<int, double>>& header,
              const std::vector<Row>& rows, int model = 1) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    const int n = MDATA::Dat.NDSAlloc;
    MDATA::Dat.NDS = n;
    auto& s = MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)];
    s.DataFile = file;
    s.DataFile.resize(256, ' ');
    s.DType = dtype;
    MDATA::Dat.SetModel(1, n) = model;
    output_test::fill_set(n, header, rows);
    return n;
  }

  // Stores iterations 0..NI: norms, models (parameter i of iteration k: 10 i + k)
  // and forward data (datum g: g·10^-k).
  void store_iterations(int NI) {
    namespace S = MSAVEOUTPUT;
    const int np = mod_.NParT, nd = MDATA::Dat.NDataT;
    for (int k = 0; k <= NI; ++k) {
      auto n = std::make_unique<MNORM::TNORM>();
      n->Data = 10.0 / (k + 1);
      n->Vertical = 0.5;
      n->Horizontal = 0.25;
      n->Depth = 0.0;
      n->Apriori = 1.0 + k;
      n->Total = 5.0 / (k + 1);
      S::Norms.push_back(std::move(n));
      std::vector<double> par(static_cast<std::size_t>(np)), fd(static_cast<std::size_t>(nd));
      for (int i = 1; i <= np; ++i) par[static_cast<std::size_t>(i - 1)] = 10.0 * i + k;
      for (int g = 1; g <= nd; ++g) fd[static_cast<std::size_t>(g - 1)] = g * std::pow(10.0, -k);
      S::SAVEMODPAR(par, np, k);
      S::SAVEFDATA(fd, nd, k);
    }
  }

  std::filesystem::path dir_;
  std::string saved_dir_;
};

}  // namespace emo_test
