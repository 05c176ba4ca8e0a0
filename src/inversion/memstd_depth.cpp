// Depth constraints as pseudo-data: observed values and deviations, the
// pseudo-responses of a model and the boundary depths.
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "inversion/memstd.hpp"
#include "model/eminv_indexing.hpp"
#include "model/meminv.hpp"

namespace MEMSTD {

int prior_depth_rows(const MMODEL::TMOD& mod) {
  int n = 0;
  for (int p = 1; p <= mod.NDepthT; ++p)
    if (mod.StdDepth[p - 1] > 0.0) ++n;
  return n;
}

namespace {

// Calls f(m, p) for every boundary position p of every model m, models in
// order, boundaries from the top.
template <class F>
void for_each_boundary(const MMODEL::TMOD& mod, F&& f) {
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    for (int p = id.DepthOffset; p <= id.DepthOffset + id.NLay - 2; ++p) f(m, p);
  }
}

double depth_shift(const MMODEL::TMOD& mod, int m, int DepthRef) {
  return DepthRef == 1 ? mod.XYZ[m - 1].ZBelowTop : 0.0;
}

}  // namespace

void ADDDEPTHCON2DATA(int LogDepth, int DepthRef) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const int ndata = MDATA::Dat.NDataT;
  const int need = ndata + prior_depth_rows(mod) + MMODEL::CALCSNDEPTH(mod);
  while (MEMINV::NMaxData < need) MEMINV::MEMINVINCREASEMEMORY();
  auto& table = MEMINV::DataTable;

  int row = ndata + 1;
  for_each_boundary(mod, [&](int m, int p) {
    if (!(mod.StdDepth[p - 1] > 0.0)) return;
    table(row, 2) = mod.DepthPrior[p - 1] + depth_shift(mod, m, DepthRef);
    table(row, 3) = mod.StdDepth[p - 1];
    ++row;
  });
  if (mod.NSModel < 2) return;

  std::vector<MMODEL::TLATDEPTHCON> cons;
  for_each_boundary(mod, [&](int m, int p) {
    MMODEL::LATDEPTHCONS(mod, m, p, cons);
    for (const MMODEL::TLATDEPTHCON& con : cons) {
      if (con.Pos < 0) MERROR::FATALEXIT("Matrix inconsistency error in emSTD", 1);
      if (LogDepth == 0) {
        table(row, 2) = 1.0;
        table(row, 3) = con.C;
      } else {
        // Linear depth space: the deviation of the depth difference is absolute,
        // c times the prior depth of the boundary; without a usable prior depth
        // the row would get an infinite weight.
        const double s = con.C * mod.DepthPrior[p - 1];
        if (!(s > 0.0))
          MERROR::FATALEXIT("Lateral depth constraint of model " + std::to_string(m) + ", boundary " +
                                std::to_string(p - mod.ID[m - 1].DepthOffset + 1) +
                                " has no positive deviation. Fatal ERROR in subroutine AddDepthCon2Data.",
                            1);
        table(row, 2) = 0.0;
        table(row, 3) = s;
      }
      ++row;
    }
  });
}

void ADDDEPTHCON2RESP(std::span<double> Resp, std::span<const double> Model, int LogDepth, int DepthRef) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nprior = prior_depth_rows(mod);
  if (nprior <= 0 && mod.NSModel < 2) return;
  std::vector<double> depth(static_cast<std::size_t>(mod.NDepthT), 0.0);
  CALCDEPTHS(Model, depth, mod.NDepthT);
  if (DepthRef == 1)
    for_each_boundary(mod, [&](int m, int p) { depth[p - 1] += depth_shift(mod, m, DepthRef); });

  int row = MDATA::Dat.NDataT + 1;
  for (int p = 1; p <= mod.NDepthT; ++p)
    if (mod.StdDepth[p - 1] > 0.0) Resp[row++ - 1] = depth[p - 1];
  if (mod.NSModel < 2) return;

  std::vector<MMODEL::TLATDEPTHCON> cons;
  for_each_boundary(mod, [&](int m, int p) {
    MMODEL::LATDEPTHCONS(mod, m, p, cons);
    const int step = mod.ID[m - 1].NLay - 1;  // boundaries per model (equal layer counts)
    for (const MMODEL::TLATDEPTHCON& con : cons) {
      const double dp = depth[p - 1], dq = depth[p + con.K * step - 1];
      Resp[row++ - 1] = LogDepth == 0 ? dp / dq : dp - dq;
    }
  });
}

void CALCDEPTHS(std::span<const double> Model, std::span<double> Depths, int NBound) {
  if (NBound < 1) return;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    if (id.NLay < 2) continue;
    const int t = GETINDEX(id.ParOffset, id.NLay, id.ModType, MTMODID::kParThick, 0, m);
    const int b = id.DepthOffset;
    Depths[b - 1] = Model[t - 1];
    for (int i = 1; i <= id.NLay - 2; ++i) Depths[b + i - 1] = Depths[b + i - 2] + Model[t + i - 1];
  }
}

}  // namespace MEMSTD
