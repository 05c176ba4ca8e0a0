// The forward-layer record passed by reference: every kernel kind after every
// other on one model and frequency with NewTx = 1 alone, fresh records against
// used ones, and the state faults of the transforms and field routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forward/kernels/hed.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/hmd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/line_source.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/mtresp.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "forward/transforms/transform_state.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
using Values = std::vector<cd>;
using test_support::fatal_message;

std::unique_ptr<TKERNELSTATE> fresh() { return std::make_unique<TKERNELSTATE>(); }

// Three layers at 2 kHz.
void set_model(TKERNELSTATE& S) {
  S.NLay = 3;
  const double sigma[] = {0.01, 0.1, 0.02}, thick[] = {30.0, 50.0};
  for (int l = 1; l <= 3; ++l) {
    S.Sigma[l] = sigma[l - 1];
    S.Epsi[l] = 1.0;
    S.MyR[l] = 1.0;
    if (l < 3) S.Thick[l] = thick[l - 1];
  }
  S.Omega = 2.0 * 3.141592653589793 * 2000.0;
}

// Transmitter and receiver in the air; loop, rectangle and polygon sources.
void set_geometry(TKERNELSTATE& S) {
  S.TxX = S.TxY = 0.0;
  S.TxZ = -1.0;
  S.RxX = 40.0;
  S.RxY = 25.0;
  S.RxZ = -0.5;
  S.LoopRadius = 10.0;
  S.LoopSideX = 20.0;
  S.LoopSideY = 30.0;
  S.TxWires = {{-10, -15, 10, -15}, {10, -15, 10, 15}, {10, 15, -10, 15}, {-10, 15, -10, -15}};
  S.PrimaryFieldFactor = 0.0;
}

std::unique_ptr<TKERNELSTATE> fresh_with_flags() {
  auto S = fresh();
  set_model(*S);
  set_geometry(*S);
  S->NewModel = S->NewTx = S->NewRx = 1;
  return S;
}

Values table(const TKERNELSTATE& S, bool second) {
  const THANKELRESULTS& H = S.Transforms.Hankel;
  Values v(H.HankelValue.begin(), H.HankelValue.begin() + H.HankelNR);
  if (second) v.insert(v.end(), H.HankelValue2.begin(), H.HankelValue2.begin() + H.HankelNR);
  return v;
}

Values transient(const TKERNELSTATE& S) {
  const TCOSSINSTATE& T = S.Transforms.CosSin;
  return Values(T.TransientValues.begin(), T.TransientValues.begin() + T.TransientN);
}

Values pair(cd a, cd b) { return {a, b}; }

struct Kind {
  const char* name;
  bool laplace;  // inverse-Laplace road: its window persists per record
  std::function<Values(TKERNELSTATE&)> run;
};

std::vector<Kind> kinds() {
  static int e = 0;
  static double st = 0.0, rmin = 0.0, rmax = 0.0;
  static cd F1, F2;
  static int state = 0;
  using S_ = TKERNELSTATE&;
  return {
      {"LOOP", false,
       [](S_ S) {
         S.RxType = 3;
         LOOP(S, 10, 100, -1, e);
         return table(S, false);
       }},
      {"CLOOP", false,
       [](S_ S) {
         S.RxType = 3;
         CLOOP(S, 5, 20, -1, e);
         return table(S, false);
       }},
      {"LINESOURCE", false,
       [](S_ S) {
         S.RxType = 1;
         LINESOURCE(S, 10, 100, -1, e);
         return table(S, false);
       }},
      {"VMDIP1", false,
       [](S_ S) {
         S.RxType = 1;
         VMDIP1(S, 10, 100, -1, e, true);
         return table(S, true);
       }},
      {"HEDIP1", false,
       [](S_ S) {
         S.RxType = 1;
         HEDIP1(S, 10, 100, e);
         return table(S, true);
       }},
      {"VEDIP1", false,
       [](S_ S) {
         S.RxType = 6;
         VEDIP1(S, 10, 100, -1, e);
         return table(S, false);
       }},
      {"HMDIP1", false,
       [](S_ S) {
         S.RxType = 1;
         HMDIP1(S, 2, 10, 100, e, true);
         return table(S, true);
       }},
      {"HEDIP2", false,
       [](S_ S) {
         S.RxType = 1;
         HEDIP2(S, 1, F1, F2, e);
         return pair(F1, F2);
       }},
      {"SQLOOP", false,
       [](S_ S) {
         S.RxType = 3;
         state = 0;
         SQLOOP(S, rmin, rmax, state, F1, F2, e);
         return pair(F1, F2);
       }},
      {"LINELOOP", false,
       [](S_ S) {
         S.RxType = 1;
         state = 0;
         LINELOOP(S, rmin, rmax, state, F1, F2, e);
         return pair(F1, F2);
       }},
      {"MTRESP", false,
       [](S_ S) {
         MTRESP(S, F1, F2, 1.0);
         return pair(F1, F2);
       }},
      {"TKLOOP_LAPLACE", true,
       [](S_ S) {
         S.RxType = 3;
         RESP2_LAPLACE::TKLOOP_LAPLACE(S, 1e-5, 1e-3, 5, 1e-6, e, st);
         return transient(S);
       }},
      {"TKLINELOOP_LAPLACE", true,
       [](S_ S) {
         S.RxType = 3;
         RESP2_LAPLACE::TKLINELOOP_LAPLACE(S, 1e-5, 1e-3, 5, 1e-6, e, st);
         return transient(S);
       }},
  };
}

