// Stop measures and copies of the misfit norm records.
#include <algorithm>
#include <cmath>
#include <vector>

#include "electrical/mipstd.hpp"
#include "inversion/mnorm.hpp"

namespace MNORM {

double CALCRELNORM(TNORM& New, TNORM& Old) {
  // Both totals are rebuilt from the components first, so a total left stale by a changed
  // component does not enter the quotient.
  CALCTOTALNORM(New);
  CALCTOTALNORM(Old);
  const double r = 1.0 - New.Total / Old.Total;
  const auto* nd = dynamic_cast<const TNORMDCIP*>(&New);
  const auto* od = dynamic_cast<const TNORMDCIP*>(&Old);
  if (nd != nullptr && od != nullptr) {
    // The negated comparison also catches a NaN quotient, which r <= 0 would let through.
    if (!(r > 0.0)) return 100.0;
    if (!MIPSTD::IPMaxRelChange) return r;
    // fmax passes over an undefined part (0/0 of a switched-off IP part).
    return std::fmax(r, std::fmax(1.0 - nd->TotalDC / od->TotalDC, 1.0 - nd->TotalIP / od->TotalIP));
  }
  // This test has to precede the NaN test, because 0 / 0 is NaN and would otherwise be reported as
  // 100. An old total of 0 with a positive new one gives an infinite change.
  if (New.Total == 0.0 && Old.Total == 0.0) return 0.0;
  if (std::isnan(r)) return 100.0;
  return std::fabs(r);
}

double CALCSUBSETNORM(const TNORM& New, const TNORM& Old, int N, double Fraction) {
  if (N < 1 || New.DataSetNorm.empty() || Old.DataSetNorm.empty()) return 0.0;
  std::vector<double> d(static_cast<std::size_t>(N), 0.0);
  const std::size_t have = std::min(New.DataSetNorm.size(), Old.DataSetNorm.size());
  for (std::size_t i = 0; i < d.size() && i < have; ++i)
    if (Old.DataSetNorm[i] > 0.0) d[i] = 1.0 - New.DataSetNorm[i] / Old.DataSetNorm[i];
  // In ascending order the sets that got worse (negative changes) come first and drop out first;
  // the largest improvements are at the end.
  std::sort(d.begin(), d.end());
  // L = min(N, nint((1 - Fraction) N)), at least 1 (the setting has no limits).
  const double x = (1.0 - Fraction) * N;
  int L = N;
  // Rounding happens only for x in [1, N), so an extreme Fraction never reaches the integer
  // conversion. N = 10 and Fraction = 0.3 give x = 7, so d_7..d_10 are averaged over 4 values.
  if (x < N) L = x < 1.0 ? 1 : static_cast<int>(std::lround(x));
  L = std::clamp(L, 1, N);
  double s = 0.0;
  for (int i = L; i <= N; ++i) s += d[i - 1] * d[i - 1];
  return std::sqrt(s / (N - L + 1));
}

namespace {

void copy_dcip_fields(TNORMDCIP& t, const TNORMDCIP& s) {
  t.TotalDC = s.TotalDC;
  t.DataDC = s.DataDC;
  t.AprioriDC = s.AprioriDC;
  t.VerticalDC = s.VerticalDC;
  t.HorizontalDC = s.HorizontalDC;
  t.TotalIP = s.TotalIP;
  t.DataIP = s.DataIP;
  t.AprioriIP = s.AprioriIP;
  t.VerticalIP = s.VerticalIP;
  t.HorizontalIP = s.HorizontalIP;
  t.NDataDC = s.NDataDC;
  t.NAprioriDC = s.NAprioriDC;
  t.NVerticalDC = s.NVerticalDC;
  t.NHorizontalDC = s.NHorizontalDC;
  t.NDataIP = s.NDataIP;
  t.NAprioriIP = s.NAprioriIP;
  t.NVerticalIP = s.NVerticalIP;
  t.NHorizontalIP = s.NHorizontalIP;
}

// Total, the five components and the five counts.
void copy_plain_fields(TNORM& t, const TNORM& s) {
  // DataSetNorm and MaxDeviation are left to the callers, which treat them differently.
  t.Total = s.Total;
  t.Data = s.Data;
  t.Apriori = s.Apriori;
  t.Vertical = s.Vertical;
  t.Horizontal = s.Horizontal;
  t.Depth = s.Depth;
  t.NData = s.NData;
  t.NApriori = s.NApriori;
  t.NVertical = s.NVertical;
  t.NHorizontal = s.NHorizontal;
  t.NDepth = s.NDepth;
}

}  // namespace

void MCOPYNORM(TNORM& Target, const TNORM& Source) {
  Target.DataSetNorm = Source.DataSetNorm;
  copy_plain_fields(Target, Source);
  Target.MaxDeviation = Source.MaxDeviation;
  auto* td = dynamic_cast<TNORMDCIP*>(&Target);
  const auto* sd = dynamic_cast<const TNORMDCIP*>(&Source);
  // With records of different kinds, a DC/IP target keeps its old DC/IP fields.
  if (td != nullptr && sd != nullptr) copy_dcip_fields(*td, *sd);
}

void MCOPYTNORM(TNORM& Target, const TNORM& Source) {
  // The qualified assignment resets the TNORM part alone, so the DC/IP fields of a derived target
  // survive. Target and Source must be distinct records, or the source is wiped before it is read.
  Target.TNORM::operator=(TNORM{});
  Target.DataSetNorm = Source.DataSetNorm;
  copy_plain_fields(Target, Source);
}

void MCOPYTNORMDCIP(TNORMDCIP& Target, const TNORMDCIP& Source) {
  Target = TNORMDCIP{};
  MCOPYTNORM(Target, Source);
  copy_dcip_fields(Target, Source);
}

}  // namespace MNORM
