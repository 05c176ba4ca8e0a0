// Moving models and data between linear values and natural logarithms, the
// parameter bounds of the models, and the elevation reference of altitudes.
#include "inversion/eminv_transforms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "job/getmodeltype.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/special_functions.hpp"

namespace {

// Stands in for an exact 0 before its logarithm (the single-precision 1e-20).
constexpr double kZeroSubstitute = double(1.0e-20f);

// Never returns, so callers need no return or fallback value after it. The given text comes first
// and the name of the routine is appended.
[[noreturn]] void logexp_fatal(const char* text) {
  MERROR::FATALEXIT(std::string(text) + " Fatal ERROR in subroutine LogExp.");
}

// ln|v|, with kZeroSubstitute for 0, over every position; returns the number of
// negative values. Static schedule; each thread counts privately and adds its
// count once inside the program-wide critical section.
std::int64_t log_of_magnitudes(std::span<double> v) {
  const std::int64_t n = static_cast<std::int64_t>(v.size());
  double* x = v.data();
  std::int64_t negatives = 0;
#pragma omp parallel
  {
    std::int64_t mine = 0;
#pragma omp for schedule(static)
    for (std::int64_t i = 0; i < n; ++i) {
      double a = x[i];
      // A NaN fails both tests and goes through std::log as NaN without being counted. Negative
      // zero compares equal to 0.0, so it takes the substitute and is not counted as negative.
      if (a < 0.0) {
        a = -a;
        ++mine;
      } else if (a == 0.0) {
        // Gives about -46.05 after the logarithm. Without it the result would be minus infinity,
        // which would spread through every later sum.
        a = kZeroSubstitute;
      }
      x[i] = std::log(a);
    }
    // Threads that met no negative value skip the lock. The sum is complete only once the parallel
    // region has ended, so it is read after that.
    if (mine != 0) {
#pragma omp critical
      negatives += mine;
    }
  }
  return negatives;
}

void warn_negative(std::int64_t count, std::size_t n, const char* tail) {
  const double percent = static_cast<double>(count) * 100.0 / static_cast<double>(n);
  // The cap keeps the number inside the five characters of F5.2: 3 of 8 values print as 37.50,
  // while 8 of 8 would be 100.00, six characters, and print as 99.99 instead.
  units::write_line(MERROR::LogUnit,
                    "-> WARNING: negative forward data (" + ffmt::F(std::min(percent, 99.99), 5, 2) + tail);
}

}  // namespace

void LOGEXP(std::span<double> Vec, int& LogLin, int Mode, int& LogNeg) {
  if (MVOXELVARIABLES::VoxelMode) {
    // This branch comes before the test of LogLin and does not pass that flag on, so here a linear
    // setting does not stop the call.
    voxel_hook(VoxelHooks.MVOXELLOGEXP, "MVOXELLOGEXP")(Vec, Mode, LogNeg);
    return;
  }
  if (Mode == 0) {
    if (LogLin != 0) return;
    switch (LogNeg) {
      case 0: {
        const std::int64_t neg = log_of_magnitudes(Vec);
        if (neg > 0) warn_negative(neg, Vec.size(), "%)! Data changed of sign before log conversion.");
        return;
      }
      case 1:
        // The values are already overwritten by their logarithms when the count is known; that is
        // acceptable only because the run ends here.
        if (log_of_magnitudes(Vec) > 0)
          logexp_fatal("Can not take log to negative data. Change log/lin settings on Terrasond.con.");
        return;
      case 2: {
        // The conversion drops the signs and cannot be undone, so it runs on a copy. Vec receives
        // the result only when no value was negative and otherwise keeps its linear values.
        std::vector<double> work(Vec.begin(), Vec.end());
        const std::int64_t neg = log_of_magnitudes(work);
        if (neg == 0) {
          std::copy(work.begin(), work.end(), Vec.begin());
          return;
        }
        LogNeg = -1;
        warn_negative(neg, Vec.size(), "%)! LogLin automatically switched to 1.");
        // With the flag now 1, later calls using the same variable return at once in both
        // directions, so the vector left linear here is not exponentiated later.
        LogLin = 1;
        return;
      }
      default: return;
    }
  }
  if (Mode == 1) {
    if (LogLin != 0) return;
    const std::int64_t n = static_cast<std::int64_t>(Vec.size());
    double* x = Vec.data();
#pragma omp parallel for schedule(static)
    // Signs and exact zeros do not come back from a round trip: with LogNeg 0, -5 returns as 5 and
    // 0 as about 1e-20.
    for (std::int64_t i = 0; i < n; ++i) x[i] = SREXP(x[i]);
    return;
  }
  logexp_fatal("Wrong setting of Mode.");
}

