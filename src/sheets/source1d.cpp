// Fields of the loop sources of a sheet solve in the layered host alone.
#include "sheets/source1d.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/line_source.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/mtresp.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/kernels/wire_geometry.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/interpolation.hpp"
#include "numerics/physical_constants.hpp"
#include "sheets/dipole1dsheetmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/xyzrotsheetmod.hpp"

namespace SOURCE1DSHEETMOD {

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kGridDown = 1.2589254117941673;  // 10^0.1
constexpr double kGridUp = 1.5848931924611136;    // 10^0.2

// The host of a magnetic receiver field in the quasi-static limit, as the
// layered road evaluates its transient kernels. The kernels carry the air's
// displacement current (mu0 eps0 omega^2), which a loop tens of metres up
// meets above about 1 MHz as an oscillating air path that the earth of a
// transient sounding does not have, and which the earliest gates read. A
// magnetic field depends on omega and the conductivities through their product
// only: it is evaluated at omega fs with sigma / fs and no permittivities, fs
// the layered road's scale (an electric field comes out fs times its own);
// the host is restored afterwards.
class TQUASISTATIC {
 public:
  explicit TQUASISTATIC(TKERNELSTATE& S) : S_(S), omega_(S.Omega), sigma_(S.Sigma), epsi_(S.Epsi) {
    fs_ = FASTAPPROXTEM::FINDFREQSCALE_TEM(14, S.Sigma, 1.0, S.NLay);
    for (int i = 1; i <= S.NLay; ++i) S.Sigma[static_cast<std::size_t>(i)] /= fs_;
    S.Epsi.fill(0.0);
    S.Omega *= fs_;
    S.NewModel = 1;
  }
  double scale() const { return fs_; }
  ~TQUASISTATIC() {
    S_.Omega = omega_;
    S_.Sigma = sigma_;
    S_.Epsi = epsi_;
    S_.NewModel = 1;
  }
  TQUASISTATIC(const TQUASISTATIC&) = delete;
  TQUASISTATIC& operator=(const TQUASISTATIC&) = delete;

