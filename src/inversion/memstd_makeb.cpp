// The constraint normal matrix B: vertical constraints in "Bv", lateral ones in
// "Bh", each assembled in two passes over one loop body (the pattern pass
// appends a zero entry at every position a contribution will reach, the value
// pass reads and rewrites the stored values in place), then B = Bv + Bh.
#include <cmath>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/mipstd.hpp"
#include "inversion/memstd.hpp"
#include "inversion/memstd_internal.hpp"
#include "model/eminv_indexing.hpp"

namespace MEMSTD {

MSMAT::TSPARSEMATCONTAINER B;

namespace {

using detail::sq;

enum class Pass { Pattern, Value, Triplets };

// Where the contributions of one pass go. Indices are 1-based parameter
// numbers. The Value pass accumulates each position in the stored copy that the
// lookup finds; repeated copies of a position stay 0 until the matrix is filtered.
class Assembly {
 public:
  Assembly(MSMAT::TSPARSEMATCONTAINER* M, Pass pass, std::vector<TBTRIPLET>* out = nullptr)
      : M_(M), pass_(pass), out_(out) {}

  // Whether this pass needs the weights (the pattern pass computes none).
  bool values() const { return pass_ != Pass::Pattern; }

  // (a, b) += v.
  void add(int a, int b, double v) {
    switch (pass_) {
      case Pass::Pattern: append(a, b); break;
      case Pass::Value: write(a, b, read(a, b) + v); break;
      case Pass::Triplets: out_->push_back({a - 1, b - 1, v}); break;
    }
  }
  // (a, b) = v.
  void set(int a, int b, double v) {
    switch (pass_) {
      case Pass::Pattern: append(a, b); break;
      case Pass::Value: write(a, b, v); break;
      case Pass::Triplets: out_->push_back({a - 1, b - 1, v}); break;
    }
  }
  // (a, b) -= v, and the new value of (a, b) is stored at (b, a) as well.
  void sub_mirror(int a, int b, double v) { mirror(a, b, -v); }
  // (a, b) += v, mirrored to (b, a) when they differ.
  void add_mirror(int a, int b, double v) {
    if (a == b) add(a, a, v);
    else mirror(a, b, v);
  }

 private:
  void mirror(int a, int b, double v) {
    switch (pass_) {
      case Pass::Pattern:
        append(a, b);
        append(b, a);
        break;
      case Pass::Value: {
        const double nv = read(a, b) + v;
        write(a, b, nv);
        write(b, a, nv);
        break;
      }
      case Pass::Triplets:
        out_->push_back({a - 1, b - 1, v});
        out_->push_back({b - 1, a - 1, v});
        break;
    }
  }
  void append(int a, int b) {
    int st = 0;
    MSMAT::SMATADD_REAL(*M_, 0.0, a - 1, b - 1, st);
  }
  double read(int a, int b) {
    int pos = -1;
    return MSMAT::SMATGETVALUE_REAL(*M_, a - 1, b - 1, pos);
  }
  void write(int a, int b, double v) {
    int pos = -1;
    MSMAT::SMATUPDATECSR(*M_, v, a - 1, b - 1, pos);
  }

  MSMAT::TSPARSEMATCONTAINER* M_;
  Pass pass_;
  std::vector<TBTRIPLET>* out_;
};

// Parameter types that always take the direct lateral rule: thickness,
// altitude, angles, distance, pitch, roll, shift and bias.
bool direct_lateral_type(int t) {
  switch (t) {
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14: return true;
    default: return false;
  }
}

// Inputs of one MAKEB shared by its passes.
struct TMAKEB {
  MMODEL::TMOD& mod;
  std::span<const double> Model;
  int LogModel;
  int IRLSType;
  int DepthRef;
  bool dcip;
  double fdc, fip;  // DC and IP model factors
  int E;            // leading extra parameters of the first model

  double M(int i) const { return Model[i - 1]; }

