// DC/IP weighting of a DC/IP inversion: module data shared by the 1D and 2D
// DC/IP forwards (which set it) and the covariances and norms (which read it).
//
// One instance each, shared by all threads; written outside parallel regions
// (or, by the 1D forward, inside the program-wide critical section).
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "model/mmodel.hpp"

namespace MIPSTD {

// Positions in IPFactor.
inline constexpr int kDCDataFactor = 0;
inline constexpr int kIPDataFactor = 1;
inline constexpr int kDCModelFactor = 2;
inline constexpr int kIPModelFactor = 3;

// Weight factors (-) of the DC data, IP data, DC parameters and IP parameters.
// The DC factors are always 1; the IP factors are 1 in a 1D run and, in a 2D
// run, the IP factor setting of the resolution in use (1e6 when it is 100 or more).
extern std::array<double, 4> IPFactor;
// True while the IP part is switched off (2D IP factor setting 100 or more).
extern bool IPOff;
// The setting LogNeg as the mesh reader found it; the 2D forward sets LogNeg to
// 0 in low-resolution mode and back to this value in high-resolution mode.
extern int SavedLogNeg;
// True when the stop measure of a DC/IP run takes the largest of the total,
// DC and IP relative changes (the 2D MinRelChange setting of the mode is 1).
extern bool IPMaxRelChange;
// Masks over the data rows 1..NData (index d-1): 1 for a DC datum (DCOnes) or
// an IP datum (IPOnes). Empty until their first use, afterwards only set.
extern std::vector<int> DCOnes;
extern std::vector<int> IPOnes;

// Copies of the prior deviations of Mod and of the settings MaxStep and
// DampInit, taken at the first MIPFIXIPPARAMETERS (empty until then).
extern std::vector<double> SavedPriorSTD;
extern double SavedMaxStep;
extern double SavedDampInit;

// Parameters of a model: its extra parameters (neither part), the first layer
// block and the thicknesses (the DC parameters), the further layer blocks (the
// IP parameters). Calls f(id, first, size, dc) for every block and for the
// thicknesses of every model of mod, in order: first is the 1-based global
// position of the group's first entry, size its number of entries (NLay, or
// NLay - 1 for the thicknesses), dc whether it belongs to the DC part.
template <class F>
void for_each_parameter_group(const MMODEL::TMOD& mod, F&& f) {
  int first = 1;
  for (int g = 1; g <= mod.NModels; ++g) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[g - 1];
    first += id.NExtra;
    for (int grp = 1; grp <= id.NParSec + 1; ++grp) {
      const int size = std::max(grp <= id.NParSec ? id.NLay : id.NLay - 1, 0);
      f(id, first, size, grp == 1 || grp == id.NParSec + 1);
      first += size;
    }
  }
}

// The masks of a 1D DC/IP run, once: when DCOnes is empty, both get
// Dat.NDataT entries, a datum whose gate time (DataTable column 1) is below
// double(1e-10f) s marked in DCOnes, every other in IPOnes. The 1D forward
// calls it inside the program's unnamed critical section.
void MIPINITDCIPONES();

// The scaling below runs in 2D DC/IP runs only.

// Variances of the data rows 1..NData: a DC datum (column 1 of DataTable, its
// gate time, below double(1e-10f)) times the squared DC data factor and marked
// in DCOnes, an IP datum times the squared IP data factor and marked in IPOnes;
// the depth rows NData + 1..NRows times the squared DC data factor. Allocates
// the masks (NData zeros) when they are empty.
void MIPRESCALECD(std::span<double> Cd, int NData, int NRows);
// Prior variances of every model's parameters: DC parameters times the squared
// DC model factor, IP parameters times the squared IP model factor.
void MIPRESCALECM(std::span<double> Cm);
// Restores the prior deviations of Mod from SavedPriorSTD (taken, with
// MaxStep and DampInit, at the first call); while IPOff, every IP parameter
// then gets the deviation 0.001, which holds it at its start value.
void MIPFIXIPPARAMETERS(int NPar);

}  // namespace MIPSTD
