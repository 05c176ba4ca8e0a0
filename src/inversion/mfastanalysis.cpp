// Bit analysis: the posterior covariance of one model's parameters from the
// small problem of the model and the neighbouring models of its bit.
#include "inversion/mfastanalysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "inversion/memstd_internal.hpp"
#include "inversion/mmakeg.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace MFASTANALYSIS {

namespace {

constexpr double kSingularBitValue = 1000.0;  // every element of the block of a singular bit

// Work of one bit, kept per thread between calls so that the arrays keep their
// capacity (contents are rebuilt by every call).
struct TBITWORK {
  std::vector<int> models;              // the bit's model numbers, ascending
  std::vector<int> start;               // 0-based local column of each model's first parameter
  std::vector<double> Gb, Cdb, Cmb, N;  // NRb x NPb, NRb, NPb, NPb x NPb (column-major)
  std::vector<MMODEL::TLATDEPTHCON> cons;
  std::vector<int> cols;
};

// Weight of a constraint of value v on parameter p (1-based): 1 / ln(1 + v)^2
// in log model space, 1 / (v x_p)^2 in linear space.
double weight(double v, int p, int LogModel) {
  if (LogModel == 0) {
    const double l = std::log(1.0 + v);
    return 1.0 / (l * l);
  }
  const double s = v * MMODEL::Mod->ParPrior[static_cast<std::size_t>(p - 1)];
  return 1.0 / (s * s);
}

bool is_constraint(double v) { return v > 0.0 && v < 98.0; }

double g_at(int row, int col) {  // G at 1-based (row, column), 0 when not stored
  int pos = -1;
  return MSMAT::SMATGETVALUE_REAL(MMAKEG::G, row - 1, col - 1, pos);
}

// First ParType of the model's layer-parameter table (resistivity for the
// fixed layouts without a table).
int first_layer_type(const MTMODID::TMODIDEXTENDED& id) {
  return id.LayPar.empty() ? MTMODID::kParRes : id.LayPar.front().ParType;
}

}  // namespace

