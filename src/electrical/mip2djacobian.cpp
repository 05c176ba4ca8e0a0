#include "electrical/mip2djacobian.hpp"

#include <string>

#include "driver/merror.hpp"

namespace MIP2DJACOBIAN {

TIP2DKERNELS IP2DKernels;
TKERNELFREQUENCYTABLE KernelFrequencyTable;
std::vector<std::array<int, 2>> Cr2Mod;
int mIPNCloseModels = 0;
bool IPJacobianMode = false;
TIP2DSERVICES IP2DServices;

TIP2DJACOBIANCONTEXT& IP2DJacobianContext() {
  thread_local TIP2DJACOBIANCONTEXT context;
  return context;
}

void ip2d_service_missing(const char* name) {
  MERROR::FATALEXIT(std::string("2D electrical routine ") + name + " is not available in this run.");
}

}  // namespace MIP2DJACOBIAN