 private:
  TKERNELSTATE& S_;
  double omega_, fs_ = 1.0;
  decltype(TKERNELSTATE::Sigma) sigma_;
  decltype(TKERNELSTATE::Epsi) epsi_;
};

void console(const std::string& line) { units::write_line(units::kConsole, line); }

// Stores the pair of component P (1: Hx, Hy; 3: Hz; 4: Ex, Ey; 6: Ez, which a
// loop does not have: 0 unless `ez`) at (IFreq, ITx, k), divided by `area` (the
// loop area or the wire length).
void store(sheets::TRXFIELDS& F, int P, int IFreq, int ITx, int k, cd f1, cd f2, double area, bool ez) {
  switch (P) {
    case 1:
      F[1](IFreq, ITx, k) = f1 / area;
      F[2](IFreq, ITx, k) = f2 / area;
      break;
    case 3: F[3](IFreq, ITx, k) = f1 / area; break;
    case 4:
      F[4](IFreq, ITx, k) = f1 / area;
      F[5](IFreq, ITx, k) = f2 / area;
      break;
    default: F[6](IFreq, ITx, k) = ez ? f1 / area : cd(0.0);
  }
}

// The receiver loop of LOOP1D, SQLOOP1D, LINELOOP1D and FINITEE1D over the
// component codes 1, 3, 4, 6; `field(flag, f1, f2)` evaluates the receiver
// whose position is set.
template <class Field>
void receiver_loop(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
                   const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, const TDEPTHFLAGS& flags,
                   double area, bool ez, sheets::TRXFIELDS& F, Field&& field, bool loop = true) {
  // The loops' fields quasi-static (see TQUASISTATIC); the wire's and the
  // dipoles' as they are.
  std::optional<TQUASISTATIC> quasistatic;
  if (loop) quasistatic.emplace(S);
  for (int P : {1, 3, 4, 6}) {
    S.RxType = P;
    TDEPTHTRACK depth;
    for (int k = 1; k <= NRx; ++k) {
      cd f1 = 0.0, f2 = 0.0;
      if (CompFlags[P - 1] >= 1) {
        S.RxX = RxXs(ITx, k);
        S.RxY = RxYs(ITx, k);
        S.RxZ = RxZs(ITx, k);
        const int flag = depth.flag(flags, S.RxZ, S.NewRx);
        field(flag, f1, f2);
        if (quasistatic && P >= 4) f1 /= quasistatic->scale(), f2 /= quasistatic->scale();
      }
      store(F, P, IFreq, ITx, k, f1, f2, area, ez);
    }
  }
}

// The cell loop of the cell routines: per dip row `row(ns)` (RxZ set, NewRx =
// 1), per cell `cell(fx, fy, fz)` (RxX, RxY set; fz starts at 0); the field
// rotated into the sheet frame.
template <class Row, class Cell>
void cell_loop(TKERNELSTATE& S, const double* Strike, const double* Dip, const sheets::TCELLFIELDS& ESheet,
               const model_arrays::ColMajor<double, 2>& CellXY,
               const model_arrays::ColMajor<double, 2>& CellZ, Row&& row, Cell&& cell) {
  S.RxType = kernel::kEx;
  const SHEETSTATE& SS = SheetState();
  const int block = SS.NCellStrikeMax * SS.NCellDipMax;
  for (int s = 1; s <= SS.NSheet; ++s) {
    const int ns = SS.NCellStrike[s - 1];
    for (int j = 1; j <= SS.NCellDip[s - 1]; ++j) {
      S.NewRx = 1;
      S.RxZ = CellZ(j, s);
      row(ns);
      for (int k = 1; k <= ns; ++k) {
        const int c = (s - 1) * block + (j - 1) * ns + k;
        S.RxX = CellXY(1, c);
        S.RxY = CellXY(2, c);
        cd fx = 0.0, fy = 0.0, fz = 0.0, o1, o2, o3;
        cell(fx, fy, fz);
        XYZROTSHEETMOD::XYZROT(fx, fy, fz, Strike[s - 1], 90.0 - Dip[s - 1], o1, o2, o3);
        ESheet(c, 1) = o1;
        ESheet(c, 2) = o3;
      }
    }
  }
}

// The J1 table of one dip row over the source-to-cell range of the set-up; a
// transform error is reported as one line naming `routine`.
template <class Kernel>
void cell_row_table(THANKELRESULTS& T, Kernel&& kernel, double tol, int power, const char* routine) {
  const TSHEETSETUP& setup = SheetState().SheetSetup;
  int err = 0;
  CCONVJ01(T, 1, setup.MinTxCellS, setup.MaxTxCellS, kernel, -1, tol, power, err);
  if (err != 0)
    console(std::string("Error in CConvJ01, called from subroutine ") + routine + ", Error # " +
            ffmt::I(err, 4));
}

}  // namespace

int table_node(const THANKELRESULTS& T, int nLo, double r) {
  const double rr = std::max(r, T.HankelRadius[1]);
  int m = static_cast<int>(10.0 * std::log10(rr)) - nLo + 1;
  if (m < 2) m = 2;
  if (m >= T.HankelNR - 1) m = T.HankelNR - 2;
  return m;
}

cd table_read4(const THANKELRESULTS& T, const cd* V, int m, double r) {
  const double rr = std::max(r, T.HankelRadius[1]);
  double w1, w2, w3, w4;
  INTP4CD(std::log10(rr) - std::log10(T.HankelRadius[m - 1]), 0.1, 0.1, 0.1, w1, w2, w3, w4);
  return w1 * V[m - 2] + w2 * V[m - 1] + w3 * V[m] + w4 * V[m + 1];
}

void CLOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxZs,
             sheets::TRXFIELDS& F) {
  S.RxType = kernel::kHz;
  const double a = S.LoopRadius, area = kPi * a * a;
  const THANKELRESULTS& T = S.hankel();
  const TQUASISTATIC quasistatic(S);
  TDEPTHTRACK depth;
  for (int k = 1; k <= NRx; ++k) {
    cd hz = 0.0;
    if (CompFlags[2] >= 1) {
      S.RxZ = RxZs(ITx, k);
      const int flag = depth.flag(kCLoop1DFlags, S.RxZ, S.NewRx);
      int err = 0;
      CLOOP(S, a / kGridDown, a * kGridUp, flag, err);
      hz = table_read4(T, T.HankelValue.data(), 2, a) / area;
    }
    F[3](IFreq, ITx, k) = hz;
  }
  for (int k = 1; k <= NRx; ++k)
    for (int P : {1, 2, 4, 5, 6}) F[P](IFreq, ITx, k) = 0.0;
}

void LOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxXs,
            const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F) {
  const double a = S.LoopRadius;
  const THANKELRESULTS& T = S.hankel();
  receiver_loop(S, ITx, IFreq, NRx, CompFlags, RxXs, RxYs, RxZs, kLoop1DFlags, kPi * a * a, false, F,
                [&](int flag, cd& f1, cd& f2) {
                  const double r = std::hypot(S.RxX - S.TxX, S.RxY - S.TxY);
                  int err = 0;
                  LOOP(S, r / kGridDown, r * kGridUp, flag, err);
                  if (T.HankelNR <= 3) {
                    console(" NOut in Loop1D =" + ffmt::list_item(T.HankelNR));
                    MERROR::FATALEXIT("Too short a table of the loop field in Loop1D");
                  }
                  f1 = table_read4(T, T.HankelValue.data(), 2, r);
                  f2 = table_read4(T, T.HankelValue2.data(), 2, r);
                });
}

void SQLOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
              const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F) {
  TSHEETSETUP& setup = SheetState().SheetSetup;
  receiver_loop(S, ITx, IFreq, NRx, CompFlags, RxXs, RxYs, RxZs, kSqLoop1DFlags, S.LoopSideX * S.LoopSideY,
                false, F, [&](int flag, cd& f1, cd& f2) {
                  if (flag != 0) {  // a kept table serves only the distances it covers
                    double dmin, dmax;
                    SQLOOPDIST(S.LoopSideX, S.LoopSideY, S.TxX, S.TxY, S.RxX, S.RxY, dmin, dmax);
                    if (dmin < setup.MinTxRxS || dmax > setup.MaxTxRxS) flag = 0;
                  }
                  int err = 0;
                  SQLOOP(S, setup.MinTxRxS, setup.MaxTxRxS, flag, f1, f2, err);
                  if (err != 0) console("Error in  subroutine SqLoop1d calling SqLoop1d #" + ffmt::I(err, 3));
                });
}

void LINELOOP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
                const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F) {
  TSHEETSETUP& setup = SheetState().SheetSetup;
  receiver_loop(S, ITx, IFreq, NRx, CompFlags, RxXs, RxYs, RxZs, kLineLoop1DFlags, S.LoopSideX * S.LoopSideY,
                false, F, [&](int flag, cd& f1, cd& f2) {
                  int err = 0;
                  LINELOOP(S, setup.MinTxRxS, setup.MaxTxRxS, flag, f1, f2, err);
                  if (err != 0)
                    console("Error in  subroutine LineLoop1d calling LineLoop1d #" + ffmt::I(err, 3));
                });
}

