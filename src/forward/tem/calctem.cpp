// Forward data of one transient (TEM) data set for one layered model.
#include "forward/tem/calctem.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/value_checks.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/tem/convert_real_data.hpp"
#include "forward/tem/fast_approx_tem.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/tem/wave_splines.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/physical_constants.hpp"

namespace MCALCFIELDSTEM {

namespace {

using std::size_t;
using cd = std::complex<double>;
using KernelFn = void (*)(TKERNELSTATE&, TSOURCESTATE&, cd&, double, int, int, bool&);

constexpr double kDeg = phys::kPi / 180.0;

int nint(double x) { return static_cast<int>(std::lround(x)); }

// Growable work arrays of the thread, kept between calls.
struct TCALCTEMWORK {
  std::vector<double> WorkTimes, WorkValues, ExtTimes, ExtValues;
  std::vector<double> Buffer;                // receiver components, NData per column
  std::vector<double> PlanValues;            // scratch values while gate plans are built
  std::vector<double> PlanData;              // scratch data while gate plans are built
  std::vector<std::pair<int, double>> Bias;  // model type 52: (datum, value / mu0) matched
};
TCALCTEMWORK& Work() {
  thread_local TCALCTEMWORK w;
  return w;
}

// Interpolation plans of the standard path are shared by every thread that
// computes a set: readers hold the set's lock shared, a rebuild or release
// holds it exclusively. The sets share kPlanStripes locks (set ds the lock of
// stripe (ds - 1) % kPlanStripes), so that a thread building the plans of one
// set waits for no reader of another: with one lock for all, readers on every
// thread kept the lock held almost always and a rebuild waited for a gap. Each
// stripe's Keys[(ds - 1) / kPlanStripes] is the (grid size, points per decade)
// its set's plans were built for; (0, 0) none.
constexpr int kPlanStripes = 64;
struct alignas(64) TPLANSTRIPE {
  std::shared_mutex Lock;
  std::vector<std::pair<int, int>> Keys;
};
TPLANSTRIPE& plan_stripe(int ds) {
  static std::array<TPLANSTRIPE, kPlanStripes> s;
  return s[static_cast<size_t>((ds - 1) % kPlanStripes)];
}
std::shared_mutex& plan_lock(int ds) { return plan_stripe(ds).Lock; }
std::pair<int, int> plan_key(int ds) {  // under the set's lock
  const auto& k = plan_stripe(ds).Keys;
  const size_t e = static_cast<size_t>((ds - 1) / kPlanStripes);
  // The set's own record says whether plans exist (a new container has none).
  const int size = MDATA::Dat.DataSet[static_cast<size_t>(ds - 1)].SplineState;
  if (size <= 0 || e >= k.size() || k[e].first != size) return {0, 0};
  return k[e];
}
void set_plan_key(int ds, std::pair<int, int> key) {  // under the set's exclusive lock
  auto& k = plan_stripe(ds).Keys;
  const size_t e = static_cast<size_t>((ds - 1) / kPlanStripes);
  if (k.size() <= e) k.resize(e + 1, {0, 0});
  k[e] = key;
}

// Bias entries of model type 52 (the bias file's rows: time, value) and the
// datum of set ISet each is matched with (BiasIndex(k, ISet), -1 none). The
// matches depend only on the set's gate times, so they are made once, under the
// plan lock, while the set has no refined grid yet; readers copy them under the
// shared lock.
bool bias_table_holds(int ISet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  return dat.NBias > 0 && dat.BiasIndex.extent(0) >= dat.NBias && dat.BiasIndex.extent(1) >= ISet &&
         dat.BiasCol1.size() >= static_cast<size_t>(dat.NBias) &&
         dat.BiasCol2.size() >= static_cast<size_t>(dat.NBias);
}
void match_bias(int ISet, int First, int NData) {
  MDATA::TDAT& dat = MDATA::Dat;
  if (!bias_table_holds(ISet)) return;
  const auto planned = [&] { return dat.DataSet[static_cast<size_t>(ISet - 1)].SplineState != 0; };
  {
    // After the set's first call only readers come here: no exclusive lock for them.
    std::shared_lock read(plan_lock(ISet));
    if (planned()) return;
  }
  std::unique_lock lock(plan_lock(ISet));
  if (planned()) return;
  constexpr double kWithin = static_cast<double>(0.01f);  // a relative time difference of 1 %
  for (int e = 1; e <= dat.NBias; ++e)
    for (int j = 1; j <= NData; ++j)
      if (std::fabs(dat.BiasCol1[static_cast<size_t>(e - 1)] / MEMINV::DataTable(First + j - 1, 1) - 1.0) <=
          kWithin) {
        dat.BiasIndex(e, ISet) = j;
        break;
      }
}
// (datum index 0-based, bias value / mu0) of every matched entry of set ISet.
void bias_matches(int ISet, std::vector<std::pair<int, double>>& out) {
  out.clear();
  const MDATA::TDAT& dat = MDATA::Dat;
  if (!bias_table_holds(ISet)) return;
  std::shared_lock lock(plan_lock(ISet));
  for (int e = 1; e <= dat.NBias; ++e)
    if (const int j = dat.BiasIndex(e, ISet); j > 0)
      out.emplace_back(j - 1, dat.BiasCol2[static_cast<size_t>(e - 1)] / phys::kMu0);
}

// Leading extra parameters of the legacy model types.
int legacy_extras(int c) {
  switch (c) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 1;
    case 8: return 5;
    case 51: return 2;
    case 52: return 2;
    default: return 0;
  }
}

// The kernels that serve a transform from the TEM response cache when it is active.
bool cached_kernel(int s) { return s == 1 || s == 2 || s == 3 || s == 7 || s == 31 || s == 72 || s == 73; }

// The frequency-domain kernel of source type s. The loops in the air (123, 73)
// take those of the same loops as types 12 and 72: the inverse-Laplace
// transients of their own (12 Gaver-Stehfest terms) erred by up to 2e-2 over
// layered earths at late times, and more terms do not reach 1e-3.
KernelFn transform_kernel(int s) {
  switch (s) {
    case 1:
    case 2: return &TKHMD;
    case 3: return &TKVMD;
    case 4:
    case 5: return &TKHED;
    case 6: return &TKVED;
    case 7: return &TKSQLOOP_REN;
    case 8:
    case 9: return &TKHEDIP2;
    case 12:
    case 123: return &TKCLOOP;
    case 13: return &TKLOOP;
    case 14: return &TKINLOOP;
    case 31: return &TKRMD;
    case 72:
    case 73: return &TKLINELOOP;
    default: return nullptr;
  }
}

// Everything one call needs between its steps.
struct TCALL {
  TKERNELSTATE& S;
  TSOURCESTATE& F;
  TCALCTEMWORK& W;
  int ISet, NData, First, s, w, c, p;
  bool FastApprox, FreeSplineMem, SplineWave = false, SRConv = false;
  int TransformMode = 0;
  double tmin = 0, tmax = 0, t1 = 0, tend = 0, StaticField = 0;
  int LastWave = 0;  // waveform number of the last data group
};

// The call record of data set ISet (NData values): this thread's states, the
// set's first row, source type, waveform type and filter set, the density p.
TCALL make_call(int ISet, int NData, int p, bool FastApprox, bool FreeSplineMem) {
  MDATA::TDAT& dat = MDATA::Dat;
  return TCALL{KernelState(),
               SourceState(),
               Work(),
               ISet,
               NData,
               dat.DataSet[static_cast<size_t>(ISet - 1)].IDataFirst,
               nint(dat.SetPar(tem_rows::kSType, ISet)),
               nint(dat.SetPar(tem_rows::kWtype, ISet)),
               dat.SetModel(2, ISet),
               p,
               FastApprox,
               FreeSplineMem};
}

constexpr int kEzDensity = 20;  // the least cosine/sine density of an electric source's Ez

// ---- variants (calctem.hpp) ---------------------------------------------------

// This thread's variants: their parameter vectors and, per variant, the fields
// its forward takes, in the order the base pass formed them.
struct TFIELD {
  int ISet, RxType, I;
  double F;
  cd V;
};
struct TVARIANTPLAN {
  bool Active = false;
  int Model = 0, Current = -1;
  std::vector<std::vector<double>> Pars;
  std::vector<int> Index;  // the parameter (1-based in the model) each changes
  std::vector<std::vector<TFIELD>> Fields;
  std::vector<std::size_t> Cursor;
  // Of the set the base pass is in: the variants batched with the base (those
  // that change one layer's conductivity or thickness) and their layers.
  std::vector<int> Batched;
  std::vector<lane_variants::TVARIANT> Layers;
  long Formed = 0, Taken = 0;
};
thread_local TVARIANTPLAN Plan;

std::span<const double> column(int first, int col, int n) {
  return {&MEMINV::DataTable(first, col), static_cast<size_t>(n)};
}

void grow(std::vector<double>& v, int n) {
  if (v.size() < static_cast<size_t>(n)) v.resize(static_cast<size_t>(n));
}

// Count and times of the transient table on the fast approximate path: the
// output grid the transform would use (7, 72: the cosine/sine filter's over
// 2 pi tmin .. 2 pi tmax; 73: 14 per decade from tmin).
void fast_times(TCALL& k) {
  TCOSSINSTATE& C = k.S.Transforms.CosSin;
  if (k.s == 73) {
    const int n = std::min(static_cast<int>(std::floor(14.0 * std::log10(k.tmax / k.tmin))) + 2,
                           kMaxTransientTimes);
    C.TransientN = n;
    for (int i = 0; i < n; ++i) C.TransientTimes[static_cast<size_t>(i)] = k.tmin * std::pow(10.0, i / 14.0);
    return;
  }
  int first = 0, last = 0, flag = 0;
  double y0 = 0.0, q = 0.0, inv = 0.0;
  CALCFILTERBOUNDSCS(FINDFILTERCS(k.p), first, last, phys::kTwoPi * k.tmin, phys::kTwoPi * k.tmax, y0, q, inv,
                     flag);
  C.TransientN = last - first + 1;
  for (int i = 0; i < C.TransientN; ++i)
    C.TransientTimes[static_cast<size_t>(i)] = y0 * std::pow(q, i) / phys::kTwoPi;
}

// Transient of source type s for the current component into the transform table.
void transient(TCALL& k, bool reuse) {
  TTRANSFORMSTATE& T = k.S.Transforms;
  TCOSSINSTATE& C = T.CosSin;
  TKERNELSTATE& S = k.S;
  const bool nearGround = k.S.TxZ >= -150.0;
  if ((k.s == 7 || k.s == 72 || k.s == 73) && k.FastApprox && nearGround) {
    if (k.s != 73 && FINDFILTERCS(k.p) < 0)
      MERROR::FATALEXIT("No cosine/sine filter of density " + std::to_string(k.p) +
                            " for the fast transient of data set " + std::to_string(k.ISet) + ".",
                        1);
    fast_times(k);
    FASTAPPROXTEM::FASTAPPROXFWD(k.ISet);
    if (k.s == 73 && S.PrimaryFieldFactor != 0.0) {
      double sf = 0.0;
      RESP2_LAPLACE::GETSTATICFIELD_LAPLACE(S, sf);
      for (int i = 0; i < C.TransientN; ++i) C.TransientValues[static_cast<size_t>(i)] += sf;
    }
    return;
  }
  const KernelFn fn = transform_kernel(k.s);
  double eps = 1e-6;
  int err = 0;
  TSOURCESTATE& F = k.F;
  TVARIANTPLAN& P = Plan;
  const bool planned = P.Active && P.Model == F.KernelModel && !(cached_kernel(k.s) && F.TEMRespCache.Active);
  if (planned && P.Current < 0 && !P.Batched.empty()) {
    // The base's field at each frequency, then those of the batched variants
    // over the same geometry while the base's lane recursions are in cache.
    lane_variants::record(P.Layers);
    TRANSCS(
        T, k.tmin, k.tmax,
        [&](cd& v, double f, int i, int m, bool& g) {
          lane_variants::replay(-1);
          fn(S, F, v, f, i, m, g);
          for (std::size_t b = 0; b < P.Batched.size(); ++b) {
            const lane_variants::TVARIANT& x = P.Layers[b];
            const std::size_t l = static_cast<std::size_t>(x.Layer);
            const lane_variants::TVARIANT base{x.Layer, S.Sigma[l], S.Epsi[l], S.MyR[l], S.Thick[l]};
            auto put = [&S, l](const lane_variants::TVARIANT& y) {
              S.Sigma[l] = y.Sigma;
              S.Epsi[l] = y.Epsi;
              S.MyR[l] = y.MyR;
              if (static_cast<int>(l) < S.NLay) S.Thick[l] = y.Thick;
            };
            put(x);
            lane_variants::replay(static_cast<int>(b));
            cd w = 0.0;
            bool geom = false;
            fn(S, F, w, f, i, m, geom);
            put(base);
            P.Fields[static_cast<std::size_t>(P.Batched[b])].push_back({k.ISet, S.RxType, i, f, w});
            ++P.Formed;
          }
          S.NewModel = 1;
        },
        eps, k.TransformMode, k.p, true, reuse, err);
    lane_variants::stop();
  } else if (planned && P.Current >= 0) {
    // A variant's forward: the fields its base pass formed.
    std::vector<TFIELD>& got = P.Fields[static_cast<std::size_t>(P.Current)];
    std::size_t& at = P.Cursor[static_cast<std::size_t>(P.Current)];
    TRANSCS(
        T, k.tmin, k.tmax,
        [&](cd& v, double f, int i, int m, bool& g) {
          auto same = [&](const TFIELD& x) {
            return x.ISet == k.ISet && x.RxType == S.RxType && x.I == i && x.F == f;
          };
          std::size_t e = at < got.size() && same(got[at]) ? at : got.size();
          for (std::size_t q = 0; e == got.size() && q < got.size(); ++q)
            if (same(got[q])) e = q;
          if (e < got.size()) {
            v = got[e].V;
            at = e + 1;
            ++P.Taken;
            return;
          }
          fn(S, F, v, f, i, m, g);
        },
        eps, k.TransformMode, k.p, true, reuse, err);
  } else {
    TRANSCS(
        T, k.tmin, k.tmax, [&](cd& v, double f, int i, int m, bool& g) { fn(S, F, v, f, i, m, g); }, eps,
        k.TransformMode, k.p, true, reuse, err);
  }
  // Negative codes: nothing was computed and the table holds an older transient.
  if (err < 0)
    MERROR::FATALEXIT("The cosine/sine transform of data set " + std::to_string(k.ISet) + " at density " +
                          std::to_string(k.p) + " computed nothing (code " + std::to_string(err) +
                          "). Error in subroutine CalcTEM.",
                      1);
}

// Gate values of the adaptive paths (all data of the set).
void adaptive_gates(TCALL& k, std::span<double> FwdData, int nwork, int srid) {
  const MDATA::TGATESET& g = MDATA::Dat.GateSet[static_cast<size_t>(k.ISet - 1)];
  std::span<const double> t(k.W.WorkTimes.data(), static_cast<size_t>(nwork));
  std::span<const double> v(k.W.WorkValues.data(), static_cast<size_t>(nwork));
  const std::span<double> out = FwdData.first(static_cast<size_t>(k.NData));
  if (g.FiniteGates)
    MSYSRESPCONV::FULLWAVEGATEINTECONVSIGNAL(t, v, std::span(g.GateOpen).first(static_cast<size_t>(k.NData)),
                                             std::span(g.GateClose).first(static_cast<size_t>(k.NData)), srid,
                                             out, k.SRConv);
  else MSYSRESPCONV::CONVSIGNALGATECENTEREVAL(t, v, column(k.First, 1, k.NData), out);
}

// The transient (times, values) of a call: the transform's table, or a series
// handed in (GATESFROMSTEPOFF).
struct TSERIES {
  std::span<const double> T, V;
  int n() const { return static_cast<int>(T.size()); }
};
TSERIES table_series(const TCALL& k) {
  const TCOSSINSTATE& C = k.S.Transforms.CosSin;
  const size_t n = static_cast<size_t>(C.TransientN);
  return {std::span<const double>(C.TransientTimes).first(n),
          std::span<const double>(C.TransientValues).first(n)};
}

// The response with the point t = 0 in front, as the response spline.
void response_spline(TCALL& k, const TSERIES& x) {
  const int n = x.n();
  grow(k.W.ExtTimes, n + 1);
  grow(k.W.ExtValues, n + 1);
  int next = 0;
  MSYSRESPCONV::ADDRESPEARLYTIMES(x.T, x.V, n, k.W.ExtTimes, k.W.ExtValues, next);
  MSYSRESPCONV::UPDATERESP(k.W.ExtTimes, k.W.ExtValues, next);
}
void response_spline(TCALL& k) { response_spline(k, table_series(k)); }

// The front gate needs the filter set of the run's waveform number.
void front_gate_set(const TCALL& k, int ifs) {
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<size_t>(k.ISet - 1)];
  if (ifs < 1 || ifs > static_cast<int>(fs.LPFiltersFG.size()) ||
      ifs > static_cast<int>(fs.FrontGTime.size()))
    MERROR::FATALEXIT("Front gate of data set " + std::to_string(k.ISet) + " without a filter set " +
                          std::to_string(ifs) + " behind it. Error in subroutine CalcTEM.",
                      1);
}