double largest_relative_difference(const Values& a, const Values& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double r = std::abs(a[i] - b[i]) / std::max(std::abs(b[i]), 1e-300);
    if (!(r <= d)) d = r;  // a NaN stays
  }
  return d;
}

}  // namespace

// A caller may switch kernel kinds on one model and frequency by NewTx = 1 alone:
// the field of every kind after every other equals that of a fresh record. Model-set
// terms cached by an earlier transform hold the wavenumber of index j as that
// transform stepped to it (differing in the last bits), so fields agree to 1e-13;
// the inverse-Laplace road after itself within 1e-7, its window persisting.
TEST(ForwardState, EveryKernelKindAfterEveryOtherWithNewTxAlone) {
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  const std::vector<Kind> all = kinds();
  for (const Kind& second : all) {
    auto ref = fresh_with_flags();
    const Values expected = second.run(*ref);
    ASSERT_FALSE(expected.empty()) << second.name;
    for (const Kind& first : all) {
      auto S = fresh_with_flags();
      first.run(*S);
      set_geometry(*S);  // the same positions again (LINELOOP keeps a side length)
      S->NewTx = 1;
      const Values got = second.run(*S);
      ASSERT_EQ(got.size(), expected.size()) << first.name << " then " << second.name;
      EXPECT_LT(largest_relative_difference(got, expected), first.laplace && second.laplace ? 1e-7 : 1e-13)
          << first.name << " then " << second.name;
    }
  }
}

// The dipole kernels' model set belongs to the transmitter's layer: a source moved
// into another layer and announced by NewTx = 1 alone gets its own terms.
TEST(ForwardState, DipoleModelSetFollowsTheSourceLayer) {
  auto run = [](TKERNELSTATE& S, double txz, bool wire) {
    set_geometry(S);
    S.TxZ = txz;
    S.RxZ = 20.0;
    S.RxType = 1;
    int e = 0;
    if (wire) {
      cd F1, F2;
      HEDIP2(S, 0, F1, F2, e);
      return pair(F1, F2);
    }
    VMDIP1(S, 10, 100, -1, e, true);
    return table(S, true);
  };
  auto ref = fresh_with_flags();
  const Values buried = run(*ref, 40.0, false);
  for (bool wire : {false, true}) {
    auto S = fresh_with_flags();
    run(*S, -1.0, wire);
    S->NewTx = 1;
    EXPECT_LT(largest_relative_difference(run(*S, 40.0, false), buried), 1e-13)
        << (wire ? "after the wire" : "after the VMD in the air");
  }
}

