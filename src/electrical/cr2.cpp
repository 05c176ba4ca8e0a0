// Two-dimensional finite-element solves: set-up rules, element matrix, the two
// solvers and the responses with their sensitivities.
#include "electrical/cr2.hpp"

#include <math.h>  // lgamma_r

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/out_of_memory.hpp"
#include "sparse/direct_solver.hpp"

namespace CR2 {

namespace {

// Solves the two-dimensional problem as a weighted sum over wavenumbers: for each one it assembles
// a complex symmetric finite-element matrix, grounds the last node, factorises and solves for a
// unit current at every electrode. FORJAC drives this, adds the potentials into quadrupole
// responses and reuses them for the sensitivities, so these need no further solves. POINTER,
// MINMAXD and GETWT supply the profile, the distance range and the wavenumbers. The work arrays
// sit in the TCR2INPUT that is passed along, so threads working at once need one each. Node,
// electrode and quadrupole numbers start at 1 and are shifted on access.
constexpr int kComplexSymmetric = 6;
constexpr double kGroundScale = 1e10;       // scale of the grounded node's diagonal
constexpr double kPiWeights = 3.141592654;  // the ten-digit pi of the weights
constexpr int kLaguerrePoints = 4;

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// (a + ib)/(c + id) = ((ac + bd) + i(bc - ad)) / (c^2 + d^2), without rescaling
// (the reference solver divides as its description does).
cplx divide(cplx num, cplx den) {
  const double a = num.real(), b = num.imag(), c = den.real(), d = den.imag();
  const double q = c * c + d * d;
  return {(a * c + b * d) / q, (b * c - a * d) / q};
}

// ln Gamma(x) without the global sign that std::lgamma writes: the rule is set
// up on every thread at once.
double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

[[noreturn]] void not_solvable(double Frequency, int ikwn) {
  MERROR::FATALEXIT("Finite-element system not solvable at frequency " + ffmt::ES(Frequency, 12, 4) +
                        " Hz, wavenumber" + ffmt::I(ikwn, 3) + ". Error in subroutine Forward",
                    1);
}

// The direct solve's status: out of memory, or a system it cannot solve.
[[noreturn]] void failed_solve(int status, double Frequency, int ikwn) {
  if (status == MDIRECTSOLVER::kStatusNoMemory)
    out_of_memory::exit("solving the finite-element system at frequency " + ffmt::ES(Frequency, 10, 4) +
                        " Hz, wavenumber" + ffmt::I(ikwn, 3));
  not_solvable(Frequency, ikwn);
}

// First stored column (0-based) of profile row r (0-based).
int first_column(const std::vector<int>& DiagPtr, int r) {
  // The difference of two diagonal positions is the stored length of the row: with DiagPtr 12
  // after 9, row 5 holds 3 entries and starts at column 5 - (12 - 9 - 1) = 3.
  return r == 0 ? 0 : r - (DiagPtr[sz(r)] - DiagPtr[sz(r - 1)] - 1);
}

// Profile assembly, grounding and in-place LL^T (no conjugation).
void factor_profile(TCR2INPUT& in, double k, int ikwn, double Frequency) {
  const int nnode = in.NNode;
  // The 1-based position of the last diagonal is also the number of stored entries.
  in.NSky = in.DiagPtr[sz(nnode - 1)];
  // Cleared for each wavenumber, because the factorisation below overwrites the matrix with its
  // factor.
  in.SysMat.assign(sz(in.NSky), cplx(0.0));
  const auto at = [&](int r, int c) -> cplx& {  // 0-based (r, c), c <= r
    return in.SysMat[sz(in.DiagPtr[sz(r)] - 1 - r + c)];
  };
  std::array<double, 25> ke{};
  for (int e = 0; e < in.NElem; ++e) {
    const int* nodes = in.ElemNodes.data() + sz(e) * 4;
    // Conductivities are kept as complex logarithms. The element matrix is linear in the
    // conductivity, so ELEM works for a unit value and the factor is applied here.
    const cplx sigma = std::exp(in.ElemLogSigma[sz(e)]);
    ELEM(ke, in.NodeX, in.NodeZ, nodes, k);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int r = nodes[i] - 1, c = nodes[j] - 1;
        // Both orders of a node pair turn up in the loops; keeping c <= r adds each off-diagonal
        // entry once, to the stored lower triangle.
        if (c <= r) at(r, c) += ke[sz(i + 5 * j)] * sigma;
      }
  }
  // The huge diagonal holds the potential of the last node near zero. It must come after the
  // assembly, because it scales the finished sum.
  at(nnode - 1, nnode - 1) *= kGroundScale;

