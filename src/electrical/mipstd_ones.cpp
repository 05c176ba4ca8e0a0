// DC and IP data masks of a one-dimensional DC/IP run.
#include "electrical/mipstd.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace MIPSTD {

void MIPINITDCIPONES() {
  if (!DCOnes.empty()) return;
  const int n = MDATA::Dat.NDataT;
  DCOnes.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  IPOnes.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  const double gate = double(1e-10f);  // a gate time below this is a DC datum
  for (int d = 1; d <= n; ++d) {
    if (MEMINV::DataTable(d, 1) < gate) DCOnes[static_cast<std::size_t>(d - 1)] = 1;
    else IPOnes[static_cast<std::size_t>(d - 1)] = 1;
  }
}

}  // namespace MIPSTD
