// Electric coupling of every pair of sheet cells in the two-layer sheet host.
#include "sheets/green4.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "driver/mparallel.hpp"
#include "numerics/special_functions.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetdebug.hpp"

namespace GREEN4SHEETMOD {

namespace {

using cd = std::complex<double>;

constexpr double kDelta = 0.230258509516716;  // ln 10 / 10 in single precision
constexpr int kExtraLambda = 30;              // wavenumbers beyond the filter length
constexpr double kInv4Pi = 0.07957747154594767;
constexpr double kShortRangeDir = 0.7071068286895752;  // sqrt(1/2) in single precision
constexpr double kOmegaMu0PerHz = 7.895683613141212e-06;

void trace(const std::string& line) { sheets::debug_trace(sheets::kDebugCouplingFile, line); }

// The six transforms of one (field row, source point) pair, splined over ln r.
// One per thread.
struct TTRANSFORMS {
  TRANSFORMTABLES table{};
  std::array<std::array<cd, 3 * kNRad>, 6> spline{};  // SPLIN1 coefficients
  void build(const TTABLEGRID& g, const cd* te, const cd* tm) {
    hankel_tables(g, te, tm, table);
    for (int p = 0; p < 6; ++p) RESTMODSHEET::SPLIN1(kNRad, table[p].data(), spline[p].data());
  }
  cd at(int p, const RESTMODSHEET::TSPLINEPOS& x) const {
    return RESTMODSHEET::spline_value(spline[p].data(), x);
  }
};

// The eight layered sums of one (field cell, source cell) pair, in the order of
// TGREENARRAYS::all(), and those of one field row: per computed field column
// (a slot of TPAIR::cols) the sums of every cell of the source sheet.
enum { kVecSS, kVecSD, kVecDS, kVecDD, kSS, kSD, kDS, kDD };
using TSUMS = std::array<cd, 8>;
using TLAYERED = std::vector<std::vector<TSUMS>>;

// Cells of a sheet pair along one grid axis (strike columns or dip rows): with
// `shift` the coupling of field index c and source index i depends on i - c
// only, and the pair computed for d = i - c is (1, 1 + d) for d >= 0 and
// (n, n + d) for d < 0 (n = nField = nSource); otherwise every (c, i) is its own.
struct TAXIS {
  bool shift = false;
  int nField = 0, nSource = 0;
  std::array<int, 2> rep(int c, int i) const {
    if (!shift) return {c, i};
    const int d = i - c;
    return d >= 0 ? std::array{1, 1 + d} : std::array{nField, nField + d};
  }
  int count() const { return shift ? nField + nSource - 1 : nField * nSource; }
  int index(int c, int i) const { return shift ? i - c + nField - 1 : (c - 1) * nSource + (i - 1); }
  std::array<int, 2> pair_of(int index) const {  // the computed pair of an index
    if (!shift) return {index / nSource + 1, index % nSource + 1};
    const int d = index - (nField - 1);
    return d >= 0 ? std::array{1, 1 + d} : std::array{nField, nField + d};
  }
};

bool all_equal(const RealArray& a, int n, int s) {
  for (int i = 2; i <= n; ++i)
    if (a(i, s) != a(1, s)) return false;
  return true;
}

// Strike columns of field sheet o and source sheet s: shifted when both have the
// same count, one width and the same strike direction (a translation along
// strike by one column then moves every field and source point alike).
TAXIS strike_axis(const SHEETSTATE& S, const RealArray& CellWidth, int o, int s) {
  const int no = S.NCellStrike[o - 1], ns = S.NCellStrike[s - 1];
  TAXIS a{false, no, ns};
  a.shift = no == ns && all_equal(CellWidth, no, o) && all_equal(CellWidth, ns, s) &&
            CellWidth(1, o) == CellWidth(1, s) && S.CosStrike[o - 1] == S.CosStrike[s - 1] &&
            S.SinStrike[o - 1] == S.SinStrike[s - 1];
  return a;
}

// Dip rows of the pair for the whole-space part: shifted within one sheet of one
// row height (it depends on the relative position only).
TAXIS dip_axis(const SHEETSTATE& S, const RealArray& CellHeight, int o, int s) {
  const int no = S.NCellDip[o - 1], ns = S.NCellDip[s - 1];
  return {o == s && all_equal(CellHeight, no, o), no, ns};
}

// Read-only inputs of the layered part of one sheet pair.
struct TPAIR {
  int o = 0, s = 0;  // field and source sheet, 1-based
  const TTABLEGRID* grid = nullptr;
  const std::vector<cd>* rowTE = nullptr;  // (NLam, rows of o): kernels at field row r, source top
  const std::vector<cd>* rowTM = nullptr;
  const std::vector<cd>* step = nullptr;  // (NLam, rows of s): factor of one Simpson step down row k
  std::vector<int> cols;                  // the field columns computed (the others follow by the shift)
  // Within one sheet of one row height the depth sum of field row r and chain
  // point p (p = 0 the top of the sheet, NInt per row) is that of chain index
  // NInt (r - 1) + p: one table per index serves every pair of depths.
  const std::vector<TTRANSFORMS>* tables = nullptr;
};

// Horizontal offset of a source point from a field point: the distance held at
// RMin or above, the unit vector (the fixed diagonal below RMin) and ln of the
// distance in single precision.
struct TOFFSET {
  double rho, ux, uy;
  RESTMODSHEET::TSPLINEPOS x;  // ln rho on the table
};
inline TOFFSET offset(double dx, double dy, const TTABLEGRID& g) {
  const double rho = std::sqrt(dx * dx + dy * dy);
  const double rm = std::max(rho, g.RMin);
  TOFFSET o{rm, dx / rm, dy / rm,
            RESTMODSHEET::spline_position(kNRad, static_cast<float>(std::log(rm)), g.LnMin, g.LnMax)};
  if (rho < g.RMin) o.ux = o.uy = kShortRangeDir;
  return o;
}

// The layered part of field row r of sheet o for every source point of sheet s.
void layered_row(const SHEETSTATE& S, const TPAIR& P, int r, const RealArray& CellXY,
                 const RealArray& CellWidth, const TCELLGEOMETRY& Geo, TLAYERED& L, TTRANSFORMS& T,
                 std::vector<cd>& te, std::vector<cd>& tm) {
  const int o = P.o, s = P.s, nlam = P.grid->NLam;
  const TTABLEGRID& g = *P.grid;
  const int nint = 2 * S.NSimpHalf;
  const int nsS = S.NCellStrike[s - 1], ndS = S.NCellDip[s - 1], n0 = coupling_index(S, s, 1, 1);
  const double cso = S.CosStrike[o - 1], sso = S.SinStrike[o - 1], cdo = S.CosDip[o - 1],
               sdo = S.SinDip[o - 1];
  const double css = S.CosStrike[s - 1], sss = S.SinStrike[s - 1], cds = S.CosDip[s - 1],
               sds = S.SinDip[s - 1];
  // a . G . b for the horizontal dyadic, field direction a, source direction b
  auto dyad = [](double ax, double ay, double bx, double by, cd gxx, cd gyy, cd gxy) {
    return ax * bx * gxx + ay * by * gyy + (ax * by + ay * bx) * gxy;
  };
  if (!P.tables) {
    std::copy_n(&(*P.rowTE)[static_cast<std::size_t>(r - 1) * nlam], nlam, te.begin());
    std::copy_n(&(*P.rowTM)[static_cast<std::size_t>(r - 1) * nlam], nlam, tm.begin());
  }
  for (int k = 1; k <= ndS; ++k) {
    const double hH = Geo.CellHeightH(k, s);
    for (int j = (k == 1 ? 0 : 1); j <= nint; ++j) {
      const TTRANSFORMS* Tp = &T;
      if (P.tables) {
        Tp = &(*P.tables)[static_cast<std::size_t>(nint * (r - 1 + k - 1) + j)];
      } else {
        if (j > 0) {
          const cd* f = &(*P.step)[static_cast<std::size_t>(k - 1) * nlam];
          for (int m = 0; m < nlam; ++m) te[m] *= f[m], tm[m] *= f[m];
        }
        T.build(g, te.data(), tm.data());
      }
      const TTRANSFORMS& Tr = *Tp;
      const double wp = RESTMODSHEET::simpson_weight(j, nint);
      const double hj = j * hH / nint;
      const bool toNextRow = j == nint && k < ndS;  // the point is also the first of row k + 1
      const bool dipEdges = (k == 1 && j == 0) || j == nint;
      const double dipSign = (k == 1 && j == 0) ? -1.0 : 1.0;  // upper edge of row 1, else lower edge
      for (int slot = 0; slot < static_cast<int>(P.cols.size()); ++slot) {
        const int fn = coupling_index(S, o, r, P.cols[slot]);
        const double fx = CellXY(1, fn), fy = CellXY(2, fn);
        // Strike edges e = 0..nsS: charges of the strike currents.
        for (int e = 0; e <= nsS; ++e) {
          const int ref = coupling_index(S, s, k, e < nsS ? e + 1 : e);
          const double half = (e < nsS ? -0.5 : 0.5) * CellWidth(e < nsS ? e + 1 : e, s);
          const double px = CellXY(1, ref) + half * css - (hj - hH / 2) * sss;
          const double py = CellXY(2, ref) + half * sss + (hj - hH / 2) * css;
          const TOFFSET d = offset(px - fx, py - fy, g);
          const cd f5 = Tr.at(4, d.x), f6 = Tr.at(5, d.x);
          const cd gS = wp * ((d.ux * cso + d.uy * sso) * f5);
          const cd gD = wp * ((-d.ux * sso + d.uy * cso) * cdo * f5 - sdo * f6);
          for (int kk = k; kk <= (toNextRow ? k + 1 : k); ++kk) {
            if (e >= 1) {
              const int n = coupling_index(S, s, kk, e);
              TSUMS& v = L[slot][n - n0];
              v[kSS] += gS;
              v[kDS] += gD;
            }
            if (e < nsS) {
              const int n = coupling_index(S, s, kk, e + 1);
              TSUMS& v = L[slot][n - n0];
              v[kSS] -= gS;
              v[kDS] -= gD;
            }
          }
        }
        // Areas and dip edges, cell by cell along the row.
        for (int i = 1; i <= nsS; ++i) {
          const int own = coupling_index(S, s, k, i);
          const int below = toNextRow ? coupling_index(S, s, k + 1, i) : 0;
          const bool self = o == s && (fn == own || fn == below);
          const int nstr = self ? kSelfRefinement * nint : nint;  // intervals along strike
          const double w = CellWidth(i, s);
          const double bx = CellXY(1, own) - 0.5 * w * css - (hj - hH / 2) * sss;
          const double by = CellXY(2, own) - 0.5 * w * sss + (hj - hH / 2) * css;
          // Cells that hold this line's points: the cell itself, the next one
          // along strike (last point), and the row below (last dip point).
          int targets[4];
          double dipSigns[4];
          for (int q = (i == 1 ? 0 : 1); q <= nstr; ++q) {
            const double t = q * w / nstr;
            const TOFFSET d = offset(bx + t * css - fx, by + t * sss - fy, g);
            const double wq = RESTMODSHEET::simpson_weight(q, nstr);
            const bool coarse = !self || q % kSelfRefinement == 0;  // a point of the 5-point rule
            int nt = 0;
            auto add = [&](int cell, double sign) {
              if (cell == fn || coarse) targets[nt] = cell, dipSigns[nt++] = sign;
            };
            add(own, dipSign);
            if (q == nstr && i < nsS) add(coupling_index(S, s, k, i + 1), dipSign);
            if (toNextRow) {
              add(below, -1.0);
              if (q == nstr && i < nsS) add(coupling_index(S, s, k + 1, i + 1), -1.0);
            }
            if (nt == 0) continue;
            const cd f1 = Tr.at(0, d.x), f2 = Tr.at(1, d.x), f3 = Tr.at(2, d.x), f4 = Tr.at(3, d.x);
            const double ux2 = d.ux * d.ux, uy2 = d.uy * d.uy, H = ux2 - uy2;
            const cd D = (f4 - f3) / d.rho;
            const cd A = ux2 * f1 + uy2 * f2, B = uy2 * f1 + ux2 * f2;
            const cd E = 2.0 * d.ux * d.uy * (D + (f1 - f2) / 2.0);
            const cd gxx = A + H * D, gyy = B - H * D;
            const double W = wp * wq;
            // strike (cos, sin) and horizontal dip (-sin, cos) directions
            const cd vSS = W * dyad(cso, sso, css, sss, gxx, gyy, E);
            const cd vSD = W * cds * dyad(cso, sso, -sss, css, gxx, gyy, E);
            const cd vDS = W * cdo * dyad(-sso, cso, css, sss, gxx, gyy, E);
            const cd vDD = W * (cdo * cds * dyad(-sso, cso, -sss, css, gxx, gyy, E) - sdo * sds * f1);
            cd hS = 0.0, hD = 0.0;
            if (dipEdges) {
              const cd f5 = Tr.at(4, d.x), f6 = Tr.at(5, d.x);
              hS = wq * ((d.ux * cso + d.uy * sso) * f5);
              hD = wq * ((-d.ux * sso + d.uy * cso) * cdo * f5 - sdo * f6);
            }
            for (int m = 0; m < nt; ++m) {
              const int n = targets[m];
              TSUMS& v = L[slot][n - n0];
              v[kVecSS] += vSS;
              v[kVecSD] += vSD;
              v[kVecDS] += vDS;
              v[kVecDD] += vDD;
              if (dipEdges) {
                v[kSD] += dipSigns[m] * hS;
                v[kDD] += dipSigns[m] * hD;
              }
            }
          }
        }
      }
    }
  }
}

// Whole-space integrals of one computed cell pair (CORIGE).
using TWHOLE = std::array<cd, 5>;  // E0, Fsu, Fsv, Fdu, Fdv

// What the field rows of one sheet pair share for steps 6 and 7.
struct TFILL {
  int o, s;
  TAXIS strike, dip;                 // the computed pair of every cell pair
  const std::vector<TWHOLE>* whole;  // (strike.count(), dip.count())
  cd kappa2;
  int nint;
  // Within one sheet on a uniform strike grid the layered part is symmetric
  // under the reflection across the field cell's dip line: the pair of offset
  // -d has the sums of +d with the sign of each strike factor (kMirror), as long
  // as no point of a cell d != 0 comes within RMin (the fixed short-range
  // direction is not reflected). Only column 1 is computed then.
  bool mirror = false;
};
inline constexpr double kMirror[8] = {1, -1, -1, 1, 1, -1, -1, 1};

// Steps 6 and 7 for field row r of sheet o and every cell of sheet s: the
// layered sums L of the pair computed for the strike offset (none when L is
// null) times the column factors, plus the whole-space part of the pair
// computed for the relative position.
void fill_row(const SHEETSTATE& S, const TFILL& F, int r, const TLAYERED* L, const RealArray& CellWidth,
              const RealArray& CellHeight, TGREENARRAYS& G, std::vector<cd>& T) {
  // T (shared): (strike.count(), 8, NCellDip(s), NCellDip(o)) with the strike shift
  const int o = F.o, s = F.s, nsO = S.NCellStrike[o - 1], nsS = S.NCellStrike[s - 1], ndS = S.NCellDip[s - 1];
  const double cto = S.CosStrike[o - 1], sto = S.SinStrike[o - 1], cdo = S.CosDip[o - 1],
               sdo = S.SinDip[o - 1];
  const double cts = S.CosStrike[s - 1], sts = S.SinStrike[s - 1], cds = S.CosDip[s - 1],
               sds = S.SinDip[s - 1];
  const double cosDiff = cto * cts + sto * sts, sinDiff = cts * sto - cto * sts;
  const double pSS = cosDiff, pSD = cds * sinDiff, pDS = -cdo * sinDiff,
               pDD = cdo * cds * cosDiff + sdo * sds;
  const cd kappa2 = F.kappa2;
  const int nint = F.nint, nstrike = F.strike.count(), n0 = coupling_index(S, s, 1, 1);
  const double proj[4] = {pSS, pSD, pDS, pDD};
  const auto arrays = G.all();
  // The eight values of a cell pair from the layered sums v (or none), the two
  // column factors and the whole-space integrals w; the complete arrays add
  // kappa2 times the vector potential of the pair.
  auto values = [&](const TSUMS* v, double a, double bf, const TWHOLE& w, cd* out, std::size_t stride) {
    for (int q = 0; q < 4; ++q) {
      const cd x = v ? (*v)[q] * (a * bf) : cd(0.0);
      out[q * stride] = x + proj[q] * w[0];
    }
    for (int q = 4; q < 8; ++q) {
      const cd x = v ? (*v)[q] * (q == kSS || q == kDS ? a : bf * kInv4Pi) : cd(0.0);
      out[q * stride] = x + (w[q - 3] + kappa2 * out[(q - 4) * stride]);
    }
  };
  for (int k = 1; k <= ndS; ++k) {
    const double a = CellHeight(k, s) / nint / 3 * kInv4Pi;
    const TWHOLE* wk = &(*F.whole)[static_cast<std::size_t>(F.dip.index(r, k)) * nstrike];
    const int nk = coupling_index(S, s, k, 1), fr = coupling_index(S, o, r, 1);
    if (F.strike.shift) {
      // One width: the values of strike offset d = i - c, at T(t, q, k, r),
      // t = d + NCellStrike(o) - 1, which copy_columns copies down the columns.
      cd* Tk = &T[static_cast<std::size_t>((r - 1) * ndS + k - 1) * 8 * nstrike];
      const double b = CellWidth(1, s) / nint / 3, bSelf = CellWidth(1, s) / (kSelfRefinement * nint) / 3;
      for (int t = 0; t < nstrike; ++t) {
        const int d = t - (nsO - 1);
        const bool mirrored = F.mirror && d < 0;
        const auto [cr, ir] = F.strike.pair_of(mirrored ? -d + nsO - 1 : t);
        const bool self = o == s && r == k && cr == ir;
        const TSUMS* v = L ? &(*L)[cr > 1 ? 1 : 0][nk + ir - 1 - n0] : nullptr;
        TSUMS m;
        if (v && mirrored) {
          for (int q = 0; q < 8; ++q) m[q] = kMirror[q] * (*v)[q];
          v = &m;
        }
        values(v, a, self ? bSelf : b, wk[t], &Tk[t], static_cast<std::size_t>(nstrike));
      }
      continue;
    }
    for (int i = 1; i <= nsS; ++i) {
      const int n = nk + i - 1;
      const double b = CellWidth(i, s) / nint / 3;
      const double bSelf = CellWidth(i, s) / (kSelfRefinement * nint) / 3;
      for (int c = 1; c <= nsO; ++c) {
        const int fn = fr + c - 1;
        cd out[8];
        values(L ? &(*L)[c - 1][n - n0] : nullptr, a, fn == n ? bSelf : b, wk[F.strike.index(c, i)], out, 1);
        for (int q = 0; q < 8; ++q) (*arrays[q])(fn, n) = out[q];
      }
    }
  }
}

// With the strike shift: source cell n = (k, i) of sheet s takes, in every
// array and field row r of sheet o, the values T(i - c + NCellStrike(o) - 1, q,
// k, r) of fill_row for the field columns c: one contiguous column stretch.
void copy_columns(const SHEETSTATE& S, const TFILL& F, int n, const std::vector<cd>& T, TGREENARRAYS& G) {
  const int o = F.o, s = F.s, nsO = S.NCellStrike[o - 1], nsS = S.NCellStrike[s - 1];
  const int ndO = S.NCellDip[o - 1], ndS = S.NCellDip[s - 1], nstrike = F.strike.count();
  const int k = (n - 1) / nsS + 1, i = n - (k - 1) * nsS;  // n counted within the sheet, 1-based
  const int col = coupling_index(S, s, k, i), f1 = coupling_index(S, o, 1, 1);
  const auto arrays = G.all();
  for (int q = 0; q < 8; ++q) {
    cd* x = &(*arrays[q])(f1, col);
    for (int r = 1; r <= ndO; ++r, x += nsO) {
      const cd* t = &T[(static_cast<std::size_t>((r - 1) * ndS + k - 1) * 8 + q) * nstrike + i + nsO - 2];
      for (int c = 0; c < nsO; ++c) x[c] = t[-c];  // d = i - 1 at c = 1
    }
  }
}

void dump_arrays(std::ostream& out, const SHEETSTATE& S, const TGREENARRAYS& G) {
  static constexpr const char* kNames[8] = {"GreenVecSS", "GreenVecSD", "GreenVecDS", "GreenVecDD",
                                            "GreenSS",    "GreenSD",    "GreenDS",    "GreenDD"};
  const auto arrays = G.all();
  const auto precision = out.precision(17);  // every digit of the values
  for (int a = 0; a < 8; ++a) {
    out << kNames[a] << '\n';
    for (int o = 1; o <= S.NSheet; ++o)
      for (int r = 1; r <= S.NCellDip[o - 1]; ++r)
        for (int c = 1; c <= S.NCellStrike[o - 1]; ++c)
          for (int s = 1; s <= S.NSheet; ++s)
            for (int k = 1; k <= S.NCellDip[s - 1]; ++k)
              for (int i = 1; i <= S.NCellStrike[s - 1]; ++i) {
                const cd v = (*arrays[a])(coupling_index(S, o, r, c), coupling_index(S, s, k, i));
                out << o << ' ' << r << ' ' << c << ' ' << s << ' ' << k << ' ' << i << ' ' << v.real() << ' '
                    << v.imag() << '\n';
              }
  }
  out.precision(precision);
}

}  // namespace

TTABLEGRID table_grid(const SHEETSTATE& S, double RMax) {
  const double omegaMu0 = S.SheetFreq * kOmegaMu0PerHz;
  const cd kappa2 = cd(0.0, omegaMu0) / S.HostRho2, kappa1 = cd(0.0, omegaMu0) / S.HostRho1;
  TTABLEGRID g;
  g.RMax = RMax;
  g.RMin = RMax / 1000;
  g.LnMax = static_cast<float>(std::log(g.RMax));
  g.LnMin = static_cast<float>(std::log(g.RMin));
  for (int l = 1; l <= kNRad; ++l) g.Radius[l - 1] = g.RMin * EXPC((l - 1) * kDelta);
  g.NLam = S.SheetHankelN + kExtraLambda;
  g.Lambda.resize(g.NLam);
  g.U2.resize(g.NLam);
  g.RTE.resize(g.NLam);
  g.RTM.resize(g.NLam);
  for (int m = 1; m <= g.NLam; ++m) {
    const double l = EXPC(kDelta * (S.SheetHankelN - S.SheetHankelShift + 1 - m)) / g.RMin;
    const cd u1 = std::sqrt(l * l + kappa1), u2 = std::sqrt(l * l + kappa2);
    RESTMODSHEET::RTESHEET(g.RTE[m - 1], l, u1, u2, S.HostThick1);
    RESTMODSHEET::RTMSHEET(g.RTM[m - 1], u1, u2, S.HostRho1, S.HostRho2, S.HostThick1);
    g.Lambda[m - 1] = l;
    g.U2[m - 1] = u2;
  }
  return g;
}

void depth_kernels(const TTABLEGRID& g, double zsum, cd* TE, cd* TM) {
  for (int m = 0; m < g.NLam; ++m) {
    const cd e = RESTMODSHEET::CEXPCSHEET(-g.U2[m] * zsum);
    TE[m] = g.RTE[m] * g.Lambda[m] * e / g.U2[m];
    TM[m] = g.RTM[m] * g.Lambda[m] * e / g.U2[m];
  }
}

void hankel_tables(const TTABLEGRID& g, const cd* te, const cd* tm, TRANSFORMTABLES& F) {
  constexpr int N = RESTMODSHEET::kHankelN;
  // The six kernels K_TM, K_TE, K_TM/l, K_TE/l, l K_TM, u2 K_TM and their Bessel orders.
  static constexpr int kOrder[6] = {0, 0, 1, 1, 1, 0};
  // Radius l (0-based) takes wavenumber l + i (0-based) with the weight of
  // filter point N - i: a correlation of the kernel with the reversed weights,
  // summed as one axpy per filter point over every radius (padded to kPad, the
  // kernel to kLam with zeros), real and imaginary parts apart.
  constexpr int kPad = 32, kLam = N + kPad;
  static_assert(kPad >= kNRad);
  static const auto reversed = [] {
    std::array<std::array<double, N>, 2> w{};
    for (int nu = 0; nu < 2; ++nu)
      for (int i = 0; i < N; ++i) w[nu][i] = RESTMODSHEET::kHankelWeights[N - 1 - i][nu];
    return w;
  }();
  const int nlam = std::min(g.NLam, kLam);
  double Kre[6][kLam], Kim[6][kLam];
  for (int p = 0; p < 6; ++p)
    for (int m = nlam; m < kLam; ++m) Kre[p][m] = Kim[p][m] = 0.0;
  for (int m = 0; m < nlam; ++m) {
    const double l = g.Lambda[m];
    const cd k[6] = {tm[m], te[m], tm[m] / l, te[m] / l, l * tm[m], g.U2[m] * tm[m]};
    for (int p = 0; p < 6; ++p) Kre[p][m] = k[p].real(), Kim[p][m] = k[p].imag();
  }
  for (int p = 0; p < 6; ++p) {
    const double* w = reversed[kOrder[p]].data();
    double re[kPad] = {}, im[kPad] = {};
    for (int i = 0; i < N; ++i) {
      const double wi = w[i];
      const double *kr = &Kre[p][i], *ki = &Kim[p][i];
      for (int l = 0; l < kPad; ++l) re[l] += wi * kr[l], im[l] += wi * ki[l];
    }
    for (int l = 0; l < kNRad; ++l) F[p][l] = cd(re[l], im[l]) / g.Radius[l];
  }
}

void GREEN4_NESTEDOPENMP(RealArray& CellXY, int NGreen, TGREENARRAYS& G, int GreenDumpSwitch, int SolveMode,
                         int LDA, int LDB, int NSheetDim, const RealArray& CellWidth,
                         const RealArray& CellHeight, TCELLGEOMETRY& Geo, std::ostream* Dump) {
  (void)LDA, (void)LDB, (void)NSheetDim;
  SHEETSTATE& S = SheetState();
  trace("Beginning of GREEN4");
  // Step 0: the basement and overburden constants.
  const double omegaMu0 = S.SheetFreq * kOmegaMu0PerHz;
  const cd kappa2 = cd(0.0, omegaMu0) / S.HostRho2;
  const cd gamma2 = std::sqrt(kappa2);
  const int nint = 2 * S.NSimpHalf, ns = S.NSheet;

  // Step 1: cell geometry and the footprint corners.
  trace("GREEN4 step 1");
  std::vector<std::array<float, 2>> corners;
  for (int s = 1; s <= ns; ++s) {
    const int nsS = S.NCellStrike[s - 1], ndS = S.NCellDip[s - 1];
    const double cst = S.CosStrike[s - 1], sst = S.SinStrike[s - 1];
    for (int k = 1; k <= ndS; ++k) {
      Geo.CellHeightH(k, s) = S.CosDip[s - 1] * CellHeight(k, s);
      Geo.CellHeightV(k, s) = S.SinDip[s - 1] * CellHeight(k, s);
    }
    if (nsS >= 1) Geo.CellPosS(1, s) = CellWidth(1, s) / 2;
    for (int i = 2; i <= nsS; ++i)
      Geo.CellPosS(i, s) = Geo.CellPosS(i - 1, s) + (CellWidth(i - 1, s) + CellWidth(i, s)) / 2;
    if (ndS >= 1) {
      Geo.CellPosH(1, s) = Geo.CellHeightH(1, s) / 2;
      Geo.CellDepth(1, s) = Geo.CellHeightV(1, s) / 2 - S.HostThick1 + S.SheetTopZ[s - 1];
    }
    for (int k = 2; k <= ndS; ++k) {
      Geo.CellPosH(k, s) = Geo.CellPosH(k - 1, s) + (Geo.CellHeightH(k - 1, s) + Geo.CellHeightH(k, s)) / 2;
      Geo.CellDepth(k, s) = Geo.CellDepth(k - 1, s) + (Geo.CellHeightV(k - 1, s) + Geo.CellHeightV(k, s)) / 2;
    }
    for (int k = 1; k <= ndS; ++k)
      for (int i = 1; i <= nsS; ++i) {
        const int n = coupling_index(S, s, k, i);
        CellXY(1, n) = S.SheetCornerX[s - 1] + Geo.CellPosS(i, s) * cst - Geo.CellPosH(k, s) * sst;
        CellXY(2, n) = S.SheetCornerY[s - 1] + Geo.CellPosS(i, s) * sst + Geo.CellPosH(k, s) * cst;
      }
    const double Ls = nsS >= 1 ? Geo.CellPosS(nsS, s) + CellWidth(nsS, s) / 2 : 0.0;
    const double Lh = ndS >= 1 ? Geo.CellPosH(ndS, s) + Geo.CellHeightH(ndS, s) / 2 : 0.0;
    const double x0 = S.SheetCornerX[s - 1], y0 = S.SheetCornerY[s - 1];
    for (double a : {0.0, Ls})
      for (double b : {0.0, Lh})
        corners.push_back(
            {static_cast<float>(x0 + a * cst - b * sst), static_cast<float>(y0 + a * sst + b * cst)});
  }

  // Step 2: every element that belongs to two cells is written below; the
  // others are zero.
  trace("GREEN4 step 2");
  std::int64_t cells = 0;
  for (int s = 1; s <= ns; ++s) cells += std::int64_t(S.NCellStrike[s - 1]) * S.NCellDip[s - 1];
  if (cells < NGreen)
    for (CouplingArray* a : G.all()) std::fill_n(a->data(), a->size(), cd(0.0));

  const MPARALLEL::TTHREADMODEGUARD guard(1);
  const bool layered = SolveMode != 1 && ns >= 1;
  TTABLEGRID grid;
  std::vector<cd> baseTE, baseTM;
  if (layered) {
    // Step 3: wavenumbers and the kernels of the reference depth sum.
    trace("GREEN4 step 3");
    S.KernelRefDepth = 2 * (S.SheetTopZ[0] - S.HostThick1) + Geo.CellHeightV(1, 1) / 2;
    double rmax2 = 0.0;
    for (const auto& a : corners)
      for (const auto& b : corners) {
        const double dx = double(a[0]) - double(b[0]), dy = double(a[1]) - double(b[1]);
        rmax2 = std::max(rmax2, dx * dx + dy * dy);
      }
    grid = table_grid(S, std::sqrt(rmax2));
    baseTE.resize(grid.NLam);
    baseTM.resize(grid.NLam);
    depth_kernels(grid, S.KernelRefDepth, baseTE.data(), baseTM.data());
    trace("GREEN4 step 4");
  }
  const int nlam = grid.NLam;
  const std::vector<cd>& u2 = grid.U2;
  int nrowMax = 0;
  for (int s = 1; s <= ns; ++s) nrowMax = std::max(nrowMax, S.NCellDip[s - 1]);
  std::vector<cd> rowTE(static_cast<std::size_t>(nlam) * nrowMax), rowTM(rowTE.size()), step(rowTE.size());
  std::vector<cd> chainTE, chainTM;
  std::vector<TTRANSFORMS> tables;
  std::vector<TWHOLE> whole;
  std::vector<cd> toeplitz;
  std::array<RESTMODSHEET::TSHEETFRAME, sheets::MaxSheets> frames{};
  for (int s = 0; s < ns; ++s) frames[s] = RESTMODSHEET::sheet_frame(S, s);

  // Step 4: sheet pairs, source sheet outer.
  for (int s = 1; s <= ns; ++s)
    for (int o = 1; o <= ns; ++o) {
      const int ndO = S.NCellDip[o - 1], ndS = S.NCellDip[s - 1], nsO = S.NCellStrike[o - 1];
      if (ndO < 1 || ndS < 1 || nsO < 1 || S.NCellStrike[s - 1] < 1) continue;
      TFILL F{o, s, strike_axis(S, CellWidth, o, s), dip_axis(S, CellHeight, o, s), &whole, kappa2, nint};
      TPAIR P;
      P.o = o;
      P.s = s;
      P.grid = &grid;
      P.rowTE = &rowTE;
      P.rowTM = &rowTM;
      P.step = &step;
      F.mirror = layered && o == s && F.strike.shift && CellWidth(1, s) / 2 > 1.001 * grid.RMin;
      if (F.strike.shift) {
        P.cols = {1};
        if (nsO > 1 && !F.mirror) P.cols.push_back(nsO);
      } else {
        for (int c = 1; c <= nsO; ++c) P.cols.push_back(c);
      }
      const bool shared = o == s && all_equal(CellHeight, ndO, o);
      int ntables = 0;
      if (layered) {
        const bool base = o == 1 && s == 1;
        const double dos = S.SheetTopZ[o - 1] - 2 * S.SheetTopZ[0] + S.SheetTopZ[s - 1] +
                           (Geo.CellHeightV(1, o) - Geo.CellHeightV(1, 1)) / 2;
        for (int m = 0; m < nlam; ++m) {
          const cd f = base ? cd(1.0) : RESTMODSHEET::CEXPCSHEET(-u2[m] * dos);
          rowTE[m] = base ? baseTE[m] : baseTE[m] * f;
          rowTM[m] = base ? baseTM[m] : baseTM[m] * f;
        }
        for (int r = 1; r < (shared ? 1 : ndO); ++r) {
          const double dz = (Geo.CellHeightV(r, o) + Geo.CellHeightV(r + 1, o)) / 2;
          for (int m = 0; m < nlam; ++m) {
            const cd f = RESTMODSHEET::CEXPCSHEET(-u2[m] * dz);
            rowTE[r * nlam + m] = rowTE[(r - 1) * nlam + m] * f;
            rowTM[r * nlam + m] = rowTM[(r - 1) * nlam + m] * f;
          }
        }
        for (int k = 1; k <= (shared ? 1 : ndS); ++k) {
          const double dz = Geo.CellHeightV(k, s) / nint;
          for (int m = 0; m < nlam; ++m) step[(k - 1) * nlam + m] = RESTMODSHEET::CEXPCSHEET(-u2[m] * dz);
        }
        if (shared) {
          // the chain of depth sums, one Simpson step apart
          ntables = nint * (ndO - 1 + ndS) + 1;
          chainTE.resize(static_cast<std::size_t>(ntables) * nlam);
          chainTM.resize(chainTE.size());
          tables.resize(ntables);
          std::copy_n(rowTE.begin(), nlam, chainTE.begin());
          std::copy_n(rowTM.begin(), nlam, chainTM.begin());
          for (std::size_t q = nlam; q < chainTE.size(); ++q) {
            chainTE[q] = chainTE[q - nlam] * step[q % nlam];
            chainTM[q] = chainTM[q - nlam] * step[q % nlam];
          }
          P.tables = &tables;
        }
        trace("GREEN4 step 5");
      }
      whole.resize(static_cast<std::size_t>(F.dip.count()) * F.strike.count());
      const int nsource = S.NCellStrike[s - 1] * ndS;
      if (F.strike.shift) toeplitz.resize(static_cast<std::size_t>(ndO) * ndS * 8 * F.strike.count());
      const int nwhole = static_cast<int>(whole.size()), nstrike = F.strike.count();
      // The whole-space integrals of the computed pairs, the shared transform
      // tables, then steps 5 to 7 by field rows (an iteration writes only the
      // rows of its own field cells, or its part of the strike-offset values)
      // and with the strike shift the columns. The team stays in the place of
      // the thread that opens it (proc_bind master: the spelling that every
      // compiler of the builds takes).
#pragma omp parallel if (guard.parallel()) proc_bind(master) default(shared)
      {
#pragma omp for schedule(dynamic, 4)
        for (int idx = 0; idx < nwhole; ++idx) {
          const auto [r, k] = F.dip.pair_of(idx / nstrike);
          const auto [c, i] = F.strike.pair_of(idx % nstrike);
          const int fn = coupling_index(S, o, r, c), n = coupling_index(S, s, k, i);
          TWHOLE& w = whole[static_cast<std::size_t>(idx)];
          RESTMODSHEET::CORIGE(CellXY(1, n) - CellXY(1, fn), CellXY(2, n) - CellXY(2, fn),
                               Geo.CellDepth(k, s) - Geo.CellDepth(r, o), CellWidth(i, s), CellHeight(k, s),
                               frames[o - 1], frames[s - 1], o == s, gamma2, w[0], w[1], w[2], w[3], w[4],
                               n == fn ? 2 * nint : nint);
        }
        if (layered) {
#pragma omp for schedule(dynamic, 1)
          for (int q = 0; q < ntables; ++q)
            tables[q].build(grid, &chainTE[static_cast<std::size_t>(q) * nlam],
                            &chainTM[static_cast<std::size_t>(q) * nlam]);
        }
        TTRANSFORMS T;
        std::vector<cd> te(nlam), tm(nlam);
        TLAYERED L(layered ? P.cols.size() : 0, std::vector<TSUMS>(nsource));
        // Steps 5 to 7 for one field row.
#pragma omp for schedule(dynamic, 1)
        for (int r = 1; r <= ndO; ++r) {
          if (layered) {
            for (auto& l : L) std::fill(l.begin(), l.end(), TSUMS{});
            layered_row(S, P, r, CellXY, CellWidth, Geo, L, T, te, tm);
          }
          fill_row(S, F, r, layered ? &L : nullptr, CellWidth, CellHeight, G, toeplitz);
        }
        if (F.strike.shift) {
#pragma omp for schedule(dynamic, 8)
          for (int n = 1; n <= nsource; ++n) copy_columns(S, F, n, toeplitz, G);
        }
      }
    }
  if (layered) trace("GREEN4 step 6");
  trace("GREEN4 step 7");

  // Step 8.
  trace("GREEN4 step 8");
  if (GreenDumpSwitch == 1 && Dump) dump_arrays(*Dump, S, G);
  trace("GREEN4 DONE");
}

}  // namespace GREEN4SHEETMOD