void spline_wave_path(TCALL& k, std::span<double> FwdData, int gf, const TSERIES& x) {
  const TTRANSFORMSTATE& T = k.S.Transforms;
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<size_t>(k.ISet - 1)];
  const int n = x.n();
  int nwork = 0;
  MSYSRESPCONV::TSAMPLINGDENSITIES dens{};
  if (T.InstrumentFilters.NLowPass < 1 || (k.FastApprox && fs.UseFrontG)) {
    grow(k.W.WorkTimes, n);
    grow(k.W.WorkValues, n);
    std::copy_n(x.T.begin(), n, k.W.WorkTimes.begin());
    std::copy_n(x.V.begin(), n, k.W.WorkValues.begin());
    nwork = n;
  } else {
    response_spline(k, x);
    dens = MSYSRESPCONV::CONVFILTER(k.t1, k.tmax, k.StaticField, 0, k.W.WorkTimes, k.W.WorkValues, nwork,
                                    T.InstrumentFilters);
  }
  const int iw = nint(MEMINV::DataTable(k.First + gf - 1, 4));
  const int ifs = fs.UseFrontG ? iw : 0;
  k.LastWave = iw;
  if (fs.UseFrontG) front_gate_set(k, ifs);
  MSYSRESPCONV::CONVWAVEFORMSIGNAL(nwork, k.W.WorkTimes, k.W.WorkValues, iw, ifs, k.ISet, dens);
  if (fs.UseFrontG) {  // every filter behind the front gate, in cascade
    double frontGate = x.V[0];
    for (int jf = 1; jf <= fs.LPFiltersFG[static_cast<size_t>(ifs - 1)].NCutOff; ++jf) {
      CONVOLVEFILTER(std::span<const double>(k.W.WorkTimes.data(), static_cast<size_t>(nwork)),
                     std::span<double>(k.W.WorkValues.data(), static_cast<size_t>(nwork)), nwork, k.ISet, iw,
                     ifs, jf, frontGate);
      frontGate = 0.0;
    }
  }
  adaptive_gates(k, FwdData, nwork, 0);
}

