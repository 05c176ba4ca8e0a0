// One-dimensional spectral IP forward and the derivative of its components.
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/dcip_internal.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using cd = std::complex<double>;

// Position (1-based) of frequency f in the list, as the frequency identifier
// numbers it; 0 for frequency 0 or an unlisted one.
int list_position(const std::vector<double>& list, double f) {
  if (f == 0.0) return 0;
  // Uses the same relative tolerance as the list's construction, so a frequency that was merged
  // into a neighbour still finds that neighbour's column.
  for (std::size_t u = 0; u < list.size(); ++u)
    if (std::abs(list[u] - f) < double(0.001f) * f) return static_cast<int>(u + 1);
  return 0;
}

}  // namespace

// Builds the frequency list and table, runs the DC response, then overwrites each datum of the set
// with its filtered complex response turned into the measured component. Out is indexed from the
// set's first datum, and the table lives for this one call.
void CALCSIP1D(std::span<double> Out, std::span<const double> Model, int NData, int NPar, int ISet,
               int& GeomFlag, int FirstSet, int LastSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  // Refused before the allocation, which for type 274 would build the pair table and no frequency
  // columns.
  if (dcip::nint(dat.SetPar(1, ISet)) == 274)
    MERROR::FATALEXIT(
        "Spectral IP data with electrodes at depth (source type 274) are not supported. Data set" +
            ffmt::I(ISet, 5),
        1);
  MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R = MIPSPACEFREQUENCYRESPONSE::IPRecord();
  R.SIPFrequencyList = MIPSPACEFREQUENCYRESPONSE::sip_frequency_list(FirstSet, LastSet);
  int errR = 0, errF = 0;
  MIPSPACEFREQUENCYRESPONSE::MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(R, errR, errF, ISet, FirstSet, LastSet,
                                                                     &R.SIPFrequencyList, 10);
  // A nonzero code means the widened distance range did not fit the radius lattice.
  if (errR != 0) dcip::allocation_failure("CConvJ01", errR, ISet);
  CALCDCRESPONSE(Out, Model, NData, NPar, ISet, GeomFlag);

  TKERNELSTATE& S = KernelState();
  R.MSet = dat.SetModel(1, ISet);
  const MTMODID::TMODIDEXTENDED& id = dcip::model_of(R.MSet, Model);
  dcip::load_thicknesses(S, id, Model, false);
  const MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(ISet - 1)];
  std::span<const MDATA::TINSTRUMENTFILTERSET> sets;
  if (static_cast<std::size_t>(ISet) <= dat.FilterSet.size())
    sets = dat.FilterSet[static_cast<std::size_t>(ISet - 1)].Filters;
  const auto& T = MEMINV::DataTable;
  for (int d = h.IDataFirst; d <= h.IDataLast; ++d) {
    R.CurDatum = d;
    const double f = T(d, 1);
    int column = list_position(R.SIPFrequencyList, f);
    // Frequency 0 has no place in the numbering and reads the extra column after the listed ones.
    if (column == 0) column = R.SFDCIndex;
    // The datum's own instrument filters, whatever the thread loaded before.
    const double filter = T(d, 10);
    int pos = 1, last = 1;
    FILTINIT(S.Transforms.InstrumentFilters, pos, last, std::span<const double>(&filter, 1), 1, sets, ISet,
             false);
    cd F = 1.0;
    // At frequency 0 the filter factor stays 1.
    if (f > 0.0) FILTFUNC(S.Transforms.InstrumentFilters, f, F);
    const cd Z = F * dcip::surface_value(S, R, id, f, column);
    const double K = T(d, 8);
    double& out = Out[static_cast<std::size_t>(d - h.IDataFirst)];
    // The present value of out is passed along, so a code outside 0 to 4 leaves the datum as the
    // DC pass left it.
    out = sip_component(Z, K, dcip::nint(T(d, 9)), out);
  }
  MIPSPACEFREQUENCYRESPONSE::release_tables(R);
  R.SIPFrequencyList.clear();
}

// Z = 3 - 4i with K = 2 gives 10 for code 0, 5 for code 1 and about 927 mrad for code 2, where the
// minus sign makes a negative imaginary part a positive phase.
double sip_component(std::complex<double> Z, double K, int Code, double Other) {
  switch (Code) {
    case 0: return std::hypot(Z.real(), Z.imag()) * K;
    case 1: return std::hypot(Z.real(), Z.imag());
    case 2: return -1000.0 * std::atan(Z.imag() / Z.real());
    case 3: return Z.real();
    case 4: return Z.imag();
    default: return Other;
  }
}

// Chain rule for the components of sip_component, with DZ the derivative of Z. For Z = 3 - 4i and
// DZ = 1, code 1 gives 3/5 = 0.6 and code 2 gives -360 * 4/9 = -160 mrad. Codes 0 and 1 need a
// nonzero Z, code 2 a nonzero real part.
double CONVERTJACOBSIP2D(std::complex<double> Z, std::complex<double> DZ, double K, int Code) {
  const double a = std::abs(Z);
  switch (Code) {
    case 0: return K * (Z.real() * DZ.real() + Z.imag() * DZ.imag()) / a;
    case 1: return (Z.real() * DZ.real() + Z.imag() * DZ.imag()) / a;
    case 2: {
      const double q = Z.imag() / Z.real();
      return -1000.0 / (1.0 + q * q) * (DZ.imag() / Z.real() - Z.imag() * DZ.real() / (Z.real() * Z.real()));
    }
    case 3: return DZ.real();
    case 4: return DZ.imag();
    default: return 0.0;
  }
}