void LOOP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, const sheets::TCELLFIELDS& ESheet,
                  const model_arrays::ColMajor<double, 2>& CellXY,
                  const model_arrays::ColMajor<double, 2>& CellZ) {
  const TSHEETSETUP& setup = SheetState().SheetSetup;
  const double area = kPi * S.LoopRadius * S.LoopRadius;
  const int nLo = static_cast<int>(10.0 * std::log10(setup.MinTxCellS));
  THANKELRESULTS& T = S.hankel();
  cell_loop(
      S, Strike, Dip, ESheet, CellXY, CellZ,
      [&](int) {
        TRCONFIG(S);
        CHECKNEW(S);
        cell_row_table(
            T, [&S](double lambda, int j) { return KLOOP(S, lambda, j); }, 1e-6, 0, "Loop1D2Sheet");
      },
      [&](cd& fx, cd& fy, cd&) {
        const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::sqrt(dx * dx + dy * dy);
        const cd v = table_read4(T, T.HankelValue.data(), table_node(T, nLo, r), r);
        const double ux = r > 0.0 ? dx / r : 0.0, uy = r > 0.0 ? dy / r : 0.0;
        fx = v * (uy * 0.15915494309189535) / area;
        fy = v * (ux * 0.15915494309189535) / (-area);
      });
}

void SQLOOP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip,
                    const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                    const model_arrays::ColMajor<double, 2>& CellZ) {
  TSHEETSETUP& setup = SheetState().SheetSetup;
  const SHEETSTATE& SS = SheetState();
  const double area = S.LoopSideX * S.LoopSideY;
  const int block = SS.NCellStrikeMax * SS.NCellDipMax;
  // Per dip row (in the order of cell_loop) the distances of all its cells from
  // the wires, with SQLOOP's margins: one transform of the row's depth serves
  // every cell. A cell within SQLOOP's least distance of a wire, or a row
  // beyond its largest, takes SQLOOP's own range (and its receiver shift).
  struct TROW {
    double rmin, rmax;
  };
  constexpr double kLeast = double(1e-4f), kMost = 1e6;  // SQLOOP's distance limits, m
  std::vector<TROW> rows;
  for (int s = 1; s <= SS.NSheet; ++s) {
    const int ns = SS.NCellStrike[s - 1];
    for (int j = 1; j <= SS.NCellDip[s - 1]; ++j) {
      TROW r{1e300, 0.0};
      for (int k = 1; k <= ns; ++k) {
        const int c = (s - 1) * block + (j - 1) * ns + k;
        double dmin = 0, dmax = 0;
        SQLOOPDIST(S.LoopSideX, S.LoopSideY, S.TxX, S.TxY, CellXY(1, c), CellXY(2, c), dmin, dmax);
        if (dmin / kGridDown < kLeast) continue;  // measured on its own
        r.rmin = std::min(r.rmin, dmin / kGridDown);
        r.rmax = std::max(r.rmax, dmax * kGridUp);
      }
      rows.push_back(r);
    }
  }
  std::size_t row = 0;
  int flag = 1;
  TROW range{};
  cell_loop(
      S, Strike, Dip, ESheet, CellXY, CellZ,
      [&](int) {
        range = rows[row++];
        flag = 1;  // a new transform over the row's range, then reused
      },
      [&](cd& fx, cd& fy, cd&) {
        cd f1 = 0.0, f2 = 0.0;
        int err = 0;
        double dmin = 0, dmax = 0;
        SQLOOPDIST(S.LoopSideX, S.LoopSideY, S.TxX, S.TxY, S.RxX, S.RxY, dmin, dmax);
        if (dmin / kGridDown < kLeast || range.rmax > kMost) {
          int own = 0;
          SQLOOP(S, setup.MinTxCellS, setup.MaxTxCellS, own, f1, f2, err);
          flag = 1;  // the table is the cell's own
        } else {
          setup.MinTxCellS = range.rmin;
          setup.MaxTxCellS = range.rmax;
          SQLOOP(S, setup.MinTxCellS, setup.MaxTxCellS, flag, f1, f2, err);
        }
        if (err != 0)
          console("Error in SqLoop, called from subroutine SqLoop1D2Sheet, Error # " + ffmt::I(err, 4));
        fx = f1 / area;
        fy = f2 / area;
      });
}

