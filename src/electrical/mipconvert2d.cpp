// Conversion of the two-dimensional DC/IP values and sensitivities of one
// quadrupole into apparent resistivity and chargeability.
#include <cmath>
#include <cstddef>
#include <span>

#include "electrical/mipfrequency2time.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

bool converted(int ISet) { return MDATA::Dat.SetPar(24, ISet) == 1.0; }

// Factor F of the chargeability 1000·F·(V0 − Vi)/V0 of wave type W with m
// subwaves; 0 for the types whose chargeability is 1000·Vi/V0.
double wave_factor(int W, int m) {
  if (W == 2 || W == 21 || W == 22) return static_cast<double>(m) / (2.0 * m - 1.0);
  if (W == 4 || W == 41 || W == 42) return 0.5;
  return 0.0;
}

}  // namespace

namespace MIPFREQUENCY2TIME {

void MIPCONVERTCHARG2D(double& DC, std::span<double> Gates, int NGates, int Datum, int ISet, int WaveType,
                       int NSub) {
  if (!converted(ISet)) return;
  const double K = MEMINV::DataTable(Datum, 8), V0 = DC, F = wave_factor(WaveType, NSub);
  for (std::size_t i = 0; i < static_cast<std::size_t>(NGates > 0 ? NGates : 0); ++i)
    Gates[i] = F != 0.0 ? 1000.0 * F * (V0 - Gates[i]) / V0 : 1000.0 * Gates[i] / V0;
  DC = V0 * K;
}

void MIPCONVERTRHO2D(double& Value, int Datum, int ISet) {
  if (converted(ISet)) Value *= MEMINV::DataTable(Datum, 8);
}

void MIPCONVERTDCJACOB2D(double& Sens, int Datum, int ISet) { MIPCONVERTRHO2D(Sens, Datum, ISet); }

// With c = 1000·F·(1 − Vi/V0): dc = (1000·F/V0)·(dV0·Vi/V0 − dVi), where
// Vi/V0 = 1 − c/(1000·F) (the wave-type factor taken out of c); with
// c = 1000·Vi/V0: dc = (1000·dVi − c·dV0)/V0.
void MIPCONVERTJACOB2D(double Rho, double& DCSens, std::span<const double> Charg, int NGates,
                       std::span<double> GateSens, int Datum, int ISet, int WaveType, int NSub) {
  if (!converted(ISet)) return;
  const double K = MEMINV::DataTable(Datum, 8), dV0 = DCSens, V0 = Rho / K;
  const double F = wave_factor(WaveType, NSub);
  for (std::size_t i = 0; i < static_cast<std::size_t>(NGates > 0 ? NGates : 0); ++i) {
    double& G = GateSens[i];
    if (F != 0.0) G = F * (1000.0 / V0) * (dV0 * (1.0 - Charg[i] / (1000.0 * F)) - G);
    else G = (1000.0 * K) * G / Rho - dV0 * (K * Charg[i] / Rho);
  }
  DCSens = dV0 * K;
}

}  // namespace MIPFREQUENCY2TIME
