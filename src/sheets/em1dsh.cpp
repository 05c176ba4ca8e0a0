// The thin-sheet solver: one model of one or two conductive plates (sheets) in
// a layered host, for a set of transmitters that share it.
#include "sheets/em1dsh.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/sheet_geometry.hpp"
#include "sheets/checksheetmod.hpp"
#include "sheets/compos.hpp"
#include "sheets/green4.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/inputsheetmodule.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetdebug.hpp"
#include "sheets/sheetstate.hpp"

namespace EM1DSH_MOD {

namespace {

using cd = std::complex<double>;
using ffmt::list_item;

static_assert(std::endian::native == std::endian::little, "the coupling-matrix file is little-endian");

constexpr double kSingle1e20 = 1.0000000200408773e20;  // the single-precision 1e20
constexpr double kSingle001 = 0.009999999776482582;    // the single-precision 0.01

void console(const std::string& line) { units::write_line(units::kConsole, line); }
void trace(const char* line) { sheets::debug_trace(sheets::kDebugSolveFile, line); }

// One record: the 4-byte length, the data, the length again.
void write_record(std::fstream& f, const void* data, std::size_t bytes) {
  const std::int32_t n = static_cast<std::int32_t>(bytes);
  f.write(reinterpret_cast<const char*>(&n), 4);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  f.write(reinterpret_cast<const char*>(&n), 4);
}

// Reads one record of exactly `bytes` data bytes (a longer record is read in
// part, as an unformatted read of fewer items does); anything else ends the run.
void read_record(std::fstream& f, const std::string& name, void* data, std::size_t bytes) {
  std::int32_t head = 0, tail = 0;
  f.read(reinterpret_cast<char*>(&head), 4);
  if (!f || head < 0 || static_cast<std::size_t>(head) < bytes)
    MERROR::FATALEXIT("Coupling-matrix file " + name +
                      ": a record is missing or shorter than the model needs.");
  f.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
  f.seekg(static_cast<std::streamoff>(head) - static_cast<std::streamoff>(bytes), std::ios::cur);
  f.read(reinterpret_cast<char*>(&tail), 4);
  if (!f || tail != head) MERROR::FATALEXIT("Coupling-matrix file " + name + ": a record is cut short.");
}

bool differs(cd now, cd stored) { return std::abs(1.0 - now / stored) > 1e-5; }
bool differs(double now, double stored) { return std::abs(1.0 - now / stored) > 1e-5; }

// A complex list item: "(re,im)" with both parts as their real items show them.
std::string complex_item(cd v) {
  auto trim = [](std::string t) {
    const std::size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    return t.substr(a, b - a + 1);
  };
  return " (" + trim(list_item(v.real())) + "," + trim(list_item(v.imag())) + ")";
}

}  // namespace

TSOLVESIZES solve_sizes(const TSHEETSOLVE& P) {
  TSOLVESIZES z;
  if (P.Sheets.empty()) return z;
  z.NS = P.Sheets[0].NCellStrike;
  z.ND = P.Sheets[0].NCellDip;
  z.MaxCells = z.NS * z.ND * static_cast<int>(P.Sheets.size());
  for (const TSHEETPLATE& s : P.Sheets) z.NUnk += 2 * s.NCellStrike * s.NCellDip;
  return z;
}

double host_rule(TSHEETSOLVE& P) {
  SHEETSTATE& S = SheetState();
  auto raised = [](double r) { return r > 99999 ? kSingle1e20 : r; };
  const double r1 = P.Rho[0], r1p = raised(r1);
  if (P.NLay >= 2) {
    const double r2p = raised(P.Rho[1]), h = P.Thick[0];
    if (r1p != r2p) {
      S.HostRho2 = r2p;
      S.HostThick1 = h;
      S.HostRho1 = h != 0 ? r1p : r2p;
      return h;
    }
    P.Rho[1] = r1 + kSingle001;
  }
  S.HostThick1 = 0;
  S.HostRho1 = S.HostRho2 = r1p + kSingle001;
  return 0.0;
}

void EM1DSH(TSHEETSOLVE& P) {
  trace("Beginning of em1dsh");
  SHEETSTATE& S = SheetState();
  const int nsheet = static_cast<int>(P.Sheets.size());
  for (int s = 0; s < nsheet; ++s) {
    const TSHEETPLATE& p = P.Sheets[static_cast<std::size_t>(s)];
    S.NCellDip[s] = p.NCellDip;
    S.NCellStrike[s] = p.NCellStrike;
    S.SheetHeight[s] = p.Height;
    S.SheetWidth[s] = p.Width;
    S.SheetTopZ[s] = p.Z;
    S.SheetCond[s] = p.Cond;
  }
  S.SheetSetup.WriteCurrents = 0;
  trace("em1dsh before allocation");
  TSOLVEWORK W;
  W.Size = solve_sizes(P);
  const TSOLVESIZES& z = W.Size;
  const int ntx = P.Src.NTx();
  W.Cells.CellWidth.assign({std::max(z.NS, 1), std::max(nsheet, 1)});
  W.Cells.CellHeight.assign({std::max(z.ND, 1), std::max(nsheet, 1)});
  W.Cells.CellXY.assign({2, std::max(z.MaxCells, 1)});
  W.Cells.CellZ.assign({std::max(z.ND, 1), std::max(nsheet, 1)});
  W.Cells.ESheet.assign({std::max(z.MaxCells, 1), 2, std::max(ntx, 1)});
  W.Cells.SheetPsi.assign({z.ND + 1, z.NS + 1, std::max(nsheet, 1)});
  W.Cells.SheetPhi.assign({z.ND + 1, z.NS + 1, std::max(nsheet, 1)});
  // The system is assembled from zero by COMPOS (or read, or copied): the
  // thread's buffer of the last solve serves without a fill.
  static thread_local std::vector<cd> coupling_buffer;
  W.CoupMat.swap(coupling_buffer);
  W.CoupMat.resize(static_cast<std::size_t>(z.NUnk) * static_cast<std::size_t>(z.NUnk));
  W.Ipiv.assign(static_cast<std::size_t>(z.NUnk), 0);
  std::vector<double> strike(nsheet), dip(nsheet);
  for (int s = 0; s < nsheet; ++s) {
    strike[s] = W.Cells.Strike[s] = P.Sheets[s].Strike;
    dip[s] = W.Cells.Dip[s] = P.Sheets[s].Dip;
  }
  trace("em1dsh before InpuSheet");
  int& stype = P.Src.SType;
  INPUTSHEETMODULE::INPUTSHEET(stype, P.SizeX, P.SizeY, P.NLay, P.Rho, P.Eps, P.Thick);
  S.NSheet = nsheet;
  S.SheetOutputMask = 7;
  S.NSimpHalf = 2;
  S.GreenDumpSwitch = 0;
  S.CouplingDumpSwitch = 0;
  if (P.SolveMode < 2) {
    for (int s = 0; s < nsheet; ++s) S.SheetX[s] = P.Sheets[s].X, S.SheetY[s] = P.Sheets[s].Y;
    const double h = host_rule(P);
    for (int s = 0; s < nsheet; ++s) {
      S.SheetTopZ[s] = std::max(S.SheetTopZ[s], h);
      // The initiation keeps every sheet in the layer below h; a caller that
      // did not is stopped here rather than computed as another model.
      if (sheet_geometry::above(sheet_geometry::shallowest_depth(S.SheetTopZ[s], S.SheetHeight[s], dip[s]),
                                h))
        MERROR::FATALEXIT("Sheet # " + std::to_string(s + 1) + " lies partly above the " +
                          (h > 0 ? "first interface of the host" : std::string("ground")) +
                          " in the sheet solve (dip " + list_item(dip[s]) + " degrees)");
    }
    S.NCellStrikeMax = S.NCellDipMax = 1;
    for (int s = 0; s < nsheet; ++s) {
      S.NCellStrikeMax = std::max(S.NCellStrikeMax, S.NCellStrike[s]);
      S.NCellDipMax = std::max(S.NCellDipMax, S.NCellDip[s]);
    }
    trace("em1dsh before GRIDAB");
    GRIDABSHEETMOD::GRIDAB(W.Cells.CellWidth, W.Cells.CellHeight, dip, strike);
    RESTMODSHEET::HFILTER();
  }
  P.LayerCond.resize(static_cast<std::size_t>(P.NLay));
  for (int i = 0; i < P.NLay; ++i) P.LayerCond[i] = 1.0 / P.Rho[i];
  if (static_cast<int>(P.Thick.size()) < P.NLay) P.Thick.resize(static_cast<std::size_t>(P.NLay));
  P.Thick[static_cast<std::size_t>(P.NLay - 1)] = kSingle1e20;
  trace("em1dsh before check");
  CHECKSHEETMOD::CHECK(W.Cells.CellXY, W.Cells.CellZ, W.Cells.CellWidth, W.Cells.CellHeight, P.Src.RxX,
                       P.Src.RxY, P.Src.TxX, P.Src.TxY, P.Src.TxZ, P.SolveMode, stype, P.Src.NRx, z.MaxCells,
                       P.Src.DataSet);
  if (stype == CALCFIELDSSHEETMOD::kCentralLoop || stype == CALCFIELDSSHEETMOD::kOffsetLoop)
    P.Src.LoopRadius = P.SizeX;
  P.Src.DipoleDir = P.SrcOrient;
  const bool planeWave = stype == CALCFIELDSSHEETMOD::kPlaneWave && P.SolveMode < 2;
  const int npol = planeWave ? 2 : 1;
  trace("em1dsh before FreqDomain");
  for (int p = 1; p <= npol; ++p) {
    if (planeWave) {
      console(" ");
      console(list_item(p == 1 ? "Hx Polarization" : "Hy Polarization"));
    }
    P.Src.Polarization = p;
    for (int i = 1; i <= P.NFreq; ++i) {  // a coupling file read may lower NFreq
      S.SheetFreq = P.Freq[static_cast<std::size_t>(i - 1)];
      KernelState().Omega = 6.283185307179586 * sheets::r4(S.SheetFreq);
      FREQDOMAIN(P, W, i, p, S.SheetFreq);
    }
  }
  trace("em1dsh after FreqDomain");
  coupling_buffer.swap(W.CoupMat);
  trace("em1dsh after deallocation");
  trace("em1dsh DONE");
}

void FREQDOMAIN(TSHEETSOLVE& P, TSOLVEWORK& W, int IFreq, int IPol, double& FreqNow) {
  (void)IPol;  // the pass is in P.Src.Polarization
  trace("Beginning of FreqDomain");
  SHEETSTATE& S = SheetState();
  const TSOLVESIZES& z = W.Size;
  const int mode = S.SheetSetup.CouplingFileMode;
  const std::string& file = S.SheetSetup.CouplingFileName;
  trace("FreqDomain bef. allocation");
  bool formed = false;
  if (P.SolveMode >= 2) {
  } else if (mode != 0 && mode != 1) {
    if (IFreq == 1) P.CouplingFile.open(file, std::ios::in | std::ios::binary);
    READCUPLINGMATRIX(P.CouplingFile, file, W.CoupMat, W.Ipiv, IFreq, P.Freq, FreqNow, z.NUnk, P.NFreq);
    if (IFreq == 1) KernelState().Omega = 6.283185307179586 * sheets::r4(FreqNow);
    if (IFreq == P.NFreq) P.CouplingFile.close();
  } else if (S.HostOnlySolve) {
  } else if (P.UseMatA && P.MatA && P.IPivA && P.MatA->size() == W.CoupMat.size() &&
             P.IPivA->size() == W.Ipiv.size()) {  // a cache of another order is computed afresh
    std::copy_n(P.MatA->begin(), W.CoupMat.size(), W.CoupMat.begin());
    std::copy_n(P.IPivA->begin(), W.Ipiv.size(), W.Ipiv.begin());
    formed = true;
  } else {
    // GREEN4 writes every element (or zeroes them first): the thread's arrays of
    // the last solve serve when they have the size.
    static thread_local GREEN4SHEETMOD::TGREENARRAYS G;
    if (G.GreenSS.extent(0) != z.MaxCells || G.GreenSS.size() == 0) G.assign(z.MaxCells);
    GREEN4SHEETMOD::TCELLGEOMETRY geo;
    const int nsheet = static_cast<int>(P.Sheets.size());
    geo.assign(z.NS, z.ND, nsheet);
    trace("FreqDomain bef. GREEN4");
    GREEN4SHEETMOD::GREEN4_NESTEDOPENMP(W.Cells.CellXY, z.MaxCells, G, S.GreenDumpSwitch, P.SolveMode, z.NS,
                                        z.ND, nsheet, W.Cells.CellWidth, W.Cells.CellHeight, geo,
                                        P.GreenDump);
    trace("FreqDomain bef. COMPOS");
    COMPOSSHEETMOD::COMPOS(z.MaxCells, z.NUnk, W.CoupMat, W.Ipiv, G, S.CouplingDumpSwitch, W.Cells.CellWidth,
                           W.Cells.CellHeight, z.NS, z.ND, nsheet, P.CouplingDump);
    trace("FreqDomain after COMPOS");
    if (P.MatA && P.IPivA) {
      P.MatA->assign(W.CoupMat.begin(), W.CoupMat.end());
      P.IPivA->assign(W.Ipiv.begin(), W.Ipiv.end());
    }
    formed = true;
  }
  if (formed && mode == 1) {
    if (IFreq == 1) P.CouplingFile.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
    SAVECUPLINGMATRIX(P.CouplingFile, W.CoupMat, W.Ipiv, IFreq, P.Freq, z.NUnk, P.NFreq);
    if (IFreq == P.NFreq) P.CouplingFile.close();
  }
  trace("FreqDomain bef. CalcFieldsSheet");
  const CALCFIELDSSHEETMOD::TSHEETFACTORS factors{W.CoupMat, W.Ipiv, z.NUnk};
  CALCFIELDSSHEETMOD::CALCFIELDSSHEET(KernelState(), P.Src, factors, W.Cells, P.Fields, IFreq, P.SolveMode);
  trace("FreqDomain after CalcFieldsSheet");
  if (S.SheetSetup.WriteCurrents != 0)
    for (int k = 1; k <= P.Src.NTx(); ++k)
      HALFSPACECUR(S.SheetSetup.CurrentFileName, IFreq, P.Freq[static_cast<std::size_t>(IFreq - 1)], k, P.Src,
                   P.Fields);
}

void SAVECUPLINGMATRIX(std::fstream& File, std::span<const cd> CoupMat, std::span<const int> Ipiv, int IFreq,
                       std::span<const double> Freq, int NUnk, int NFreq) {
  const TKERNELSTATE& K = KernelState();
  const std::size_t n = static_cast<std::size_t>(NUnk);
  if (IFreq == 1) {
    const std::int32_t h1[3] = {NUnk, NFreq, K.NLay};
    write_record(File, h1, sizeof h1);
    write_record(File, &K.Sigma[1], sizeof(cd) * static_cast<std::size_t>(K.NLay));
    if (K.NLay != 1) write_record(File, &K.Thick[1], sizeof(double) * static_cast<std::size_t>(K.NLay - 1));
    write_record(File, &K.Epsi[1], sizeof(double) * static_cast<std::size_t>(K.NLay));
    write_record(File, Freq.data(), sizeof(double) * static_cast<std::size_t>(NFreq));
  }
  const std::int32_t k = IFreq;
  write_record(File, &k, 4);
  static_assert(sizeof(int) == 4);
  write_record(File, Ipiv.data(), 4 * n);
  for (std::size_t c = 0; c < n; ++c) write_record(File, &CoupMat[c * n], sizeof(cd) * n);
}

void READCUPLINGMATRIX(std::fstream& File, const std::string& FileName, std::span<cd> CoupMat,
                       std::span<int> Ipiv, int IFreq, std::vector<double>& Freq, double& FreqNow, int NUnk,
                       int& NFreq) {
  TKERNELSTATE& K = KernelState();
  const std::size_t n = static_cast<std::size_t>(NUnk);
  if (IFreq == 1) {
    std::int32_t h1[3] = {};
    read_record(File, FileName, h1, sizeof h1);
    if (h1[0] != NUnk) {
      console(list_item("Number of cells on cupling file #") + list_item(h1[0]));
      console(list_item("Number of cells in current model #") + list_item(NUnk));
      MERROR::FATALEXIT("Fatal ERROR !!!!!");
    }
    if (h1[1] != NFreq) {
      console(list_item("Number of frequencies on cupling file #") + list_item(h1[1]));
      console(list_item("Number of frequencies in current model #") + list_item(NFreq));
      NFreq = std::min(h1[1], NFreq);
      console(list_item("Number of frequencies reset to #") + list_item(NFreq));
    }
    if (h1[2] != K.NLay) {
      console(list_item("Number of layers on cupling file #") + list_item(h1[2]));
      console(list_item("Number of layers in current model #") + list_item(K.NLay));
      MERROR::FATALEXIT("Fatal ERROR !!!!!");
    }
    const int nlay = K.NLay;
    std::vector<cd> sig(static_cast<std::size_t>(nlay));
    read_record(File, FileName, sig.data(), sizeof(cd) * sig.size());
    for (int i = 1; i <= nlay; ++i)
      if (differs(K.Sigma[i], sig[i - 1])) {
        K.Sigma[i] = sig[i - 1];
        console(list_item("Sigma for layer #") + list_item(i) + list_item(" set to") +
                complex_item(K.Sigma[i]) + list_item("ohmm"));
      }
    std::vector<double> v(static_cast<std::size_t>(nlay));
    if (nlay != 1) {
      read_record(File, FileName, v.data(), sizeof(double) * static_cast<std::size_t>(nlay - 1));
      for (int i = 1; i < nlay; ++i)
        if (differs(K.Thick[i], v[i - 1])) {
          K.Thick[i] = v[i - 1];
          console(list_item("Thicknes for layer #") + list_item(i) + list_item(" set to") +
                  list_item(K.Thick[i]) + list_item("m"));
        }
    }
    read_record(File, FileName, v.data(), sizeof(double) * v.size());
    for (int i = 1; i <= nlay; ++i)
      if (differs(K.Epsi[i], v[i - 1])) {
        K.Epsi[i] = v[i - 1];
        console(list_item("Epsilon for layer #") + list_item(i) + list_item(" set to") +
                list_item(K.Epsi[i]) + list_item("ohmm"));
      }
    // the first NFreq stored frequencies of a record that may hold more
    std::vector<double> fileFreq(static_cast<std::size_t>(std::max(h1[1], 0)));
    read_record(File, FileName, fileFreq.data(), sizeof(double) * static_cast<std::size_t>(NFreq));
    for (int i = 1; i <= NFreq; ++i)
      if (differs(Freq[i - 1], fileFreq[i - 1])) {
        Freq[i - 1] = fileFreq[i - 1];
        console(list_item("Frequency #") + list_item(i) + list_item(" set to") + list_item(Freq[i - 1]) +
                list_item(" Hz"));
      }
    if (NFreq >= 1) FreqNow = Freq[0];
  }
  std::int32_t k = 0;
  read_record(File, FileName, &k, 4);
  if (k != IFreq) MERROR::FATALEXIT("Integer frequency not the same !!!");
  read_record(File, FileName, Ipiv.data(), 4 * n);
  for (std::size_t c = 0; c < n; ++c) read_record(File, FileName, &CoupMat[c * n], sizeof(cd) * n);
  SheetLapackLU.store(true, std::memory_order_release);
}

void HALFSPACECUR(const std::string& FileName, int IFreq, double Freq, int ITx,
                  const CALCFIELDSSHEETMOD::TSHEETSOURCES& Src, const CALCFIELDSSHEETMOD::TSHEETFIELDS& F) {
  std::ofstream out(FileName, std::ios::app);
  for (int j = 1; j <= Src.NRx[static_cast<std::size_t>(ITx - 1)]; ++j) {
    std::string line = list_item(IFreq) + list_item(Freq) + list_item(ITx) + list_item(Src.RxX(ITx, j)) +
                       list_item(Src.RxZ(ITx, j));
    for (const sheets::TRXFIELDS* a : {&F.Pri, &F.Sec})
      for (int P = 1; P <= 6; ++P) line += complex_item((*a)[P](IFreq, ITx, j));
    out << line << '\n';
  }
}

}  // namespace EM1DSH_MOD