void LINESOURCE1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
                  const RxCoords& RxXs, const RxCoords& RxZs, sheets::TRXFIELDS& F) {
  constexpr double kLineUp = 1.99526231496888;  // 10^0.3
  const THANKELRESULTS& T = S.hankel();
  for (int P = 1; P <= 6; ++P) {
    S.RxType = P;
    TDEPTHTRACK depth;
    for (int k = 1; k <= NRx; ++k) {
      cd v = 0.0;
      if (CompFlags[P - 1] >= 1 && (P == 1 || P == 3 || P == 5)) {
        S.RxZ = RxZs(ITx, k);
        const int flag = depth.flag(kLineSource1DFlags, S.RxZ, S.NewRx);
        const double d = std::abs(S.TxX - RxXs(ITx, k));
        int err = 0;
        LINESOURCE(S, d / kGridDown, d * kLineUp, flag, err);
        v = table_read4(T, T.HankelValue.data(), 2, d);
      }
      F[P](IFreq, ITx, k) = v;
    }
  }
}

void LINESOURCE1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip,
                        const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                        const model_arrays::ColMajor<double, 2>& CellZ) {
  const TSHEETSETUP& setup = SheetState().SheetSetup;
  const int nLo = static_cast<int>(10.0 * std::log10(setup.MinTxCellS));
  const THANKELRESULTS& T = S.hankel();
  cell_loop(
      S, Strike, Dip, ESheet, CellXY, CellZ,
      [&](int) {
        S.RxType = kernel::kEy;
        int err = 0;
        LINESOURCE(S, setup.MinTxCellS, setup.MaxTxCellS, -1, err);
      },
      [&](cd& fx, cd& fy, cd&) {
        // The table read is clamped to the table's nodes: a cell beyond the
        // measured range extrapolates from the end nodes instead of reading
        // past them.
        const double d = std::abs(S.RxX - S.TxX);
        fx = 0.0;
        fy = table_read4(T, T.HankelValue.data(), table_node(T, nLo, d), d);
      });
  S.RxType = kernel::kEy;
}

void FINITEE1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags,
               const RxCoords& RxXs, const RxCoords& RxYs, const RxCoords& RxZs, int WireDir,
               sheets::TRXFIELDS& F) {
  receiver_loop(
      S, ITx, IFreq, NRx, CompFlags, RxXs, RxYs, RxZs, kFiniteE1DFlags, S.LoopSideX, true, F,
      [&](int, cd& f1, cd& f2) {
        int err = 0;
        HEDIP2(S, WireDir, f1, f2, err);
        if (err != 0) console("Error in  subroutine FiniteE1D calling HEDip2 #" + ffmt::I(err, 3));
      },
      false);
}

void FINITEE1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, int WireDir,
                     const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellXY,
                     const model_arrays::ColMajor<double, 2>& CellZ) {
  const double length = S.LoopSideX;
  cell_loop(
      S, Strike, Dip, ESheet, CellXY, CellZ, [](int) {},
      [&](cd& fx, cd& fy, cd& fz) {
        cd ex, ey, ez, unused;
        int err = 0;
        S.RxType = kernel::kEx;
        HEDIP2(S, WireDir, ex, ey, err);
        S.RxType = kernel::kEz;
        HEDIP2(S, WireDir, ez, unused, err);
        if (err != 0)
          console("Error in HEDip2, called from subroutine FiniteE1D2Sheet, Error # " + ffmt::I(err, 4));
        fx = ex / length;
        fy = ey / length;
        fz = ez / length;
      });
}

void MTRESP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const RxCoords& RxZs, int Polarization,
              sheets::TRXFIELDS& F) {
  for (int k = 1; k <= NRx; ++k) {
    S.RxZ = RxZs(ITx, k);
    cd h, e;
    MTRESP(S, h, e, 1.0);
    for (int P = 1; P <= 6; ++P) F[P](IFreq, ITx, k) = 0.0;
    if (Polarization == 1) {
      F[1](IFreq, ITx, k) = h;
      F[5](IFreq, ITx, k) = e;
    } else {
      F[2](IFreq, ITx, k) = h;
      F[4](IFreq, ITx, k) = -e;
    }
  }
}

