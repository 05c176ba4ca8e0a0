// What the adjoint Jacobian of two-dimensional DC, DC/IP and spectral IP
// sections reads of the two-dimensional electrical forward.
#include "electrical/mip2djacobian.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "driver/mparallel.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/tkdcip2d.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MIP2DJACOBIAN {

// Shared by all threads: the parallel loops below only read this store and the frequency table,
// while whatever differs per thread lives in the context of IP2DJacobianContext. The store is
// sized by allocate first and allocate_boundaries second, and must hold its values before
// TKJDDCIP2D or MAKE2DSIPJACOB runs.
TIP2DKERNELS IP2DKernels;
TKERNELFREQUENCYTABLE KernelFrequencyTable;
int mIPNCloseModels = 0;
bool IPJacobianMode = false;

// Atomic because kernels running on several threads may raise the same flag at once.
std::atomic<bool> KernelBelowRange{false}, KernelAboveRange{false};
std::vector<double> SIP2DFrequencyList;

// Lays the windows of all quadrupoles end to end in one array, so cells outside a window cost no
// sensitivity storage. Windows {1,4} and {3,6} over 6 cells give WinStart 0 and 4 and 8 stored
// cells, each holding nfreq slots. Negative sizes count as zero.
void TIP2DKERNELS::allocate(int nquad, int ncells, int nfreq, std::span<const std::array<int, 2>> windows) {
  NQuad = nquad;
  NCells = ncells;
  NFreq = nfreq;
  const auto nq = static_cast<std::size_t>(std::max(nquad, 0));
  const auto nc = static_cast<std::size_t>(std::max(ncells, 0));
  const auto ns = static_cast<std::size_t>(std::max(nfreq, 0));
  assert(windows.size() >= nq);
  // Fresh arrays every time: nothing of an earlier computation survives.
  Resp = std::vector<cplx>(nq * ns, cplx(0.0, 0.0));
  SlotDone = std::vector<int>(ns, 0);
  Mask = std::vector<unsigned char>(nq * nc, 0);
  // The pair 1, 0 marks an empty window. It stays in place for a quadrupole whose clipped range is
  // empty, so a test of WinHi < WinLo is enough to detect it.
  WinLo.assign(nq, 1);
  WinHi.assign(nq, 0);
  WinStart.assign(nq, 0);
  std::size_t stored = 0;
  for (std::size_t q = 0; q < nq; ++q) {
    const int lo = std::max(windows[q][0], 1), hi = std::min(windows[q][1], ncells);
    // Set before the empty check, so an empty window also has a defined start, equal to that of
    // the next window.
    WinStart[q] = stored;
    if (hi < lo) continue;
    WinLo[q] = lo;
    WinHi[q] = hi;
    stored += static_cast<std::size_t>(hi - lo + 1);
    std::fill_n(Mask.begin() + static_cast<std::ptrdiff_t>(q * nc + static_cast<std::size_t>(lo - 1)),
                hi - lo + 1, static_cast<unsigned char>(1));
  }
  Sens = std::vector<cplx>(stored * ns, cplx(0.0, 0.0));
  BoundLo.assign(nq, 1);
  BoundHi.assign(nq, 0);
  BoundStart.assign(nq, 0);
  // With the ranges reset to 1, 0, has_bound answers false for every quadrupole until
  // allocate_boundaries has run.
  Bound = {};
}

// Needs the windows, NQuad and NFreq from allocate, so it must follow that call, and any later
// allocate discards its result. If either argument is not positive, no boundary is stored.
void TIP2DKERNELS::allocate_boundaries(int cells_per_model, int bounds_per_model) {
  const std::size_t nq = static_cast<std::size_t>(std::max(NQuad, 0));
  BoundLo.assign(nq, 1);
  BoundHi.assign(nq, 0);
  BoundStart.assign(nq, 0);
  std::size_t stored = 0;
  if (cells_per_model > 0 && bounds_per_model > 0)
    for (std::size_t q = 0; q < nq; ++q) {
      BoundStart[q] = stored;
      if (WinHi[q] < WinLo[q]) continue;
      // Turns the cell window into a range of models, then into a range of boundaries. With 10
      // cells and 2 boundaries per model, cells 11 to 30 are models 2 to 3, which gives boundaries
      // 3 to 6. A window that cut through a model would be widened to the whole model here.
      const int first = (WinLo[q] - 1) / cells_per_model + 1, last = (WinHi[q] - 1) / cells_per_model + 1;
      BoundLo[q] = (first - 1) * bounds_per_model + 1;
      BoundHi[q] = last * bounds_per_model;
      stored += static_cast<std::size_t>(BoundHi[q] - BoundLo[q] + 1);
    }
  Bound = std::vector<cplx>(stored * static_cast<std::size_t>(std::max(NFreq, 0)), cplx(0.0, 0.0));
}

