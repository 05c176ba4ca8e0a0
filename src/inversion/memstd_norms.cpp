// Data and model norms of one model state, and the switch to linear data space.
#include <cmath>
#include <vector>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/mipstd.hpp"
#include "inversion/eminv_transforms.hpp"
#include "inversion/memstd.hpp"
#include "inversion/memstd_internal.hpp"
#include "inversion/mipstd_norms.hpp"
#include "inversion/mwrite2screen.hpp"
#include "model/eminv_indexing.hpp"
#include "numerics/normal_equations.hpp"

namespace MEMSTD {

namespace {

using detail::sq;

// Weighted RMS of n rows and their largest deviation; a range without rows
// gives 0 (and -1), where the measure itself would divide 0 by 0.
double weighted_rms(const double* a, const double* b, const double* w, int n, double* maxdev = nullptr) {
  if (n < 1) {
    if (maxdev != nullptr) *maxdev = -1.0;
    return 0.0;
  }
  double norm = 0.0, dev = 0.0;
  VEKNORMWEIGHT(a, b, w, norm, dev, 2.0, n);
  if (maxdev != nullptr) *maxdev = dev;
  return norm;
}

// A norm component being summed: its terms and their count.
struct TPART {
  // A sum of 8 over 2 terms gives an RMS of 2; a part without terms gives 0 instead of dividing by
  // zero.
  double sum = 0.0;
  int count = 0;
  double rms() const { return count >= 1 ? std::sqrt(sum / count) : 0.0; }
};

}  // namespace

// The three vectors share one layout, NData data rows followed by NDepth depth rows, as
// MAKEDATACOV fills it. Data and depth rows get separate norms, and with Dat given each data set
// gets its own as well.
void NORMDATA(std::span<const double> DataObs, std::span<const double> FwdData, std::span<const double> Cd,
              MNORM::TNORM& Norm, int NData, int NDepth, const MDATA::TDAT* Dat) {
  // The vector is sized only when empty and gets at least one entry, because the branch without
  // Dat writes element 0. An existing size is kept, which is why the number of sets is capped by
  // it below.
  if (Norm.DataSetNorm.empty()) Norm.DataSetNorm.assign(Dat != nullptr ? std::max(Dat->NDS, 1) : 1, 0.0);
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELNORMDATA, "MVOXELNORMDATA")(DataObs, FwdData, Cd, Norm, NData, NDepth);
    return;
  }
  const double *obs = DataObs.data(), *fwd = FwdData.data(), *cd = Cd.data();
  Norm.Data = weighted_rms(obs, fwd, cd, NData, &Norm.MaxDeviation);
  Norm.NData = NData;
  if (Dat != nullptr) {
    const int nsets = std::min(Dat->NDS, static_cast<int>(Norm.DataSetNorm.size()));
    for (int s = 1; s <= nsets; ++s) {
      const MDATA::TDATASET& set = Dat->DataSet[s - 1];
      // The row limits are 1-based and inclusive: 11 to 20 gives offset 10 and 10 rows.
      const int first = set.IDataFirst - 1, n = set.IDataLast - set.IDataFirst + 1;
      Norm.DataSetNorm[s - 1] = weighted_rms(obs + first, fwd + first, cd + first, n);
    }
  } else {
    Norm.DataSetNorm[0] = Norm.Data;
  }
  if (NDepth >= 1) {
    Norm.Depth = weighted_rms(obs + NData, fwd + NData, cd + NData, NDepth);
    Norm.NDepth = NDepth;
  } else {
    // Only the count is reset; Norm.Depth keeps its earlier value, so it has a meaning only while
    // NDepth is at least 1.
    Norm.NDepth = 0;
  }
  if (auto* dcip = dynamic_cast<MNORM::TNORMDCIP*>(&Norm))
    MIPSTD::MIPNORMDATA(DataObs, FwdData, Cd, *dcip, NData);
}

