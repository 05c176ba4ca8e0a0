// Random triplets against a simple reference (an ordered map of the appended
// values per position): finalisation, access, filter, resets and dense forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;

namespace {

using Key = std::pair<int, int>;
using Reference = std::map<Key, std::vector<double>>;

struct Problem {
  int rows, cols;
  std::vector<smat_test::Triplet> triplets;
  Reference ref;
};

// Integer-valued doubles, so that sums are exact in any order.
Problem make_problem(unsigned seed, int rows, int cols, int count) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1), v(-20, 20);
  Problem p{rows, cols, {}, {}};
  for (int k = 0; k < count; ++k) {
    const int i = r(gen), j = c(gen);
    const double x = v(gen);
    p.triplets.push_back({i, j, x});
    p.ref[{i, j}].push_back(x);
  }
  return p;
}

double sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

}  // namespace

class SmatRandom : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SmatRandom, AgreesWithReference) {
  const auto [seed, threads] = GetParam();
  SMAT_SKIP_OPENMP_UNDER_TSAN(threads);
  smat_test::LowThreads low(threads);
  const Problem p = make_problem(unsigned(seed), 37, 23, 600);
  TSPARSEMATCONTAINER m;
  smat_test::fill(m, p.rows, p.cols, p.triplets);
  SMATFINALIZE(m);

  // Finalised: rows grouped, columns ascending, every appended value kept.
  ASSERT_EQ(m.nnz, std::int64_t(p.triplets.size()));
  Reference seen;
  for (int i = 0; i < p.rows; ++i)
    for (int k = m.RowIdx[i]; k < m.RowIdx[i + 1]; ++k) {
      if (k > m.RowIdx[i]) { ASSERT_LE(m.ColIdx[k - 1], m.ColIdx[k]); }
      seen[{i, m.ColIdx[k]}].push_back(m.Values[k]);
    }
  ASSERT_EQ(seen.size(), p.ref.size());
  for (auto& [key, vals] : seen) {
    auto want = p.ref.at(key);
    std::sort(want.begin(), want.end());
    std::sort(vals.begin(), vals.end());
    EXPECT_EQ(vals, want);
  }

  // Single values: a stored one (one of the copies), or 0 at -1.
  for (int i = 0; i < p.rows; ++i)
    for (int j = 0; j < p.cols; ++j) {
      int pos;
      const double x = SMATGETVALUE_REAL(m, i, j, pos);
      auto it = p.ref.find({i, j});
      if (it == p.ref.end()) {
        EXPECT_EQ(pos, -1);
        EXPECT_EQ(x, 0.0);
      } else {
        ASSERT_GE(pos, 0);
        EXPECT_EQ(m.ColIdx[pos], j);
        EXPECT_NE(std::find(it->second.begin(), it->second.end(), x), it->second.end());
      }
    }

  // Merge: one entry per position holding the sum.
  SMATFILTER(m);
  EXPECT_EQ(m.nnz, std::int64_t(p.ref.size()));
  std::vector<double> dense(std::size_t(p.rows) * p.cols, -1.0);
  SMATTODENSE(m, dense);
  for (int i = 0; i < p.rows; ++i) {
    int n = -1;
    SMATGETROWNNZS(m, i, n, true);
    std::vector<int> idx(std::size_t(std::max(n, 0)));
    SMATGETROWNNZINDICES(m, i, idx, true);
    std::vector<int> want_idx;
    for (int j = 0; j < p.cols; ++j) {
      auto it = p.ref.find({i, j});
      const double want = it == p.ref.end() ? 0.0 : sum(it->second);
      EXPECT_EQ(dense[i + std::size_t(j) * p.rows], want);
      int pos;
      EXPECT_EQ(SMATGETVALUE_REAL(m, i, j, pos), want);
      if (it != p.ref.end() && want > 0) want_idx.push_back(j);
    }
    EXPECT_EQ(idx, want_idx) << "row " << i;
  }

  // The dense form back to a sparse one (non-zeros only) is the same matrix.
  TSPARSEMATCONTAINER back;
  SMATTOSPARSE(back, dense.data(), p.rows, p.cols, p.rows, false);
  int status;
  SMATCOMPARETODENSE(back, dense.data(), p.rows, p.cols, p.rows, status);
  EXPECT_EQ(status, 0);

