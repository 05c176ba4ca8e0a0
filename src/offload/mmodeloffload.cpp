// The model set as a coprocessor device would receive it.
#include "offload/mmodeloffload.hpp"

#include <algorithm>
#include <memory>

#include "offload/device_store.hpp"

namespace MMODELOFFLOAD {

namespace {

// One store serves all device threads, keyed by device number; it takes each finished copy over as
// a unique_ptr.
offload_detail::TDEVICESTORE<TDEVICEMOD> store;

// A real value as it arrives from a single-precision transfer.
double through_float(double v) { return static_cast<double>(static_cast<float>(v)); }

// The length is kept, so an empty vector stays empty; 0.1, for instance, comes out as about
// 0.100000001.
std::vector<double> through_float(const std::vector<double>& v) {
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = through_float(v[i]);
  return out;
}

// The fifteen leading integers of a descriptor, bit for bit.
void copy_leading_integers(const MTMODID::TMODIDEXTENDED& from, MTMODID::TMODIDEXTENDED& to) {
  to.NLay = from.NLay;
  to.NPar = from.NPar;
  to.NParDepth = from.NParDepth;
  to.ParOffset = from.ParOffset;
  to.DepthOffset = from.DepthOffset;
  to.NDepthPrior = from.NDepthPrior;
  to.FirstDepthRow = from.FirstDepthRow;
  to.FirstLatDepthRow = from.FirstLatDepthRow;
  to.NSModel = from.NSModel;
  for (int k = 0; k < 3; ++k) to.SheetInfo[k] = from.SheetInfo[k];
  to.ModType = from.ModType;
  // Set numbers stay those of the whole container; they are not shifted to the device's block.
  to.FirstSet = from.FirstSet;
  to.LastSet = from.LastSet;
}

}  // namespace

void MMODELOFFLOADCOPYGLOBALS(int FirstMod, int LastMod, int Device) {
  const MMODEL::TMOD& host = *MMODEL::Mod;
  auto copy = std::make_unique<TDEVICEMOD>();
  copy->FirstMod = FirstMod;
  MMODEL::TMOD& dev = copy->Mod;
  dev.NModels = host.NModels;
  dev.NParT = host.NParT;
  // The parameter vectors go over whole, because a descriptor's ParOffset counts from the start of
  // the full set.
  dev.ParPrior = through_float(host.ParPrior);
  dev.StdPar = through_float(host.StdPar);
  dev.ID.resize(static_cast<std::size_t>(std::max(LastMod - FirstMod + 1, 0)));
  for (int m = FirstMod; m <= LastMod; ++m) {
    // Model numbers are 1-based: with FirstMod 4, model 6 is read from host element 5 and written
    // to device element 2.
    const MTMODID::TMODIDEXTENDED& from = host.ID[static_cast<std::size_t>(m - 1)];
    MTMODID::TMODIDEXTENDED& to = dev.ID[static_cast<std::size_t>(m - FirstMod)];
    copy_leading_integers(from, to);
    to.NExtra = from.NExtra;
    to.ExtraPar.resize(static_cast<std::size_t>(std::max(from.NExtra, 0)));
    // Bounded by both lists: a negative NExtra gives an empty list, and a host list shorter than
    // NExtra leaves the remaining entries at their defaults.
    for (std::size_t j = 0; j < to.ExtraPar.size() && j < from.ExtraPar.size(); ++j) {
      to.ExtraPar[j].Perturbation = through_float(from.ExtraPar[j].Perturbation);
      to.ExtraPar[j].SkipAlt = from.ExtraPar[j].SkipAlt;
      to.ExtraPar[j].SkipAng = from.ExtraPar[j].SkipAng;
    }
  }
  // Handed over only once it is completely filled.
  store.put(Device, std::move(copy));
}

const TDEVICEMOD* DEVICEMODEL(int Device) { return store.get(Device); }

void RESETDEVICEMODELS() { store.clear(); }

}  // namespace MMODELOFFLOAD
