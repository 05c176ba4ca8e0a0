/*
 * Checks the incomplete LU factorisation ILUT, the solves LUSOL and LUTSOL that use its factors,
 * and the partition routine QSPLIT. Small sparse matrices go through factorise, which supplies the
 * work arrays and returns the factors with their status. product_lu multiplies those factors back
 * into a dense matrix, so a test can compare it with the input or use it to build right-hand sides
 * with a known solution. The factors are read only where the status is 0. Random data come from
 * fixed seeds, so the inputs repeat from run to run.
 */
#include "numerics/ilut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "numerics/krylov_fixtures.hpp"

using krylov_test::Csr;

namespace {

// alu and jlu share one index. alu[0..n-1] holds the inverse pivots and jlu[0..n] the row starts;
// from n+1 on, alu[k] is a value and jlu[k] its column. Row i has its L part in jlu[i]..ju[i]-1
// and its U part in ju[i]..jlu[i+1]-1.
struct Factors {
  std::vector<double> alu;
  std::vector<int> jlu;
  std::vector<int> ju;
  // Goes into ILUT as the capacity; after success it holds jlu[n], the end of the used part, and
  // after an error still the capacity.
  int iwk = 0;
  // 99 is none of the expected codes, so a status that ILUT failed to set would show.
  int ierr = 99;
};

Factors factorise(const Csr& m, int lfil, double droptol, int capacity) {
  Factors f;
  // The arrays hold at least one element even for capacity 0 or n = 0, while iwk passes on the
  // capacity as requested. The fill value -7 makes an unwritten slot differ from a plausible zero.
  f.alu.assign(std::max(capacity, 1), -7.0);
  f.jlu.assign(std::max(capacity, 1), -7);
  f.ju.assign(std::max(m.n, 1), -7);
  f.iwk = capacity;
  std::vector<double> w(std::max(m.n, 1));
  std::vector<int> jw(std::max(2 * m.n, 1), 12345);  // garbage: ILUT clears what it needs
  ILUT(m.n, m.a.data(), m.ja.data(), m.ia.data(), lfil, droptol, f.alu.data(), f.jlu.data(), f.ju.data(),
       f.iwk, w.data(), jw.data(), f.ierr);
  return f;
}

// Dense product L U of the factors (L unit lower, U with pivots 1/alu[i]).
std::vector<double> product_lu(const Factors& f, int n) {
  std::vector<double> l(std::size_t(n) * n, 0.0), u(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    l[std::size_t(i) * n + i] = 1.0;
    u[std::size_t(i) * n + i] = 1.0 / f.alu[i];
    for (int k = f.jlu[i]; k < f.ju[i]; ++k) {
      // L columns must lie strictly left of the diagonal and U columns strictly right of it; the
      // diagonal itself is kept apart in alu[i].
      EXPECT_LT(f.jlu[k], i);
      l[std::size_t(f.jlu[k]) * n + i] = f.alu[k];
    }
    for (int k = f.ju[i]; k < f.jlu[i + 1]; ++k) {
      EXPECT_GT(f.jlu[k], i);
      u[std::size_t(f.jlu[k]) * n + i] = f.alu[k];
    }
  }
  std::vector<double> p(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        p[std::size_t(j) * n + i] += l[std::size_t(k) * n + i] * u[std::size_t(j) * n + k];
  return p;
}

// Entries are stored just as given, so explicit zeros, empty rows and repeated columns reach ILUT
// unchanged.
Csr from_rows(int n, const std::vector<std::vector<std::pair<int, double>>>& rows) {
  Csr m;
  m.n = n;
  m.ia.push_back(0);
  for (const auto& r : rows) {
    for (auto [c, v] : r) {
      m.ja.push_back(c);
      m.a.push_back(v);
    }
    m.ia.push_back(int(m.a.size()));
  }
  return m;
}

}  // namespace

// Without dropping and with room for every fill-in, ILUT is the exact LU
// factorisation: L U reproduces A and both solves invert A and A^T.
TEST(Ilut, WithoutDroppingIsTheExactLu) {
  const int n = 40;
  const Csr m = krylov_test::random_sparse(n, 4, 7u);
  const Factors f = factorise(m, n, 0.0, 2 * n * n + 2);
  ASSERT_EQ(f.ierr, 0);
  EXPECT_EQ(f.iwk, f.jlu[n]);
  const auto dense = krylov_test::dense_from_csr(m);
  EXPECT_LT(krylov_test::max_abs_diff(product_lu(f, n), dense), 1e-12);

  std::mt19937 gen(3u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = u(gen);
  std::vector<double> y = krylov_test::matvec(m, x), z(n);
  LUSOL(n, y.data(), z.data(), f.alu.data(), f.jlu.data(), f.ju.data());
  EXPECT_LT(krylov_test::max_abs_diff(z, x), 1e-12);
  LUSOL(n, y.data(), y.data(), f.alu.data(), f.jlu.data(), f.ju.data());  // in place
  EXPECT_LT(krylov_test::max_abs_diff(y, x), 1e-12);

  // The in-place solve has overwritten y with the solution, so the transposed system needs a new
  // right-hand side.
  y = krylov_test::matvec_t(m, x);
  LUTSOL(n, y.data(), z.data(), f.alu.data(), f.jlu.data(), f.ju.data());
  EXPECT_LT(krylov_test::max_abs_diff(z, x), 1e-12);
  LUTSOL(n, y.data(), y.data(), f.alu.data(), f.jlu.data(), f.ju.data());
  EXPECT_LT(krylov_test::max_abs_diff(y, x), 1e-12);
}

// Incomplete factors with dropping: each row keeps at most lfil L and lfil-1 U
// entries, and the solves still invert the product of the factors exactly.
TEST(Ilut, FillLimitAndSolvesOfIncompleteFactors) {
  const int n = 60;
  const Csr m = krylov_test::random_sparse(n, 6, 11u);
  for (int lfil : {0, 1, 3}) {
    const Factors f = factorise(m, lfil, 1e-3, 2 * lfil * n + n + 2);
    ASSERT_EQ(f.ierr, 0) << lfil;
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(f.ju[i] - f.jlu[i], lfil);
      // The max covers lfil 0, where lfil-1 would be negative; with lfil 0 or 1 no U entry beside
      // the pivot is kept.
      EXPECT_LE(f.jlu[i + 1] - f.ju[i], std::max(lfil - 1, 0));
    }
    if (lfil == 0) {
      EXPECT_EQ(f.iwk, n + 1);  // only the inverse pivots
    }
    // With dropping, L U is no longer A. The right-hand sides are therefore built from the product
    // itself, first as L U x and then as its transpose times x, so the solves must return x up to
    // rounding.
    const auto lu = product_lu(f, n);
    std::vector<double> x(n), y(n, 0.0), z(n);
    for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.1 * i;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) y[i] += lu[std::size_t(j) * n + i] * x[j];
    LUSOL(n, y.data(), z.data(), f.alu.data(), f.jlu.data(), f.ju.data());
    EXPECT_LT(krylov_test::max_abs_diff(z, x), 1e-10) << lfil;
    std::fill(y.begin(), y.end(), 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) y[j] += lu[std::size_t(j) * n + i] * x[i];
    LUTSOL(n, y.data(), z.data(), f.alu.data(), f.jlu.data(), f.ju.data());
    EXPECT_LT(krylov_test::max_abs_diff(z, x), 1e-10) << lfil;
  }
}