// Three separate RMS values are formed: model against reference, neighbouring values within a
// model, and equal parameters of different models. The walks over the constraints follow those of
// MAKEB and must stay in step with them. The constraint counters in mod.ID are updated as a side
// effect.
void NORMMODEL(std::span<const double> Model, std::span<const double> Reference, std::span<const double> Cm,
               MNORM::TNORM& Norm, int LogModel, int NPar, bool RefDiff, int IRLSType) {
  if (MVOXELVARIABLES::VoxelMode) {
    // The hook converts its argument in place, so it works on a copy of the read-only model.
    std::vector<double> lin(Model.begin(), Model.begin() + NPar);
    auto logexp = voxel_hook(VoxelHooks.MVOXELLOGEXP, "MVOXELLOGEXP");
    logexp(lin, 1, OrgConValues::LogNeg);
    voxel_hook(VoxelHooks.MVOXELUPDATEMODELMESHES, "MVOXELUPDATEMODELMESHES")(lin, 1);
    voxel_hook(VoxelHooks.MVOXELNORMMODEL, "MVOXELNORMMODEL")(Norm);
    return;
  }
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const bool dcip = detail::dcip_2d_run();
  const double fdc = MIPSTD::IPFactor[MIPSTD::kDCModelFactor], fip = MIPSTD::IPFactor[MIPSTD::kIPModelFactor];
  const auto M = [&](int i) { return Model[i - 1]; };
  const auto R = [&](int i) { return Reference[i - 1]; };
  const auto P = [&](int i) { return mod.ParPrior[i - 1]; };
  // Weighted squared difference of a constraint between i and j of variance v.
  const auto con_term = [&](TPART& part, int i, int j, double v) {
    ++part.count;
    // A vanishing variance still counts as a term but adds nothing to the sum, which avoids a
    // division by almost zero.
    if (!(v > 1e-100)) return;
    // With RefDiff only the change against the reference counts: model values 5 and 3 with
    // reference values 4 and 3 give 2 - 1 = 1, and variance 0.25 makes that a term of 4.
    const double d = RefDiff ? (M(i) - M(j)) - (R(i) - R(j)) : M(i) - M(j);
    part.sum += d * d / v;
  };
  const auto con_variance = [&](double c, int i) {
    // This is the reciprocal of the base weight in MAKEB; in linear space it scales with the
    // current model value, not the prior.
    return LogModel == 0 ? sq(std::log(1.0 + c)) : sq(M(i) * c);
  };
  // Variance of a constraint between i and j divided by its focusing weight.
  const auto focused = [&](const MTMODID::TMODIDEXTENDED& id, bool on, int kind, double v, int i, int j) {
    if (!on) return v;
    return IRLSType == 0
               ? v / MTMODID::MTMODIDFOCW(id, M(i), M(j), kind, v, 1, std::log(P(i)), std::log(P(j)))
               : v / MTMODID::MTMODIDFOCWNEW(id, M(i), M(j), 0, kind, v, 1, R(i), R(j));
  };

  // A-priori term.
  TPART apr;
  int g = 1;
  for (int m = 1; m <= mod.NModels; ++m) {
    MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    id.NPriorCon = 0;
    for (int k = 1; k <= id.NPar; ++k, ++g) {
      const double s = mod.StdPar[g - 1];
      // A deviation of 98 or more is left out of the norm, although MAKEPARCOV still gives it a
      // variance.
      if (!(s > 0.0 && s < 98.0)) continue;
      double t;
      // MAKEPARCOV has already divided the variance by a focusing weight. Multiplying Cm by w1
      // takes that weight out again before w0 is applied. With Cm 0.01, w1 4, w0 2 and a
      // difference of 0.1 the term is 0.01 * 2 / 0.04 = 0.5.
      if (id.FocusPrior && IRLSType != 0) {
        const double v = LogModel != 1 ? sq(std::log(1.0 + s)) : sq(s * P(g));
        const double w1 = MTMODID::MTMODIDFOCWNEW(id, R(g), M(g), 1, 1, v, 1);
        const double w0 = MTMODID::MTMODIDFOCWNEW(id, R(g), M(g), 0, 1, v, 1);
        t = sq(R(g) - M(g)) * w0 / (Cm[g - 1] * w1);
      } else {
        t = sq(R(g) - M(g)) / Cm[g - 1];
      }
      apr.sum += t;
      ++apr.count;
      ++id.NPriorCon;
    }
  }

  // Vertical term: consecutive values of each kind of each model.
  TPART ver;
  if (mod.NSModel >= 1) {
    int p = 1;
    for (int m = 1; m <= mod.NModels; ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
      const auto [extra, K] = detail::vertical_walk(id);
      p += extra;
      if (mod.FocusVert) id.NVertCon = 0;
      for (int k = 1; k <= K; ++k) {
        // The last kind is the thicknesses, one fewer than the layers: with 5 layers a layer kind
        // has 4 neighbour pairs and the thicknesses have 3.
        const int n = k == K ? id.NLay - 1 : id.NLay;
        for (int i = p; i <= p + n - 2; ++i) {
          double c = detail::con_value(mod.SModelSP, i, 0);
          // Counted before the DC/IP factor is applied, so the counter reflects the stored
          // constraints whatever the factor is.
          if (mod.FocusVert && c > 0.0) ++id.NVertCon;
          if (dcip) c *= (k == 1 || k == K) ? fdc : fip;
          if (!(c > 0.0)) continue;
          con_term(ver, i, i + 1, focused(id, id.FocusVert, 2, con_variance(c, i), i, i + 1));
        }
        // Without layers n is -1 for the thicknesses; the clamp keeps p from stepping back into
        // the parameters already passed.
        p += std::max(n, 0);
      }
    }
  }

  // Lateral term: a parameter against the same parameter of a later model.
  TPART lat;
  if (mod.NSModel >= 2) {
    std::vector<int> cols;
    // Partners lie at offsets d >= 1, so each pair is met once, from its lower-numbered model, and
    // the last model needs no turn.
    for (int m = 1; m < mod.NModels; ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
      if (mod.FocusHoriz) id.NHorizCon = 0;
      const int first = id.ParOffset;
      for (int i = first; i < first + id.NPar; ++i) {
        const int pt = detail::lateral_columns(mod, m, i, cols);
        for (int d : cols) {
          if (mod.FocusHoriz) ++id.NHorizCon;
          const MTMODID::TMODIDEXTENDED& other = mod.ID[m + d - 1];
          // The shift is taken between the first positions of type pt in both models, so differing
          // layouts still pair up: with blocks starting at 1 and 21, parameter 3 meets parameter
          // 23.
          const int j = i + GETINDEX(other.ParOffset, id.NLay, other.ModType, pt, 0, m + d) -
                        GETINDEX(first, id.NLay, id.ModType, pt, 0, m);
          double c = detail::con_value(mod.SModelSP, i, d);
          if (dcip) c *= (pt == MTMODID::kParRes || pt == MTMODID::kParThick) ? fdc : fip;
          if (!(c > 0.0)) continue;
          con_term(lat, i, j, focused(id, id.FocusHoriz, 3, con_variance(c, i), i, j));
        }
      }
    }
  }

  Norm.Apriori = apr.rms();
  Norm.NApriori = apr.count;
  Norm.Vertical = ver.rms();
  Norm.NVertical = ver.count;
  Norm.Horizontal = lat.rms();
  Norm.NHorizontal = lat.count;
  if (auto* dcipnorm = dynamic_cast<MNORM::TNORMDCIP*>(&Norm))
    MIPSTD::MIPNORMMODEL(Model, Reference, Cm, *dcipnorm, LogModel, RefDiff, IRLSType);
}

