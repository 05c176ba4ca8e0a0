// Records of transient soundings for the benchmarks of the real transient
// method: one central-loop data set per model (radius 50 m, impulse response
// -dH/dt, no waveform, no filter) and a layered model of legacy type 1 whose
// parameters are read as they stand (resistivities, then thicknesses).
#pragma once

#include <cmath>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace bench_tem {

// Gate times from 10 us to 10 ms, evenly spaced in log t.
inline std::vector<double> gate_times(int n) {
  std::vector<double> t;
  for (int j = 0; j < n; ++j) t.push_back(1e-5 * std::pow(1e3, j / double(n - 1)));
  return t;
}

// Fills Dat and `mod` (made the run's model set) with `models` soundings of
// NLay layers, `times` gates each, model m's parameters at (m - 1) * NPar + 1;
// sets the configuration's cosine/sine filter densities.
inline void build(MMODEL::TMOD& mod, int models, int nlay, int times) {
  MMODEL::Mod = &mod;
  mod = MMODEL::TMOD{};
  MDATA::Dat = MDATA::TDAT{};
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = models * times;
  MEMINV::MEMINVINITMEMORY();
  MDATA::TDAT& dat = MDATA::Dat;
  const std::vector<double> t = gate_times(times);
  const int npar = 2 * nlay - 1;
  for (int m = 1; m <= models; ++m) {
    MDATA::ALLOCATETDAT(dat);
    MDATA::TDATASET& s = dat.DataSet[static_cast<std::size_t>(m - 1)];
    s.DType = MDATA::kDTypeTEM;
    s.NData = times;
    s.IDataFirst = (m - 1) * times + 1;
    s.IDataLast = m * times;
    dat.SetModel(1, m) = m;
    dat.SetModel(2, m) = 1;
    dat.SetPar(1, m) = 12;  // central loop
    dat.SetPar(2, m) = 50.0;
    dat.SetPar(4, m) = t.front();
    dat.SetPar(5, m) = t.back();
    dat.SetPar(20, m) = 3;  // Hz
    dat.SetPar(21, m) = 1;  // impulse response
    dat.SetPar(22, m) = dat.SetPar(23, m) = dat.SetPar(24, m) = 1;
    for (int j = 0; j < times; ++j) {
      MEMINV::DataTable(s.IDataFirst + j, 1) = t[static_cast<std::size_t>(j)];
      MEMINV::DataTable(s.IDataFirst + j, 4) = 0;
      MEMINV::DataTable(s.IDataFirst + j, 5) = 0;
    }
    MTMODID::TMODIDEXTENDED id;
    id.ModType = 1;
    id.NLay = nlay;
    id.NPar = npar;
    id.ParOffset = (m - 1) * npar + 1;
    id.FirstSet = id.LastSet = m;
    mod.ID.push_back(id);
    mod.XYZ.emplace_back();
  }
  mod.NModels = models;
  mod.NParT = models * npar;
  mod.StdPar.assign(static_cast<std::size_t>(mod.NParT), -1.0);
  dat.NDS = models;
  dat.NDataT = models * times;
  OrgConValues::FDenseCSLow = 10;  // the configuration's defaults
  OrgConValues::FDenseCSHigh = 14;
}

}  // namespace bench_tem