  // Base weight of a constraint value c on parameter i.
  double base_weight(double c, int i) const {
    return LogModel == 0 ? 1.0 / sq(std::log(1.0 + c)) : 1.0 / sq(c * M(i));
  }
  // Focusing weight of the constraint of weight w between a and b (1 when the
  // model does not re-weight that kind).
  double focus(const MTMODID::TMODIDEXTENDED& id, int kind, double w, int a, int b) const {
    const double pa = mod.ParPrior[a - 1], pb = mod.ParPrior[b - 1];
    return IRLSType == 0 ? MTMODID::MTMODIDFOCW(id, M(a), M(b), kind, 1.0 / w, LogModel, pa, pb)
                         : MTMODID::MTMODIDFOCWNEW(id, M(a), M(b), 1, kind, 1.0 / w, LogModel, pa, pb);
  }
};

// Leading extra parameters of the first model: for a legacy type those before
// its first resistivity (ParType 1), otherwise its NExtra.
int first_model_extra(const MMODEL::TMOD& mod) {
  const MTMODID::TMODIDEXTENDED& id = mod.ID[0];
  if (!MTMODID::MTMODIDOLDTYPE(id.ModType)) return id.NExtra;
  for (int k = 0; k < id.NPar; ++k)
    if (GETPARTYPE(id.ParOffset + k, id.ParOffset, id.NLay, id.ModType, 1) == MTMODID::kParRes) return k;
  return id.NPar;
}

void vertical(const TMAKEB& in, Assembly& a) {
  MMODEL::TMOD& mod = in.mod;
  int p = 1;
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    const auto [extra, K] = detail::vertical_walk(id);
    p += extra;
    for (int k = 1; k <= K; ++k) {
      const int n = k == K ? id.NLay - 1 : id.NLay;
      for (int i = p; i <= p + n - 2; ++i) {
        double c = detail::con_value(mod.SModelSP, i, 0);
        if (in.dcip) c *= (k == 1 || k == K) ? in.fdc : in.fip;
        if (!(c > 0.0 && c < 98.0)) continue;
        double w = 0.0;
        if (a.values()) {
          w = in.base_weight(c, i);
          if (id.FocusVert) w *= in.focus(id, 2, w, i, i + 1);
        }
        a.add(i, i, w);
        a.add(i + 1, i + 1, w);
        a.set(i + 1, i, -w);
        a.set(i, i + 1, -w);
      }
      p += std::max(n, 0);
    }
  }
}

// Lateral constraint of parameter i (type t, layer kind) of model m to the
// layers of model m + d at the same elevations; W is the direct partner's shift.
void elevation_referenced(const TMAKEB& in, Assembly& a, const MTMODID::TMODIDEXTENDED& id, int m, int d,
                          int i, int W, double w) {
  const int F = id.ParOffset, NLay = id.NLay;
  int kappa = id.NParSec - 1;
  while (kappa > 0 && F + in.E + NLay * kappa > i) --kappa;
  const int L1 = i - NLay * kappa;
  const int ell = L1 - F - in.E + 1;
  if (W == 0) return;
  TOVERLAPWEIGHTS R;
  TOVERLAPLAYERS Q;
  int N = 0;
  CALC_WEIGHTS_SUB_HORIZONTAL_LC(L1, m, d, id.NPar, F, in.mod, in.E, NLay, R, N, Q);
  if (N == 0) return;
  int j[kMaxOverlapLayers];
  double r[kMaxOverlapLayers];
  for (int k = 0; k < N; ++k) {
    j[k] = i + W + (Q[k] - ell);
    r[k] = R[Q[k] - 1];
  }
  const bool focusing = id.FocusHoriz;
  const auto f = [&](int x, int y) { return a.values() ? in.focus(id, 3, w, x, y) : 0.0; };
  if (N == 1) {
    const double v = w * r[0] * f(i, j[0]);
    a.add(i, i, v);
    a.sub_mirror(i, j[0], v);
    a.add(j[0], j[0], v);
  } else if (!focusing) {
    // w (p_i - sum_k R_k p_jk)^2
    a.add(i, i, w);
    for (int k = 0; k < N; ++k) a.sub_mirror(i, j[k], w * r[k]);
    for (int k = 0; k < N; ++k)
      for (int l = k; l < N; ++l) a.add_mirror(j[k], j[l], w * r[k] * r[l]);
  } else {
    // sum_k w R_k f_k (p_i - p_jk)^2 + sum_{k<l} w R_k R_l f_kl (p_jk - p_jl)^2
    for (int k = 0; k < N; ++k) {
      const double v = w * r[k] * f(i, j[k]);
      a.add(i, i, v);
      a.sub_mirror(i, j[k], v);
      a.add(j[k], j[k], v);
    }
    for (int k = 0; k < N; ++k)
      for (int l = k + 1; l < N; ++l) {
        const double v = w * r[k] * r[l] * f(j[k], j[l]);
        a.add(j[k], j[k], v);
        a.sub_mirror(j[k], j[l], v);
        a.add(j[l], j[l], v);
      }
  }
}

void lateral(const TMAKEB& in, Assembly& a) {
  MMODEL::TMOD& mod = in.mod;
  std::vector<int> cols;
  for (int m = 1; m < mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
    const int F = id.ParOffset;
    for (int i = F; i < F + id.NPar; ++i) {
      const int t = detail::lateral_columns(mod, m, i, cols);
      if (cols.empty()) continue;
      const bool elevation = !direct_lateral_type(t) && id.NLay >= 11 && i >= F + in.E && in.DepthRef == 1;
      for (int d : cols) {
        const MTMODID::TMODIDEXTENDED& other = mod.ID[m + d - 1];
        const int W = GETINDEX(other.ParOffset, id.NLay, other.ModType, t, 0, m + d) -
                      GETINDEX(F, id.NLay, id.ModType, t, 0, m);
        const int j = i + W;
        double c = detail::con_value(mod.SModelSP, i, d);
        if (in.dcip) c *= (t == MTMODID::kParRes || t == MTMODID::kParThick) ? in.fdc : in.fip;
        const double w = a.values() ? in.base_weight(c, i) : 0.0;
        if (elevation) {
          elevation_referenced(in, a, id, m, d, i, W, w);
          continue;
        }
        const double v = a.values() && id.FocusHoriz ? w * in.focus(id, 3, w, i, j) : w;
        a.add(i, i, v);
        a.add(j, j, v);
        a.add(j, i, -v);
        a.add(i, j, -v);
      }
    }
  }
}

TMAKEB makeb_inputs(std::span<const double> Model, int LogModel) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  return TMAKEB{mod,
                Model,
                LogModel,
                OrgConValues::IRLSType,
                OrgConValues::DepthRef,
                detail::dcip_2d_run(),
                MIPSTD::IPFactor[MIPSTD::kDCModelFactor],
                MIPSTD::IPFactor[MIPSTD::kIPModelFactor],
                mod.NModels >= 1 ? first_model_extra(mod) : 0};
}