namespace {

// "   <label> <bound F8.2>  MSet# <model I8>[ L# <layer I4>]"; layer 0: none.
void bound_line(const std::string& label, double bound, int model, int layer) {
  std::string s = "   " + label + " " + ffmt::F(bound, 8, 2) + "  MSet# " + ffmt::I(model, 8);
  if (layer > 0) s += " L# " + ffmt::I(layer, 4);
  units::write_line(MERROR::LogUnit, s);
}

// Counts one moved value of the kind of `label` ("Res. forced to").
void count_move(TBOUNDMOVES* moves, const std::string& label, double lo, double hi, bool high) {
  if (moves == nullptr) return;
  // "Res. forced to" becomes "Res."; the trim below removes the padding of descriptor names set to
  // six characters. A label without the phrase is kept whole, since rfind then returns npos.
  std::string kind = label.substr(0, label.rfind(" forced to"));
  kind = trimmed(kind);
  for (TBOUNDMOVES::Kind& k : moves->kinds) {
    // Exact comparison is enough because the bounds are passed on unchanged from the settings or
    // descriptors. Equal labels with different bounds get entries of their own.
    if (k.label == kind && k.lo == lo && k.hi == hi) {
      ++k.count;
      k.high += high ? 1 : 0;
      return;
    }
  }
  moves->kinds.push_back({kind, lo, hi, 1, high ? 1 : 0});
}

void clamp(double& v, double lo, double hi, const std::string& label, int model, int layer,
           TBOUNDMOVES* moves) {
  bool moved = false, high = false;
  if (lo > v) {
    v = lo;
    bound_line(label, lo, model, layer);
    moved = true;
  }
  // Tested after the lower bound and on the value it may just have changed, so the upper bound
  // wins when the two cross: with lo 10 and hi 5, a 3 goes to 10, then to 5, and is counted once,
  // as high.
  if (v > hi) {
    v = hi;
    bound_line(label, hi, model, layer);
    moved = high = true;
  }
  if (moved) count_move(moves, label, lo, hi, high);
}

// Clamps NLay values from 1-based position p on, layer numbers 1..NLay.
void clamp_block(std::span<double> m, int p, int nlay, double lo, double hi, const std::string& label,
                 int model, TBOUNDMOVES* moves) {
  // Both p and l count from 1, hence the 2: p = 5 and l = 1 address m[4]. A count of 0 does
  // nothing.
  for (int l = 1; l <= nlay; ++l) clamp(m[p + l - 2], lo, hi, label, model, l, moves);
}

}  // namespace

int TBOUNDMOVES::total() const {
  int n = 0;
  for (const Kind& k : kinds) n += k.count;
  return n;
}

std::string TBOUNDMOVES::summary() const {
  if (kinds.empty()) return "";
  std::string s = "-> WARNING: start model outside its bounds:";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Kind& k = kinds[i];
    s += (i == 0 ? " " : "; ") + std::to_string(k.count) + (k.count == 1 ? " value of " : " values of ") +
         k.label + " moved into " + MCONIO::real_text(k.lo) + " .. " + MCONIO::real_text(k.hi);
  }
  return s;
}

std::string TBOUNDMOVES::held_summary(int Ite) const {
  if (kinds.empty()) return "";
  std::string s = "-> WARNING: trial model of iteration " + std::to_string(Ite) + " held at its bounds:";
  bool first = true;
  for (const Kind& k : kinds) {
    for (const bool high : {false, true}) {
      // Only the upper moves are stored, the lower ones are the rest: a count of 5 with high 2
      // reports 3 at the lower bound, then 2 at the upper.
      const int n = high ? k.high : k.count - k.high;
      if (n == 0) continue;
      s += (first ? " " : "; ") + std::to_string(n) + (n == 1 ? " value of " : " values of ") + k.label +
           (high ? " at the upper bound " : " at the lower bound ") + MCONIO::real_text(high ? k.hi : k.lo);
      first = false;
    }
  }
  return s + " (every one in the log)";
}