void system_response_path(TCALL& k, std::span<double> FwdData, int gf) {
  const int srid = MDATA::Dat.WaveSet[static_cast<size_t>(k.ISet - 1)].SRID;
  response_spline(k);
  int nwork = 0;
  MSYSRESPCONV::ADAPTIVESAMPLINGCONVOLUTION(k.t1 * 0.9763000989628074, k.tend * 1.0242752213815922, srid,
                                            nwork, k.W.WorkTimes, k.W.WorkValues);
  for (int j = 0; j < nwork; ++j)
    k.W.WorkValues[static_cast<size_t>(j)] = -k.W.WorkValues[static_cast<size_t>(j)];
  k.LastWave = nint(MEMINV::DataTable(k.First + gf - 1, 4));
  adaptive_gates(k, FwdData, nwork, srid);
}

// Runs of data with one filter-set number (as FILTINIT groups them) and the
// waveform number of each run's first datum.
struct TRUN {
  int First, Last, Wave;
};
std::vector<TRUN> data_runs(const TCALL& k) {
  std::vector<TRUN> runs;
  std::span<const double> fn = column(k.First, 5, k.NData), wn = column(k.First, 4, k.NData);
  const bool one = MDATA::Dat.FilterSet[static_cast<size_t>(k.ISet - 1)].NFilters < 1;
  for (int j = 1; j <= k.NData;) {
    int last = j;
    while (!one && last < k.NData &&
           nint(fn[static_cast<size_t>(last)]) == nint(fn[static_cast<size_t>(j - 1)]))
      ++last;
    if (one) last = k.NData;
    runs.push_back({j, last, nint(wn[static_cast<size_t>(j - 1)])});
    j = last + 1;
  }
  return runs;
}