// Both passes of one part into M, then its repeated positions merged.
template <class Part>
void two_pass(MSMAT::TSPARSEMATCONTAINER& M, const TMAKEB& in, Part part) {
  Assembly pattern(&M, Pass::Pattern);
  part(in, pattern);
  Assembly value(&M, Pass::Value);
  part(in, value);
  M.SortOnFinalize = false;  // sorted by the value pass already, or empty
  MSMAT::SMATFINALIZE(M);
  MSMAT::SMATFILTER(M);
}

}  // namespace

void MAKEB(std::span<const double> Model, int NPar, int LogModel) {
  if (MVOXELVARIABLES::VoxelMode) {
    voxel_hook(VoxelHooks.MVOXELMAKEB, "MVOXELMAKEB")();
    return;
  }
  const TMAKEB in = makeb_inputs(Model, LogModel);
  MSMAT::TSPARSEMATCONTAINER bv, bh;
  MSMAT::SMATCREATE(bv, NPar, NPar, "Bv");
  MSMAT::SMATCREATE(bh, NPar, NPar, "Bh");
  if (in.mod.NSModel >= 1) two_pass(bv, in, vertical);
  else two_pass(bv, in, [](const TMAKEB&, Assembly&) {});
  if (in.mod.NSModel >= 2) two_pass(bh, in, lateral);
  else two_pass(bh, in, [](const TMAKEB&, Assembly&) {});
  MSMAT::SMATASUMB(bv, bh, B);
  MSMAT::SMATFINALIZE(B);
  MSMAT::SMATDESTROY(bv);
  MSMAT::SMATDESTROY(bh);
}

void MAKEB_TRIPLETS(std::span<const double> Model, int /*NPar*/, int LogModel, std::vector<TBTRIPLET>& Out) {
  Out.clear();
  const TMAKEB in = makeb_inputs(Model, LogModel);
  Assembly sink(nullptr, Pass::Triplets, &Out);
  if (in.mod.NSModel >= 1) vertical(in, sink);
  if (in.mod.NSModel >= 2) lateral(in, sink);
}

void CALC_WEIGHTS_SUB_HORIZONTAL_LC(int L1, int m, int d, int NParM, int F, const MMODEL::TMOD& Mod, int E,
                                    int NLay, TOVERLAPWEIGHTS& R, int& N, TOVERLAPLAYERS& Q) {
  const int PPL = Mod.ID[m - 1].NParSec;
  // Thickness of layer k of the model whose block starts at S.
  const auto thick = [&](int S, int k) { return Mod.ParPrior[S + E + PPL * NLay + k - 2]; };
  const int ell = L1 - F - E + 1;
  const double z = Mod.XYZ[m - 1].Z;
  double T, Bot;
  if (ell < NLay) {
    double sum = 0.0;
    for (int k = 1; k <= ell; ++k) sum += thick(F, k);
    Bot = z - sum;
    T = Bot + thick(F, ell);
  } else {
    double sum = 0.0;
    for (int k = 1; k <= NLay - 1; ++k) sum += thick(F, k);
    T = z - sum;
    Bot = T - sq(thick(F, NLay - 1)) / thick(F, NLay - 2);
  }
  const double delta = T - Bot;
  R.fill(0.0);
  Q.fill(0);
  bool flag[kMaxOverlapLayers] = {};
  N = 0;

  const int S = F + d * NParM;
  double zc = Mod.XYZ[m + d - 1].Z;
  for (int k = 1; k < NLay; ++k) {
    const double t = thick(S, k), zb = zc - t;
    double r = 0.0;
    bool on = true;
    if (zc <= T && zb >= Bot) r = t / delta;                            // inside the interval
    else if (zc >= T && zb <= Bot) r = t / delta;                       // spans the whole interval
    else if (zc > T && zb >= Bot && zb <= T) r = (T - zb) / delta;      // straddles the top
    else if (zc >= Bot && zc <= T && zb < Bot) r = (zc - Bot) / delta;  // straddles the bottom
    else on = false;
    R[k - 1] = r;
    flag[k - 1] = on;
    zc = zb;
  }
  if (zc >= T) {
    R[NLay - 1] = 1.0;
    flag[NLay - 1] = true;
  } else if (zc >= Bot) {
    R[NLay - 1] = 1.0 - R[NLay - 2];
    flag[NLay - 1] = true;
  }
  for (int k = 1; k <= NLay; ++k)
    if (flag[k - 1]) Q[N++] = k;
}

}  // namespace MEMSTD
