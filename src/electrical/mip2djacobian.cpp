#include "electrical/mip2djacobian.hpp"

#include <algorithm>
#include <cassert>
#include <string>

#include "driver/merror.hpp"

namespace MIP2DJACOBIAN {

TIP2DKERNELS IP2DKernels;
TKERNELFREQUENCYTABLE KernelFrequencyTable;
int mIPNCloseModels = 0;
bool IPJacobianMode = false;
TIP2DSERVICES IP2DServices;

void TIP2DKERNELS::allocate(int nquad, int ncells, int nfreq, std::span<const std::array<int, 2>> windows) {
  NQuad = nquad;
  NCells = ncells;
  NFreq = nfreq;
  const auto nq = static_cast<std::size_t>(std::max(nquad, 0));
  const auto nc = static_cast<std::size_t>(std::max(ncells, 0));
  const auto ns = static_cast<std::size_t>(std::max(nfreq, 0));
  assert(windows.size() >= nq);
  // Fresh arrays every time: nothing of an earlier computation survives.
  Resp = std::vector<cplx>(nq * ns, cplx(0.0, 0.0));
  SlotDone = std::vector<int>(ns, 0);
  Mask = std::vector<unsigned char>(nq * nc, 0);
  WinLo.assign(nq, 1);
  WinHi.assign(nq, 0);
  WinStart.assign(nq, 0);
  std::size_t stored = 0;
  for (std::size_t q = 0; q < nq; ++q) {
    const int lo = std::max(windows[q][0], 1), hi = std::min(windows[q][1], ncells);
    WinStart[q] = stored;
    if (hi < lo) continue;
    WinLo[q] = lo;
    WinHi[q] = hi;
    stored += static_cast<std::size_t>(hi - lo + 1);
    std::fill_n(Mask.begin() + static_cast<std::ptrdiff_t>(q * nc + static_cast<std::size_t>(lo - 1)),
                hi - lo + 1, static_cast<unsigned char>(1));
  }
  Sens = std::vector<cplx>(stored * ns, cplx(0.0, 0.0));
}

TIP2DJACOBIANCONTEXT& IP2DJacobianContext() {
  thread_local TIP2DJACOBIANCONTEXT context;
  return context;
}

void ip2d_service_missing(const char* name) {
  MERROR::FATALEXIT(std::string("2D electrical routine ") + name + " is not available in this run.");
}

}  // namespace MIP2DJACOBIAN