// The model sets hold the layer amplitudes only down to the receivers' layers seen
// so far: a receiver moved into another layer (above or below a buried source, or
// deeper under a loop) and announced by NewRx = 1 alone gets that layer's terms.
TEST(ForwardState, ModelSetsFollowTheReceiverLayer) {
  struct Case {
    const char* name;
    double txz;
    std::vector<double> rxz;  // receiver depths in turn; the last is compared
  };
  const Case cases[] = {{"VMD in the air", -1.0, {10.0, 60.0, 95.0}},
                        {"VMD in layer 2", 40.0, {60.0, 95.0, 10.0, -0.5}},
                        {"loop", 0.0, {-0.5, 10.0, 95.0}}};
  auto run = [](TKERNELSTATE& S, const Case& c, double rz) {
    set_geometry(S);
    S.TxZ = c.txz;
    S.RxZ = rz;
    S.RxType = kernel::kHz;
    int e = 0;
    if (c.name[0] == 'l') LOOP(S, 10, 100, -1, e);
    else VMDIP1(S, 10, 100, -1, e, true);
    return table(S, false);
  };
  for (const Case& c : cases) {
    auto S = fresh_with_flags();
    for (double rz : c.rxz) {
      const Values got = run(*S, c, rz);
      auto ref = fresh_with_flags();
      EXPECT_LT(largest_relative_difference(got, run(*ref, c, rz)), 1e-13) << c.name << " at " << rz;
      S->NewRx = 1;
    }
  }
}

// Without bounds computation the output grid is the one last computed for the same
// density; a density without one ends the run, and cached kernel samples of
// another density are not reused.
TEST(ForwardState, TransCSBoundsAndKernelCachePerDensity) {
  auto T = std::make_unique<TTRANSFORMSTATE>();
  const double tau = 1e-3;
  auto kernel = [&](cd& v, double f, int, int, bool&) {
    v = 1.0 / cd(1.0, 2.0 * 3.141592653589793 * f * tau);
  };
  auto values = [&] {
    const TCOSSINSTATE& C = T->CosSin;
    std::vector<double> v(C.TransientValues.begin(), C.TransientValues.begin() + C.TransientN);
    v.insert(v.end(), C.TransientTimes.begin(), C.TransientTimes.begin() + C.TransientN);
    return v;
  };
  double eps = 1e-8;
  int err = 0;
  EXPECT_EQ(fatal_message([&] { TRANSCS(*T, 1e-4, 1e-2, kernel, eps, 0, 20, false, false, err); }),
            "TransCS called without bounds for the filter density 20, whose output grid this "
            "thread has not computed. Please report this problem");
  TRANSCS(*T, 1e-4, 1e-2, kernel, eps, 0, 20, true, false, err);
  const std::vector<double> at20 = values();
  TRANSCS(*T, 1e-3, 1e-1, kernel, eps, 0, 30, true, false, err);
  const std::vector<double> at30 = values();
  // Density 20 again without bounds, asking to reuse the kernel cache filled for 30.
  TRANSCS(*T, 1e-4, 1e-2, kernel, eps, 0, 20, false, true, err);
  EXPECT_EQ(values(), at20);
  TRANSCS(*T, 1e-3, 1e-1, kernel, eps, 0, 30, false, true, err);
  EXPECT_EQ(values(), at30);
}

// The inverse-Laplace J1 transform of a range starting at distance 0: the grid is
// clipped at its lower end (code 1) and still reaches rmax.
TEST(ForwardState, LaplaceTransformFromZeroDistance) {
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  auto S = fresh_with_flags();
  S->TxZ = S->RxZ = 0.0;
  S->Laplace.LaplaceFilter = MHANKFILT::GETHANKELFILTER(1.0, 0.0, 0.5, 10);
  S->Laplace.LaplaceTime = 1e-4;
  int ierr = 0;
  RESP2_LAPLACE::J1INVLAPTRANS(*S, 0.0, 50.0, ierr);
  EXPECT_EQ(ierr, 1);
  const TRHANKELRESULTS& R = S->Transforms.RHankel;
  ASSERT_GT(R.RHankelNR, 1);
  EXPECT_GE(R.RHankelRadius[R.RHankelNR - 1], 50.0 * (1.0 - 1e-6));
  EXPECT_LT(R.RHankelRadius[R.RHankelNR - 2], 50.0);
}