// The order matters: observed data are converted first, then the variances are rebuilt, and only
// then are the norms recomputed. FwdData is read-only here, so it must already be linear when
// norms are requested.
void SWITCHTOLINSPACE(std::span<double> DataObs, std::span<const double> FwdData, std::span<double> Cd,
                      MNORM::TNORM& Norm, int NData, int NDepth, int LogData, int LogDepth, int& LogNeg,
                      int Convert, int Renorm, const MDATA::TDAT& Dat) {
  if (LogData != 1) MERROR::FATALEXIT("LogData must be 1. Fatal ERROR in subroutine SwitchToLinSpace.", 1);
  LogNeg = 1;
  if (Convert == 1) {
    // Only the NData data values are converted, not the depth rows behind them. The local flags
    // keep LOGEXP from changing the caller's LogNeg, set to 1 above.
    int loglin = 0, neg = 0;
    LOGEXP(DataObs.first(static_cast<std::size_t>(NData)), loglin, 1, neg);
  }
  MAKEDATACOV(Cd, NData + NDepth, LogData, LogDepth);
  if (Renorm == 1) {
    units::write_line(MERROR::LogUnit, "-> Log Data Space");
    // The old norms are written out before NORMDATA overwrites them in the same object.
    MWRITE2SCREEN::WRITE2SCREEN(Norm);
    NORMDATA(DataObs, FwdData, Cd, Norm, NData, NDepth, &Dat);
    units::write_line(MERROR::LogUnit, "-> Lin Data Space");
    MWRITE2SCREEN::WRITE2SCREEN(Norm);
  }
}

}  // namespace MEMSTD
