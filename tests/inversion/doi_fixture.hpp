// Model sets with one data set per model, the work arrays of the data, a
// result file and a depth-sensitive toy forward for the tests of the depth of
// investigation.
#pragma once

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "model/mmesh2d.hpp"
#include "support/log_file.hpp"

// A model: type code, layers, data, data type of its data set.
struct TDOIMODEL {
  int Type = 1;
  int NLay = 3;
  int NData = 6;
  int DType = MDATA::kDTypeTEM;
};

struct Doi : Jacobian {
  static constexpr int kResultUnit = 12;

  void SetUp() override {
    Jacobian::SetUp();
    dir_ = make_scratch_dir("doi");
    units::open(kResultUnit, (dir_ / "result.emo").string());
  }
  void TearDown() override {
    units::close(kResultUnit);
    std::filesystem::remove_all(dir_);
    MTMODID::ModTypeID.clear();
    MMESH2D::LowResMesh = MMESH2D::TMESH2D{};
    Jacobian::TearDown();
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
  }

  // The models with thicknesses `thk` (m) in every layer, layer parameter p of
  // layer l = 10 l + p - 1, extra parameters 1; data d_i = 1 + 0.1 i with
  // relative deviation 0.05, forward data equal to the data. Returns the
  // parameter vector.
  std::vector<double> doi_set(const std::vector<TDOIMODEL>& models, double thk = 10.0) {
    MDATA::Dat = MDATA::TDAT{};
    std::vector<std::pair<int, int>> types;
    for (const TDOIMODEL& m : models) types.emplace_back(m.Type, m.NLay);
    const int npar = make_set(types, 0);
    for (std::size_t i = 0; i < models.size(); ++i) {
      add_data_set(models[i].NData, models[i].DType);
      const int s = MDATA::Dat.NDSAlloc;
      mod_.ID[i].FirstSet = mod_.ID[i].LastSet = s;
      MDATA::Dat.SetModel(1, s) = static_cast<int>(i) + 1;
      MDATA::Dat.SetModel(2, s) = models[i].Type;
    }
    MTMODID::ModTypeID = mod_.ID;
    const int nd = MDATA::Dat.NDataT;
    work_arrays(nd + 1);
    for (int i = 1; i <= nd; ++i) {
      MEMINV::DataTable(i, 2) = 1.0 + 0.1 * i;
      MEMINV::DataTable(i, 3) = 0.05;
      MEMINV::FwrData[static_cast<std::size_t>(i - 1)] = 1.0 + 0.1 * i;
    }
    std::vector<double> x(static_cast<std::size_t>(npar), 1.0);
    for (int m = 1; m <= mod_.NModels; ++m) {
      const MTMODID::TMODIDEXTENDED& id = mod_.ID[static_cast<std::size_t>(m - 1)];
      const int np = MODELNPAR(m), M = id.NLay;
      const int o = id.ParOffset + id.NPar - M + 1 - np * M;  // first layer parameter
      for (int p = 1; p <= np; ++p)
        for (int l = 1; l <= M; ++l) x[static_cast<std::size_t>(o + (p - 1) * M + l - 2)] = 10.0 * l + p - 1;
      for (int l = 1; l <= M - 1; ++l) x[static_cast<std::size_t>(o + np * M + l - 2)] = thk;
    }
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, npar, "G");
    return x;
  }

  // The lines of the result file written so far.
  std::vector<std::string> result_lines() {
    return test_support::lines(test_support::unit_text(kResultUnit, dir_ / "result.emo"));
  }

  // The descriptor fields and vectors a DOI call must leave as they were.
  struct TSNAPSHOT {
    std::vector<std::array<int, 3>> ids;
    std::vector<double> std;
    int npar = 0;
    bool operator==(const TSNAPSHOT&) const = default;
  };
  TSNAPSHOT snapshot() {
    TSNAPSHOT s;
    for (const auto& id : mod_.ID) s.ids.push_back({id.NLay, id.NPar, id.ParOffset});
    s.std = mod_.StdPar;
    s.npar = mod_.NParT;
    return s;
  }

 private:
  std::filesystem::path dir_;
};

namespace toy {

// Model set's total parameter count seen by the last call of the forward.
inline int SeenNParT = 0;

// A layered sounding whose datum j (0-based) sees the layers through the
// depth window exp(-z/s_j), s_j = 2 (j + 1)^2 m, so later data see deeper:
// ln d_j = sum over kinds p and layers l of c_p (e^{-ztop/s} - e^{-zbot/s})
// ln x(p, l), c_p = 1/p. Reads the layout of model m from its descriptor.
inline void layered(std::span<double> Fwr, std::span<const double> x, int&, int, int m, int, int, int, int&,
                    bool, bool, bool) {
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
  SeenNParT = MMODEL::Mod->NParT;
  const int M = id.NLay, np = MODELNPAR(m);
  const int o = static_cast<int>(x.size()) - (M - 1) - np * M;  // first layer parameter (0-based)
  for (std::size_t j = 0; j < Fwr.size(); ++j) {
    const double s = 2.0 * static_cast<double>((j + 1) * (j + 1));
    double lnd = 0.0, top = 0.0;
    for (int l = 1; l <= M; ++l) {
      const double bottom = l < M ? top + x[static_cast<std::size_t>(o + np * M + l - 1)] : 1e30;
      const double w = std::exp(-top / s) - std::exp(-bottom / s);
      for (int p = 1; p <= np; ++p)
        lnd += w / p * std::log(x[static_cast<std::size_t>(o + (p - 1) * M + l - 1)]);
      top = bottom;
    }
    Fwr[j] = std::exp(lnd);
  }
}

// The full forward of the adjoint path: every datum 2.
inline void full_forward(std::span<double> Fwr, std::span<const double>, int NDataT, int, int&, bool) {
  for (int i = 0; i < NDataT; ++i) Fwr[static_cast<std::size_t>(i)] = 2.0;
}

}  // namespace toy

// A finalised real matrix of `rows` rows and `cols` columns from (row, column,
// value) triplets, 0-based.
inline void hand_matrix(MSMAT::TSPARSEMATCONTAINER& G, int rows, int cols,
                        const std::vector<std::tuple<int, int, double>>& entries) {
  MSMAT::SMATCREATE(G, rows, cols, "GT");
  for (auto [r, c, v] : entries) {
    int st = 0;
    MSMAT::SMATADD_REAL(G, v, r, c, st);
  }
  MSMAT::SMATFINALIZE(G);
}
