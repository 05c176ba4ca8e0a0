// Coprocessor offload: the split of the model set over the device threads of
// the forward response and the Jacobian.
#include "offload/moffload.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "offload/mdataoffload.hpp"
#include "offload/mmodeloffload.hpp"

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

namespace {

// Device numbers whose copies have been made. The flag cannot be thread-private:
// the run time keeps such data across regions only for teams of one size, and
// the callers switch between one thread and one per device.
std::mutex copied_mutex;
std::set<int> copied_devices;
// The transfer lines of the copies not yet written, by device.
std::vector<std::pair<int, std::string>> transfer_lines;

// True on the first call for `device` in the run, false on every later one.
bool first_call_of_device(int device) {
  const std::lock_guard<std::mutex> lock(copied_mutex);
  return copied_devices.insert(device).second;
}

// The data sets of models first..last: from the first model with sets to the
// last one (a model without sets has FirstSet 1 and LastSet 0); 1..0 when none.
std::pair<int, int> range_sets(const MMODEL::TMOD& mod, int first, int last) {
  int first_set = 1, last_set = 0;
  bool any = false;
  for (int m = first; m <= last; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    if (id.LastSet < id.FirstSet) continue;
    if (!any) first_set = id.FirstSet;
    last_set = id.LastSet;
    any = true;
  }
  return {first_set, last_set};
}

std::string count_item(std::int64_t v) {
  if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
    return ffmt::list_item(static_cast<int>(v));
  return ffmt::list_item(v);
}

}  // namespace

void COPYTODEVICEANDGETMODELRANGE(int& FirstMod, int& LastMod, std::int64_t& FirstG, std::int64_t& LastG,
                                  int& MaxNData, int& ThreadNo) {
  ThreadNo = omp_get_thread_num();
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  // Every device thread lowers the setting to the number of models, with the
  // same value: one atomic store, read atomically by the others.
  std::atomic_ref<std::int32_t> setting(OrgConValues::NXeonPhis);
  const int devices = setting.load();
  if (devices > mod.NModels) setting.store(mod.NModels);
  const int n = std::min(devices, mod.NModels);
  const TMODELRANGE r = model_range(mod.NModels, n, ThreadNo);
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
  // A device's first call hands it the model set and the data sets of its
  // models; a thread without models (more threads than models) copies nothing.
  if (n < 1 || LastMod < FirstMod || !first_call_of_device(ThreadNo)) return;
  {
    const std::lock_guard<std::mutex> lock(copied_mutex);
    transfer_lines.emplace_back(
        ThreadNo, ffmt::list_item("Transfering data to Xeon Phi #") + ffmt::list_item(ThreadNo) +
                      ffmt::list_item("FirstMod,LastMod,NumG") + ffmt::list_item(FirstMod) +
                      ffmt::list_item(LastMod) + count_item(in_range));
  }
  MMODELOFFLOAD::MMODELOFFLOADCOPYGLOBALS(FirstMod, LastMod, ThreadNo);
  const auto [first_set, last_set] = range_sets(mod, FirstMod, LastMod);
  MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(first_set, last_set, ThreadNo);
}

void WRITETRANSFERLINES(int Unit) {
  std::vector<std::pair<int, std::string>> lines;
  {
    const std::lock_guard<std::mutex> lock(copied_mutex);
    lines.swap(transfer_lines);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [device, line] : lines) units::write_line(Unit, line);
}

void RESETDEVICECOPIES() {
  {
    const std::lock_guard<std::mutex> lock(copied_mutex);
    copied_devices.clear();
    transfer_lines.clear();
  }
  MMODELOFFLOAD::RESETDEVICEMODELS();
  MDATAOFFLOAD::RESETDEVICEDATA();
}

}  // namespace MOFFLOAD