TEST(Ilut, MissingDiagonalGetsTheScaledSubstitutePivot) {
  // Row 0 has no diagonal: pivot (1e-4f + droptol) * mean |a| of the row.
  const Csr m = from_rows(2, {{{1, -3.0}}, {{0, 1.0}, {1, 5.0}}});
  const double droptol = 0.01;
  const Factors f = factorise(m, 2, droptol, 20);
  ASSERT_EQ(f.ierr, 0);
  // The row's only entry is -3, so the mean magnitude is 3 and the pivot about (0.0001 + 0.01) * 3
  // = 0.0303, positive despite the entry's sign. The long constant is the float 1e-4f widened to
  // double.
  EXPECT_DOUBLE_EQ(1.0 / f.alu[0], (9.999999747378752e-05 + droptol) * 3.0);
}

// Error codes and the capacity tests of the factor arrays.
TEST(Ilut, StatusCodes) {
  const Csr diag = from_rows(3, {{{0, 2.0}}, {{1, 4.0}}, {{2, 8.0}}});
  const Csr zero_row = from_rows(2, {{{0, 1.0}}, {{1, 0.0}}});
  const Csr empty_row = from_rows(2, {{{0, 1.0}}, {}});
  const Csr dup_col = from_rows(2, {{{0, 1.0}, {1, 2.0}, {1, 3.0}}, {{1, 1.0}}});
  const Csr dup_diag = from_rows(2, {{{0, 1.0}, {0, 2.0}}, {{1, 1.0}}});
  // Only row 3 has off-diagonal entries (three L entries); only row 0 has one
  // U entry. Every row's U test asks for two free positions beyond its entries.
  const Csr lower = from_rows(4,
                              {{{0, 2.0}}, {{1, 2.0}}, {{2, 2.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 2.0}}});
  const Csr upper = from_rows(2, {{{0, 2.0}, {1, 1.0}}, {{1, 2.0}}});
  struct Case {
    const char* what;
    const Csr* m;
    int lfil;
    int capacity;
    int ierr;
  };
  // Off-diagonal storage starts at n+1. For diag that is 4, and two free positions need capacity
  // 6. For lower it is 5: three L entries fill 5 to 7, so capacity 7 fails in the L part, 8 holds
  // them but fails the U test, and 10 passes. For upper it is 3: one U entry and two free
  // positions need capacity 6.
  const Case cases[] = {
      {"diagonal, room n+3", &diag, 1, 3 + 3, 0},
      {"diagonal, room n+2 (conservative U test)", &diag, 1, 3 + 2, -3},
      {"negative lfil", &diag, -1, 50, -4},
      {"zero row", &zero_row, 1, 50, -5},
      {"empty row", &empty_row, 1, 50, -5},
      {"repeated column", &dup_col, 2, 50, -6},
      {"repeated diagonal", &dup_diag, 2, 50, -6},
      {"L part one beyond the capacity", &lower, 3, 7, -2},
      {"L part ends at the last position, then the U test", &lower, 3, 8, -3},
      {"L part with room", &lower, 3, 10, 0},
      {"U part would end at the capacity", &upper, 2, 4, -3},
      {"U part would end one before the capacity", &upper, 2, 5, -3},
      {"U part with room for the conservative test", &upper, 2, 6, 0},
  };
  for (const Case& c : cases) {
    const Factors f = factorise(*c.m, c.lfil, 0.0, c.capacity);
    EXPECT_EQ(f.ierr, c.ierr) << c.what;
    EXPECT_EQ(f.iwk, c.ierr == 0 ? f.jlu[c.m->n] : c.capacity) << c.what;
  }
  const Factors d = factorise(diag, 1, 0.0, 6);
  EXPECT_EQ(d.iwk, 3 + 1);  // no off-diagonal entry stored
  std::vector<double> y{2.0, 8.0, 4.0}, x(3);
  LUSOL(3, y.data(), x.data(), d.alu.data(), d.jlu.data(), d.ju.data());
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 0.5}));
}