void CHECKPARBOUNDS(std::span<double> Model, TBOUNDMOVES* Moves) {
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELCHECKPARBOUNDS, "MVOXELCHECKPARBOUNDS")(Model);
    return;
  }
  namespace O = OrgConValues;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int i = 1; i <= mod.NModels; ++i) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[i - 1];
    const int N = id.NLay, S = id.ParOffset;
    int t = 0;
    GETMODELTYPE(i, t);
    if (MTMODID::MTMODIDOLDTYPE(t)) {
      // Position of the first layer's main parameter. Type 3 holds three consecutive blocks of N
      // from here: with p = 1 and N = 3, velocities at 1 to 3, densities at 4 to 6 and Poisson
      // values at 7 to 9.
      const int p = GETINDEX(S, N, t, MTMODID::kParRes, 0, i);
      if (t == 3 || t == 4) {
        clamp_block(Model, p, N, O::MinVel, O::MaxVel, "Vel. forced to", i, Moves);
        if (t == 3) {
          clamp_block(Model, p + N, N, O::MinDens, O::MaxDens, "Dens. forced to", i, Moves);
          clamp_block(Model, p + 2 * N, N, O::MinPois, O::MaxPois, "Poi. forced to", i, Moves);
        }
      } else {
        clamp_block(Model, p, N, O::MinRes, O::MaxRes, "Res. forced to", i, Moves);
      }
    } else {
      // p walks the model's stretch of the global vector: single extra parameters first, then one
      // block of N per layer parameter. With S = 11, two extras and N = 4, the extras are at 11
      // and 12 and the blocks start at 13 and 17. Both loops must advance p in this order, or
      // values meet the wrong limits.
      int p = S;
      for (int k = 1; k <= id.NExtra; ++k, ++p) {
        const MTMODID::TMODIDEXTRAPAR& e = id.ExtraPar[k - 1];
        clamp(Model[p - 1], e.MinValue, e.MaxValue,
              ffmt::A(MTMODID::MTMODIDEXTRAPARSHORTNAME(id, k), 6) + " forced to", i, 0, Moves);
      }
      for (int b = 1; b <= id.NParSec; ++b, p += N) {
        const MTMODID::TMODIDLAYPAR& lp = id.LayPar[b - 1];
        clamp_block(Model, p, N, lp.MinValue, lp.MaxValue,
                    ffmt::A(MTMODID::MTMODIDPARSHORTNAME(id, b), 6) + " forced to", i, Moves);
      }
    }
    const int q = GETINDEX(S, N, t, MTMODID::kParThick, 0, i);
    // N layers have N - 1 thicknesses, as the last one has no lower boundary; a single-layer model
    // has nothing to clamp here.
    clamp_block(Model, q, N - 1, O::MinThick, O::MaxThick, "Thk. forced to", i, Moves);
  }
}

bool clamp_start_model(std::span<double> Model) {
  // CHECKPARBOUNDS would not fill the counts in this mode, so the result could not tell whether a
  // value moved.
  if (MVOXELVARIABLES::VoxelMode) return false;
  TBOUNDMOVES moves;
  CHECKPARBOUNDS(Model, &moves);
  if (moves.total() == 0) return false;
  const std::string line = moves.summary();
  units::write_line(units::kConsole, line);
  if (MERROR::LogUnit != units::kConsole) units::write_line(MERROR::LogUnit, line);
  return true;
}

void ALTCONSTRAINTS(std::span<double> Model, int Mode) {
  if (Mode != 0 && Mode != 1) return;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int i = 1; i <= mod.NModels; ++i) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[i - 1];
    const int j = id.ParOffset;
    // Asks for the kind of the model's first parameter alone; a model that starts with another
    // kind keeps all its values.
    if (GETPARTYPE(j, j, id.NLay, id.ModType, i) != MTMODID::kParTxAlt) continue;
    const double offset = mod.XYZ[i - 1].ZAboveBottom;
    // The two modes undo each other: with an offset of 120, Mode 1 turns 30 into 150 and Mode 0
    // turns it back. The values must be linear, because adding to a logarithm would scale the
    // altitude instead of shifting it.
    Model[j - 1] += Mode == 1 ? offset : -offset;
  }
}