void MAKEGFORBITS(std::span<const double> Cm, std::span<const double> Cd, int Model,
                  MSMAT::TSPARSEMATCONTAINER& spAnaBits, std::vector<double>& Block, int& First, int& Last,
                  int LogModel) {
  thread_local TBITWORK w;
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  auto id_of = [&](int m) -> const MTMODID::TMODIDEXTENDED& {
    return mod.ID[static_cast<std::size_t>(m - 1)];
  };

  // 1. The bit's models.
  const int nb = MSMAT::SMATGETROWNNZCOLUMNS(spAnaBits, Model - 1, w.cols, true);
  w.models.resize(static_cast<std::size_t>(nb));
  for (int k = 0; k < nb; ++k) w.models[k] = w.cols[k] + 1;
  auto position = [&](int m) { return MARRAYS::MARRAYSLOCATEINT(w.models, m) - 1; };  // -1: not in the bit

  // 2. Local numbering: columns model by model, data rows model by model.
  w.start.resize(static_cast<std::size_t>(nb));
  std::vector<int> data_first(static_cast<std::size_t>(nb)), data_count(static_cast<std::size_t>(nb));
  int NPb = 0, NDb = 0, NPrb = 0;
  for (int k = 0; k < nb; ++k) {
    const MTMODID::TMODIDEXTENDED& id = id_of(w.models[k]);
    w.start[k] = NPb;
    NPb += id.NPar;
    int count = 0;
    for (int s = id.FirstSet; s <= id.LastSet; ++s)
      count += dat.DataSet[static_cast<std::size_t>(s - 1)].NData;
    data_first[k] = count > 0 ? dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)].IDataFirst : 1;
    data_count[k] = count;
    NDb += count;
    NPrb += id.NDepthPrior;
  }
  // Global position of a model's first parameter of ParType t, and its local column (0-based).
  auto global_first = [&](int m, int t) {
    const MTMODID::TMODIDEXTENDED& id = id_of(m);
    return GETINDEX(id.ParOffset, id.NLay, id.ModType, t, 0, m);
  };
  auto local_first = [&](int k, int t) {
    const MTMODID::TMODIDEXTENDED& id = id_of(w.models[k]);
    return w.start[k] + GETINDEX(id.ParOffset, id.NLay, id.ModType, t, 1, w.models[k]) - 1;
  };

  // 3. Lateral depth rows that join two models of the bit.
  const bool lateral_depths = mod.NSModel >= 2;
  int NLb = 0;
  if (lateral_depths)
    for (int k = 0; k < nb; ++k) {
      const MTMODID::TMODIDEXTENDED& id = id_of(w.models[k]);
      for (int b = id.DepthOffset; b <= id.DepthOffset + id.NLay - 2; ++b) {
        MMODEL::LATDEPTHCONS(mod, w.models[k], b, w.cons);
        for (const MMODEL::TLATDEPTHCON& c : w.cons)
          if (position(w.models[k] + c.K) >= 0 && c.C > 0.0) ++NLb;
      }
    }

  // 4. Work arrays.
  const int NRb = NDb + NPrb + NLb;
  const std::size_t nr = static_cast<std::size_t>(NRb), np = static_cast<std::size_t>(NPb);
  w.Gb.assign(nr * np, 0.0);
  w.Cdb.assign(nr, 0.0);
  w.Cmb.assign(np, 0.0);
  w.N.assign(np * np, 0.0);
  auto Gb = [&](int r, int q) -> double& {
    return w.Gb[static_cast<std::size_t>(r) + static_cast<std::size_t>(q) * nr];
  };
  auto Nm = [&](int i, int j) -> double& {
    return w.N[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * np];
  };

  // 5. Data rows: a model's own data against its own parameters.
  MSMAT::TSPARSEMATCONTAINER& G = MMAKEG::G;
  MSMAT::SMATFINALIZE(G);
  int r0 = 0;
  for (int k = 0; k < nb; ++k) {
    const MTMODID::TMODIDEXTENDED& id = id_of(w.models[k]);
    const int p0 = id.ParOffset - 1, p1 = p0 + id.NPar;  // 0-based columns [p0, p1)
    for (int q = 0; q < id.NPar; ++q) w.Cmb[w.start[k] + q] = Cm[p0 + q];
    for (int i = 0; i < data_count[k]; ++i) {
      const int row = data_first[k] - 1 + i;  // 0-based row of G
      const int r = r0 + i;
      w.Cdb[r] = Cd[row];
      for (int pos = G.RowIdx[row]; pos < G.RowIdx[row + 1]; ++pos) {
        const int c = G.ColIdx[pos];
        if (c >= p0 && c < p1) Gb(r, w.start[k] + c - p0) = G.Values[pos];
      }
    }
    r0 += data_count[k];
  }

  // 6. Depth-prior rows: the boundary's depth against the thicknesses above it.
  int r = NDb;
  if (NPrb >= 1)
    for (int k = 0; k < nb; ++k) {
      const int m = w.models[k];
      const MTMODID::TMODIDEXTENDED& id = id_of(m);
      if (id.NDepthPrior < 1) continue;
      const int T = global_first(m, MTMODID::kParThick), cT = local_first(k, MTMODID::kParThick);
      int g = id.FirstDepthRow;
      for (int b = id.DepthOffset; b <= id.DepthOffset + id.NLay - 2; ++b) {
        if (!(mod.StdDepth[static_cast<std::size_t>(b - 1)] > 0.0)) continue;
        for (int t = 0; t <= b - id.DepthOffset; ++t) Gb(r, cT + t) = g_at(g, T + t);
        w.Cdb[r] = Cd[g - 1];
        ++r;
        ++g;
      }
    }

  // 7. Lateral depth rows; a partner outside the bit passes over its row of G.
  if (NLb >= 1)
    for (int k = 0; k < nb; ++k) {
      const int m = w.models[k];
      const MTMODID::TMODIDEXTENDED& id = id_of(m);
      if (id.NLay < 2) continue;
      const int T = global_first(m, MTMODID::kParThick), cT = local_first(k, MTMODID::kParThick);
      int g = id.FirstLatDepthRow;
      for (int b = id.DepthOffset; b <= id.DepthOffset + id.NLay - 2; ++b) {
        MMODEL::LATDEPTHCONS(mod, m, b, w.cons);
        for (const MMODEL::TLATDEPTHCON& c : w.cons) {
          const int kn = position(m + c.K);
          if (!(c.C > 0.0)) continue;
          if (kn < 0) {
            ++g;
            continue;
          }
          const int d = id_of(m + c.K).ParOffset - id.ParOffset;
          const int cTn = local_first(kn, MTMODID::kParThick);
          for (int t = 0; t <= b - id.DepthOffset; ++t) {
            Gb(r, cT + t) = g_at(g, T + t);
            Gb(r, cTn + t) = g_at(g, T + d + t);
          }
          w.Cdb[r] = Cd[g - 1];
          ++r;
          ++g;
        }
      }
    }

  // 8. Vertical constraints (into N directly: B = Bv + Bh is only ever added).
  if (mod.NSModel >= 1)
    for (int k = 0; k < nb; ++k) {
      const int m = w.models[k];
      const MTMODID::TMODIDEXTENDED& id = id_of(m);
      const int K = MEMSTD::detail::vertical_walk(id).second;  // layer kinds, thicknesses last
      int P = global_first(m, first_layer_type(id));
      int c = local_first(k, first_layer_type(id));
      for (int j = 1; j <= K; ++j) {
        const int last = j == K ? P + id.NLay - 3 : P + id.NLay - 2;
        for (int p = P; p <= last; ++p) {
          const double v = MEMSTD::detail::con_value(mod.SModelSP, p, 0);
          if (!is_constraint(v)) continue;
          const double W = weight(v, p, LogModel);
          const int a = c + p - P;
          Nm(a, a) += W;
          Nm(a + 1, a + 1) += W;
          Nm(a, a + 1) -= W;
          Nm(a + 1, a) -= W;
        }
        P += id.NLay;
        c += id.NLay;
      }
    }

  // 9. Lateral constraints between models of the bit; the last model's point
  // to higher-numbered models, outside the bit.
  for (int k = 0; k + 1 < nb && mod.SModelSP.HasArrays; ++k) {
    const int m = w.models[k];
    const MTMODID::TMODIDEXTENDED& id = id_of(m);
    for (int p = id.ParOffset; p < id.ParOffset + id.NPar; ++p) {
      const int t = GETPARTYPE(p, id.ParOffset, id.NLay, id.ModType, m);
      if (t == 4 || (t == 3 && MDATA::Type9Flag == 2)) continue;
      MSMAT::SMATGETROWNNZCOLUMNS(mod.SModelSP, p - 1, w.cols, true);
      for (int o : w.cols) {
        const int kn = position(m + o);
        const double v = kn >= 0 ? MEMSTD::detail::con_value(mod.SModelSP, p, o) : -1.0;
        if (!is_constraint(v)) continue;
        const double W = weight(v, p, LogModel);
        const int a = w.start[k] + p - id.ParOffset;
        const int b = a + local_first(kn, t) - local_first(k, t);
        Nm(a, a) += W;
        Nm(b, b) += W;
        Nm(a, b) -= W;
        Nm(b, a) -= W;
      }
    }
  }

  // 10, 11. N += Gb^T Cdb^-1 Gb (rows of positive variance) + Cmb^-1: each row
  // weighted once, then one product, the upper triangle mirrored.
  for (int i = 0; i < NRb; ++i) {
    const double s = w.Cdb[i] > 0.0 ? 1.0 / w.Cdb[i] : 0.0;
    w.Cdb[i] = s;  // from here: the row's weight
  }
  for (int j = 0; j < NPb; ++j) {
    const double* gj = w.Gb.data() + static_cast<std::size_t>(j) * nr;
    for (int i = 0; i <= j; ++i) {
      const double* gi = w.Gb.data() + static_cast<std::size_t>(i) * nr;
      double s = 0.0;
      for (int q = 0; q < NRb; ++q) s += gi[q] * w.Cdb[q] * gj[q];
      Nm(i, j) += s;
      if (i != j) Nm(j, i) += s;
    }
  }
  for (int q = 0; q < NPb; ++q)
    if (w.Cmb[q] > 0.0) Nm(q, q) += 1.0 / w.Cmb[q];

  // 12. The inverse through the sparse skyline inverse, fed the non-zero upper
  // triangle mirrored, every column complete.
  MSMAT::TSPARSEMATCONTAINER spSolve, inverse;
  MSMAT::SMATCREATE(spSolve, NPb, NPb, "spSolve", false, false, std::max(NPb * NPb, 1));
  int st = 0;
  for (int i = 0; i < NPb; ++i)
    for (int j = i; j < NPb; ++j) {
      const double v = Nm(i, j);
      if (v == 0.0) continue;  // NaN is kept
      MSMAT::SMATADD_REAL(spSolve, v, i, j, st);
      if (i != j) MSMAT::SMATADD_REAL(spSolve, v, j, i, st);
    }
  int singular = 0;
  MSMAT::SMATINVERT(spSolve, inverse, singular, NPb, false);
  MSMAT::SMATTODENSE(inverse, w.N);  // D, in place of N
  MSMAT::SMATDESTROY(inverse);
  MSMAT::SMATDESTROY(spSolve);

  // 13. A singular bit: a fixed block of 1000.0.
  if (singular != 0) {
    units::write_line(MERROR::LogUnit, "Singular matrix in bit analysis, model#" + std::to_string(Model));
    std::fill(w.N.begin(), w.N.end(), kSingularBitValue);
  }

  // 14. The central model's diagonal block.
  const int k = position(Model);
  const MTMODID::TMODIDEXTENDED& id = id_of(Model);
  const int n = id.NPar, s = w.start[static_cast<std::size_t>(k)];
  Block.resize(static_cast<std::size_t>(n) * n);
  for (int c = 0; c < n; ++c)
    for (int rr = 0; rr < n; ++rr)
      Block[static_cast<std::size_t>(rr) + static_cast<std::size_t>(c) * n] = Nm(s + rr, s + c);
  First = id.ParOffset;
  Last = First + n - 1;
}

}  // namespace MFASTANALYSIS
