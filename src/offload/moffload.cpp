#include "offload/moffload.hpp"

#include <omp.h>

#include <algorithm>

#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace MOFFLOAD {

TMODELRANGE model_range(int NModelSet, int NDevices, int ThreadNo) {
  const int devices = std::min(NDevices, NModelSet);
  if (devices < 2) return {1, NModelSet};
  if (ThreadNo < 0 || ThreadNo >= devices) return {NModelSet + 1, NModelSet};
  const int q = NModelSet / devices;
  const int first = ThreadNo * q + 1;
  const int last = ThreadNo == devices - 1 ? NModelSet : (ThreadNo + 1) * q;
  return {first, last};
}

int model_data_count(const MTMODID::TMODIDEXTENDED& id) {
  int n = 0;
  for (int i = id.FirstSet; i <= id.LastSet; ++i)
    n += MDATA::Dat.DataSet[static_cast<std::size_t>(i - 1)].NData;
  return n;
}

int model_free_parameters(const MTMODID::TMODIDEXTENDED& id) {
  const std::vector<double>& std_par = MMODEL::Mod->StdPar;
  int n = 0;
  for (int p = id.ParOffset; p < id.ParOffset + id.NPar; ++p) {
    // Held fixed only strictly between 0 and 0.00101, the rule of the
    // perturbation loop; a parameter without an entry has no prior: free.
    const std::size_t k = static_cast<std::size_t>(p - 1);
    if (k >= std_par.size() || !(std_par[k] > 0.0 && std_par[k] < 0.00101)) ++n;
  }
  return n;
}

void COPYTODEVICEANDGETMODELRANGE(int& FirstMod, int& LastMod, std::int64_t& FirstG, std::int64_t& LastG,
                                  int& MaxNData, int& ThreadNo) {
  ThreadNo = omp_get_thread_num();
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const TMODELRANGE r = model_range(mod.NModels, OrgConValues::NXeonPhis, ThreadNo);
  FirstMod = r.FirstMod;
  LastMod = r.LastMod;
  FirstG = 1;
  std::int64_t in_range = 0;
  MaxNData = -1;
  for (int m = 1; m <= std::min(LastMod, mod.NModels); ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    const int ndata = model_data_count(id);
    const std::int64_t g = static_cast<std::int64_t>(ndata) * model_free_parameters(id);
    if (m < FirstMod) {
      FirstG += g;
    } else {
      in_range += g;
      MaxNData = std::max(MaxNData, ndata);
    }
  }
  LastG = FirstG - 1 + in_range;
  // Copying the range's records to a device: no devices exist here.
}

}  // namespace MOFFLOAD
