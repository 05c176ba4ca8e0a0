#include "sheets/green4.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// Read-only inputs of the layered part of one sheet pair.
struct TPAIR {
  int o = 0, s = 0;  // field and source sheet, 1-based
  const TTABLEGRID* grid = nullptr;
  const std::vector<cd>* rowTE = nullptr;  // (NLam, rows of o): kernels at field row r, source top
  const std::vector<cd>* rowTM = nullptr;
  const std::vector<cd>* step = nullptr;  // (NLam, rows of s): factor of one Simpson step down row k
};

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
                 const RealArray& CellWidth, const TCELLGEOMETRY& Geo, TGREENARRAYS& G, TTRANSFORMS& T,
                 std::vector<cd>& te, std::vector<cd>& tm) {
  const int o = P.o, s = P.s, nlam = P.grid->NLam;
  const TTABLEGRID& g = *P.grid;
  const int nint = 2 * S.NSimpHalf;
  const int nsS = S.NCellStrike[s - 1], ndS = S.NCellDip[s - 1], nsO = S.NCellStrike[o - 1];
  const double cso = S.CosStrike[o - 1], sso = S.SinStrike[o - 1], cdo = S.CosDip[o - 1],
               sdo = S.SinDip[o - 1];
  const double css = S.CosStrike[s - 1], sss = S.SinStrike[s - 1], cds = S.CosDip[s - 1],
               sds = S.SinDip[s - 1];
  // a . G . b for the horizontal dyadic, field direction a, source direction b
  auto dyad = [](double ax, double ay, double bx, double by, cd gxx, cd gyy, cd gxy) {
    return ax * bx * gxx + ay * by * gyy + (ax * by + ay * bx) * gxy;
  };
  std::copy_n(&(*P.rowTE)[static_cast<std::size_t>(r - 1) * nlam], nlam, te.begin());
  std::copy_n(&(*P.rowTM)[static_cast<std::size_t>(r - 1) * nlam], nlam, tm.begin());
  for (int k = 1; k <= ndS; ++k) {
    const double hH = Geo.CellHeightH(k, s);
    for (int j = (k == 1 ? 0 : 1); j <= nint; ++j) {
      if (j > 0) {
        const cd* f = &(*P.step)[static_cast<std::size_t>(k - 1) * nlam];
        for (int m = 0; m < nlam; ++m) te[m] *= f[m], tm[m] *= f[m];
      }
      T.build(g, te.data(), tm.data());
      const double wp = RESTMODSHEET::simpson_weight(j, nint);
      const double hj = j * hH / nint;
      const bool toNextRow = j == nint && k < ndS;  // the point is also the first of row k + 1
      const bool dipEdges = (k == 1 && j == 0) || j == nint;
      const double dipSign = (k == 1 && j == 0) ? -1.0 : 1.0;  // upper edge of row 1, else lower edge
      for (int c = 1; c <= nsO; ++c) {
        const int fn = coupling_index(S, o, r, c);
        const double fx = CellXY(1, fn), fy = CellXY(2, fn);
        // Strike edges e = 0..nsS: charges of the strike currents.
        for (int e = 0; e <= nsS; ++e) {
          const int ref = coupling_index(S, s, k, e < nsS ? e + 1 : e);
          const double half = (e < nsS ? -0.5 : 0.5) * CellWidth(e < nsS ? e + 1 : e, s);
          const double px = CellXY(1, ref) + half * css - (hj - hH / 2) * sss;
          const double py = CellXY(2, ref) + half * sss + (hj - hH / 2) * css;
          const TOFFSET d = offset(px - fx, py - fy, g);
          const cd f5 = T.at(4, d.x), f6 = T.at(5, d.x);
          const cd gS = wp * ((d.ux * cso + d.uy * sso) * f5);
          const cd gD = wp * ((-d.ux * sso + d.uy * cso) * cdo * f5 - sdo * f6);
          for (int kk = k; kk <= (toNextRow ? k + 1 : k); ++kk) {
            if (e >= 1) {
              const int n = coupling_index(S, s, kk, e);
              G.GreenSS(fn, n) += gS;
              G.GreenDS(fn, n) += gD;
            }
            if (e < nsS) {
              const int n = coupling_index(S, s, kk, e + 1);
              G.GreenSS(fn, n) -= gS;
              G.GreenDS(fn, n) -= gD;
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
            const cd f1 = T.at(0, d.x), f2 = T.at(1, d.x), f3 = T.at(2, d.x), f4 = T.at(3, d.x);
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
              const cd f5 = T.at(4, d.x), f6 = T.at(5, d.x);
              hS = wq * ((d.ux * cso + d.uy * sso) * f5);
              hD = wq * ((-d.ux * sso + d.uy * cso) * cdo * f5 - sdo * f6);
            }
            for (int m = 0; m < nt; ++m) {
              const int n = targets[m];
              G.GreenVecSS(fn, n) += vSS;
              G.GreenVecSD(fn, n) += vSD;
              G.GreenVecDS(fn, n) += vDS;
              G.GreenVecDD(fn, n) += vDD;
              if (dipEdges) {
                G.GreenSD(fn, n) += dipSigns[m] * hS;
                G.GreenDD(fn, n) += dipSigns[m] * hD;
              }
            }
          }
        }
      }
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
  const int N = RESTMODSHEET::kHankelN;
  // The six kernels K_TM, K_TE, K_TM/l, K_TE/l, l K_TM, u2 K_TM and their Bessel orders.
  static constexpr int kOrder[6] = {0, 0, 1, 1, 1, 0};
  std::array<std::array<cd, 150>, 6> K;
  for (int m = 0; m < g.NLam; ++m) {
    const double l = g.Lambda[m];
    K[0][m] = tm[m];
    K[1][m] = te[m];
    K[2][m] = tm[m] / l;
    K[3][m] = te[m] / l;
    K[4][m] = l * tm[m];
    K[5][m] = g.U2[m] * tm[m];
  }
  for (int p = 0; p < 6; ++p) {
    const int nu = kOrder[p];
    for (int l = 1; l <= kNRad; ++l) {
      cd sum = 0.0;
      // wavenumber l + N - q (1-based) for filter point q
      for (int q = 1; q <= N; ++q) sum += RESTMODSHEET::kHankelWeights[q - 1][nu] * K[p][l + N - q - 1];
      F[p][l - 1] = sum / g.Radius[l - 1];
    }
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

  // Step 2.
  trace("GREEN4 step 2");
  for (CouplingArray* a : G.all()) std::fill_n(a->data(), a->size(), cd(0.0));

  const MPARALLEL::TTHREADMODEGUARD guard(1);
  if (SolveMode != 1 && ns >= 1) {
    // Step 3: wavenumbers and the kernels of the reference depth sum.
    trace("GREEN4 step 3");
    S.KernelRefDepth = 2 * (S.SheetTopZ[0] - S.HostThick1) + Geo.CellHeightV(1, 1) / 2;
    double rmax2 = 0.0;
    for (const auto& a : corners)
      for (const auto& b : corners) {
        const double dx = double(a[0]) - double(b[0]), dy = double(a[1]) - double(b[1]);
        rmax2 = std::max(rmax2, dx * dx + dy * dy);
      }
    const TTABLEGRID grid = table_grid(S, std::sqrt(rmax2));
    const int nlam = grid.NLam;
    std::vector<cd> baseTE(nlam), baseTM(nlam);
    depth_kernels(grid, S.KernelRefDepth, baseTE.data(), baseTM.data());
    const std::vector<cd>& u2 = grid.U2;
    TPAIR P;
    P.grid = &grid;
    int nrowMax = 0;
    for (int s = 1; s <= ns; ++s) nrowMax = std::max(nrowMax, S.NCellDip[s - 1]);
    std::vector<cd> rowTE(static_cast<std::size_t>(nlam) * nrowMax), rowTM(rowTE.size()), step(rowTE.size());
    P.rowTE = &rowTE;
    P.rowTM = &rowTM;
    P.step = &step;
    // Step 4: sheet pairs, source sheet outer.
    trace("GREEN4 step 4");
    for (int s = 1; s <= ns; ++s)
      for (int o = 1; o <= ns; ++o) {
        const int ndO = S.NCellDip[o - 1], ndS = S.NCellDip[s - 1];
        if (ndO < 1 || ndS < 1 || S.NCellStrike[o - 1] < 1 || S.NCellStrike[s - 1] < 1) continue;
        P.o = o;
        P.s = s;
        const bool base = o == 1 && s == 1;
        const double dos = S.SheetTopZ[o - 1] - 2 * S.SheetTopZ[0] + S.SheetTopZ[s - 1] +
                           (Geo.CellHeightV(1, o) - Geo.CellHeightV(1, 1)) / 2;
        for (int m = 0; m < nlam; ++m) {
          const cd f = base ? cd(1.0) : RESTMODSHEET::CEXPCSHEET(-u2[m] * dos);
          rowTE[m] = base ? baseTE[m] : baseTE[m] * f;
          rowTM[m] = base ? baseTM[m] : baseTM[m] * f;
        }
        for (int r = 1; r < ndO; ++r) {
          const double dz = (Geo.CellHeightV(r, o) + Geo.CellHeightV(r + 1, o)) / 2;
          for (int m = 0; m < nlam; ++m) {
            const cd f = RESTMODSHEET::CEXPCSHEET(-u2[m] * dz);
            rowTE[r * nlam + m] = rowTE[(r - 1) * nlam + m] * f;
            rowTM[r * nlam + m] = rowTM[(r - 1) * nlam + m] * f;
          }
        }
        for (int k = 1; k <= ndS; ++k) {
          const double dz = Geo.CellHeightV(k, s) / nint;
          for (int m = 0; m < nlam; ++m) step[(k - 1) * nlam + m] = RESTMODSHEET::CEXPCSHEET(-u2[m] * dz);
        }
        trace("GREEN4 step 5");
        // Step 5: the field rows of sheet o, one per iteration; an iteration
        // writes only the rows of its own field cells. The team stays in the
        // place of the thread that opens it (proc_bind master: the spelling
        // that every compiler of the builds takes).
#pragma omp parallel if (guard.parallel()) proc_bind(master) default(shared)
        {
          TTRANSFORMS T;
          std::vector<cd> te(nlam), tm(nlam);
#pragma omp for schedule(dynamic, 1)
          for (int r = 1; r <= ndO; ++r) layered_row(S, P, r, CellXY, CellWidth, Geo, G, T, te, tm);
        }
      }
    // Step 6: column factors of the Simpson sums.
    trace("GREEN4 step 6");
    for (int s = 1; s <= ns; ++s)
      for (int k = 1; k <= S.NCellDip[s - 1]; ++k)
        for (int i = 1; i <= S.NCellStrike[s - 1]; ++i) {
          const int n = coupling_index(S, s, k, i);
          const double a = CellHeight(k, s) / nint / 3 * kInv4Pi;
          const double b = CellWidth(i, s) / nint / 3;
          const double bSelf = CellWidth(i, s) / (kSelfRefinement * nint) / 3;
          for (int f = 1; f <= NGreen; ++f) {
            const double bf = f == n ? bSelf : b;
            G.GreenVecSS(f, n) *= a * bf;
            G.GreenVecSD(f, n) *= a * bf;
            G.GreenVecDS(f, n) *= a * bf;
            G.GreenVecDD(f, n) *= a * bf;
            G.GreenSS(f, n) *= a;
            G.GreenDS(f, n) *= a;
            G.GreenSD(f, n) *= bf * kInv4Pi;
            G.GreenDD(f, n) *= bf * kInv4Pi;
          }
        }
  }

  // Step 7: whole-space part, field cell by field cell (each writes its own row).
  trace("GREEN4 step 7");
  std::vector<std::array<int, 3>> fieldCells;
  for (int o = 1; o <= ns; ++o)
    for (int r = 1; r <= S.NCellDip[o - 1]; ++r)
      for (int c = 1; c <= S.NCellStrike[o - 1]; ++c) fieldCells.push_back({o, r, c});
  const int nField = static_cast<int>(fieldCells.size());
  const SHEETSTATE& SS = S;
  std::array<RESTMODSHEET::TSHEETFRAME, sheets::MaxSheets> frames{};
  for (int s = 0; s < ns; ++s) frames[s] = RESTMODSHEET::sheet_frame(S, s);
#pragma omp parallel for if (guard.parallel()) proc_bind(master) schedule(dynamic, 4) default(shared)
  for (int idx = 0; idx < nField; ++idx) {
    const auto [o, r, c] = fieldCells[static_cast<std::size_t>(idx)];
    const int fn = coupling_index(SS, o, r, c);
    const double cto = SS.CosStrike[o - 1], sto = SS.SinStrike[o - 1], cdo = SS.CosDip[o - 1],
                 sdo = SS.SinDip[o - 1];
    for (int s = 1; s <= SS.NSheet; ++s) {
      const double cts = SS.CosStrike[s - 1], sts = SS.SinStrike[s - 1], cds = SS.CosDip[s - 1],
                   sds = SS.SinDip[s - 1];
      const double cosDiff = cto * cts + sto * sts, sinDiff = cts * sto - cto * sts;
      for (int k = 1; k <= SS.NCellDip[s - 1]; ++k)
        for (int j = 1; j <= SS.NCellStrike[s - 1]; ++j) {
          const int n = coupling_index(SS, s, k, j);
          cd e0, fsu, fsv, fdu, fdv;
          RESTMODSHEET::CORIGE(CellXY(1, n) - CellXY(1, fn), CellXY(2, n) - CellXY(2, fn),
                               Geo.CellDepth(k, s) - Geo.CellDepth(r, o), CellWidth(j, s), CellHeight(k, s),
                               frames[o - 1], frames[s - 1], o == s, gamma2, e0, fsu, fsv, fdu, fdv,
                               n == fn ? 2 * nint : nint);
          G.GreenVecSS(fn, n) += cosDiff * e0;
          G.GreenVecSD(fn, n) += cds * sinDiff * e0;
          G.GreenVecDS(fn, n) += -cdo * sinDiff * e0;
          G.GreenVecDD(fn, n) += (cdo * cds * cosDiff + sdo * sds) * e0;
          G.GreenSS(fn, n) += fsu + kappa2 * G.GreenVecSS(fn, n);
          G.GreenSD(fn, n) += fsv + kappa2 * G.GreenVecSD(fn, n);
          G.GreenDS(fn, n) += fdu + kappa2 * G.GreenVecDS(fn, n);
          G.GreenDD(fn, n) += fdv + kappa2 * G.GreenVecDD(fn, n);
        }
    }
  }

  // Step 8.
  trace("GREEN4 step 8");
  if (GreenDumpSwitch == 1 && Dump) dump_arrays(*Dump, S, G);
  trace("GREEN4 DONE");
}

}  // namespace GREEN4SHEETMOD