// Each thread gets its own instance, which lives as long as the thread and keeps its values
// between calls. The fields must therefore be set on the same thread that later runs the kernel.
TIP2DJACOBIANCONTEXT& IP2DJacobianContext() {
  thread_local TIP2DJACOBIANCONTEXT context;
  return context;
}

namespace {

// The data table keeps integer columns as doubles. Rounding keeps a value such as 2.9999999 at 3,
// where a plain cast would give 2.
int nint(double v) { return static_cast<int>(std::lround(v)); }

// A parameter whose a-priori STD lies strictly between 0 and 0.00101 is held.
bool held(const MMODEL::TMOD& mod, int p) {
  // p is the 1-based parameter number over the whole section. A deviation of exactly 0 leaves the
  // parameter free, as does 0.00101 itself.
  const double s = mod.StdPar[static_cast<std::size_t>(p - 1)];
  return s > 0.0 && s < 0.00101;
}

// One value per layer for each parameter, plus a thickness for every layer but the last: 3 layers
// with 2 parameters give 3 * 3 - 1 = 8. Model 1 stands for all models, so the offsets built from
// this need one common layout.
int nparm_of(const MMODEL::TMOD& mod) {
  const MTMODID::TMODIDEXTENDED& id = mod.ID[0];
  return id.NLay * (id.NParSec + 1) - 1;
}

// The boundary below layer `layer` of model `model` (1-based, as the store numbers it).
int boundary_of(int model, int layer) {
  // With 4 layers, layer 1 of model 2 is boundary 1 * 3 + 1 = 4. The last layer has no boundary
  // below it, and passing it would give the number of the next model's first boundary, so callers
  // must leave it out.
  const int nlay = MMODEL::Mod->ID[static_cast<std::size_t>(model - 1)].NLay;
  return (model - 1) * (nlay - 1) + layer;
}

}  // namespace

void GETDATAANDMODELRANGE(int& FirstDatum, int& LastDatum, int& FirstPar, int& LastPar, int& MaxNData, int D,
                          int N) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  const int nparm = mod.ID[0].NPar;
  FirstPar = nparm * (D - 1) + 1;
  LastPar = nparm * D;
  // The window is cut at both ends of the section and at the number of data sets: with N = 1 and 5
  // models and sets, model 1 gets sets 1 to 2. Taking the first datum of set lo and the last of
  // set hi relies on the sets being numbered consecutively in the data.
  const int lo = std::max(1, D - N), hi = std::min({D + N, mod.NModels, dat.NDSAlloc});
  FirstDatum = 1;
  LastDatum = 0;
  MaxNData = 0;
  // Returns with first 1 and last 0, so a loop over the data runs zero times. The parameter range
  // is already set and stays valid.
  if (hi < lo) return;
  FirstDatum = dat.DataSet[static_cast<std::size_t>(lo - 1)].IDataFirst;
  LastDatum = dat.DataSet[static_cast<std::size_t>(hi - 1)].IDataLast;
  for (int k = lo; k <= hi; ++k)
    MaxNData = std::max(MaxNData, dat.DataSet[static_cast<std::size_t>(k - 1)].NData);
}