// Builds every plan of set ds on the refined grid (exclusive lock held): the
// ramp plans of each waveform the set's data use, then the gate plans of every
// run of data with its run's waveform.
void build_plans(TCALL& k, int nwork, int pf) {
  const std::vector<TRUN> runs = data_runs(k);
  std::vector<int> done;
  std::span<const double> t(k.W.WorkTimes.data(), static_cast<size_t>(nwork));
  for (const TRUN& r : runs) {
    if (std::find(done.begin(), done.end(), r.Wave) != done.end()) continue;
    done.push_back(r.Wave);
    ALLOCSPLINEWAVEMEM(k.ISet, r.Wave, nwork, 1);
    if (MDATA::Dat.FilterSet[static_cast<size_t>(k.ISet - 1)].UseFrontG)
      SPLINEGATEWAVECALC(t, t, nwork, pf, 1, k.ISet, r.Wave, r.Wave);
    SPLINEWAVECALC(t, t, nwork, pf, 1, k.ISet, r.Wave);
  }
  grow(k.W.PlanValues, nwork);
  grow(k.W.PlanData, k.NData);
  std::span<double> pv(k.W.PlanValues.data(), static_cast<size_t>(nwork));
  std::span<double> pd(k.W.PlanData.data(), static_cast<size_t>(k.NData));
  const bool finite = MDATA::Dat.GateSet[static_cast<size_t>(k.ISet - 1)].FiniteGates;
  for (const TRUN& r : runs) {
    std::copy_n(k.W.WorkValues.begin(), nwork, pv.begin());
    if (finite) INTEGRATEGATES(t, pv, nwork, pf, pd, k.NData, 1, k.ISet, r.First, r.Last, r.Wave);
    else SPLINETIMES(t, pv, nwork, pf, pd, k.NData, 1, k.ISet, r.First, r.Last, r.Wave);
  }
  MDATA::Dat.DataSet[static_cast<size_t>(k.ISet - 1)].SplineState = nwork;
  set_plan_key(k.ISet, {nwork, pf});
}

void standard_path(TCALL& k, std::span<double> FwdData, int gf, int gl) {
  TCOSSINSTATE& C = k.S.Transforms.CosSin;
  const int n = C.TransientN;
  const int iw = nint(MEMINV::DataTable(k.First + gf - 1, 4));
  k.LastWave = iw;
  const int f = std::max(1, 100 / k.p), pf = k.p * f;
  int nwork = n + (f - 1) * (n - 1);
  grow(k.W.WorkTimes, nwork);
  grow(k.W.WorkValues, nwork);
  RESAMPLECONV(std::span(C.TransientTimes).first(static_cast<size_t>(n)),
               std::span(C.TransientValues).first(static_cast<size_t>(n)), n, k.p, f, k.W.WorkTimes,
               k.W.WorkValues, nwork, pf);
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<size_t>(k.ISet - 1)];
  if (fs.UseFrontG) front_gate_set(k, iw);
  std::span<const double> t(k.W.WorkTimes.data(), static_cast<size_t>(nwork));
  std::span<double> v(k.W.WorkValues.data(), static_cast<size_t>(nwork));
  const bool finite = MDATA::Dat.GateSet[static_cast<size_t>(k.ISet - 1)].FiniteGates;
  const std::pair<int, int> key{nwork, pf};
  for (;;) {
    {
      std::shared_lock lock(plan_lock(k.ISet));
      if (plan_key(k.ISet) == key) {
        double frontGate = 0.0;
        SPLINEWAVE(t, v, nwork, 0, k.ISet, iw, iw, frontGate);
        if (fs.UseFrontG)  // the filters behind the front gate in cascade
          for (int jf = 1; jf <= fs.LPFiltersFG[static_cast<size_t>(iw - 1)].NCutOff; ++jf) {
            CONVOLVEFILTER(t, v, nwork, k.ISet, iw, iw, jf, frontGate);
            frontGate = 0.0;
          }
        if (finite) INTEGRATEGATES(t, v, nwork, pf, FwdData, k.NData, 0, k.ISet, gf, gl, iw);
        else SPLINETIMES(t, v, nwork, pf, FwdData, k.NData, 0, k.ISet, gf, gl, iw);
        break;
      }
    }
    std::unique_lock lock(plan_lock(k.ISet));
    if (plan_key(k.ISet) != key) build_plans(k, nwork, pf);
  }
  if (k.FreeSplineMem) {
    std::unique_lock lock(plan_lock(k.ISet));
    for (const TRUN& r : data_runs(k)) DEALLOCSPLINEWAVEMEM(k.ISet, r.Wave, nwork, 1);
    MDATA::Dat.DataSet[static_cast<size_t>(k.ISet - 1)].SplineState = -1;
    set_plan_key(k.ISet, {0, 0});
  }
}

