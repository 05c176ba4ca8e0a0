// Soundings with data sets, the Jacobian G and toy forward responses for the
// tests of the Jacobian.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/voxel_hooks.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/regularisation_fixture.hpp"
#include "support/threads.hpp"

struct Jacobian : Regularisation {
  void SetUp() override {
    Regularisation::SetUp();
    test_support::set_threads(1);
  }
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    test_support::set_threads(1);
    OrgConValues::NXeonPhis = 0;
    OrgConValues::NIteAlt = OrgConValues::NIteAng = OrgConValues::NIteTau = OrgConValues::NIteC = 0;
    VoxelHooks.MVOXELMAKEG = nullptr;
    Regularisation::TearDown();
  }
  // Models of (type, NLay, number of data) with one data set each (none for 0
  // data); every parameter free, values 1 + 0.1 k (k 1-based, global); G of
  // NData + depth rows x NPar.
  std::vector<double> soundings(std::vector<std::array<int, 3>> models, int nsmodel = 0, int depth_rows = 0) {
    std::vector<std::pair<int, int>> types;
    for (auto& m : models) types.emplace_back(m[0], m[1]);
    const int npar = make_set(types, nsmodel);
    for (std::size_t i = 0; i < models.size(); ++i) {
      MTMODID::TMODIDEXTENDED& id = mod_.ID[i];
      if (models[i][2] > 0) {
        add_data_set(models[i][2]);
        id.FirstSet = id.LastSet = MDATA::Dat.NDSAlloc;
      }
    }
    std::vector<double> x(static_cast<std::size_t>(npar));
    for (int k = 1; k <= npar; ++k) x[static_cast<std::size_t>(k - 1)] = 1.0 + 0.1 * k;
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT + depth_rows, npar, "G");
    return x;
  }
  // G(r, c), 1-based, after finalising.
  double at(int r, int c) {
    int pos = 0;
    return MSMAT::SMATGETVALUE_REAL(MMAKEG::G, r - 1, c - 1, pos);
  }
  bool stored(int r, int c) {
    int pos = 0;
    MSMAT::SMATGETVALUE_REAL(MMAKEG::G, r - 1, c - 1, pos);
    return pos >= 0;
  }
  // Rows of G (1-based) with an entry in column c.
  int column_count(int c) {
    int n = 0;
    for (int r = 1; r <= MMAKEG::G.nRows; ++r) n += stored(r, c);
    return n;
  }
  // The finite-difference Jacobian with one-sided or central differences in
  // the given spaces, the reference response computed by the forward.
  void fd(std::vector<double>& x, MMAKEG::TCALCFIELDSFN calc, int logd, int logm, bool two_sided = false,
          int ite = 1) {
    double dense = 7.0;
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, {}, x, logm, logd, two_sided, MMAKEG::G.nRows,
                         static_cast<int>(x.size()), recompute, false, ite, calc);
    EXPECT_EQ(dense, 0.0);
    MSMAT::SMATFINALIZE(MMAKEG::G);
  }
};

// Toy forwards: datum j (0-based) of model m.
namespace toy {

// a(m, j, i) of the linear forward d = sum a x.
inline double coefficient(int m, int j, int i) { return 1.0 + 0.1 * j + 0.01 * i + 0.001 * m; }

inline void linear(std::span<double> Fwr, std::span<const double> x, int&, int, int m, int, int, int, int&,
                   bool, bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      s += coefficient(m, static_cast<int>(j), static_cast<int>(i)) * x[i];
    Fwr[j] = s;
  }
}

// d_j = x_j^2 (as many data as parameters).
inline void square(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&,
                   bool, bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j) Fwr[j] = x[j % x.size()] * x[j % x.size()];
}

inline void constant(std::span<double> Fwr, std::span<const double>, int&, int, int, int, int, int, int&,
                     bool, bool, bool) {
  std::fill(Fwr.begin(), Fwr.end(), 5.0);
}

// A smooth response that couples every parameter of the model with every datum.
inline void smooth(std::span<double> Fwr, std::span<const double> x, int&, int, int m, int, int, int, int&,
                   bool, bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j) {
    double s = 0.01 * m;
    for (std::size_t i = 0; i < x.size(); ++i)
      s += std::log(x[i]) * std::sin(1.0 + static_cast<double>(i + 3 * j)) / (1.0 + static_cast<double>(i));
    Fwr[j] = std::exp(s);
  }
}

}  // namespace toy