void MTRESP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, int Polarization,
                    const sheets::TCELLFIELDS& ESheet, const model_arrays::ColMajor<double, 2>& CellZ) {
  // The plane wave depends on depth only: no cell centres, no receiver flags.
  const SHEETSTATE& SS = SheetState();
  const int block = SS.NCellStrikeMax * SS.NCellDipMax;
  for (int s = 1; s <= SS.NSheet; ++s) {
    const int ns = SS.NCellStrike[s - 1];
    for (int j = 1; j <= SS.NCellDip[s - 1]; ++j) {
      S.RxZ = CellZ(j, s);
      for (int k = 1; k <= ns; ++k) {
        cd h, e, o1, o2, o3;
        MTRESP(S, h, e, 1.0);
        const cd fx = Polarization == 1 ? cd(0.0) : -e, fy = Polarization == 1 ? e : cd(0.0);
        XYZROTSHEETMOD::XYZROT(fx, fy, 0.0, Strike[s - 1], 90.0 - Dip[s - 1], o1, o2, o3);
        const int c = (s - 1) * block + (j - 1) * ns + k;
        ESheet(c, 1) = o1;
        ESheet(c, 2) = o3;
      }
    }
  }
}

double dipole_induction_number(double R, double Omega, double Sigma1) {
  return R * std::sqrt(std::complex<double>(Omega * 1.2566370761211003e-6 * Sigma1)).real();
}

bool dipole_integration_route(double N, double TxZ, double RxZ) {
  return N >= (TxZ >= 0.0 || RxZ >= 0.0 ? 15.0 : 5.0);
}

void VDIP1D(TKERNELSTATE& S, int ITx, int IFreq, int NRx, const CompRequest& CompFlags, const RxCoords& RxXs,
            const RxCoords& RxYs, const RxCoords& RxZs, sheets::TRXFIELDS& F, int SType) {
  const THANKELRESULTS& T = S.hankel();
  const int nlay = S.NLay;
  std::array<double, kernel::kMaxLayers> sigma{}, eps{}, thick{};
  for (int l = 1; l <= nlay; ++l) {
    sigma[static_cast<std::size_t>(l - 1)] = S.Sigma[static_cast<std::size_t>(l)].real();
    eps[static_cast<std::size_t>(l - 1)] = S.Epsi[static_cast<std::size_t>(l)];
    if (l < nlay) thick[static_cast<std::size_t>(l - 1)] = S.Thick[static_cast<std::size_t>(l)];
  }
  receiver_loop(
      S, ITx, IFreq, NRx, CompFlags, RxXs, RxYs, RxZs, kVDip1DFlags, 1.0, SType == 1, F,
      [&](int flag, cd& f1, cd& f2) {
        const int P = S.RxType;
        const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, dz = S.TxZ - S.RxZ;
        const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double N = dipole_induction_number(R, S.Omega, S.Sigma[1].real());
        if (SType == 1 && P == kernel::kHz) return;  // the electric dipole has no Hz
        if (!dipole_integration_route(N, S.TxZ, S.RxZ)) {
          // A receiver straight below or above the dipole reads the table at
          // the smallest offset of the integration route, its azimuth taken
          // along x; its horizontal pairs vanish there as on that route.
          const double r = std::max(std::hypot(dx, dy), 0.01);
          const bool axis = dx == 0.0 && dy == 0.0;
          if (axis) S.RxX = S.TxX + r;
          int err = 0;
          if (SType == 1) VEDIP1(S, r / kGridDown, r * kGridUp, flag, err);
          else VMDIP1(S, r / kGridDown, r * kGridUp, flag, err, true);
          if (axis) S.RxX = S.TxX;
          if (T.HankelNR <= 3) {
            console(" NOut in VDip1D =" + ffmt::list_item(T.HankelNR));
            MERROR::FATALEXIT("Too short a table of the dipole field in VDip1D");
          }
          f1 = table_read4(T, T.HankelValue.data(), 2, r);
          f2 = table_read4(T, T.HankelValue2.data(), 2, r);
          if (axis && (P == kernel::kHx || P == kernel::kEx)) f1 = f2 = 0.0;
          return;
        }
        console(" indno = " + ffmt::list_item(N));
        console(" int_type = " + ffmt::list_item(1));
        DIPOLE1DSHEETMOD::DipoleInput() = {S.RxX, S.RxY, S.RxZ, S.TxX, S.TxY, S.TxZ, S.Omega / phys::kTwoPi};
        cd ex, ey, ez, hx, hy, hz;
        double offset = 0.0;
        const int fieldType = P == 1 || P == 3 ? 2 : 1;
        DIPOLE1DSHEETMOD::DIPOLE1D(SType, 3, 0, fieldType, {sigma.data(), static_cast<std::size_t>(nlay)},
                                   {eps.data(), static_cast<std::size_t>(nlay)},
                                   {thick.data(), static_cast<std::size_t>(std::max(nlay - 1, 0))}, nlay, P,
                                   ex, ey, ez, hx, hy, hz, offset, 1);
        switch (P) {
          case 1: f1 = hx, f2 = hy; break;
          case 3: f1 = hz; break;
          case 4: f1 = ex, f2 = ey; break;
          default: f1 = ez;
        }
      },
      false);
}