// Layered model of the set into the forward-layer record (step 2 and 3).
void layer_model(TCALL& k, std::span<const double> ModPar, const MTMODID::TMODIDEXTENDED& id) {
  TKERNELSTATE& S = k.S;
  const int L = id.NLay;
  S.NLay = L;
  auto P = [&](int i) { return ModPar[static_cast<size_t>(i - 1)]; };
  if (k.c == 7 || MTMODID::MTMODIDOLDTYPE(k.c)) {
    const int e = legacy_extras(k.c);
    const bool eps = k.c == 7;  // model type 7 carries a permittivity per layer
    S.Epsi.fill(0.0);
    S.MyR.fill(1.0);
    for (int i = 1; i <= L; ++i) {
      S.Sigma[static_cast<size_t>(i)] = cd(1.0 / P(e + i), 0.0);
      if (eps) S.Epsi[static_cast<size_t>(i)] = P(e + L + i);  // relative permittivity
    }
    for (int i = 1; i < L; ++i) S.Thick[static_cast<size_t>(i)] = P(e + (eps ? 2 : 1) * L + i);
  } else {
    S.Epsi.fill(0.0);
    for (int i = 1; i <= L; ++i) {
      S.Sigma[static_cast<size_t>(i)] = MTMODID::MTMODIDCSIGMA(id, i, 0.0);
      S.Epsi[static_cast<size_t>(i)] = MTMODID::MTMODIDCEPSI(id, i, 0.0).real();  // relative permittivity
      S.MyR[static_cast<size_t>(i)] = MTMODID::MTMODIDRMYR(id, i);
    }
    for (int i = 1; i < L; ++i) S.Thick[static_cast<size_t>(i)] = P(id.NExtra + L * id.NParSec + i);
  }
  k.F.FreqScale = 1.0;
  if (k.F.FreqScaleOn == 1) {
    const double fs = FASTAPPROXTEM::FINDFREQSCALE_TEM(k.p, S.Sigma, 1.0, L);
    k.F.FreqScale = fs;
    for (int i = 1; i <= L; ++i) {
      S.Sigma[static_cast<size_t>(i)] /= fs;
      S.Epsi[static_cast<size_t>(i)] /= fs * fs;
    }
  }
}

// The variants of the plan whose earth differs from the base's (just laid
// into the state) in one layer's conductivity or thickness, with the frequency
// scale of the base: the base pass of set k.ISet forms their fields.
void batch_variants(TCALL& k, const MTMODID::TMODIDEXTENDED& id) {
  TVARIANTPLAN& P = Plan;
  P.Batched.clear();
  P.Layers.clear();
  TKERNELSTATE& S = k.S;
  const int L = S.NLay;
  const int extras = (k.c == 7 || MTMODID::MTMODIDOLDTYPE(k.c)) ? legacy_extras(k.c) : id.NExtra;
  const std::size_t n = static_cast<std::size_t>(L + 1);
  const std::vector<cd> sigma(S.Sigma.begin(), S.Sigma.begin() + static_cast<std::ptrdiff_t>(n));
  const std::vector<double> epsi(S.Epsi.begin(), S.Epsi.begin() + static_cast<std::ptrdiff_t>(n)),
      myr(S.MyR.begin(), S.MyR.begin() + static_cast<std::ptrdiff_t>(n)),
      thick(S.Thick.begin(), S.Thick.begin() + static_cast<std::ptrdiff_t>(std::max(L, 1)));
  const double scale = k.F.FreqScale;
  MTMODID::TMODIDEXTENDED& mid = MMODEL::Mod->ID[static_cast<size_t>(k.F.KernelModel - 1)];
  const MTMODID::TMODELVIEW view = mid.Model;
  for (std::size_t q = 0; q < P.Pars.size(); ++q) {
    if (P.Index[q] <= extras) continue;
    const std::vector<double>& par = P.Pars[q];
    mid.Model = {par.data(), static_cast<int>(par.size()), 1, view.attached};
    layer_model(k, par, mid);
    int changed = 0, p = 0;
    for (int l = 1; l <= L; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      if (S.Sigma[u] != sigma[u] || S.Epsi[u] != epsi[u] || S.MyR[u] != myr[u] ||
          (l < L && S.Thick[u] != thick[u])) {
        ++changed;
        p = l;
      }
    }
    if (S.NLay == L && changed == 1 && k.F.FreqScale == scale) {
      const std::size_t u = static_cast<std::size_t>(p);
      P.Batched.push_back(static_cast<int>(q));
      P.Layers.push_back({p, S.Sigma[u], S.Epsi[u], S.MyR[u], p < L ? S.Thick[u] : 0.0});
    }
    std::copy(sigma.begin(), sigma.end(), S.Sigma.begin());
    std::copy(epsi.begin(), epsi.end(), S.Epsi.begin());
    std::copy(myr.begin(), myr.end(), S.MyR.begin());
    std::copy(thick.begin(), thick.end(), S.Thick.begin());
    S.NLay = L;
    k.F.FreqScale = scale;
  }
  mid.Model = view;
}

}  // namespace