// Numbers the quadrupoles through all sets by running totals, then adds up, for each one, its rows
// times the free parameters of the models near its set.
void GETSPGNOELEMENTS(std::int64_t& NElements) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& T = MEMINV::DataTable;
  NElements = 0;
  const int nquad = MMESH2D::Mesh->NQuad, N = mIPNCloseModels, nlay = mod.ID[0].NLay;
  const int nparm = nparm_of(mod);
  // Quadrupoles before each set with data (the sets in order, nint(column 9)
  // of the first datum minus the first datum each).
  std::vector<int> set_of, before;
  int total = 0;
  for (int k = 1; k <= dat.NDSAlloc; ++k) {
    const MDATA::TDATASET& s = dat.DataSet[static_cast<std::size_t>(k - 1)];
    if (s.NData < 1) continue;
    set_of.push_back(k);
    before.push_back(total);
    // Column 9 of a set's first datum points just past its quadrupole data. If the first datum is
    // 11 and the column holds 14, the set has 3 quadrupoles.
    total += nint(T(s.IDataFirst, 9)) - s.IDataFirst;
  }
  before.push_back(total);
  std::int64_t count = 0;
  MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel for if (guard.parallel()) schedule(dynamic, 1) reduction(+ : count) default(shared)
  // Capping at total keeps the search below from running off the end of the running totals when
  // the mesh has more quadrupoles than the data.
  for (int q = 1; q <= std::min(nquad, total); ++q) {
    IP2DJacobianContext().CurQuad = q;
    // The first set whose running total reaches q.
    const std::size_t i = static_cast<std::size_t>(std::lower_bound(before.begin() + 1, before.end(), q) -
                                                   before.begin()) -
                          1;
    const int k = set_of[i];
    // With sets of 3 and 2 quadrupoles, before is 0, 3, 5. For q = 4 the search stops at 5, so i =
    // 1 and R is the first datum of the second set.
    const int R = dat.DataSet[static_cast<std::size_t>(k - 1)].IDataFirst + (q - before[i]) - 1;
    // One row for the DC datum plus its gates, columns 9 to 10 inclusive: 14 to 23 gives 11 rows.
    // A last gate below the first means no gates and leaves the single row.
    const std::int64_t rows = 1 + std::max(0, nint(T(R, 10)) - nint(T(R, 9)) + 1);
    const int W = dat.SetModel(1, k);
    for (int D = std::max(1, W - N); D <= std::min(mod.NModels, W + N); ++D) {
      const int npar_sec = mod.ID[static_cast<std::size_t>(D - 1)].NParSec;
      for (int m = nlay; m >= 1; --m)
        for (int s = 0; s <= npar_sec; ++s) {
          // The number it would get is one past this model's parameters, which is the first
          // parameter of the next model.
          if (s == npar_sec && m == nlay) continue;  // the last layer has no thickness
          if (!held(mod, nparm * (D - 1) + s * nlay + m)) count += rows;
        }
    }
  }
  NElements = count;
}

// Picks the slots for KIdx, then reads the boundary term of the context's quadrupole, model and
// layer. The context must be filled on this thread first, with CurLayer above the last layer. With
// fewer than two slots, every index is answered from the DC slot.
void TKJDDCIP2D(cplx& Value, double, int KIdx, int, bool&) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  const TIP2DJACOBIANCONTEXT& ctx = IP2DJacobianContext();
  const int ns = t.NKernelSlots;
  int slot = ns;  // the DC slot
  std::atomic<bool>* flag = nullptr;
  bool interpolate = false;
  if (KIdx != kKernelDCCall && ns >= 2) {
    // Indices fall as frequency rises, so an index beyond the last one lies below the lowest
    // stored frequency and takes slot 1.
    if (KIdx > t.KernelLastIndex) {
      slot = 1;
      flag = &KernelBelowRange;
    } else if (KIdx <= t.KernelDCIndex) {
      slot = ns - 1;
      flag = &KernelAboveRange;
    } else {
      interpolate = true;
    }
  }
  const int bnd = boundary_of(ctx.CurModel, ctx.CurLayer);
  const TIP2DKERNELS& K = IP2DKernels;
  // Leaves before the range flag is raised, so a boundary outside the window gives zero without a
  // warning.
  if (!K.has_bound(ctx.CurQuad, bnd)) {
    Value = cplx(0.0, 0.0);
    return;
  }
  const cplx* B = K.bound(ctx.CurQuad, bnd);
  cplx b;
  if (interpolate) {
    // Finds the slot just above the wanted frequency. With 5 slots per decade and filter density
    // 10, an index 15 below the last lies 1.5 decades up, at slot position 8.5; 7.5 is cut to 7
    // and base is 9, so slots 10, 9, 8 and 7 are used. The limits 3 and ns - 2 keep the four slots
    // within 1 to ns - 1, clear of the DC slot.
    const int base = std::min(
        std::max(static_cast<int>(t.KernelPPD *
                                  (static_cast<double>(t.KernelLastIndex - KIdx) / t.KernelFilterDensity)) +
                     2,
                 3),
        ns - 2);
    // The forward leaves four weights per stored kernel index (KernelWeights).
    assert(ctx.SplineCoef.size() >= static_cast<std::size_t>(KIdx - t.KernelDCIndex) * 4);
    // The first group of four belongs to index KernelDCIndex + 1, hence the extra - 1. Within a
    // group the weights run from the highest slot down.
    const double* w = ctx.SplineCoef.data() + static_cast<std::ptrdiff_t>(KIdx - t.KernelDCIndex - 1) * 4;
    b = cplx(0.0, 0.0);
    for (int i = 0; i < 4; ++i) {
      const int s = base + 1 - i;
      // With ns = 4 the upper limit wins and base is 2, so the fourth slot would be 0 and is
      // passed over.
      if (s >= 1 && s < ns) b += w[i] * B[s - 1];  // a small table has fewer slots
    }
  } else {
    b = B[slot - 1];
  }
  // The store holds -dR/dz with the conductivities of the slot built in.
  Value = -b;
  if (flag != nullptr && raise_range_flag(*flag)) range_warning("TKJDdcip2D", KIdx);
}