  // Entry (r, c) of the profile at SysMat[base(r) + c], c from first_column(r) to r.
  const auto base = [&](int r) { return std::ptrdiff_t(in.DiagPtr[sz(r)]) - 1 - r; };
  cplx* sys = in.SysMat.data();
  // Entry (r, c) needs row r left of c and the finished row c, so rows and columns must both run
  // upwards. The factor fills in only between a row's first stored column and its diagonal, so it
  // fits the same storage.
  for (int r = 0; r < nnode; ++r) {
    const int cr = first_column(in.DiagPtr, r);
    const std::ptrdiff_t br = base(r);
    for (int c = cr; c <= r; ++c) {
      const int cc = first_column(in.DiagPtr, c);
      const std::ptrdiff_t bc = base(c);
      cplx s = sys[br + c];
      // Entries before a row's first stored column are zero, so the sum can begin at the later of
      // the two starts.
      for (int m = std::max(cr, cc); m < c; ++m) s -= sys[br + m] * sys[bc + m];
      if (c < r) {
        sys[br + c] = divide(s, sys[bc + c]);
      } else {
        const cplx d = std::sqrt(s);
        // There is no pivoting, so a zero or non-finite pivot has to end the run here. Written as
        // a negated comparison, the test catches NaN as well.
        if (!(std::abs(d) > 0.0) || !std::isfinite(d.real()) || !std::isfinite(d.imag()))
          not_solvable(Frequency, ikwn);
        sys[br + r] = d;
      }
    }
  }
}

// Forward and back substitution of one column with the profile factor.
void solve_profile(const TCR2INPUT& in, cplx* u) {
  const int nnode = in.NNode;
  const cplx* sys = in.SysMat.data();
  const auto base = [&](int r) { return std::ptrdiff_t(in.DiagPtr[sz(r)]) - 1 - r; };
  // Row 0 holds only its diagonal, so both sweeps treat it outside their loops.
  u[0] = divide(u[0], sys[0]);
  for (int r = 1; r < nnode; ++r) {
    const std::ptrdiff_t br = base(r);
    cplx s = u[r];
    for (int m = first_column(in.DiagPtr, r); m < r; ++m) s -= sys[br + m] * u[m];
    u[r] = divide(s, sys[br + r]);
  }
  // The back substitution needs the transposed factor, whose columns are the stored rows. Once
  // u[r] is known, its share is taken off all earlier unknowns, so this sweep also reads the
  // profile row by row.
  for (int r = nnode - 1; r >= 1; --r) {
    const std::ptrdiff_t br = base(r);
    u[r] = divide(u[r], sys[br + r]);
    const cplx ur = u[r];
    for (int m = first_column(in.DiagPtr, r); m < r; ++m) u[m] -= sys[br + m] * ur;
  }
  u[0] = divide(u[0], sys[0]);
}

// Layer assembly into SysVals, grounding, factorisation and the NElec solves.
void solve_layer(TCR2INPUT& in, double k, int ikwn, double Frequency) {
  // The pattern is built on first use and kept for later wavenumbers and frequencies. Whoever
  // changes the elements' nodes must call PATTERN again or empty RowPtr, or the scatter indices go
  // stale.
  if (in.RowPtr.empty()) PATTERN(in);
  std::fill(in.SysVals.begin(), in.SysVals.end(), cplx(0.0));
  std::array<double, 25> ke{};
  for (int e = 0; e < in.NElem; ++e) {
    const int* nodes = in.ElemNodes.data() + sz(e) * 4;
    const int* scatter = in.ElemScatter.data() + sz(e) * 16;
    const cplx sigma = std::exp(in.ElemLogSigma[sz(e)]);
    ELEM(ke, in.NodeX, in.NodeZ, nodes, k);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (const int p = scatter[4 * i + j]; p >= 0) in.SysVals[sz(p)] += ke[sz(i + 5 * j)] * sigma;
  }
  in.SysVals[sz(in.RowPtr[sz(in.NNode)] - 1)] *= kGroundScale;  // last row holds only its diagonal

  const int n = in.NNode, nrhs = in.NElec;
  in.Rhs.assign(sz(n) * sz(nrhs), cplx(0.0));
  // One right-hand side per electrode: a unit current at its node, zero elsewhere.
  for (int s = 0; s < nrhs; ++s) in.Rhs[sz(s) * sz(n) + sz(in.ElecNode[sz(s)] - 1)] = 1.0;
  in.Pot.resize(in.Rhs.size());
  // The standard lays out std::complex<double> as two adjacent doubles, real part first, so the
  // arrays can be passed to the solver as they are.
  const auto* a = reinterpret_cast<const double*>(in.SysVals.data());
  int error = 0;
  // Phase 12 analyses and factorises, 22 only factorises. The analysis depends on the pattern
  // alone, so later matrices reuse it; Analysed is set only once a factorisation has succeeded.
  const int phase = in.Solver.Analysed ? 22 : 12;
  MDIRECTSOLVER::PARDISO(in.Solver.pt.data(), 1, 1, kComplexSymmetric, phase, n, a, in.RowPtr.data(),
                         in.Cols.data(), nullptr, 1, nullptr, 0, nullptr, nullptr, error);
  if (error != 0) {
    in.SolveStatus = error;
    failed_solve(error, Frequency, ikwn);
  }
  in.Solver.Analysed = true;
  MDIRECTSOLVER::PARDISO(in.Solver.pt.data(), 1, 1, kComplexSymmetric, 33, n, a, in.RowPtr.data(),
                         in.Cols.data(), nullptr, nrhs, nullptr, 0, reinterpret_cast<double*>(in.Rhs.data()),
                         reinterpret_cast<double*>(in.Pot.data()), error);
  if (error != 0) {
    in.SolveStatus = error;
    failed_solve(error, Frequency, ikwn);
  }
  // A near-singular factor can solve into non-finite values without a code.
  for (const cplx& v : in.Pot)
    if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) not_solvable(Frequency, ikwn);
}

}  // namespace