void SETVARIANTS(int Model, std::span<const std::vector<double>> Pars, std::span<const int> Index) {
  TVARIANTPLAN& P = Plan;
  P.Active = true;
  P.Model = Model;
  P.Current = -1;
  P.Pars.resize(Pars.size());
  for (std::size_t q = 0; q < Pars.size(); ++q) P.Pars[q].assign(Pars[q].begin(), Pars[q].end());
  P.Index.assign(Index.begin(), Index.end());
  P.Fields.resize(Pars.size());
  for (std::vector<TFIELD>& f : P.Fields) f.clear();
  P.Cursor.assign(Pars.size(), 0);
  P.Batched.clear();
  P.Layers.clear();
}

void VARIANTFORWARD(int q) { Plan.Current = q; }

void CLEARVARIANTS() {
  Plan.Active = false;
  Plan.Current = -1;
}

TVARIANTCOUNTS VARIANTCOUNTS() { return {Plan.Formed, Plan.Taken}; }

void GATESFROMTRANSIENT(std::span<double> FwdData, int NData, int ISet, int gf, int gl, int PPD,
                        bool FreeSplineMem) {
  TCALL k = make_call(ISet, NData, PPD, false, FreeSplineMem);
  standard_path(k, FwdData, gf, gl);
}

void GATESFROMSTEPOFF(std::span<double> FwdData, int ISet, std::span<const double> Times,
                      std::span<const double> dHdt) {
  MDATA::TDAT& dat = MDATA::Dat;
  const size_t ds = static_cast<size_t>(ISet - 1);
  const int NData = dat.DataSet[ds].IDataLast - dat.DataSet[ds].IDataFirst + 1;
  TCALL k = make_call(ISet, NData, CSFilterDensity(), false, false);
  const int n = static_cast<int>(std::min(Times.size(), dHdt.size()));
  if (NData < 1) return;
  if (n < 2 || (k.w != 0 && k.w != 1 && k.w != 3 && k.w != 4))
    MERROR::FATALEXIT("Waveform type " + std::to_string(k.w) + " of data set " + std::to_string(ISet) +
                          " has no response from a step-off series. Error in subroutine CalcTEM.",
                      1);
  // y = dhz/dt at the series times; hz(t) = -(integral of y from t to
  // infinity), on power-law pieces between the times (straight lines where
  // two neighbours differ in sign or one is 0) and a power-law tail after
  // the last (none when it does not decay faster than 1/t).
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  auto piece = [&](int i) {  // integral of y over [t_i, t_i+1]
    const double t0 = Times[size_t(i)], t1 = Times[size_t(i + 1)], y0 = dHdt[size_t(i)],
                 y1 = dHdt[size_t(i + 1)];
    if (y0 * y1 > 0.0) {
      const double q = std::log(y1 / y0) / std::log(t1 / t0);  // y = y0 (t/t0)^q
      if (std::abs(q + 1.0) > 1e-9) return y0 * t0 * (std::pow(t1 / t0, q + 1.0) - 1.0) / (q + 1.0);
      return y0 * t0 * std::log(t1 / t0);
    }
    return 0.5 * (y0 + y1) * (t1 - t0);
  };
  double tail = 0.0;
  {
    const double t0 = Times[size_t(n - 2)], t1 = Times[size_t(n - 1)], y0 = dHdt[size_t(n - 2)],
                 y1 = dHdt[size_t(n - 1)];
    if (y0 * y1 > 0.0) {
      const double q = std::log(y1 / y0) / std::log(t1 / t0);
      if (q < -1.0 - 1e-6) tail = -y1 * t1 / (q + 1.0);
    }
  }
  std::vector<double> hz(static_cast<size_t>(n));
  hz[size_t(n - 1)] = -tail;
  for (int i = n - 2; i >= 0; --i) hz[size_t(i)] = hz[size_t(i + 1)] - piece(i);
  // The transient in the waveform's convention (calctem.hpp); before t = 0 the
  // step response stands at its value extrapolated to 0 (as the response
  // spline extrapolates it), so that nothing jumps at the switch-off.
  switch (k.w) {
    case 1:
      for (int i = 0; i < n; ++i) v[size_t(i)] = -dHdt[size_t(i)];
      k.StaticField = 0.0;
      break;
    case 4: {
      double h0 = hz[0] - (hz[1] - hz[0]) / (Times[1] - Times[0]) * Times[0], acc = 0.0;
      for (int i = 0; i < n; ++i) {
        const double a = i == 0 ? 0.0 : Times[size_t(i - 1)], ha = i == 0 ? h0 : hz[size_t(i - 1)];
        acc += 0.5 * (ha + hz[size_t(i)]) * (Times[size_t(i)] - a);
        v[size_t(i)] = acc;
      }
      k.StaticField = 0.0;
      break;
    }
    default:
      for (int i = 0; i < n; ++i) v[size_t(i)] = -hz[size_t(i)];
      k.StaticField = -(v[0] - (v[1] - v[0]) / (Times[1] - Times[0]) * Times[0]);
      break;
  }
  const double T4 = dat.SetPar(tem_rows::kTimeMin, ISet), T5 = dat.SetPar(tem_rows::kTimeMax, ISet);
  k.t1 = T4 * 0.8254041852680184;
  k.tmin = 1e-8;
  k.tmax = T5 * 1.2115276586285884;
  k.SplineWave = true;
  const TSERIES x{Times.first(size_t(n)), std::span<const double>(v)};
  const MDATA::TFILTERSET& fs = dat.FilterSet[ds];
  std::span<const double> filterNumbers = column(k.First, 5, NData);
  int gf = 1, gl = 0;
  do {
    int pos = gf;
    FILTINIT(k.S.Transforms.InstrumentFilters, pos, gl, filterNumbers, NData, fs.Filters, ISet, false);
    gf = pos;
    if (k.S.Transforms.InstrumentFilters.NHighPass > 0)
      MERROR::FATALEXIT("The high-pass filters of data set " + std::to_string(ISet) +
                            " have no time-domain road for a step-off series. Error in subroutine CalcTEM.",
                        1);
    spline_wave_path(k, FwdData, gf, x);
    gf = gl + 1;
  } while (gl < NData);
  CONVERTREALDATA(column(k.First, 1, NData), FwdData.first(static_cast<size_t>(NData)), NData, k.s, ISet);
}

