// Model sets with constraint tables, depth priors and data-set headers for the
// tests of the regularisation (covariances, depth constraints, norms, B).
#pragma once

#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/mipstd.hpp"
#include "inversion/memstd.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/model_fixture.hpp"
#include "sparse/msmat.hpp"

struct Regularisation : ModelSetTest {
  void SetUp() override {
    ModelSetTest::SetUp();
    MDATA::Dat = MDATA::TDAT{};
  }
  void TearDown() override {
    MDATA::Dat = MDATA::TDAT{};
    MIPSTD::IPFactor = {1.0, 1.0, 1.0, 1.0};
    MIPSTD::IPOff = false;
    MIPSTD::DCOnes.clear();
    MIPSTD::IPOnes.clear();
    MIPSTD::SavedPriorSTD.clear();
    MEMINV::MEMINVRELEASE();
    MSMAT::SMATDESTROY(MEMSTD::B);
    NIte = 0;
    ModelSetTest::TearDown();
  }

  // Models as make_models, with the constraint level, empty constraint tables
  // (SModelSP zero-based, SDepthSP lateral k in column k-1), boundary positions
  // one model after the other, every prior value 1 and no prior deviations.
  int make_set(std::vector<std::pair<int, int>> models, int nsmodel) {
    const int npar = make_models(std::move(models));
    mod_.NSModel = nsmodel;
    int next = 1;
    for (auto& id : mod_.ID) {
      id.DepthOffset = next;
      next += std::max(id.NLay - 1, 0);
    }
    mod_.NDepthT = next - 1;
    mod_.DepthPrior.assign(static_cast<std::size_t>(mod_.NDepthT), -1.0);
    mod_.StdDepth.assign(static_cast<std::size_t>(mod_.NDepthT), -1.0);
    mod_.ParPrior.assign(static_cast<std::size_t>(npar), 1.0);
    mod_.StdPar.assign(static_cast<std::size_t>(npar), -1.0);
    mod_.SModelSP.ZeroBased = true;
    MSMAT::SMATCREATE(mod_.SModelSP, npar, std::max(nsmodel, 1), "SModelSP");
    MSMAT::SMATCREATE(mod_.SDepthSP, std::max(mod_.NDepthT, 1), std::max(nsmodel, 1), "SDepthSP");
    return npar;
  }
  // Constraint value of parameter p (1-based) in column col (0 vertical, k lateral).
  void con(int p, int col, double c) {
    int st = 0;
    MSMAT::SMATADD_REAL(mod_.SModelSP, c, p - 1, col, st);
  }
  // Lateral depth constraint of boundary position b to the model k places later.
  void depth_con(int b, int k, double c) {
    int st = 0;
    MSMAT::SMATADD_REAL(mod_.SDepthSP, c, b - 1, k - 1, st);
  }
  // A data set of n data after the ones registered so far.
  void add_data_set(int n, int dtype = MDATA::kDTypeTEM) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDATASET& s = MDATA::Dat.DataSet[static_cast<std::size_t>(MDATA::Dat.NDSAlloc - 1)];
    s.DType = dtype;
    s.NData = n;
    s.IDataFirst = MDATA::Dat.NDataT + 1;
    s.IDataLast = MDATA::Dat.NDataT + n;
    MDATA::Dat.NDataT += n;
    MDATA::Dat.NDS = MDATA::Dat.NDSAlloc;
  }
  // Work arrays of `rows` rows.
  void work_arrays(int rows) {
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = rows;
    MEMINV::MEMINVINITMEMORY();
  }
  // B as a dense column-major n x n array.
  std::vector<double> dense_B(int n) {
    std::vector<double> d(static_cast<std::size_t>(n) * n);
    MSMAT::SMATTODENSE(MEMSTD::B, d);
    return d;
  }
};
