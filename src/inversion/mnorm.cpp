// Misfit norm records of one model state and their totals.
#include "inversion/mnorm.hpp"

#include <cmath>

#include "electrical/mipstd.hpp"

namespace MNORM {

namespace {
double sq(double x) { return x * x; }
}  // namespace

int CALCTOTALNORM(TNORM& n) {
  // Each component is an RMS over its own count, so count times square gives back its sum of
  // squares and the groups pool by size: 30 data at 2 and 10 priors at 0 give sqrt(120 / 40) =
  // 1.73.
  const double s = n.NData * sq(n.Data) + n.NApriori * sq(n.Apriori) + n.NVertical * sq(n.Vertical) +
                   n.NHorizontal * sq(n.Horizontal) + n.NDepth * sq(n.Depth);
  const int count = n.NData + n.NApriori + n.NVertical + n.NHorizontal + n.NDepth;
  // With all counts 0 the sum is 0 and is stored as it stands, so the division by a zero count is
  // never reached. A NaN sum fails the comparison too and passes through as NaN.
  n.Total = std::fabs(s) > 1e-100 ? std::sqrt(s / count) : s;

  auto* d = dynamic_cast<TNORMDCIP*>(&n);
  if (d == nullptr) return count;

  // The depth term is counted in the DC part only; the IP sum below has none.
  const double sdc = d->NDataDC * sq(d->DataDC) + d->NAprioriDC * sq(d->AprioriDC) +
                     d->NVerticalDC * sq(d->VerticalDC) + d->NHorizontalDC * sq(d->HorizontalDC) +
                     d->NDepth * sq(d->Depth);
  const int cdc = d->NDataDC + d->NAprioriDC + d->NVerticalDC + d->NHorizontalDC + d->NDepth;
  d->TotalDC = (std::fabs(sdc) > 1e-100 && cdc > 0) ? std::sqrt(sdc / cdc) : 0.0;

  const double sip = d->NDataIP * sq(d->DataIP) + d->NAprioriIP * sq(d->AprioriIP) +
                     d->NVerticalIP * sq(d->VerticalIP) + d->NHorizontalIP * sq(d->HorizontalIP);
  const int cip = d->NDataIP + d->NAprioriIP + d->NVerticalIP + d->NHorizontalIP;
  d->TotalIP = (std::fabs(sip) > 1e-100 && cip > 0) ? std::sqrt(sip / cip) : 0.0;

  // The DC fields stay untouched, so a repeated call on the same record gives the same result.
  if (MIPSTD::IPOff) {
    d->Total = d->TotalDC;
    d->Data = d->DataDC;
    d->Apriori = d->AprioriDC;
    d->Vertical = d->VerticalDC;
    d->Horizontal = d->HorizontalDC;
  } else {
    // Model-side terms are the whole-model components; the data term is rebuilt
    // from the DC and IP parts; the divisor counts NData.
    const double fd = MIPSTD::IPFactor[MIPSTD::kDCDataFactor];
    const double fi = MIPSTD::IPFactor[MIPSTD::kIPDataFactor];
    // Both factors must be nonzero. Ten DC data at an RMS of 2 with a factor of 2 add 10 · 4 / 4 =
    // 10.
    const double sc = d->NDepth * sq(d->Depth) + d->NDataDC * sq(d->DataDC) / sq(fd) +
                      d->NDataIP * sq(d->DataIP) / sq(fi) + d->NApriori * sq(d->Apriori) +
                      d->NVertical * sq(d->Vertical) + d->NHorizontal * sq(d->Horizontal);
    d->Total = std::fabs(sc) > 1e-100 ? std::sqrt(sc / count) : sc;
  }
  return count;
}

}  // namespace MNORM
