// Data and a-priori variance vectors.
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/mipstd.hpp"
#include "inversion/memstd.hpp"
#include "inversion/memstd_internal.hpp"
#include "model/meminv.hpp"
#include "model/mreadmodels.hpp"

namespace MEMSTD {

using detail::sq;

// Cd is filled in row order: the data, then the prior depths, then the lateral depth rows up to N.
// ADDDEPTHCON2DATA must have stored the lateral rows first, because their deviations are read back
// from column 3 of the data table.
void MAKEDATACOV(std::span<double> Cd, int N, int LogData, int LogDepth) {
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELMAKEDATACOV, "MVOXELMAKEDATACOV")(Cd.first(static_cast<std::size_t>(N)));
    return;
  }
  if (LogData != 0 && LogData != 1) MERROR::FATALEXIT("LogLin must be 0 or 1.Error in subroutine MakeCov", 1);
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const auto& table = MEMINV::DataTable;
  const auto& fwd = MEMINV::FwrData;
  const int ndata = MDATA::Dat.NDataT;

  for (int i = 1; i <= ndata; ++i) {
    const double s = table(i, 3);
    // In log space a relative deviation of 0.1 gives ln(1.1)^2, about 0.0091, whatever the size of
    // the datum. In linear space it scales a value: 50 with deviation 0.1 gives 25. That value is
    // the observed one once NIte is 1 or more, before that the forward response.
    if (LogData == 0) Cd[i - 1] = sq(std::log(1.0 + s));
    else Cd[i - 1] = sq((NIte >= 1 ? table(i, 2) : fwd[i - 1]) * s);
  }

  // Prior depth rows, one per boundary position with a positive deviation.
  int row = ndata + 1;
  const int nprior = prior_depth_rows(mod);
  if (nprior > 0) {
    if (LogDepth != 0 && LogDepth != 1)
      MERROR::FATALEXIT("DLogLin must be 0 or 1.Error in subroutine MakeCov", 1);
    for (int p = 1; p <= mod.NDepthT; ++p) {
      const double s = mod.StdDepth[p - 1];
      // This is the same test as in prior_depth_rows, so row advances exactly nprior times and the
      // lateral rows can start at ndata + nprior + 1.
      if (!(s > 0.0)) continue;
      Cd[row++ - 1] = LogDepth == 0 ? sq(std::log(1.0 + s)) : sq(s * mod.DepthPrior[p - 1]);
    }
  }

  // Lateral depth rows: in linear depth space their deviations are absolute
  // already (c times the prior depth), so the variance is the deviation squared.
  if (mod.NSModel >= 2) {
    for (int i = ndata + nprior + 1; i <= N; ++i) {
      const double s = table(i, 3);
      Cd[i - 1] = LogDepth == 0 ? sq(std::log(1.0 + s)) : sq(s);
    }
  }

  if (detail::dcip_2d_run()) MIPSTD::MIPRESCALECD(Cd, ndata, N);
}

void MAKEPARCOV(std::span<double> Cm, std::span<const double> Model, int NPar, int LogModel, int Iteration) {
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELMAKEPARCOV, "MVOXELMAKEPARCOV")(Cm.first(static_cast<std::size_t>(NPar)));
    return;
  }
  const bool dcip = detail::dcip_2d_run();
  if (dcip) MIPSTD::MIPFIXIPPARAMETERS(NPar);
  if (LogModel != 0 && LogModel != 1) {
    units::write_line(MERROR::LogUnit, "LogLin must be 0 or 1");
    MERROR::FATALEXIT("Error in subroutine MakeParCov", 1);
  }
  MMODEL::TMOD& mod = *MMODEL::Mod;
  // Both flags are cleared on each call, so they tell only whether this call held a parameter.
  mod.TauHeld = false;
  mod.CHeld = false;
  const int irls = OrgConValues::IRLSType;

  const auto variance = [LogModel](double s, double m0) {
    return LogModel == 0 ? sq(std::log(1.0 + s)) : sq(s * m0);
  };
  int g = 1;
  for (int j = 1; j <= mod.NModels; ++j) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[j - 1];
    for (int k = 1; k <= id.NPar; ++k, ++g) {
      double s = mod.StdPar[g - 1];
      // Up to iteration NIteTau the deviation is replaced by 0.001, a log-space variance of about
      // 1e-6, which ties the parameter closely to its prior. This also overrides a zero deviation,
      // so an otherwise free parameter is held too.
      if (MTMODID::MTMODIDSKIPTAUPAR(id, k) && Iteration <= OrgConValues::NIteTau) {
        s = 0.001;
        mod.TauHeld = true;
      }
      if (MTMODID::MTMODIDSKIPCPAR(id, k) && Iteration <= OrgConValues::NIteC) {
        s = 0.001;
        mod.CHeld = true;
      }
      // A variance of -1 marks a parameter without a prior; MAKEGFORBITS adds 1 / Cm only for
      // positive entries.
      if (!(s > 0.0)) {
        Cm[g - 1] = -1.0;
        continue;
      }
      const double m0 = mod.ParPrior[g - 1];
      double v = variance(s, m0);
      // A focusing weight above 1 tightens the prior: variance 0.04 with weight 4 becomes 0.01.
      if (id.FocusPrior) {
        const double w = irls == 0 ? MTMODID::MTMODIDFOCW(id, m0, Model[g - 1], 1, v, LogModel)
                                   : MTMODID::MTMODIDFOCWNEW(id, m0, Model[g - 1], 1, 1, v, LogModel);
        v /= w;
      }
      Cm[g - 1] = v;
    }
  }
  if (SheetModelling) {
    // Sheet parameters continue the numbering g after the last model, and are neither held nor
    // focused.
    for (int k = 1; k <= NSheetPar; ++k, ++g) {
      const double s = mod.StdPar[g - 1];
      Cm[g - 1] = s > 0.0 ? variance(s, mod.ParPrior[g - 1]) : -1.0;
    }
  }
  if (dcip) MIPSTD::MIPRESCALECM(Cm);
}

}  // namespace MEMSTD
