// The sheet responses of a model over the frequency band 1e-4 Hz .. 1e6 Hz.
#include "sheets/initfrequencysheetsampling.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "model/mreadmodels.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/respfreqsheet.hpp"
#include "sheets/sheetdebug.hpp"
#include "sheets/sheetstate.hpp"

namespace INITFREQUENCYSHEETRESPONSE {

thread_local int LocCounterAutoSampling = 0;
std::vector<int> WhereToComputeFlag;

namespace {

namespace V = VARBASICFUNSHEETMODELING;
using cd = std::complex<double>;
using Chain = V::TFIELDCHAIN;
using Cursor = Chain::iterator;

void console(const std::string& line) { units::write_line(units::kConsole, line); }

void trace(const std::string& line) { sheets::debug_trace(sheets::kDebugSolveFile, line); }

void solve_all(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec) {
  RESPFREQSHEET::TKFSHEETSALLREC(Freq, DSetFirst, DSetLast, FieldAllRec);
}

std::array<cd, 6> row_of(const TFIELDALLREC& F, int k) {
  std::array<cd, 6> v;
  for (int c = 1; c <= 6; ++c) v[static_cast<std::size_t>(c - 1)] = F(k, c);
  return v;
}

bool all_zero(const std::array<cd, 6>& v) {
  return std::all_of(v.begin(), v.end(), [](cd z) { return z.real() == 0.0 && z.imag() == 0.0; });
}

// Both trial values of the tested component within 1e-30 of zero.
bool negligible(cd a, cd b) {
  return std::abs(a.real()) <= 1e-30 && std::abs(a.imag()) <= 1e-30 && std::abs(b.real()) <= 1e-30 &&
         std::abs(b.imag()) <= 1e-30;
}

// The OpenBLAS pool at one thread while the sampling regions run their own
// factorisations side by side; the run's count afterwards.
class TBLASONETHREAD {
 public:
  TBLASONETHREAD() { MPARALLEL::set_blas_threads(1); }
  ~TBLASONETHREAD() { MPARALLEL::set_blas_threads(std::max(MPARALLEL::NCPU, 1)); }
  TBLASONETHREAD(const TBLASONETHREAD&) = delete;
  TBLASONETHREAD& operator=(const TBLASONETHREAD&) = delete;
};

// The top of the sampled band, log10 Hz: the decade at or above 100 / t for the
// earliest time t that data sets DSetFirst..DSetLast must cover, at least 6 and
// at most 10 (6 without such a time). Above the band the transform holds the
// last sample, which a band ending below about 100 / t would let into the
// earliest gates.
int top_decade(int DSetFirst, int DSetLast) {
  double t = 0.0;
  for (int d = DSetFirst; d <= DSetLast; ++d) {
    const double v = MDATA::Dat.SetPar(tem_rows::kTimeMin, d);
    if (v > 0 && std::isfinite(v) && (t == 0.0 || v < t)) t = v;
  }
  if (t == 0.0) return 6;
  return std::clamp(static_cast<int>(std::ceil(std::log10(100.0 / t) - 1e-9)), 6, 10);
}

// "WhereToComputeSheetResp.txt" in the working directory: index, frequency
// (Hz) and flag per axis frequency. A file that cannot be written ends the run.
void write_frequency_list(const std::vector<double>& axis, const std::vector<int>& flags) {
  constexpr const char* kName = "WhereToComputeSheetResp.txt";
  std::ofstream out(kName, std::ios::trunc);
  for (std::size_t i = 0; i < axis.size() && out; ++i)
    out << ffmt::list_item(static_cast<int>(i + 1)) << ffmt::list_item(std::pow(10.0, axis[i]))
        << ffmt::list_item(flags[i]) << '\n';
  out.close();
  if (!out) {
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::current_path(ec) / kName;
    MERROR::FATALEXIT("The sheet frequency list " + where.string() + " could not be written");
  }
}

}  // namespace

void CALCONEFREQUALLREC(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec) {
  CALCONEFREQUALLREC(Freq, DSetFirst, DSetLast, FieldAllRec, solve_all);
}

void CALCONEFREQUALLREC(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec,
                        TFREQRESPFN Solve) {
  trace("Beginning of CalcOneFrequAllRec");
  FieldAllRec.assign({std::max(DSetLast - DSetFirst + 1, 0), 6});
  trace("Before TKFSheetsAllRec");
  Solve(Freq, DSetFirst, DSetLast, FieldAllRec);
  trace("After TKFSheetsAllRec");
  trace("After save coupling mat");
  trace("CalcOneFrequAllRec DONE");
}

void AUTO_SAMPLING_FIELD_ALLREC(std::span<Chain> ChainHeads, std::span<Cursor> Cursors, int DSetFirst,
                                int DSetLast) {
  AUTO_SAMPLING_FIELD_ALLREC(ChainHeads, Cursors, DSetFirst, DSetLast, solve_all);
}

void AUTO_SAMPLING_FIELD_ALLREC(std::span<Chain> ChainHeads, std::span<Cursor> Cursors, int DSetFirst,
                                int DSetLast, TFREQRESPFN Solve) {
  // 1. Call limit.
  ++LocCounterAutoSampling;
  if (LocCounterAutoSampling > (SheetModelling ? 50 : 500)) {
    console(ffmt::list_item("Warning LocCounterAutoSampling limit reached!"));
    return;
  }
  const int n = DSetLast - DSetFirst + 1;
  if (n < 1) return;
  // 2. Interval.
  const Cursor A = Cursors[0];
  const Cursor B = std::next(A);
  if (B == ChainHeads[0].end()) return;
  const double x1 = A->LogFreq, x3 = B->LogFreq;
  if (std::abs(std::pow(10.0, x3) - std::pow(10.0, x1)) / std::pow(10.0, x1) < 0.001) return;
  // 3. Trial samples.
  const double xa = (2 * x1 + x3) / 3, xb = (x1 + 2 * x3) / 3;
  TFIELDALLREC FA, FB;
  CALCONEFREQUALLREC(std::pow(10.0, xa), DSetFirst, DSetLast, FA, Solve);
  CALCONEFREQUALLREC(std::pow(10.0, xb), DSetFirst, DSetLast, FB, Solve);
  // 4. Storage: a and b right behind the cursor (the interval holds no other key).
  std::vector<Cursor> as(static_cast<std::size_t>(n)), bs(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    Chain& c = ChainHeads[static_cast<std::size_t>(k - 1)];
    const Cursor P = Cursors[static_cast<std::size_t>(k - 1)];
    const Cursor a = c.insert(std::next(P), V::TFIELD_EL{xa, row_of(FA, k)});
    bs[static_cast<std::size_t>(k - 1)] = c.insert(std::next(a), V::TFIELD_EL{xb, row_of(FB, k)});
    as[static_cast<std::size_t>(k - 1)] = a;
  }
  // 5. Test, up to the first data set that asks for refinement.
  bool refine = false;
  for (int k = 1; k <= n && !refine; ++k) {
    const Cursor P = Cursors[static_cast<std::size_t>(k - 1)];
    const Cursor E = std::next(bs[static_cast<std::size_t>(k - 1)]);
    if (E == ChainHeads[static_cast<std::size_t>(k - 1)].end()) continue;
    if (all_zero(P->Field) && all_zero(E->Field)) continue;
    const int m = sparam(DSetFirst + k - 1).RxType;
    if (m < 1 || m > 6) continue;
    const cd a = FA(k, m), b = FB(k, m);
    if (negligible(a, b)) continue;
    const std::size_t c = static_cast<std::size_t>(m - 1);
    double y = 0.0;
    V::INTERPPOLY2NDORDER(P->LogFreq, xa, E->LogFreq, P->Field[c].imag(), a.imag(), E->Field[c].imag(), xb,
                          y);
    const double v = b.imag();
    if (std::abs(v) > 1e-30) {
      const double q = std::abs((y - v) / v);
      refine = std::isnan(q) || q >= V::SheetFreqTol;
    }
  }
  if (!refine) return;
  // 6. The three sub-intervals, from the elements as step 4 inserted them.
  std::vector<Cursor> cur(Cursors.begin(), Cursors.end());
  AUTO_SAMPLING_FIELD_ALLREC(ChainHeads, cur, DSetFirst, DSetLast, Solve);
  cur = as;
  AUTO_SAMPLING_FIELD_ALLREC(ChainHeads, cur, DSetFirst, DSetLast, Solve);
  cur = bs;
  AUTO_SAMPLING_FIELD_ALLREC(ChainHeads, cur, DSetFirst, DSetLast, Solve);
}

void INITIATEFREQURESPSHEET(int MSet, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int FDenseCS, std::vector<Chain>& FieldChains,
                            V::TCOUPLINGCHAIN& CouplingChain) {
  INITIATEFREQURESPSHEET(MSet, DSetFirst, DSetLast, NParVec, ParVec, FDenseCS, FieldChains, CouplingChain,
                         solve_all);
}

void INITIATEFREQURESPSHEET(int /*MSet*/, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int /*FDenseCS*/, std::vector<Chain>& FieldChains,
                            V::TCOUPLINGCHAIN& /*CouplingChain*/, TFREQRESPFN Solve) {
  const int n = DSetLast - DSetFirst + 1;
  if (n < 1) return;
  // Set-up. The axis is the frequency grid of the transform that reads the
  // chains (CALCTEMSHEETS at the density FDenseCSHigh): every value it reads
  // is a sample, none an interpolation, and no interval needs refining.
  const int ppd = OrgConValues::FDenseCSHigh;
  SheetHankelAccuracy = true;
  const int decades = top_decade(DSetFirst, DSetLast) + 4;
  V::INITSHEET(SheetModelling, ppd, decades);
  const int NF = V::NFSheet;
  std::vector<double> axis(static_cast<std::size_t>(NF));
  WhereToComputeFlag.assign(static_cast<std::size_t>(NF), 1);
  const std::size_t nsets = static_cast<std::size_t>(std::max(MDATA::Dat.NDSAlloc, DSetLast));
  if (FieldChains.size() < nsets) FieldChains.resize(nsets);
  const std::span<Chain> chains(FieldChains.data() + (DSetFirst - 1), static_cast<std::size_t>(n));
  for (Chain& c : chains) V::CLEANFIELDCHAIN(c);
  console(ffmt::list_item("DEBUG SHEET SheetVariableBackground=") + ffmt::list_item(SheetModelling));
  int model = 0;
  if (SheetModelling) INITIATESPARAMALLRECVARBACK(DSetFirst, DSetLast, SheetParCurrent, ParVec, model);
  else INITIATESPARAMALLREC(DSetFirst, DSetLast, ParVec.first(static_cast<std::size_t>(NParVec)), model);
  keep_sheets_in_basement(model);
  warn_coarse_cells(model);
  console(ffmt::list_item("SHEET modeling - start freq. initialization"));
  axis[0] = -4.0;
  for (int i = 2; i <= NF; ++i)
    axis[static_cast<std::size_t>(i - 1)] = double(decades) * (i - 1) / (NF - 1) + -4.0;

  const TBLASONETHREAD blas;
  std::mutex insert_lock;  // the insertions, taken by nothing else

  // The response at every axis frequency and its significance.
  const bool fork = MPARALLEL::STARTOPENMP(3);
#pragma omp parallel if (fork)
  {
    CSFilterDensity() = ppd;
    SheetState().HostOnlySolve = false;
    RESPFREQSHEET::SheetRatioCheck = true;
    TFIELDALLREC F;
#pragma omp for schedule(dynamic, 1)
    for (int i = 1; i <= NF; ++i) {
      RESPFREQSHEET::SheetRespSignificant = 0;
      const double key = axis[static_cast<std::size_t>(i - 1)];
      CALCONEFREQUALLREC(std::pow(10.0, key), DSetFirst, DSetLast, F, Solve);
      {
        const std::lock_guard lock(insert_lock);
        for (int k = 1; k <= n; ++k)
          V::INSERTFIELDBETWEENTWO(chains[static_cast<std::size_t>(k - 1)], key, row_of(F, k));
      }
      WhereToComputeFlag[static_cast<std::size_t>(i - 1)] = RESPFREQSHEET::SheetRespSignificant;
    }
    RESPFREQSHEET::SheetRatioCheck = false;
  }
  MPARALLEL::STARTOPENMP(1);
  console(ffmt::list_item("SHEET modeling - end freq. initialization"));

  // Significance summary.
  int L = 0;
  for (int i = 1; i <= NF; ++i)
    if (WhereToComputeFlag[static_cast<std::size_t>(i - 1)] == 1) L = i;
  const int S = L == 0 ? NF : 1;
  for (int i = S; i <= L; ++i) WhereToComputeFlag[static_cast<std::size_t>(i - 1)] = 1;
  if (SheetModelling && L + 1 < NF)
    for (Chain& c : chains) V::SETFREQRESP2ZERO(c, L + 1);
  write_frequency_list(axis, WhereToComputeFlag);
}

}  // namespace INITFREQUENCYSHEETRESPONSE
