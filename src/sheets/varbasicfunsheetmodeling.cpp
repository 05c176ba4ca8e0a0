// Response chains of the sheet soundings.
#include "sheets/varbasicfunsheetmodeling.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "numerics/blas_lapack.hpp"

namespace VARBASICFUNSHEETMODELING {

// Keeps sampled responses in lists ordered by ascending log frequency, and interpolates between
// samples. The lookups scan from the head and rely on that order, which the insertions preserve
// but do not establish. Find and get share 1-based positions, while the two interpolators touch no
// chain and work on plain real numbers handed to them.
std::vector<TFIELDCHAIN> FieldChainsFwd, FieldChainsJac;
TCOUPLINGCHAIN CouplingChainFwd, CouplingChainJac;
bool SheetJacobianChains = false;
int NFSheet = 0;
double SheetFreqTol = 0.0;

void INITSHEET(bool VariableBackground, int Density, int Decades) {
  // Both factors are raised to at least 1, so the axis never has fewer than 2 points; 8 decades at
  // density 10 give 81.
  NFSheet = std::max(Decades, 1) * std::max(Density, 1) + 1;
  SheetFreqTol = VariableBackground ? double(0.05f) : double(0.001f);
}

void INSERTFIELDBETWEENTWO(TFIELDCHAIN& Head, double LogFreq,
                           const std::array<std::complex<double>, 6>& Values) {
  auto it = std::find_if(Head.begin(), Head.end(), [&](const TFIELD_EL& e) { return e.LogFreq > LogFreq; });
  Head.insert(it, TFIELD_EL{LogFreq, Values});
}

void INSERT_FIELD_EL(TFIELDCHAIN& Target, const TFIELDCHAIN& Source) {
  for (const TFIELD_EL& s : Source) {
    // The scan restarts at the head for each source element, so the source need not be sorted. An
    // empty target stays empty because this loop never runs.
    for (auto it = Target.begin(); it != Target.end(); ++it) {
      if (it->LogFreq == s.LogFreq) break;
      if (it->LogFreq > s.LogFreq) {
        Target.insert(it, s);
        break;
      }
    }
  }
}

void DUPLICATEFREQRESP(const TFIELDCHAIN& Source, TFIELDCHAIN& Copy) { Copy = Source; }

void SETFREQRESP2ZERO(TFIELDCHAIN& Head, int Pos) {
  auto it = Head.begin();
  // Pos below 1 counts as 1. Pos may be at most the chain length plus 1, which zeroes nothing;
  // advancing further is undefined.
  std::advance(it, std::max(Pos, 1) - 1);
  for (; it != Head.end(); ++it) it->Field.fill(0.0);
}

void FINDSHEETFREQFIELDVALUE(const TFIELDCHAIN& Head, double LogFreq, int& Pos, int& Beyond) {
  int k = 1;
  for (const TFIELD_EL& e : Head) {
    // With keys 0, 1, 2 and LogFreq 1 this yields Pos 3, so Pos - 1 is the last key not above
    // LogFreq; Pos 1 means LogFreq lies below the head.
    if (e.LogFreq > LogFreq) {
      Pos = k, Beyond = 0;
      return;
    }
    ++k;
  }
  Pos = 0, Beyond = 1;
}

void GETSHEETFREQFIELDVALUE(const TFIELDCHAIN& Head, int Pos, double& LogFreq,
                            std::array<std::complex<double>, 6>& Values) {
  auto it = Head.begin();
  for (int k = 2; k <= Pos && it != Head.end(); ++k) ++it;
  // An empty chain ends up here for every Pos, including 1.
  if (it == Head.end()) {
    units::write_line(units::kConsole, "ERROR in GetSheetFreqFieldValue");
    units::write_line(units::kConsole, "This position/frequency does not exist");
    MERROR::FATALEXIT("ERROR in GetSheetFreqFieldValue: This position/frequency does not exist");
  }
  LogFreq = it->LogFreq;
  Values = it->Field;
}

void CLEANELEMENTSFIELD(TFIELDCHAIN& Head) { Head.clear(); }
void CLEANFIELDCHAIN(TFIELDCHAIN& Head) { Head.clear(); }
void CLEANELEMENTSMATRICES(TCOUPLINGCHAIN& Head) { Head.clear(); }
void CLEANCOUPLINGACHAIN(TCOUPLINGCHAIN& Head) { Head.clear(); }

void INTERPPOLY2NDORDER(double X1, double X2, double X3, double Y1, double Y2, double Y3, double X,
                        double& Y) {
  int sign = 0;
  if (Y1 > 0 && Y2 > 0 && Y3 > 0) {
    sign = 1;
  } else if (Y1 < 0 && Y2 < 0 && Y3 < 0) {
    sign = -1;
  }
  if (sign != 0) { Y1 = std::log10(sign * Y1), Y2 = std::log10(sign * Y2), Y3 = std::log10(sign * Y3); }
  const double h1 = X2 - X1, h2 = X3 - X2, d1 = Y2 - Y1, d2 = Y3 - Y2;
  // The unknowns are the slopes at the three samples: the outer rows set zero curvature at the
  // ends, the middle row makes curvature continuous at X2. Unit spacing with d1 = d2 = 1 gives
  // slopes 1, 1, 1.
  double dl[2] = {1 / h1, 1 / h2}, du[2] = {1 / h1, 1 / h2};
  double d[3] = {2 / h1, 2 * (1 / h1 + 1 / h2), 2 / h2};
  double k[3] = {3 * d1 / (h1 * h1), 3 * (d1 / (h1 * h1) + d2 / (h2 * h2)), 3 * d2 / (h2 * h2)};
  const int n = 3, nrhs = 1;
  int info = 0;
  // Overwrites k with the slopes and destroys the three diagonals.
  dgtsv_(&n, &nrhs, dl, d, du, k, &n, &info);
  double v = Y1;
  if (X1 <= X && X < X2) {
    const double t = (X - X1) / h1;
    // The slope correction vanishes at t = 0 and t = 1, so the samples are reproduced.
    v = (Y1 + t * ((k[0] * h1 - d1) * (1 - t) + (d1 - k[1] * h1) * t)) * (1 - t) + Y2 * t;
  } else if (X2 <= X && X <= X3) {
    const double t = (X - X2) / h2;
    v = (Y2 + t * ((k[1] * h2 - d2) * (1 - t) + (d2 - k[2] * h2) * t)) * (1 - t) + Y3 * t;
  }
  Y = sign != 0 ? sign * std::pow(10.0, v) : v;
}

double interp_cubic_4(const double (&X)[4], const double (&Y)[4], double At) {
  int sign = 0;
  if (Y[0] > 0 && Y[1] > 0 && Y[2] > 0 && Y[3] > 0) sign = 1;
  else if (Y[0] < 0 && Y[1] < 0 && Y[2] < 0 && Y[3] < 0) sign = -1;
  double v = 0.0;
  for (int a = 0; a < 4; ++a) {
    // Lagrange form: each sample is weighted by a product that is 1 at its own X and 0 at the
    // others, so the X must be distinct. For X = 0, 1, 2, 3 and At = 1.5 the weights are -1/16,
    // 9/16, 9/16, -1/16.
    double l = sign != 0 ? std::log10(sign * Y[a]) : Y[a];
    for (int b = 0; b < 4; ++b)
      if (b != a) l *= (At - X[b]) / (X[a] - X[b]);
    v += l;
  }
  return sign != 0 ? sign * std::pow(10.0, v) : v;
}

}  // namespace VARBASICFUNSHEETMODELING