// Works through each set's data on one thread: it loads the instrument filter, filters the
// response, then walks the nearby models layer by layer and writes each free parameter's
// derivative into the existing pattern.
void MAKE2DSIPJACOB(MSMAT::TSPARSEMATCONTAINER& G, std::span<double>, std::span<const double> DataVec,
                    std::span<const double> ModelVec, int LogModel, int LogData, int, int) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  const MIP2D::TCR2MOD& cr2 = MIP2D::Cr2Mod;
  const TIP2DKERNELS& kern = IP2DKernels;
  const auto& T = MEMINV::DataTable;
  const int N = mIPNCloseModels, nlay = mod.ID[0].NLay, nparm = nparm_of(mod),
            ns = KernelFrequencyTable.NKernelSlots;
  if (G.nRows > 0) {
    int pos = 0;
    MSMAT::SMATGETVALUE_REAL(G, 0, 0, pos);  // finalised and sorted before the threads search it
  }
  // The first entry (row-major) missing from the pattern, ended with after the region.
  std::int64_t missing = -1;
  // Each datum belongs to one set and so to one thread, which means no two threads write the same
  // entry. The pattern itself is not changed here.
  auto put = [&](int j, int p, double v) {
    int pos = -1;
    MSMAT::SMATLOCATECSRIDX_TYPE(G, j - 1, p - 1, pos, 0);
    if (pos >= 0) {
      G.Values[static_cast<std::size_t>(pos)] = v;
      return;
    }
    // Formed in 64 bits because row times column count can exceed an int. Keeping the smallest key
    // makes the reported entry independent of how the threads were scheduled.
    const std::int64_t key = static_cast<std::int64_t>(j - 1) * G.nCols + (p - 1);
#pragma omp critical(sip_jacobian_missing)
    if (missing < 0 || key < missing) missing = key;
  };
  // Scaled once, after the thickness sum.
  auto scaled = [&](int j, int p, double v) {
    // Relative change of the datum, and below it of the parameter: a derivative of 0.5 with datum
    // 10 and parameter 20 becomes 0.5 / 10 * 20 = 1.
    if (LogData == 0) v /= DataVec[static_cast<std::size_t>(j - 1)];
    if (LogModel == 0) v *= ModelVec[static_cast<std::size_t>(p - 1)];
    return v;
  };

  MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel if (guard.parallel()) default(shared)
  {
    TIP2DJACOBIANCONTEXT& ctx = IP2DJacobianContext();
    TINSTRUMENTFILTERS& filters = KernelState().Transforms.InstrumentFilters;
#pragma omp for schedule(dynamic, 1)
    for (int k = 1; k <= dat.NDSAlloc; ++k) {
      const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(k - 1)];
      std::span<const MDATA::TINSTRUMENTFILTERSET> sets;
      if (static_cast<std::size_t>(k) <= dat.FilterSet.size())
        sets = dat.FilterSet[static_cast<std::size_t>(k - 1)].Filters;
      const int W = dat.SetModel(1, k);
      // Starts afresh for each set, because the same filter number can refer to other filters in
      // another set.
      int loaded = std::numeric_limits<int>::min();  // the filter set loaded for this set (none yet)
      for (int j = set.IDataFirst; j <= set.IDataLast; ++j) {
        const int q = nint(T(j, 12)), code = nint(T(j, 9));
        ctx.CurQuad = q;
        // Frequency 0 is the DC slot of the store.
        int slot = nint(T(j, 11));
        // Must be read before slot 0 is replaced by ns on the next line, since the frequency list
        // has no entry for DC.
        const double f = slot != 0 ? SIP2DFrequencyList[static_cast<std::size_t>(slot - 1)] : 0.0;
        if (slot == 0) slot = ns;
        // The datum's own instrument filters, whatever the thread loaded before.
        const double filter = T(j, 10);
        if (nint(filter) != loaded) {
          int fpos = 1, flast = 1;
          FILTINIT(filters, fpos, flast, std::span<const double>(&filter, 1), 1, sets, k, false);
          loaded = nint(filter);
        }
        // Stays 1 for a DC datum, which is therefore left unfiltered.
        cplx F = 1.0;
        if (f > 0.0) FILTFUNC(filters, f, F);
        // The component of the filtered response, as the forward forms it.
        const cplx Z =
            F * IP2DKernels.Resp[static_cast<std::size_t>(slot - 1) * static_cast<std::size_t>(kern.NQuad) +
                                 static_cast<std::size_t>(q - 1)];
        const double K = T(j, 8);
        // The mask is checked first because cell computes its offset from the window start and is
        // valid only inside the window.
        auto sens = [&](int e) { return kern.marked(q, e) ? kern.cell(q, e)[slot - 1] : cplx(0.0, 0.0); };
        for (int D = std::max(1, W - N); D <= std::min(mod.NModels, W + N); ++D) {
          const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(D - 1)];
          ctx.CurModel = D;
          // Sum of the boundary terms at and below the current layer.
          double below = 0.0;
          // Runs from the deepest layer up so that below already holds the terms of all deeper
          // boundaries. Making layer 1 of three thicker lowers boundaries 1 and 2 alike, so its
          // derivative is the sum of both terms.
          for (int m = nlay; m >= 1; --m) {
            ctx.CurLayer = m;
            ctx.CurGlobalLayer = nlay * (D - 1) + m;
            const std::size_t gl = static_cast<std::size_t>(ctx.CurGlobalLayer - 1);
            for (int s = 1; s <= id.NParSec + 1; ++s) {
              const bool thickness = s == id.NParSec + 1;
              if (thickness && m == nlay) continue;
              // With 3 layers and 2 parameters, model 2's thickness of layer 1 is 8 + 2 * 3 + 1 =
              // 15.
              const int p = nparm * (D - 1) + (s - 1) * nlay + m;
              const bool fixed = held(mod, p);
              // A held thickness is not skipped yet: its boundary still moves when a layer above
              // it changes, so its term has to enter the sum.
              if (fixed && !thickness) continue;
              ctx.CurPar = s;
              cplx dZ;
              if (thickness) {
                const int bnd = boundary_of(D, m);
                // The store holds the derivative with reversed sign, and the minus turns it back.
                dZ = kern.has_bound(q, bnd) ? -F * kern.bound(q, bnd)[slot - 1] : cplx(0.0, 0.0);
              } else {
                cplx sum(0.0, 0.0);
                for (int e = cr2.LowIndex[gl]; e <= cr2.UpIndex[gl]; ++e) sum += sens(e);
                dZ = sum * (F * MTMODID::MTMODIDPDERIV(id, m, s, f));
              }
              double v = CONVERTJACOBSIP2D(Z, dZ, K, code);
              if (thickness) {
                // Adds converted but unscaled terms, which relies on the conversion being linear
                // in dZ. Scaling comes after the sum because each thickness has its own model
                // value.
                below += v;
                if (fixed) continue;
                v = below;
              }
              put(j, p, scaled(j, p, v));
            }
          }
        }
      }
    }
  }
  // Handled after the parallel region so that the calling thread reports it. The key splits back
  // into 0-based row and column: 37 with 16 columns is row 2, column 5.
  if (missing >= 0) {
    int pos = 0;
    MSMAT::SMATUPDATECSR(G, 0.0, static_cast<int>(missing / G.nCols), static_cast<int>(missing % G.nCols),
                         pos);
  }
}

}  // namespace MIP2DJACOBIAN