void VDIP1D2SHEET(TKERNELSTATE& S, const double* Strike, const double* Dip, const sheets::TCELLFIELDS& ESheet,
                  const model_arrays::ColMajor<double, 2>& CellXY,
                  const model_arrays::ColMajor<double, 2>& CellZ, int SType) {
  const TSHEETSETUP& setup = SheetState().SheetSetup;
  const int nLo = static_cast<int>(10.0 * std::log10(setup.MinTxCellS));
  THANKELRESULTS& T = S.hankel();
  int mediumLayer = -1;  // layer of the whole-space medium kept in the Green caches
  cell_loop(
      S, Strike, Dip, ESheet, CellXY, CellZ,
      [&](int) {
        TRCONFIG(S);
        CHECKNEW(S);
        if (SType == 1) {
          console(" The VED diple is not implemented in the code");
          console(" FATAL ERROR");
          MERROR::FATALEXIT("The VED dipole is not available on the sheet cells");
        }
        cell_row_table(
            T, [&S](double lambda, int j) { return KVMDIP1(S, lambda, j); }, 1e-9, 2, "VDip1D2Sheet");
      },
      [&](cd& fx, cd& fy, cd&) {
        const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, r = std::sqrt(dx * dx + dy * dy);
        const cd v = table_read4(T, T.HankelValue.data(), table_node(T, nLo, r), r) * S.IOmegaMu0 *
                     phys::kInvFourPi;
        const double ux = r > 0.0 ? dx / r : 0.0, uy = r > 0.0 ? dy / r : 0.0;
        fx = v * uy;
        fy = -v * ux;
        const int config = S.TxRxLayer[0];
        if (config != kernel::kBothBasement && config != kernel::kSameLayer) return;
        // The table leaves out the direct wave of a shared layer: add the
        // whole-space field of that layer's medium.
        const int layer = S.TxRxLayer[1];
        const double dz = S.RxZ - S.TxZ, R = std::sqrt(r * r + dz * dz);
        if (!(R > 0.0)) return;
        cd g1, g2;
        GREENMDZ(S.Green, S.Sigma[static_cast<std::size_t>(layer)], S.Epsi[static_cast<std::size_t>(layer)],
                 S.Omega, dx, dy, dz, R, S.RxType, g1, g2, layer != mediumLayer);
        mediumLayer = layer;
        fx += g1 * phys::kInvFourPi;
        fy += g2 * phys::kInvFourPi;
      });
}

}  // namespace SOURCE1DSHEETMOD
