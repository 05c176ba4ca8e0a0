// Forward response of the spectral IP data of a two-dimensional section.
#include "electrical/calcsip2d.hpp"

#include <cmath>
#include <complex>
#include <cstddef>

#include "driver/orgconvalues.hpp"
#include "electrical/calcdcip2d.hpp"
#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/mipspacefrequencyresponse.hpp"
#include "electrical/mipstd.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace {

// Turns one finite-element solve per distinct frequency, and one at DC, into the spectral IP data.
// The frequency list comes first, because it fixes the slot count and gives each datum its slot.
// After the parallel solve a serial loop applies each datum's instrument filter to its
// quadrupole's response and picks the component asked for, so data of one quadrupole and frequency
// share a solve.
int nint(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

void CALCSIP2D(std::span<double> Fwr, std::span<const double> ModelVector, int, int NModelVector,
               bool Approximate) {
  namespace J2 = MIP2DJACOBIAN;
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  select_section_mesh(Approximate);
  OrgConValues::LogNeg = MIPSTD::SavedLogNeg;
  MIP2D::MIPMESHUPDATE(ModelVector, NModelVector);
  std::vector<double>& list = J2::SIP2DFrequencyList;
  MIPSPACEFREQUENCYRESPONSE::MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER(1, dat.NDS, list);

  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  // The listed frequencies take slots 1 to size and DC the extra one: three distinct frequencies
  // make four slots, with slot 4 solved at 0 Hz.
  const int nslots = static_cast<int>(list.size()) + 1;
  t.NKernelSlots = nslots;
  t.KernelDCIndex = 1;
  t.KernelLastIndex = nslots;
  const int ncells = MIP2D::Cr2Mod.NCells, nquad = MMESH2D::Mesh->NQuad;
  MIP2DQUADRAPOLEFREQUENCYARRAYS::MSIP2DQUADFREQALLOCATION(
      nslots, nquad, mod.NModels * ncells, J2::IP2DKernels, mod.NModels, ncells, J2::mIPNCloseModels);
  if (nquad > 0)
    solve_kernel_slots(nslots,
                       [&](int s) { return s == nslots ? 0.0 : list[static_cast<std::size_t>(s - 1)]; });

  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  const auto& T = MEMINV::DataTable;
  TINSTRUMENTFILTERS filters;
  for (int s = 1; s <= dat.NDS; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    std::span<const MDATA::TINSTRUMENTFILTERSET> sets;
    // FilterSet may end before this set; the span then stays empty and the set has no filters.
    if (static_cast<std::size_t>(s) <= dat.FilterSet.size())
      sets = dat.FilterSet[static_cast<std::size_t>(s - 1)].Filters;
    for (int d = set.IDataFirst; d <= set.IDataLast; ++d) {
      const int q = nint(T(d, 12)), k = nint(T(d, 11));
      // Slot numbers start at 1 and 0 marks a datum at 0 Hz, which has no entry in the list;
      // without this case the index would be -1.
      const double f = k == 0 ? 0.0 : list[static_cast<std::size_t>(k - 1)];
      const double filter = T(d, 10);
      int pos = 1, last = 1;
      // Set up again for every datum, since the filter number in column 10 can change within a
      // set.
      FILTINIT(filters, pos, last, std::span<const double>(&filter, 1), 1, sets, s, false);
      std::complex<double> F = 1.0;
      if (f > 0.0) FILTFUNC(filters, f, F);
      const std::complex<double> z = F * K.resp(q, k == 0 ? nslots : k);
      // The last argument is the DC response without the filter, which is applied to z only.
      Fwr[static_cast<std::size_t>(d - 1)] = sip_component(z, T(d, 8), nint(T(d, 9)),
                                                           K.resp(q, nslots).real());
    }
  }
}