// The solver's memory is reached only through pt, so the source's pointers are cleared; otherwise
// both destructors would release the same memory.
TSOLVERHANDLE::TSOLVERHANDLE(TSOLVERHANDLE&& o) noexcept : pt(o.pt), Analysed(o.Analysed) {
  o.pt.fill(nullptr);
  o.Analysed = false;
}

TSOLVERHANDLE& TSOLVERHANDLE::operator=(TSOLVERHANDLE&& o) noexcept {
  // Assigning a handle to itself would release the memory it is meant to keep. In the other case
  // the old memory must go before pt is overwritten, or nothing could reach it any more.
  if (this != &o) {
    release();
    pt = o.pt;
    Analysed = o.Analysed;
    o.pt.fill(nullptr);
    o.Analysed = false;
  }
  return *this;
}

TSOLVERHANDLE::~TSOLVERHANDLE() { release(); }

void TSOLVERHANDLE::release() {
  // A null first pointer means that there is nothing to free. Phase -1 releases the solver's
  // memory and needs no matrix, hence the null arguments.
  if (pt[0] != nullptr) {
    int error = 0;
    MDIRECTSOLVER::PARDISO(pt.data(), 1, 1, kComplexSymmetric, -1, 1, nullptr, nullptr, nullptr, nullptr, 1,
                           nullptr, 0, nullptr, nullptr, error);
  }
  // Makes the next solve_layer begin with the analysis again.
  Analysed = false;
}

void POINTER(std::span<const int> ElemNodes, std::vector<int>& DiagPtr, int NNode, int NElem,
             int NodesPerElem) {
  std::vector<int> half(sz(NNode), 0);
  for (int e = 0; e < NElem; ++e) {
    const int* nodes = ElemNodes.data() + sz(e) * sz(NodesPerElem);
    for (int i = 0; i < NodesPerElem; ++i)
      for (int j = 0; j < NodesPerElem; ++j) {
        const int r = nodes[i], m = nodes[j];
        // The largest step back from node r to a lower-numbered node of a shared element. The pair
        // of a node with itself keeps it at 0 or more, so the diagonal is always stored.
        half[sz(r - 1)] = std::max(half[sz(r - 1)], r - m);
      }
  }
  DiagPtr.resize(sz(NNode));
  DiagPtr[0] = 1;
  // Three nodes with steps 0, 1 and 2 give the diagonal positions 1, 3 and 6.
  for (int r = 1; r < NNode; ++r) DiagPtr[sz(r)] = DiagPtr[sz(r - 1)] + half[sz(r)] + 1;
}

