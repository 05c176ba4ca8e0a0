// The finite-difference columns of a transient sounding formed with its base
// forward (MMAKEG::BatchedColumns) equal those of separate forwards (to
// rounding: a variant's surface coefficient may come from the base's composed
// layer steps, so a difference of nearly equal responses may differ by 1e-12 of
// the row's largest entry): for a central loop, an in-loop receiver, a vertical dipole with an
// offset receiver and a central loop with its receiver in the earth, one- and
// two-sided, with the base recomputed or taken from the caller, at 1 and 4
// threads; and a column that moves the run of some wavenumbers to another layer
// (a factor of 30 on the thick top layer) or one that changes no layer alone
// takes its own path. Every case shares fields and restarted recursions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "forward/kernels/reflect.hpp"
#include "forward/tem/calctem.hpp"
#include "inversion/mmakeg.hpp"
#include "sparse/msmat.hpp"
#include "support/job_folder.hpp"
#include "support/sounding_files.hpp"
#include "support/threads.hpp"

namespace {

namespace snd = test_support::soundings;

class JacobianBatched : public test_support::JobFolderTest {
 protected:
  void TearDown() override {
    MMAKEG::BatchedColumns = true;
    MSMAT::SMATDESTROY(MMAKEG::G);
    JobFolderTest::TearDown();
  }
  // Each entry of a within 1e-10 of the largest of its row in b.
  void expect_near(const std::vector<double>& a, const std::vector<double>& b) const {
    ASSERT_EQ(a.size(), b.size());
    const std::size_t n = static_cast<std::size_t>(mod_.NParT);
    for (std::size_t r = 0; r < a.size() / n; ++r) {
      double scale = 0.0;
      for (std::size_t c = 0; c < n; ++c) scale = std::max(scale, std::abs(b[r * n + c]));
      for (std::size_t c = 0; c < n; ++c)
        EXPECT_LE(std::abs(a[r * n + c] - b[r * n + c]), 1e-10 * scale) << "row " << r << " column " << c;
    }
  }
  // G of the parameters x, dense and row-major.
  std::vector<double> jacobian(const std::vector<double>& x, bool batched, bool twoSided, bool recompute) {
    MMAKEG::BatchedColumns = batched;
    std::vector<double> xs = x;
    const std::vector<double> d0 = forward(xs);
    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, mod_.NParT, "G");
    double dense = 0.0;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, d0, xs, 0, 0, twoSided, MDATA::Dat.NDataT,
                         mod_.NParT, recompute, true, 1);
    MSMAT::SMATFINALIZE(MMAKEG::G);
    std::vector<double> g;
    for (int r = 0; r < MDATA::Dat.NDataT; ++r)
      for (int c = 0; c < mod_.NParT; ++c) {
        int pos = 0;
        g.push_back(MSMAT::SMATGETVALUE_REAL(MMAKEG::G, r, c, pos));
      }
    return g;
  }
};

// A transient sounding of source type `type` with the geometry line and the
// source line given, impulse response at 9 times.
std::string tem(int type, const std::string& geometry, const std::string& source) {
  std::string s = "Sounding\n" + std::to_string(type) + " 3\n" + geometry + "\n" + source +
                  "\n1 1 1\n1 0\n0\n";
  for (double t : snd::log_spaced(1e-5, 1e-2, 9)) s += snd::num(t) + " 1e-3 0.05 0 0\n";
  return s;
}

TEST_F(JacobianBatched, EveryColumnEqualsSeparateForwards) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"central loop", tem(12, "0 0 0 0 0 0", "50")},
      {"in-loop receiver", tem(14, "0 0 0 0 0 0", "20 0")},
      {"vertical dipole, receiver at 100 m", tem(3, "0 0 0 100 0 0", "0")},
      {"central loop, receiver 12 m deep", tem(12, "0 0 0 0 0 12", "50")},
  };
  const std::string earth = snd::model({100.0, 10.0, 300.0, 30.0, 1000.0, 50.0},
                                       {20.0, 15.0, 30.0, 25.0, 40.0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("a.tem", c.text);
    put("job.mod", "Batched\n1 0\n1 1 a.tem\n10\n" + earth);
    input();
    std::vector<double> x = mod_.ParPrior;
    for (bool twoSided : {false, true})
      for (bool recompute : {true, false}) {
        SCOPED_TRACE(testing::Message() << "two-sided " << twoSided << ", recompute " << recompute);
        test_support::set_threads(1);
        const std::vector<double> separate = jacobian(x, false, twoSided, recompute);
        const MCALCFIELDSTEM::TVARIANTCOUNTS before = MCALCFIELDSTEM::VARIANTCOUNTS();
        const long replayed = lane_variants::replayed();
        expect_near(jacobian(x, true, twoSided, recompute), separate);
        const MCALCFIELDSTEM::TVARIANTCOUNTS after = MCALCFIELDSTEM::VARIANTCOUNTS();
        EXPECT_GT(after.Formed, before.Formed);
        EXPECT_GT(after.Taken, before.Taken);
        EXPECT_GT(lane_variants::replayed(), replayed);
        test_support::set_threads(4);
        expect_near(jacobian(x, true, twoSided, recompute), separate);
      }
    // The thick top layer 30 times more resistive: the runs of the small
    // wavenumbers end deeper in some columns.
    x[6] *= 30.0;
    test_support::set_threads(1);
    expect_near(jacobian(x, true, false, true), jacobian(x, false, false, true));
  }
}

}  // namespace