  // Resets act on stored values only.
  SMATRESETVALSINTERVAL(m, -5.0, 5.0, 100.0);
  SMATRESETVALSLTINFIRSTCOL(m, 0.0, -100.0);
  for (const auto& [key, vals] : p.ref) {
    double want = sum(vals);
    if (-5.0 < want && want < 5.0) want = 100.0;
    if (key.second == 0 && want < 0.0) want = -100.0;
    int pos;
    EXPECT_EQ(SMATGETVALUE_REAL(m, key.first, key.second, pos), want);
  }
  EXPECT_EQ(m.nnz, std::int64_t(p.ref.size()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SmatRandom,
                         testing::Combine(testing::Values(1, 2, 3), testing::Values(1, 4)));

// Large matrices are partitioned by row ranges (possibly over several levels) and
// converted piece by piece; shapes with few rows, many rows, empty rows, a short
// last range, and half of the entries crowded into four rows.
class SmatLarge : public testing::TestWithParam<std::tuple<int, bool, int>> {};

TEST_P(SmatLarge, BucketedConversionKeepsEveryEntry) {
  const auto [rows, crowded, threads] = GetParam();
  SMAT_SKIP_OPENMP_UNDER_TSAN(threads);
  smat_test::LowThreads low(threads);
  const int cols = 3001, count = 400000;
  std::mt19937 gen(static_cast<unsigned>(rows));
  // rows beyond 3/4 of the matrix stay empty
  std::uniform_int_distribution<int> r(0, std::max(0, rows * 3 / 4 - 1)), c(0, cols - 1);
  std::vector<std::tuple<int, int, double>> want;
  std::vector<double> values;
  std::vector<int> ri, ci;
  for (int k = 0; k < count; ++k) {
    const int row = crowded && k % 2 ? k % std::min(rows, 4) : r(gen);
    want.emplace_back(row, c(gen), double(k));
    ri.push_back(std::get<0>(want.back()));
    ci.push_back(std::get<1>(want.back()));
    values.push_back(double(k));
  }
  TSPARSEMATCONTAINER m;
  SMATCREATE(m, rows, cols, "G");
  int status;
  SMATADDVALUES(m, values, ri, ci, count, status);
  SMATFINALIZE(m);
  auto got = smat_test::stored(m);
  for (std::size_t k = 1; k < got.size(); ++k)
    ASSERT_LE(std::make_pair(std::get<0>(got[k - 1]), std::get<1>(got[k - 1])),
              std::make_pair(std::get<0>(got[k]), std::get<1>(got[k])));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(m.RowIdx[0], 0);
  EXPECT_EQ(m.RowIdx[rows], count);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SmatLarge,
                         testing::Combine(testing::Values(1, 7, 9, 5000, 70001, 2000000), testing::Bool(),
                                          testing::Values(1, 4)));

// Complex coordinate-form contents are written by their owner directly; the
// finalisation converts and sorts them as it does real ones.
TEST(SmatLarge, ComplexContentsFinaliseLikeReal) {
  const int rows = 3000, cols = 50, count = 300000;
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1);
  TSPARSEMATCONTAINER z;
  SMATCREATE(z, rows, cols, "Z", false, true, count);
  std::vector<std::tuple<int, int, double>> want;
  for (int k = 0; k < count; ++k) {
    z.RowIdx[k] = r(gen);
    z.ColIdx[k] = c(gen);
    z.CValues[k] = {double(k), -double(k)};
    want.emplace_back(z.RowIdx[k], z.ColIdx[k], double(k));
  }
  z.nnz = count;
  SMATFINALIZE(z);
  std::vector<std::tuple<int, int, double>> got;
  for (int i = 0; i < rows; ++i)
    for (int k = z.RowIdx[i]; k < z.RowIdx[i + 1]; ++k) {
      if (k > z.RowIdx[i]) { ASSERT_LE(z.ColIdx[k - 1], z.ColIdx[k]); }
      ASSERT_EQ(z.CValues[k].imag(), -z.CValues[k].real());
      got.emplace_back(i, z.ColIdx[k], z.CValues[k].real());
    }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}
