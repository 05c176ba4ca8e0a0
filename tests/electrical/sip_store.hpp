// The finite-element store of a two-dimensional spectral IP section for the
// tests and the benchmark: the models' parameters uploaded and put on the mesh,
// one kernel slot per data frequency and DC, every slot solved.
#pragma once

#include <span>
#include <vector>

#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace sip_store {

// Slots 1 .. freqs.size() at freqs, then DC; windows of `close` neighbours.
inline void solve(MMODEL::TMOD& mod, const std::vector<double>& par, const std::vector<double>& freqs,
                  int close) {
  namespace J2 = MIP2DJACOBIAN;
  for (auto& id : mod.ID)
    MTMODID::MTMODIDUPLOAD(id,
                           std::span<const double>(par).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                                static_cast<std::size_t>(id.NPar)));
  MIP2D::MIPMESHUPDATE(par, static_cast<int>(par.size()));
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t = {};
  t.NKernelSlots = static_cast<int>(freqs.size()) + 1;
  t.KernelDCIndex = 1;
  t.KernelLastIndex = t.NKernelSlots;
  const int nc = MIP2D::Cr2Mod.NCells, ns = t.NKernelSlots;
  MIP2DQUADRAPOLEFREQUENCYARRAYS::MSIP2DQUADFREQALLOCATION(ns, MMESH2D::Mesh->NQuad, mod.NModels * nc,
                                                           J2::IP2DKernels, mod.NModels, nc, close);
  solve_kernel_slots(ns, [&](int s) { return s == ns ? 0.0 : freqs[static_cast<std::size_t>(s - 1)]; });
}

}  // namespace sip_store
