// The DC and IP parts of the misfit norms of a DC/IP run.
#include "inversion/mipstd_norms.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "electrical/mipstd.hpp"
#include "inversion/memstd_internal.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"

namespace MIPSTD {

namespace {

double sq(double x) { return x * x; }

// A norm component being summed.
struct TPART {
  // Both fields change together, so a part with no terms has sum 0 and rms returns 0 without
  // dividing. For sum 8 and count 2 it returns 2.
  double sum = 0.0;
  int count = 0;
  double rms() const { return count >= 1 ? std::sqrt(sum / count) : sum; }
};

// One constraint term: counted always, added when its divisor exceeds 1e-100.
void add_constraint(TPART& part, double a, double b, double w) {
  // A term 3 against 1 with w = 4 adds 1. A following term with w = 0 adds nothing but raises the
  // count to 2, so the rms becomes sqrt(1/2).
  ++part.count;
  if (w > 1e-100) part.sum += sq(a - b) / w;
}

}  // namespace

void MIPNORMDATA(std::span<const double> DObs, std::span<const double> DFwd, std::span<const double> Cd,
                 MNORM::TNORMDCIP& Norm, int NData) {
  const double fd = sq(IPFactor[kDCDataFactor]), fi = sq(IPFactor[kIPDataFactor]);
  // A row past the end of a mask reads as 0, so it adds to neither sum.
  const auto mask = [](const std::vector<int>& m, int d) {
    return d < static_cast<int>(m.size()) ? m[static_cast<std::size_t>(d)] : 0;
  };
  double sdc = 0.0, sip = 0.0;
  for (int d = 0; d < NData; ++d) {
    // Written as a negated comparison so that a NaN variance is dropped along with a vanishing
    // one, before anything is divided by it.
    if (!(std::fabs(Cd[d]) > 1e-100)) continue;
    const double r2 = sq(DObs[d] - DFwd[d]);
    // For mask 1, residual 2, variance 4 and factor 3 the term is 4 / 4 * 9 = 9.
    sip += mask(IPOnes, d) * r2 / Cd[d] * fi;
    sdc += mask(DCOnes, d) * r2 / Cd[d] * fd;
  }
  // The counts run over the whole masks, not over the rows that passed the variance test, so a row
  // left out of the sums still counts.
  int ndc = 0, nip = 0;
  for (int v : DCOnes) ndc += v;
  for (int v : IPOnes) nip += v;
  Norm.NDataDC = ndc;
  Norm.NDataIP = nip;
  Norm.Data = std::sqrt((sdc + sip) / (ndc + nip));
  Norm.DataDC = ndc >= 1 ? std::sqrt(sdc / ndc) : sdc;
  Norm.DataIP = nip >= 1 ? std::sqrt(sip / nip) : sip;
}

void MIPNORMMODEL(std::span<const double> Model, std::span<const double> Prior, std::span<const double> Cm,
                  MNORM::TNORMDCIP& Norm, int LogModel, bool RelToPrior, int IRLSType) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const double fdm = sq(IPFactor[kDCModelFactor]), fim = sq(IPFactor[kIPModelFactor]);
  // These accessors take 1-based parameter numbers. pr reads the prior in the space of the
  // inversion, prior_value the one stored in the model set, whose logarithm is taken where a
  // focusing weight needs it.
  auto m = [&](int i) { return Model[i - 1]; };
  auto pr = [&](int i) { return Prior[i - 1]; };
  auto prior_value = [&](int i) { return mod.ParPrior[i - 1]; };
  TPART apr_dc, apr_ip, ver_dc, ver_ip, lat_dc, lat_ip;

  // A-priori terms.
  for_each_parameter_group(mod, [&](const MTMODID::TMODIDEXTENDED& id, int first, int size, bool dc) {
    for (int e = first; e < first + size; ++e) {
      const double s = mod.StdPar[e - 1];
      // Deviations of 0 or less, of 98 or more, or NaN mean no prior term: the parameter enters
      // neither the sum nor the count.
      if (!(s > 0.0 && s < 98.0)) continue;
      // v only feeds the focusing weights, the divisor below being Cm. For s = 0.1 and a prior
      // value of 50 it is 25 in linear space and ln(1.1)^2 in the other.
      const double v = LogModel == 1 ? sq(s * prior_value(e)) : sq(std::log(1.0 + s));
      const double t = IRLSType != 0 ? MTMODID::MTMODIDFOCWNEW(id, pr(e), m(e), 1, 1, v, 1) /
                                           MTMODID::MTMODIDFOCWNEW(id, pr(e), m(e), 0, 1, v, 1)
                                     : 1.0;
      TPART& part = dc ? apr_dc : apr_ip;
      // Dividing Cm by the squared factor multiplies the term by it: difference 1, t = 1, Cm = 0.5
      // and factor 2 give 1 / (0.5 / 4) = 8.
      part.sum += sq(pr(e) - m(e)) / (t * Cm[e - 1] / (dc ? fdm : fim));
      ++part.count;
    }
  });