void MINMAXD(std::span<const double> NodeX, std::span<const double> NodeZ, std::span<const int> ElecNode,
             std::span<const int> QuadA, std::span<const int> QuadB, std::span<const int> QuadM,
             std::span<const int> QuadN, int NQuad, double& DistMin, double& DistMax) {
  // The comparison uses squared distances, so the start value 1e11 stands for a distance of about
  // 3.16e5; without quadrupoles both results take that value.
  double dmin = 1e11, dmax = -10.0;
  for (int q = 0; q < NQuad; ++q) {
    // Only the four current-to-potential distances count, as the response is built from just these
    // pairs; A to B and M to N do not matter.
    for (const int cur : {QuadA[sz(q)], QuadB[sz(q)]})
      for (const int pot : {QuadM[sz(q)], QuadN[sz(q)]}) {
        const int n1 = ElecNode[sz(cur - 1)] - 1, n2 = ElecNode[sz(pot - 1)] - 1;
        const double dx = NodeX[sz(n1)] - NodeX[sz(n2)], dz = NodeZ[sz(n1)] - NodeZ[sz(n2)];
        const double d2 = dx * dx + dz * dz;
        dmin = std::min(dmin, d2);
        dmax = std::max(dmax, d2);
      }
  }
  // GETWT divides by DistMin, so a zero distance would give infinite wavenumbers.
  if (!(dmin > 0.0))
    MERROR::FATALEXIT(
        "Current and potential electrodes of a quadrupole share a mesh node (DistMin = 0). Error in "
        "subroutine "
        "MinMaxD",
        1);
  DistMin = std::sqrt(dmin);
  DistMax = std::sqrt(std::max(dmax, dmin));  // no quadrupoles: the start value of the minimum
}

void GAULAG(std::span<double> x, std::span<double> w, int n, double alpha) {
  constexpr int kMaxIt = 10;
  constexpr double kEps = 3e-14;
  double z = 0.0;
  for (int i = 1; i <= n; ++i) {
    // Starting guesses for Newton's method. From the third root on the guess extrapolates from the
    // two roots before it, so the roots must be found in ascending order.
    if (i == 1) {
      z = (1.0 + alpha) * (3.0 + 0.92 * alpha) / (1.0 + 2.4 * n + 1.8 * alpha);
    } else if (i == 2) {
      z += (15.0 + 6.25 * alpha) / (1.0 + 0.9 * alpha + 2.5 * n);
    } else {
      const double ai = i - 2;
      z += ((1.0 + 2.55 * ai) / (1.9 * ai) + 1.26 * ai * alpha / (1.0 + 3.5 * ai)) * (z - x[sz(i - 3)]) /
           (1.0 + 0.3 * alpha);
    }
    double p2 = 0.0, pp = 0.0;
    bool converged = false;
    for (int it = 0; it < kMaxIt && !converged; ++it) {
      // The recurrence leaves the Laguerre polynomial of degree n in p1 and that of degree n - 1
      // in p2; the derivative pp follows from both.
      double p1 = 1.0;
      p2 = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2 * j - 1 + alpha - z) * p2 - (j - 1 + alpha) * p3) / j;
      }
      pp = (n * p1 - (n + alpha) * p2) / z;
      const double z1 = z;
      z = z1 - p1 / pp;
      converged = std::abs(z - z1) <= kEps;
    }
    if (!converged) MERROR::FATALEXIT("too many iterations in gaulag", 1);
    x[sz(i - 1)] = z;
    // For alpha 0, as GETWT calls it, the two gamma terms cancel and the weight is -1 / (pp n p2).
    w[sz(i - 1)] = -std::exp(log_gamma(alpha + n) - log_gamma(double(n))) / (pp * n * p2);
  }
}

