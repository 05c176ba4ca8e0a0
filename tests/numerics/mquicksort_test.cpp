#include "numerics/mquicksort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <utility>
#include <vector>

namespace {

// Companion value that identifies the original position of key k.
template <class C>
C tag(int pos) {
  if constexpr (std::is_same_v<C, std::complex<double>>) return {double(pos), -double(pos)};
  else return static_cast<C>(pos);
}

template <class C>
void sort_keys(std::vector<int>& k, std::vector<C>& c) {
  if constexpr (std::is_same_v<C, int>) MQUICKSORT::INTQSORTC_INT(k.data(), c.data(), std::int64_t(k.size()));
  else if constexpr (std::is_same_v<C, double>)
    MQUICKSORT::INTQSORTC_REAL(k.data(), c.data(), std::int64_t(k.size()));
  else MQUICKSORT::INTQSORTC_COMPLEX(k.data(), c.data(), std::int64_t(k.size()));
}

// Sorts keys with their original positions as companions and checks that the
// keys ascend and every companion still belongs to its key.
template <class C>
void check_sort(std::vector<int> keys) {
  const std::vector<int> original = keys;
  std::vector<C> comp(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) comp[i] = tag<C>(int(i));
  sort_keys(keys, comp);
  ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::vector<char> used(keys.size(), 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    int pos;
    if constexpr (std::is_same_v<C, std::complex<double>>) pos = int(comp[i].real());
    else pos = int(comp[i]);
    ASSERT_EQ(original[pos], keys[i]);
    ASSERT_FALSE(used[pos]);
    used[pos] = 1;
  }
}

template <class C>
class KeySort : public ::testing::Test {};
using Companions = ::testing::Types<int, double, std::complex<double>>;
TYPED_TEST_SUITE(KeySort, Companions);

}  // namespace

TYPED_TEST(KeySort, SmallCases) {
  using C = TypeParam;
  std::vector<int> k{3, 1, 2};
  std::vector<C> c{tag<C>(30), tag<C>(10), tag<C>(20)};
  sort_keys(k, c);
  EXPECT_EQ(k, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c, (std::vector<C>{tag<C>(10), tag<C>(20), tag<C>(30)}));

  std::vector<int> one{5};
  std::vector<C> c1{tag<C>(7)};
  sort_keys(one, c1);
  EXPECT_EQ(one[0], 5);
  EXPECT_EQ(c1[0], tag<C>(7));
  std::vector<int> none;
  std::vector<C> c0;
  sort_keys(none, c0);  // n = 0 touches nothing

  // A slice of a longer array: only the slice moves.
  std::vector<int> row{9, 8, 3, 1, 2, 0};
  std::vector<C> vals{tag<C>(90), tag<C>(80), tag<C>(30), tag<C>(10), tag<C>(20), tag<C>(0)};
  if constexpr (std::is_same_v<C, int>) MQUICKSORT::INTQSORTC_INT(row.data() + 2, vals.data() + 2, 3);
  else if constexpr (std::is_same_v<C, double>)
    MQUICKSORT::INTQSORTC_REAL(row.data() + 2, vals.data() + 2, 3);
  else MQUICKSORT::INTQSORTC_COMPLEX(row.data() + 2, vals.data() + 2, 3);
  EXPECT_EQ(row, (std::vector<int>{9, 8, 1, 2, 3, 0}));
  EXPECT_EQ(vals[2], tag<C>(10));
  EXPECT_EQ(vals[5], tag<C>(0));

  for (auto keys : {std::vector<int>{2, 2, 1}, std::vector<int>{1, 2, 3, 4}, std::vector<int>{4, 3, 2, 1},
                    std::vector<int>{1, 1}, std::vector<int>{2, 1}, std::vector<int>{-5, 7, -5, 0, 7}})
    check_sort<C>(keys);
}

TYPED_TEST(KeySort, RandomKeysWithDuplicates) {
  std::mt19937 rng(42);
  for (int n : {3, 10, 100, 1000, 20000}) {
    std::uniform_int_distribution<int> d(-n / 3, n / 3);
    std::vector<int> keys(n);
    for (int& k : keys) k = d(rng);
    check_sort<TypeParam>(keys);
  }
}

// Ordered, reversed, constant and organ-pipe inputs of a million keys: with a
// first-element pivot these need a million levels of recursion and overflow a
// worker stack; here they finish in n log n with a shallow recursion.
TYPED_TEST(KeySort, LongPresortedInputs) {
  const int n = 1 << 20;
  std::vector<int> asc(n), desc(n), flat(n, 4), pipe(n);
  for (int i = 0; i < n; ++i) {
    asc[i] = i;
    desc[i] = n - i;
    pipe[i] = i < n / 2 ? i : n - i;
  }
  for (auto* v : {&asc, &desc, &flat, &pipe}) check_sort<TypeParam>(*v);
}
