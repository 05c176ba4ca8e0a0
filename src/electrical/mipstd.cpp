// DC/IP weighting of a DC/IP inversion: module data shared by the 1D and 2D
// DC/IP forwards (which set it) and the covariances and norms (which read it).
#include "electrical/mipstd.hpp"

#include <algorithm>

#include "driver/orgconvalues.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"

namespace MIPSTD {

std::array<double, 4> IPFactor = {1.0, 1.0, 1.0, 1.0};
bool IPOff = false;
int SavedLogNeg = 0;
bool IPMaxRelChange = false;
std::vector<int> DCOnes;
std::vector<int> IPOnes;
std::vector<double> SavedPriorSTD;
double SavedMaxStep = 0.0;
double SavedDampInit = 0.0;

namespace {

double sq(double x) { return x * x; }

// Calls dc(e) for every DC parameter and ip(e) for every IP parameter of every
// model of Mod (e: 0-based global index), skipping the extra parameters.
template <class DC, class IP>
void walk_parameters(DC&& dc, IP&& ip) {
  for_each_parameter_group(*MMODEL::Mod,
                           [&](const MTMODID::TMODIDEXTENDED&, int first, int size, bool is_dc) {
                             for (int e = first - 1; e < first - 1 + size; ++e) is_dc ? dc(e) : ip(e);
                           });
}

}  // namespace

void MIPRESCALECD(std::span<double> Cd, int NData, int NRows) {
  const std::size_t n = static_cast<std::size_t>(std::max(NData, 0));
  if (DCOnes.empty()) {
    DCOnes.assign(n, 0);
    IPOnes.assign(n, 0);
  }
  const double fd = sq(IPFactor[kDCDataFactor]), fi = sq(IPFactor[kIPDataFactor]);
  for (int d = 1; d <= NData; ++d) {
    if (MEMINV::DataTable(d, 1) < double(1e-10f)) {
      Cd[d - 1] *= fd;
      DCOnes[d - 1] = 1;
    } else {
      Cd[d - 1] *= fi;
      IPOnes[d - 1] = 1;
    }
  }
  for (int d = NData + 1; d <= NRows; ++d) Cd[d - 1] *= fd;
}

void MIPRESCALECM(std::span<double> Cm) {
  const double fd = sq(IPFactor[kDCModelFactor]), fi = sq(IPFactor[kIPModelFactor]);
  walk_parameters([&](int e) { Cm[e] *= fd; }, [&](int e) { Cm[e] *= fi; });
}

void MIPFIXIPPARAMETERS(int NPar) {
  std::vector<double>& std_par = MMODEL::Mod->StdPar;
  const std::size_t n = static_cast<std::size_t>(std::max(NPar, 0));
  if (SavedPriorSTD.empty()) {
    SavedPriorSTD.assign(std_par.begin(), std_par.begin() + static_cast<std::ptrdiff_t>(n));
    SavedMaxStep = OrgConValues::MaxStep;
    SavedDampInit = OrgConValues::DampInit;
  }
  std::copy(SavedPriorSTD.begin(), SavedPriorSTD.end(), std_par.begin());
  if (IPOff) walk_parameters([](int) {}, [&](int e) { std_par[e] = 0.001; });
}

}  // namespace MIPSTD