void GETWT(std::vector<double>& Kwn, std::vector<double>& KwnWeight, int& NKwn, double DistMin,
           double DistMax) {
  assert(DistMin > 0.0 && DistMax >= DistMin);
  // A distance ratio of 100 gives 6 * 2 = 12 points, 16 wavenumbers with the tail; a ratio of 1
  // gives the least, 2 and 4. The cast to float rounds a product just below a whole number, such
  // as 11.999999999999998, up to it, so the truncation does not lose a point.
  const int ngl = std::max(2, static_cast<int>(static_cast<float>(6.0 * std::log10(DistMax / DistMin))));
  NKwn = ngl + kLaguerrePoints;
  Kwn.assign(sz(NKwn), 0.0);
  KwnWeight.assign(sz(NKwn), 0.0);

  // Gauss-Legendre on [0, 1]: t ascending, weights W.
  constexpr double kPi = 3.141592653589793;
  // The roots lie symmetrically about zero, so half of them are computed and mirrored. With an odd
  // count the middle root writes the same index twice with the same values.
  for (int i = 1; i <= (ngl + 1) / 2; ++i) {
    double z = std::cos(kPi * (i - 0.25) / (ngl + 0.5));
    double pp = 0.0, z1 = 0.0;
    do {
      double p1 = 1.0, p2 = 0.0;
      for (int j = 1; j <= ngl; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      pp = ngl * (z * p1 - p2) / (z * z - 1.0);
      z1 = z;
      z = z1 - p1 / pp;
    } while (std::abs(z - z1) > 3e-14);
    // Half the usual weight for [-1, 1], because the rule is mapped to [0, 1].
    const double wt = 1.0 / ((1.0 - z * z) * pp * pp);
    // The square in k = k0 t^2 crowds the points towards k = 0: with DistMin 2, k0 is 0.25, and t
    // = 0.5 gives k = 0.0625, a quarter of k0. z falls as i grows, so t_lo rises and fills the
    // array from the front while t_hi fills it from the back.
    const double t_lo = 0.5 - 0.5 * z, t_hi = 0.5 + 0.5 * z;
    // k = k0 t^2 on [0, k0], k0 = 1/(2 DistMin): dk = t dt / DistMin.
    Kwn[sz(i - 1)] = t_lo * t_lo / (2.0 * DistMin);
    KwnWeight[sz(i - 1)] = wt * t_lo / (kPiWeights * DistMin);
    Kwn[sz(ngl - i)] = t_hi * t_hi / (2.0 * DistMin);
    KwnWeight[sz(ngl - i)] = wt * t_hi / (kPiWeights * DistMin);
  }
  // Tail k = k0 (1 + x): dk = k0 dx, with e^x undoing the Laguerre weight.
  std::array<double, kLaguerrePoints> x{}, w{};
  GAULAG(x, w, kLaguerrePoints, 0.0);
  for (int i = 0; i < kLaguerrePoints; ++i) {
    // The Laguerre roots are positive and ascending, so the tail lies beyond k0 and Kwn ascends
    // over both parts.
    Kwn[sz(ngl + i)] = (x[sz(i)] + 1.0) / (2.0 * DistMin);
    KwnWeight[sz(ngl + i)] = std::exp(x[sz(i)]) * w[sz(i)] / (2.0 * kPiWeights * DistMin);
  }
}

// Splits the quadrilateral into four triangles around its centre, adds their linear-triangle
// matrices for unit conductivity and eliminates the centre. The result is the 4 x 4 block of the 5
// x 5 column-major array; the fifth row and column keep intermediate values that callers must not
// use.
void ELEM(std::array<double, 25>& Ke, std::span<const double> NodeX, std::span<const double> NodeZ,
          const int* nodes, double k) {
  Ke.fill(0.0);
  std::array<double, 5> x{}, z{};
  for (int i = 0; i < 4; ++i) {
    x[sz(i)] = NodeX[sz(nodes[i] - 1)];
    z[sz(i)] = NodeZ[sz(nodes[i] - 1)];
  }
  x[4] = 0.25 * (x[0] + x[1] + x[2] + x[3]);
  z[4] = 0.25 * (z[0] + z[1] + z[2] + z[3]);
  // Each triangle takes two successive corners and the centre, so all four turn the same way as
  // the element. The nodes must run in the direction that makes d positive, since the opposite one
  // flips the sign of the matrix.
  static constexpr int kTri[4][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  for (const auto& t : kTri) {
    const int p = t[0], q = t[1], s = t[2];
    const double b[3] = {z[sz(q)] - z[sz(s)], z[sz(s)] - z[sz(p)], z[sz(p)] - z[sz(q)]};
    const double c[3] = {x[sz(s)] - x[sz(q)], x[sz(p)] - x[sz(s)], x[sz(q)] - x[sz(p)]};
    // Four times the signed area, vertices in the order p, q, s.
    const double d = 2.0 * ((x[sz(q)] - x[sz(p)]) * (z[sz(s)] - z[sz(p)]) -
                            (x[sz(s)] - x[sz(p)]) * (z[sz(q)] - z[sz(p)]));
    // d / 48 is the area over 12: a triangle with legs 1 and 1 has area 0.5 and d = 2. The
    // wavenumber term is k^2 area / 12 off the diagonal and twice that on it, hence the second h
    // below.
    const double h = k * k * d / 48.0;
    for (int a = 0; a < 3; ++a)
      for (int bb = 0; bb < 3; ++bb) {
        double v = (b[a] * b[bb] + c[a] * c[bb]) / d + h;
        if (a == bb) v += h;
        Ke[sz(t[a] + 5 * t[bb])] += v;
      }
  }
  // The centre carries no current and belongs to no other element, so its equation can be
  // eliminated here. The loops change only the corner entries, so the centre's row, column and
  // pivot stay valid during the elimination.
  const double pivot = Ke[24];
  for (int a = 0; a < 4; ++a)
    for (int bb = 0; bb < 4; ++bb) Ke[sz(a + 5 * bb)] -= Ke[sz(a + 20)] * Ke[sz(4 + 5 * bb)] / pivot;
}

void PATTERN(TCR2INPUT& in) {
  const int n = in.NNode;
  // Upper neighbours of every node, sorted and unique.
  std::vector<std::vector<int>> upper(sz(n));
  for (int e = 0; e < in.NElem; ++e) {
    const int* nodes = in.ElemNodes.data() + sz(e) * 4;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (nodes[i] <= nodes[j]) upper[sz(nodes[i] - 1)].push_back(nodes[j] - 1);
  }
  upper[sz(n - 1)].push_back(n - 1);  // the grounded diagonal exists even without elements
  in.RowPtr.assign(sz(n) + 1, 0);
  in.Cols.clear();
  for (int r = 0; r < n; ++r) {
    auto& u = upper[sz(r)];
    // Sorting is needed twice: unique drops only neighbouring duplicates, and the binary search
    // below needs ascending columns.
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
    in.Cols.insert(in.Cols.end(), u.begin(), u.end());
    in.RowPtr[sz(r) + 1] = static_cast<int>(in.Cols.size());
  }
  in.ElemScatter.assign(sz(in.NElem) * 16, -1);
  for (int e = 0; e < in.NElem; ++e) {
    const int* nodes = in.ElemNodes.data() + sz(e) * 4;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int r = nodes[i] - 1, c = nodes[j] - 1;
        // Pairs below the diagonal keep the -1 set above, which solve_layer skips; their mirrored
        // pair carries the value.
        if (r > c) continue;
        const auto first = in.Cols.begin() + in.RowPtr[sz(r)], last = in.Cols.begin() + in.RowPtr[sz(r) + 1];
        // The search always hits, because the first loop entered this same pair into row r.
        in.ElemScatter[sz(e) * 16 + sz(4 * i + j)] = static_cast<int>(std::lower_bound(first, last, c) -
                                                                      in.Cols.begin());
      }
  }
  in.SysVals.assign(in.Cols.size(), cplx(0.0));
  // An analysis made for the old pattern does not fit the new one, so the handle goes back to its
  // unanalysed state.
  in.Solver.release();
}

void FORWARD(TCR2INPUT& in, int ikwn, double Frequency, TSolverPath path) {
  // Either path leaves the same layout in Pot: one column of NNode potentials per electrode,
  // replacing those of the wavenumber before.
  const double k = in.Kwn[sz(ikwn - 1)];
  if (path == TSolverPath::Layer) {
    solve_layer(in, k, ikwn, Frequency);
    return;
  }
  factor_profile(in, k, ikwn, Frequency);
  in.Pot.assign(sz(in.NNode) * sz(in.NElec), cplx(0.0));
  for (int s = 0; s < in.NElec; ++s) {
    cplx* u = in.Pot.data() + sz(s) * sz(in.NNode);
    // The column starts as the right-hand side, a unit current at the electrode's node, and is
    // solved in place.
    u[in.ElecNode[sz(s)] - 1] = 1.0;
    solve_profile(in, u);
  }
}

namespace {

// The element's part of quadrupole q's bilinear form, sum over r, c of
// K(r, c) (V_A - V_B)(node r) (V_M - V_N)(node c): K the element matrix (5 x 5,
// column-major, its 4 x 4 block used), node_pot the four nodes' values of every
// electrode's potential.
cplx quadrupole_form(const std::array<double, 25>& K, const cplx* const (&node_pot)[4], const TCR2INPUT& in,
                     int q) {
  const int a = in.QuadA[sz(q)] - 1, b = in.QuadB[sz(q)] - 1;
  const int m = in.QuadM[sz(q)] - 1, n = in.QuadN[sz(q)] - 1;
  cplx dab[4], dmn[4];
  // By reciprocity the potentials solved for currents at M and N serve as the second field, so the
  // sensitivities need no solves of their own.
  for (int j = 0; j < 4; ++j) {
    dab[j] = node_pot[j][a] - node_pot[j][b];
    dmn[j] = node_pot[j][m] - node_pot[j][n];
  }
  cplx sum = 0.0;
  // The potentials are multiplied without conjugation, in keeping with a matrix that is symmetric
  // and not Hermitian.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) sum += K[sz(r + 5 * c)] * dab[r] * dmn[c];
  return sum;
}

// Adds to BoundWork, for the wavenumber k of weight w, every boundary's
// sum_e sigma_e d_MN^T (dK_e/dz) d_AB over the elements around its nodes,
// each node's derivative by central differences of ELEM in its depth.
void boundary_sums(TCR2INPUT& in, const MIP2DJACOBIAN::TIP2DKERNELS& store, double k, double w) {
  const int nelec = in.NElec, nquad = in.NQuad, nx = in.Nx, ny = in.Ny;
  const int nb = static_cast<int>(in.BoundPtr.size()) - 1;
  std::array<double, 25> kp{}, km{};
  for (int b = 1; b <= nb; ++b)
    for (int t = in.BoundPtr[sz(b - 1)]; t < in.BoundPtr[sz(b)]; ++t) {
      const int node = in.BoundNode[sz(t)];
      // Nodes are numbered down each mesh column, ny to a column: with ny = 10, node 23 is in
      // column 3, row 3.
      const int c = (node - 1) / ny + 1, r = (node - 1) % ny + 1;
      // A reference into NodeZ itself, so that ELEM sees the shifted depth.
      double& z = in.NodeZ[sz(node - 1)];
      const double z0 = z;
      double span = 0.0;
      if (r > 1) span = std::fabs(z0 - in.NodeZ[sz(node - 2)]);
      if (r < ny)
        span = span > 0.0 ? std::min(span, std::fabs(in.NodeZ[sz(node)] - z0))
                          : std::fabs(in.NodeZ[sz(node)] - z0);
      // A millionth of the smaller vertical spacing next to the node keeps the shift tiny against
      // the elements: spacings of 0.5 and 2 give 5e-7. Where no spacing is found, 1 takes its
      // place.
      const double h = 1e-6 * (span > 0.0 ? span : 1.0);
      // Visits the elements that touch the node, in mesh columns c - 1 and c and rows r - 1 and r.
      // The limits cut this from four to two at an edge and one at a corner.
      for (int i = std::max(c - 1, 1); i <= std::min(c, nx - 1); ++i)
        for (int j = std::max(r - 1, 1); j <= std::min(r, ny - 1); ++j) {
          const int e = (i - 1) * (ny - 1) + (j - 1);
          const int* nodes = in.ElemNodes.data() + sz(e) * 4;
          z = z0 + h;
          ELEM(kp, in.NodeX, in.NodeZ, nodes, k);
          z = z0 - h;
          ELEM(km, in.NodeX, in.NodeZ, nodes, k);
          // Puts back the exact saved depth before the next element, because later element
          // matrices read the same array.
          z = z0;
          const cplx scale = w * std::exp(in.ElemLogSigma[sz(e)]) / (2.0 * h);
          std::array<double, 25> kd{};
          for (std::size_t t5 = 0; t5 < kd.size(); ++t5) kd[t5] = kp[t5] - km[t5];
          const cplx* node_pot[4];
          for (int jn = 0; jn < 4; ++jn) node_pot[jn] = in.PotT.data() + sz(nodes[jn] - 1) * sz(nelec);
          for (int q = 0; q < nquad; ++q) {
            if (!store.has_bound(q + 1, b)) continue;
            in.BoundWork[sz(q) * sz(nb) + sz(b - 1)] += scale * quadrupole_form(kd, node_pot, in, q);
          }
        }
    }
}

}  // namespace

void FORJAC(TCR2INPUT& in, std::span<cplx> Resp, MIP2DJACOBIAN::TIP2DKERNELS& store, int Cr2FreqIndex,
            double Frequency, TSolverPath path) {
  const int nnode = in.NNode, nelec = in.NElec, nquad = in.NQuad, ncell = in.NCell;
  // The response is a running sum over the wavenumbers, so it must start from zero.
  std::fill(Resp.begin(), Resp.begin() + nquad, cplx(0.0));
  in.SolveStatus = kSolved;
  if (in.DoSens) {
    assert(store.NCells == ncell && store.NQuad >= nquad && Cr2FreqIndex >= 1 && Cr2FreqIndex <= store.NFreq);
    in.SensWork.assign(sz(nquad) * sz(ncell), cplx(0.0));
    in.PotT.resize(sz(nelec) * sz(nnode));
  }
  // Boundary sums are made only when sensitivities are wanted and both the input and the store
  // have boundaries; otherwise the count is 0 and the loops over them do nothing.
  const int nbound = in.DoSens && !in.BoundPtr.empty() && !store.Bound.empty()
                         ? static_cast<int>(in.BoundPtr.size()) - 1
                         : 0;
  if (nbound > 0) in.BoundWork.assign(sz(nquad) * sz(nbound), cplx(0.0));
  std::array<double, 25> ke{};
  for (int i = 1; i <= in.NKwn; ++i) {
    // Overwrites Pot, so everything that depends on this wavenumber has to be taken from it before
    // the next pass.
    FORWARD(in, i, Frequency, path);
    const double w = in.KwnWeight[sz(i - 1)];
    const auto pot = [&](int elec, int node) { return in.Pot[sz(elec - 1) * sz(nnode) + sz(node - 1)]; };
    for (int q = 0; q < nquad; ++q) {
      const int a = in.QuadA[sz(q)], b = in.QuadB[sz(q)];
      const int nm = in.ElecNode[sz(in.QuadM[sz(q)] - 1)], nn = in.ElecNode[sz(in.QuadN[sz(q)] - 1)];
      // Superposition of a current +1 at A and -1 at B, measured as the potential at M minus that
      // at N.
      Resp[sz(q)] += w * (pot(a, nm) - pot(b, nm) - pot(a, nn) + pot(b, nn));
    }
    if (!in.DoSens) continue;

    // Values of all electrodes at one node side by side.
    for (int s = 0; s < nelec; ++s)
      for (int n = 0; n < nnode; ++n) in.PotT[sz(n) * sz(nelec) + sz(s)] = in.Pot[sz(s) * sz(nnode) + sz(n)];
    const double k = in.Kwn[sz(i - 1)];
    for (int e = 0; e < in.NElem; ++e) {
      const int cell = in.ElemCell[sz(e)] - 1;
      const int* nodes = in.ElemNodes.data() + sz(e) * 4;
      ELEM(ke, in.NodeX, in.NodeZ, nodes, k);
      const cplx* node_pot[4];
      for (int j = 0; j < 4; ++j) node_pot[j] = in.PotT.data() + sz(nodes[j] - 1) * sz(nelec);
      for (int q = 0; q < nquad; ++q) {
        if (!store.marked(q + 1, cell + 1)) continue;
        // Adds the plain form for unit conductivity: neither the conductivity nor the minus sign
        // of the derivative is applied here. boundary_sums, by contrast, includes the
        // conductivity.
        in.SensWork[sz(q) * sz(ncell) + sz(cell)] += w * quadrupole_form(ke, node_pot, in, q);
      }
    }
    if (nbound > 0) boundary_sums(in, store, k, w);
  }
  if (!in.DoSens) return;
  // The store is written once, after the last wavenumber, and only for marked pairs, the ones
  // accumulated above.
  for (int q = 0; q < nquad; ++q)
    for (int c = 0; c < ncell; ++c)
      if (store.marked(q + 1, c + 1))
        store.cell(q + 1, c + 1)[Cr2FreqIndex - 1] = in.SensWork[sz(q) * sz(ncell) + sz(c)];
  for (int q = 0; q < nquad; ++q)
    for (int b = 1; b <= nbound; ++b)
      if (store.has_bound(q + 1, b))
        store.bound(q + 1, b)[Cr2FreqIndex - 1] = in.BoundWork[sz(q) * sz(nbound) + sz(b - 1)];
}

}  // namespace CR2
