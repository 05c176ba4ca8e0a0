// MRS soundings of a test built in memory: square loops of side 50 m, models of
// type 131 (resistivity, water content, T2* per layer), small grid settings, and
// the data of every set (two times per pulse moment, amplitudes).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "forward/tem/tem_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_records.hpp"
#include "mrs/mrs_settings.hpp"

namespace mrs_test {

class SoundingTest : public tem_test::TemFileTest {
 protected:
  void SetUp() override {
    TemFileTest::SetUp();
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    set_depth_grid(1.0, 2.0, 2, 6, 10, 8);
    OrgConValues::ZDiscSwitch = 0.2;
    OrgConValues::PrintKernels = 0;
    saved_mod_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
    MMRSPROCEDURES::RESETKERNELCACHE();
    MrsRecords::clear();
  }
  void TearDown() override {
    MMRSPROCEDURES::RESETKERNELCACHE();
    MrsRecords::clear();
    MMODEL::Mod = saved_mod_;
    TemFileTest::TearDown();
  }

  // Model m (1-based) of type `type` with the parameter vector v.
  void model(int m, int type, std::vector<double> v) {
    if (static_cast<int>(mod_.ID.size()) < m) {
      mod_.ID.resize(static_cast<std::size_t>(m));
      pars_.resize(static_cast<std::size_t>(m));
    }
    MTMODID::TMODIDEXTENDED& id = mod_.ID[static_cast<std::size_t>(m - 1)];
    ASSERT_TRUE(MTMODID::MTMODIDINIT(id, type));
    pars_[static_cast<std::size_t>(m - 1)] = std::move(v);
    ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(id, pars_[static_cast<std::size_t>(m - 1)]));
  }
  // A type-131 model of resistivities rho, water contents w, decay times t2 and
  // thicknesses th.
  void layered(int m, const std::vector<double>& rho, const std::vector<double>& w,
               const std::vector<double>& t2, const std::vector<double>& th) {
    std::vector<double> v = rho;
    v.insert(v.end(), w.begin(), w.end());
    v.insert(v.end(), t2.begin(), t2.end());
    v.insert(v.end(), th.begin(), th.end());
    model(m, 131, v);
  }

  // Adds an MRS set of model m: a 50 m square at the origin, inclination incl,
  // 2000 Hz, pulse moments q with two data each (times 0.01 and 0.05 s, code 1).
  int mrs_set(int m, const std::vector<double>& q, double incl = 60.0) {
    const int n = add_set("a.mrs");
    MDATA::Dat.NDS = n;
    MDATA::Dat.SetModel(1, n) = m;
    const auto k = static_cast<std::size_t>(n);
    for (auto* v : {&MMRS::MRSLoops, &MMRS::RxLoops}) v->resize(k);
    MMRS::EarthField.resize(k);
    MMRS::TwoLoopsFlag.resize(k, 0);
    MMRS::TwoLoops.resize(k, 0);
    MMRS::SetPulseLength.resize(k, 0.04);
    MMRS::SetTemperature.resize(k, 293.15);
    MMRS::EarthField[k - 1] = {incl, 0.0, 6.283185307179586 * 2000.0 / 2.67518e8, -2000.0};
    MMRS::TMRSLOOP& tx = MMRS::MRSLoops[k - 1];
    square_corners(tx, 50.0);
    tx.NTurns = 1;
    const int first = MDATA::Dat.NDataT + 1;
    int row = first;
    for (double v : q) {
      while (row + 1 > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
      tx.QValue.push_back(v);
      tx.QCount.push_back(2);
      tx.QFirst.push_back(row);
      for (double t : {0.01, 0.05}) {
        MEMINV::DataTable(row, 1) = t;
        MEMINV::DataTable(row, 4) = v;
        MEMINV::DataTable(row, 6) = 1;
        ++row;
      }
    }
    tx.NQ = static_cast<int>(q.size());
    MDATA::TDATASET& h = MDATA::Dat.DataSet[k - 1];
    h.NData = row - first;
    h.IDataFirst = first;
    h.IDataLast = row - 1;
    MDATA::Dat.NDataT += h.NData;
    return n;
  }
  // A second loop for set n: a square of side s at (x, y), the record's X, Y.
  void receiver(int n, double s, double x, double y) {
    const auto k = static_cast<std::size_t>(n - 1);
    MMRS::TwoLoopsFlag[k] = 1;
    MMRS::TwoLoops[k] = 1;
    MMRS::TMRSLOOP& rx = MMRS::RxLoops[k];
    square_corners(rx, s);
    rx.X = x;
    rx.Y = y;
    rx.NTurns = 1;
  }
  // The pulse-moment table of all sets, after the last set.
  void table() {
    MMRSPROCEDURES::MMRSINITQ();
    for (std::size_t m = 0; m < mod_.ID.size(); ++m)
      if (!pars_[m].empty()) { ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(mod_.ID[m], pars_[m])); }
  }
  // The response of set n for model m's parameters (ParID -1: plain).
  std::vector<double> forward(int n, int par_id = -1) {
    const int m = MDATA::Dat.SetModel(1, n);
    const auto& h = MDATA::Dat.DataSet[static_cast<std::size_t>(n - 1)];
    std::vector<double> r(static_cast<std::size_t>(h.NData), -1.0);
    std::vector<double>& p = pars_[static_cast<std::size_t>(m - 1)];
    EXPECT_TRUE(MTMODID::MTMODIDUPLOAD(mod_.ID[static_cast<std::size_t>(m - 1)], p));
    int flag = 1;
    CALCMRS(r, p, h.NData, static_cast<int>(p.size()), n, flag, par_id);
    EXPECT_EQ(flag, 0);
    return r;
  }

  MMODEL::TMOD mod_;
  MMODEL::TMOD* saved_mod_ = nullptr;
  std::vector<std::vector<double>> pars_;
};

}  // namespace mrs_test
