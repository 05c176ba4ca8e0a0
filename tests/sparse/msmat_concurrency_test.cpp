// Many threads appending batches to one container, and many threads finalising
// it at once through the access operations. Plain std::thread, so that the
// ThreadSanitizer build sees every synchronisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "smat_test_util.hpp"
#include "sparse/msmat.hpp"

using namespace MSMAT;

namespace {

// Three parallel arrays: entry k of a batch is (rows[k], cols[k], values[k]), so they must stay
// the same length.
struct Batch {
  std::vector<double> values;
  std::vector<int> rows, cols;
};

// Batches of random triplets (integer values, some -1 markers) of a rows x cols matrix.
std::vector<Batch> make_batches(int rows, int cols, int nbatch, int per_batch) {
  // The fixed seed gives the same batches on each run. Values are whole numbers of at most 9 in
  // size, so sums of duplicates are exact in double whatever order the threads stored them in;
  // random fractions would break the exact comparison at the end of the append test.
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1), v(-9, 9), skip(0, 19);
  std::vector<Batch> out(static_cast<std::size_t>(nbatch));
  for (auto& b : out)
    for (int k = 0; k < per_batch; ++k) {
      b.values.push_back(v(gen));
      b.rows.push_back(skip(gen) == 0 ? -1 : r(gen));
      b.cols.push_back(skip(gen) == 0 ? -1 : c(gen));
    }
  return out;
}

void append(TSPARSEMATCONTAINER& m, const Batch& b) {
  int status = -1;
  SMATADDVALUES(m, b.values, b.rows, b.cols, std::int64_t(b.values.size()), status);
  // A failed ASSERT leaves only this helper, not the test that called it, so the remaining batches
  // are still appended.
  ASSERT_EQ(status, kSMatDone);
}

}  // namespace

TEST(SmatConcurrency, FifteenThreadsAppendTheSameMatrixAsOne) {
  const int rows = 200, cols = 150, nthreads = 15;
  // 600 batches of 257 triplets make 154,200 appends for 30,000 cells, so duplicates are
  // plentiful.
  const auto batches = make_batches(rows, cols, 15 * 40, 257);

  TSPARSEMATCONTAINER serial;
  SMATCREATE(serial, rows, cols, "G", false, false, 10);
  for (const auto& b : batches) append(serial, b);

  TSPARSEMATCONTAINER shared;
  SMATCREATE(shared, rows, cols, "G", false, false, 10);
  {
    // The latch holds each thread until all 15 have arrived, so that the appends really overlap.
    std::latch start(nthreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < nthreads; ++t)
      pool.emplace_back([&, t] {
        start.arrive_and_wait();
        // Thread t takes batches t, t + 15, t + 30 and so on: thread 2 appends 2, 17, ..., 587.
        // Each batch is thus appended exactly once over the pool.
        for (std::size_t b = std::size_t(t); b < batches.size(); b += nthreads) append(shared, batches[b]);
      });
    for (auto& th : pool) th.join();
  }
  // The counts are read only after the joins. Unequal counts end the test here, since comparing
  // the entries would then say nothing new.
  ASSERT_EQ(shared.nnz, serial.nnz);
  SMATFINALIZE(serial);
  SMATFINALIZE(shared);
  // The same entries per row (duplicates may come in another order) ...
  auto a = smat_test::stored(serial), b = smat_test::stored(shared);
  // Sorting whole tuples orders by row, column and value, which removes the arrival order of
  // duplicates from the comparison.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  // ... and, merged, the same matrix exactly.
  SMATFILTER(serial);
  SMATFILTER(shared);
  EXPECT_EQ(smat_test::stored(shared), smat_test::stored(serial));
}

TEST(SmatConcurrency, ReadersRacingToFinaliseSeeOneFinalisedMatrix) {
  const int n = 300, nthreads = 12;
  for (int round = 0; round < 5; ++round) {
    // A new matrix for each round, because one that is already finalised leaves nothing to race
    // for.
    TSPARSEMATCONTAINER m;
    std::vector<smat_test::Triplet> t;
    // Columns are appended in descending order (row 0: 299, 282, ..., 10), so finalising has real
    // sorting to do. The value 1000 i + j names its cell, which exposes any lookup that lands on a
    // wrong entry.
    for (int i = 0; i < n; ++i)
      for (int j = n - 1 - i % 3; j >= 0; j -= 17) t.push_back({i, j, 1000.0 * i + j});
    smat_test::fill(m, n, n, t);
    std::latch start(nthreads);
    // One counter per thread: no two threads write the same element, and the sums are read after
    // the joins.
    std::vector<int> wrong(nthreads, 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < nthreads; ++k)
      pool.emplace_back([&, k] {
        start.arrive_and_wait();
        // The stride of 7 is smaller than the 12 threads, so threads 0 to 6 already cover all
        // entries and threads 7 to 11 read some of them a second time, concurrently.
        for (std::size_t e = std::size_t(k); e < t.size(); e += 7) {
          int pos;
          if (SMATGETVALUE_REAL(m, t[e].row, t[e].col, pos) != t[e].value) ++wrong[k];
        }
        int pos;
        if (SMATGETVALUE_REAL(m, 0, 1, pos) != 0.0 && pos < 0) ++wrong[k];
      });
    for (auto& th : pool) th.join();
    for (int k = 0; k < nthreads; ++k) EXPECT_EQ(wrong[k], 0) << "thread " << k;
    // The test never calls SMATFINALIZE itself; the lookups alone must have brought the matrix to
    // this state.
    EXPECT_TRUE(m.IsFinalized && m.IsSorted);
    EXPECT_EQ(m.nnz, std::int64_t(t.size()));
  }
}
