// Conversion of DC/IP data between potentials with gate voltages and apparent
// resistivities with chargeabilities (mV/V).
#include <cmath>

#include "electrical/dcip_forward.hpp"
#include "electrical/dcip_internal.hpp"
#include "electrical/electrical_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

// Converts the DC rows of the set and their gates with the factor K(row).
template <class Factor>
void convert(int Set, int Mode, Factor K) {
  electrical_data_file::check_conversion_mode(Set, Mode);
  const int f = MDATA::Dat.DataSet[static_cast<std::size_t>(Set - 1)].IDataFirst;
  auto& T = MEMINV::DataTable;
  const int last = dcip::nint(T(f, 9)) - 1;
  for (int i = f; i <= last; ++i) {
    const int g0 = dcip::nint(T(i, 9)), g1 = dcip::nint(T(i, 10));
    const double k = K(i);
    if (Mode == 0) {
      for (int g = g0; g <= g1; ++g) T(g, 2) = T(g, 2) / T(i, 2) * 1000.0;
      T(i, 2) = k * T(i, 2);
    } else {
      T(i, 2) = T(i, 2) / k;
      for (int g = g0; g <= g1; ++g) T(g, 2) = T(i, 2) * T(g, 2) / 1000.0;
    }
  }
}

}  // namespace

void CONVERTDCIPDATA(int Set, int Mode) {
  convert(Set, Mode, [Set](int i) { return dcip::geometric_factor(Set, i); });
}

void CONVERTDCIPDATA2D(int Set, int Mode) {
  convert(Set, Mode, [](int i) { return MEMINV::DataTable(i, 8); });
}