// A field routine whose transform computes nothing (RMin > RMax) leaves both
// tables as they were, and the y-dipole's turned frame is undone.
TEST(ForwardState, RefusedTransformLeavesTheTables) {
  using Routine = std::function<void(TKERNELSTATE&, int&)>;
  const std::vector<Routine> routines = {
      [](TKERNELSTATE& S, int& e) {
        S.RxType = 1;
        HEDIP1(S, 100, 10, e);
      },
      [](TKERNELSTATE& S, int& e) {
        S.RxType = 3;
        HEDIP1(S, 100, 10, e);
      },
      [](TKERNELSTATE& S, int& e) {
        S.RxType = 4;
        VEDIP1(S, 100, 10, -1, e);
      },
      [](TKERNELSTATE& S, int& e) {
        S.RxType = 1;
        HMDIP1(S, 1, 100, 10, e, true);
      },
      [](TKERNELSTATE& S, int& e) {
        S.RxType = 3;
        HMDIP1(S, 2, 100, 10, e, true);
      },
  };
  for (std::size_t k = 0; k < routines.size(); ++k) {
    auto S = fresh_with_flags();
    THANKELRESULTS& H = S->Transforms.Hankel;
    H.HankelNR = 3;
    H.HankelValue.fill(cd(7.0, -7.0));
    H.HankelValue2.fill(cd(5.0, 5.0));
    int e = 0;
    testing::internal::CaptureStdout();
    routines[k](*S, e);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e, -2) << k;
    EXPECT_EQ(H.HankelValue[0], cd(7.0, -7.0)) << k;
    EXPECT_EQ(H.HankelValue2[0], cd(5.0, 5.0)) << k;
    EXPECT_EQ(S->TxX, 0.0) << k;
    EXPECT_EQ(S->RxY, 25.0) << k;
  }
}

// A polygon loop whose kept transform has too few radii gives ierr 1 with the
// positions back in the caller's frame.
TEST(ForwardState, PolygonLoopRestoresThePositionsOnFailure) {
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  auto S = fresh_with_flags();
  S->TxZ = S->RxZ = 0.0;
  S->RxType = 3;
  S->Laplace.LaplaceFilter = MHANKFILT::GETHANKELFILTER(1.0, 0.0, 0.5, 10);
  S->Laplace.LaplaceTime = 1e-4;
  int ierr = 0;
  RESP2_LAPLACE::J1INVLAPTRANS(*S, 10.0, 10.0, ierr);  // a one-radius table
  ASSERT_EQ(S->Transforms.RHankel.RHankelNR, 1);
  S->NewModel = S->NewTx = S->NewRx = -1;
  double rmin = 1.0, rmax = 100.0, result = 0.0;
  int mode = 2;
  RESP2_LAPLACE::LINELOOP_LAPLACE(*S, rmin, rmax, mode, result, 1e-6, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(S->TxX, 0.0);
  EXPECT_EQ(S->TxY, 0.0);
  EXPECT_EQ(S->RxX, 40.0);
  EXPECT_EQ(S->RxY, 25.0);
}

// Lines given as a text followed by an I3 code have no leading blank.
TEST(ForwardState, TransformErrorLines) {
  using Routine = std::function<void(TKERNELSTATE&, int&)>;
  const std::vector<std::pair<Routine, std::string>> cases = {
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 3;
         LOOP(S, 100, 10, -1, e);
       },
       "Error in CConvJ01. Subroutine Loop. Error #: -2\n"},
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 3;
         CLOOP(S, 100, 10, -1, e);
       },
       "Error in CConvJ01. Subroutine CLoop. Error #: -2\n"},
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 3;
         LINESOURCE(S, 100, 10, -1, e);
       },
       "Error in CConvJ01. Subroutine LineSource. Error #: -2\n"},
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 3;
         VMDIP1(S, 100, 10, -1, e, true);
       },
       "Error in CConvJ01. Subroutine VMDip1. Error #: -2\n"},
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 6;
         VEDIP1(S, 100, 10, -1, e);
       },
       "Error in CConvJ01. Subroutine VEDip1. Error #: -2\n"},
      {[](TKERNELSTATE& S, int& e) {
         S.RxType = 3;
         HEDIP1(S, 100, 10, e);
       },
       "Error in CConvJ01: -2\n"},
  };
  for (const auto& [routine, line] : cases) {
    auto S = fresh_with_flags();
    int e = 0;
    testing::internal::CaptureStdout();
    routine(*S, e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  }
}