void CALCTEM(std::span<double> FwdData, std::span<const double> ModPar, int NData, int /*NModPar*/, int ISet,
             bool FastApprox, bool FreeSplineMem) {
  MDATA::TDAT& dat = MDATA::Dat;
  const size_t ds = static_cast<size_t>(ISet - 1);
  auto row = [&](int r) { return dat.SetPar(r, ISet); };
  TCALL k = make_call(ISet, NData, CSFilterDensity(), FastApprox, FreeSplineMem);
  TKERNELSTATE& S = k.S;
  TSOURCESTATE& F = k.F;
  auto P = [&](int i) { return ModPar[static_cast<size_t>(i - 1)]; };
  const MDATA::TFILTERSET& fs = dat.FilterSet[ds];
  const MDATA::TWAVESET& ws = dat.WaveSet[ds];
  // Ez of an electric dipole or wire: over a layered earth its late gates fall
  // to 1e-6 of its peak, where the density-14 cosine/sine filter erred by up to
  // 6e-3 per gate from 1 ms (50/10/1000 ohm-m, 150 m) and the density-20 one
  // holds 1.2e-5: the transform takes at least density 20.
  if ((k.s == 4 || k.s == 5 || k.s == 8 || k.s == 9) && nint(row(tem_rows::kRxType)) == 6)
    k.p = std::max(k.p, kEzDensity);

  // 1. Set-up.
  const int m = dat.SetModel(1, ISet);
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<size_t>(m - 1)];
  F.SType = k.s;
  F.FreqScaleOn = 1;
  F.KernelModel = m;
  S.PrimaryFieldFactor = fs.FrontGScale;
  if (transform_kernel(k.s) == nullptr)
    MERROR::FATALEXIT("Source type not implemented. Error in subroutine CalcTEM.", 1);

  // 2, 3. Layers and frequency scale.
  layer_model(k, ModPar, id);
  if (Plan.Active && Plan.Model == m && Plan.Current < 0) batch_variants(k, id);

  // 4. Waveform code and assembly path.
  switch (k.w) {
    case 0:
    case 3:
      S.Transforms.TxWaveCode = kTxWaveStep;
      k.TransformMode = 0;
      break;
    case 1:
      S.Transforms.TxWaveCode = kTxWaveImpulse;
      k.TransformMode = 1;
      break;
    case 4:
      S.Transforms.TxWaveCode = kTxWaveIntegral;
      k.TransformMode = 1;
      break;
    case 5:
      S.Transforms.TxWaveCode = kTxWaveStep;
      k.SRConv = true;
      k.SplineWave = false;
      break;
    case 6:
      S.Transforms.TxWaveCode = kTxWaveStep;
      k.SRConv = !fs.UseFrontG;
      k.SplineWave = fs.UseFrontG;
      break;
    default: MERROR::FATALEXIT("Waveform type not implemented. Error in subroutine CalcTEM.", 1);
  }

  // 5. Time range. The reader refuses what cannot be computed; a set that
  // reaches here without a usable range or response ends the run (this may
  // run inside the parallel forward, where nothing may be thrown).
  auto refuse = [ISet](const std::string& what) {
    MERROR::FATALEXIT(what + " Error in subroutine CalcTEM, data set " + ffmt::I(ISet, 5) + ".", 1);
  };
  if (k.SRConv) {
    const int sr = ws.SRID;
    if (sr < 1 || sr > MSYSRESPCONV::NSysResp || MSYSRESPCONV::SysResp[static_cast<size_t>(sr - 1)].N < 1)
      refuse("The system response of the data set has no samples.");
  }
  const double T4 = row(tem_rows::kTimeMin), T5 = row(tem_rows::kTimeMax);
  if (!(value_checks::finite_positive(T4) && value_checks::finite_positive(T5) && T4 <= T5))
    refuse("The time range of the data set is not finite and positive.");
  const double widen = std::pow(10.0, 4.0 / k.p);
  k.tmin = T4 / widen;
  k.tmax = T5 * widen;
  if (k.SplineWave && !(FastApprox && fs.UseFrontG)) {
    k.t1 = T4 * 0.8254041852680184;
    k.tmin = 1e-8;
    k.tmax = T5 * 1.2115276586285884;
  } else if (k.SRConv) {
    k.t1 = T4;
    k.tmin = 1e-8;
    k.tend = T5;
    if (MSYSRESPCONV::GETSYSTEMRESPONSENWAVES(ws.SRID) >= 2)
      k.tend = T5 + (MSYSRESPCONV::GETSYSTEMRESPONSENWAVES(ws.SRID) - 1) *
                        MSYSRESPCONV::GETSYSTEMRESPONSEPERIOD(ws.SRID);
    const double begin = MSYSRESPCONV::GETBEGINSYSTEMRESPONSE(ws.SRID);
    k.tmax = begin < 0.0 ? k.tend - begin : k.tend;
  }

  // 6. Geometry.
  const MDATA::TWIRELOOP& wl = dat.WireLoop[ds];
  double a = 0.0, b = 0.0, shift = 1.0;
  if (k.c == 5 || k.c == 6 || k.c == 51 || k.c == 52) {
    S.TxX = row(10), S.TxY = row(11), S.TxZ = -P(1);
    S.RxX = row(13), S.RxY = row(14), S.RxZ = (row(15) - row(12)) - P(1);
    a = (k.c == 6 ? P(2) : wl.Geometry[tem_geometry::kRxAng]) - 270.0;
  } else if (k.c == 8) {
    const double g = (P(2) - 180.0) * kDeg;
    S.TxX = S.TxY = 0.0, S.TxZ = -P(1);
    S.RxX = -std::cos(g) * P(3), S.RxY = 0.0, S.RxZ = std::sin(g) * P(3) - P(1);
    if (S.RxZ >= 0.0) S.RxZ = 0.1;
    a = P(4) - 180.0;
    b = P(5) - 180.0;
  } else {
    S.TxX = row(10), S.TxY = row(11), S.TxZ = row(12);
    S.RxX = row(13), S.RxY = row(14), S.RxZ = row(15);
    if (!MTMODID::MTMODIDOLDTYPE(k.c))
      for (int e = 1; e <= id.NExtra; ++e)
        if (id.ExtraPar[static_cast<size_t>(e - 1)].ParType == MTMODID::kParTxAlt) {
          S.TxZ = -P(e);
          S.RxZ = (row(15) - row(12)) - P(e);
        }
  }
  if (k.c == 51) shift = P(2);

  // 7, 8. Source.
  std::array<double, 3> H0{};
  switch (k.s) {
    case 7: S.LoopSideX = row(2), S.LoopSideY = row(3); break;
    case 8: S.LoopSideX = row(2), S.LoopSideY = -1.0; break;
    case 9: S.LoopSideX = -1.0, S.LoopSideY = row(3); break;
    case 12:
    case 13:
    case 14:
    case 123: S.LoopRadius = row(2); break;
    case 72:
    case 73: {
      const int nw = wl.Wires.extent(1);
      S.TxWires.resize(static_cast<size_t>(nw));
      for (int i = 1; i <= nw; ++i)
        S.TxWires[static_cast<size_t>(i - 1)] = {wl.Wires(1, i), wl.Wires(2, i), wl.Wires(3, i),
                                                 wl.Wires(4, i)};
      break;
    }
    case 31: {
      const double pt = wl.Geometry[tem_geometry::kTxPitch] * kDeg,
                   rl = wl.Geometry[tem_geometry::kTxRoll] * kDeg;
      F.TxMoment = {std::sin(pt), std::sin(rl) * std::cos(pt), std::cos(rl) * std::cos(pt)};
      const double d[3] = {S.RxX - S.TxX, S.RxY - S.TxY, S.RxZ - S.TxZ};
      const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double md = F.TxMoment[0] * d[0] + F.TxMoment[1] * d[1] + F.TxMoment[2] * d[2];
      for (size_t i = 0; i < 3; ++i)
        H0[i] = (3.0 * md * d[i] / (rho * rho) - F.TxMoment[i]) / (4.0 * phys::kPi * rho * rho * rho);
      break;
    }
    default: break;
  }
  S.NewModel = S.NewTx = S.NewRx = 1;

  // 9. Bias matching (model type 52): the bias ModPar(2) - 100 scales each
  // matched entry's value.
  std::vector<std::pair<int, double>>& bias = k.W.Bias;
  bias.clear();
  if (k.c == 52) {
    match_bias(ISet, k.First, NData);
    bias_matches(ISet, bias);
  }

  // 10. Receiver components.
  const int r = nint(row(tem_rows::kRxType));
  std::array<int, 3> comps{r, 0, 0};
  int npass = 1;
  if (r == 7) {
    comps = {1, 2, 3};
    npass = 3;
  } else if (r == 8 || k.c == 8) {
    comps = {1, 3, 0};
    npass = 2;
  }
  std::vector<double>& buf = k.W.Buffer;
  if (npass > 1) buf.assign(static_cast<size_t>(npass * NData), 0.0);
  std::span<const double> filterNumbers = column(k.First, 5, NData);

  for (int pass = 0; pass < npass; ++pass) {
    S.RxType = comps[static_cast<size_t>(pass)];
    // 11. Runs of data with one filter set.
    int gf = 1, gl = 0;
    bool reuse = false;
    do {
      int pos = gf;
      FILTINIT(S.Transforms.InstrumentFilters, pos, gl, filterNumbers, NData, fs.Filters, ISet, k.SRConv);
      gf = pos;
      transient(k, reuse);
      reuse = true;
      if (k.SplineWave) spline_wave_path(k, FwdData, gf, table_series(k));
      else if (k.SRConv) system_response_path(k, FwdData, gf);
      else standard_path(k, FwdData, gf, gl);
      gf = gl + 1;
    } while (gl < NData);

    // 13. Shift, primary field, component buffer.
    double f = -1.0;
    if (k.w == 4 && k.LastWave >= 1 && k.LastWave <= static_cast<int>(ws.Waveforms.size())) {
      const MDATA::TWAVEFORM& wf = ws.Waveforms[static_cast<size_t>(k.LastWave - 1)];
      if (wf.NSubWaves >= 1) f = wf.A1[static_cast<size_t>(wf.NSubWaves - 1)];
    }
    for (int j = 0; j < NData; ++j) FwdData[static_cast<size_t>(j)] *= shift;
    for (const auto& [j, value] : bias)
      if (j < NData) FwdData[static_cast<size_t>(j)] += (P(2) - 100.0) * value;
    for (int j = 0; j < NData; ++j) {
      double& v = FwdData[static_cast<size_t>(j)];
      if (k.s == 31 && S.RxType >= 1 && S.RxType <= 3) v += H0[static_cast<size_t>(S.RxType - 1)] * f;
      if (npass > 1) buf[static_cast<size_t>(pass * NData + j)] = v;
    }
  }

  // 14. Combination.
  if (npass > 1) {
    const double* c1 = &buf[0];
    const double* c2 = &buf[static_cast<size_t>(NData)];
    for (int j = 0; j < NData; ++j) {
      double& v = FwdData[static_cast<size_t>(j)];
      if (r == 7) {
        const double hx = c1[j], hy = c2[j], hz = buf[static_cast<size_t>(2 * NData + j)];
        v = std::sqrt(hx * hx + hy * hy + hz * hz);
      } else {
        const double hx = c1[j], hz = c2[j], ar = a * kDeg, br = b * kDeg;
        if (k.c == 8) {
          if (r == 1) v = hz * std::sin(ar) + hx * std::cos(ar);
          else if (r == 2) v = (hz * std::cos(ar) + hx * std::sin(ar)) * std::sin(br);
          else v = (hz * std::cos(ar) - hx * std::sin(ar)) * std::cos(br);
        } else {
          v = hz * std::sin(ar) + hx * std::cos(ar);
        }
      }
    }
  }

  // 15. Inversion transform.
  CONVERTREALDATA(column(k.First, 1, NData), FwdData.first(static_cast<size_t>(NData)), NData, k.s, ISet);
}

}  // namespace MCALCFIELDSTEM