TEST(Qsplit, PartitionsByMagnitude) {
  std::mt19937 gen(5u);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  const int n = 31;
  // ncut counts from 1, so the dividing element sits at ncut-1; 1 and 31 are the ends of the valid
  // range.
  for (int ncut : {1, 2, 15, 30, 31}) {
    std::vector<double> a(n);
    // Rounding leaves at most 11 different magnitudes, 0 to 10, among 31 values, so ties are
    // certain and the checks below must allow equality on both sides.
    for (double& v : a) v = std::round(u(gen));  // ties on purpose
    std::vector<int> ind(n);
    for (int i = 0; i < n; ++i) ind[i] = i;
    const std::vector<double> orig = a;
    QSPLIT(a.data(), ind.data(), n, ncut);
    const double key = std::fabs(a[ncut - 1]);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(a[j], orig[ind[j]]);  // the indices travel with the values
      if (j < ncut - 1) {
        EXPECT_GE(std::fabs(a[j]), key) << ncut;
      } else if (j > ncut - 1) {
        EXPECT_LE(std::fabs(a[j]), key) << ncut;
      }
    }
  }
  std::vector<double> a{1.0, -5.0, 3.0};
  std::vector<int> ind{0, 1, 2};
  // A cut of 0 or of 4 lies outside 1..3, and the call must leave values and indices as they were.
  QSPLIT(a.data(), ind.data(), 3, 0);
  QSPLIT(a.data(), ind.data(), 3, 4);
  EXPECT_EQ(a, (std::vector<double>{1.0, -5.0, 3.0}));
  EXPECT_EQ(ind, (std::vector<int>{0, 1, 2}));
}