  // Vertical terms between consecutive entries of each group (the thickness
  // group of a one-layer model has no entries).
  if (mod.NSModel >= 1) {
    for_each_parameter_group(mod, [&](const MTMODID::TMODIDEXTENDED& id, int first, int size, bool dc) {
      // The bound keeps p + 1 inside the group; a group of one entry or none yields no pair.
      for (int p = first; p < first + size - 1; ++p) {
        int pos = -1;
        double u = MSMAT::SMATGETVALUE_REAL(mod.SModelSP, p - 1, 0, pos);
        // A pair without a stored entry is treated like one with a non-positive value: it is
        // skipped and not counted.
        if (pos < 0) u = -1.0;
        if (!(u > 0.0)) continue;
        const double v = LogModel == 0 ? sq(std::log(1.0 + u)) : sq(m(p) * u);
        double w = v;
        // The focusing weight divides the variance, so a larger weight makes the same difference
        // count more.
        if (id.FocusVert)
          w = IRLSType == 0 ? v / MTMODID::MTMODIDFOCW(id, m(p), m(p + 1), 2, v, 1, std::log(prior_value(p)),
                                                       std::log(prior_value(p + 1)))
                            : v / MTMODID::MTMODIDFOCWNEW(id, m(p), m(p + 1), 0, 2, v, 1, pr(p), pr(p + 1));
        // For values 5 and 7 with priors 4 and 6 the relative form compares 1 with 1 and gives no
        // misfit, while the plain form compares 5 with 7.
        const double a = RelToPrior ? m(p) - pr(p) : m(p);
        const double b = RelToPrior ? m(p + 1) - pr(p + 1) : m(p + 1);
        add_constraint(dc ? ver_dc : ver_ip, a, b, w);
      }
    });
  }

  // Lateral terms: parameter l of model g against the same parameter of model g + k.
  if (mod.NSModel >= 2) {
    std::vector<int> cols;
    for (int g = 1; g < mod.NModels; ++g) {
      const MTMODID::TMODIDEXTENDED& id = mod.ID[g - 1];
      const int first = id.ParOffset;
      for (int l = first; l < first + id.NPar; ++l) {
        const int T = MEMSTD::detail::lateral_columns(mod, g, l, cols);
        for (int k : cols) {
          const MTMODID::TMODIDEXTENDED& other = mod.ID[g + k - 1];
          // D is the shift between the places of kind T in the two models, whose layouts may
          // differ. If they are 11 and 18, D is 7 and parameter 13 is paired with 20.
          const int D = GETINDEX(other.ParOffset, other.NLay, other.ModType, T, 0, g + k) -
                        GETINDEX(first, id.NLay, id.ModType, T, 0, g);
          int pos = -1;
          const double E = MSMAT::SMATGETVALUE_REAL(mod.SModelSP, l - 1, k, pos);
          if (!(E > 0.0)) continue;
          const double v = LogModel == 0 ? sq(std::log(1.0 + E)) : sq(E * m(l));
          double w = v;
          if (id.FocusHoriz)
            w = IRLSType == 0
                    ? v / MTMODID::MTMODIDFOCW(id, m(l), m(l + D), 3, v, 1, std::log(prior_value(l)),
                                               std::log(prior_value(l + D)))
                    : v / MTMODID::MTMODIDFOCWNEW(id, m(l), m(l + D), 1, 3, v, 1, pr(l), pr(l + D));
          const double a = RelToPrior ? m(l) - pr(l) : m(l);
          const double b = RelToPrior ? m(l + D) - pr(l + D) : m(l + D);
          add_constraint(T == 1 || T == 2 ? lat_dc : lat_ip, a, b, w);
        }
      }
    }
  }

  Norm.AprioriDC = apr_dc.rms();
  Norm.NAprioriDC = apr_dc.count;
  Norm.AprioriIP = apr_ip.rms();
  Norm.NAprioriIP = apr_ip.count;
  Norm.VerticalDC = ver_dc.rms();
  Norm.NVerticalDC = ver_dc.count;
  Norm.VerticalIP = ver_ip.rms();
  Norm.NVerticalIP = ver_ip.count;
  Norm.HorizontalDC = lat_dc.rms();
  Norm.NHorizontalDC = lat_dc.count;
  Norm.HorizontalIP = lat_ip.rms();
  Norm.NHorizontalIP = lat_ip.count;
}

}  // namespace MIPSTD
