// Small column-major array with 1-based indices, for the records that keep the
// shapes of their tables (the first index varies fastest).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

namespace model_arrays {

template <class T, std::size_t Rank>
class ColMajor {
 public:
  ColMajor() { ext_.fill(0); }

  // Re-shapes to the given extents; every element is value-initialised.
  void assign(const std::array<int, Rank>& ext) {
    ext_ = ext;
    std::size_t n = 1;
    for (int e : ext_) n *= static_cast<std::size_t>(e);
    data_.assign(n, T{});
  }
  void clear() {
    data_.clear();
    data_.shrink_to_fit();
    ext_.fill(0);
  }

  int extent(std::size_t d) const { return ext_[d]; }
  std::size_t size() const { return data_.size(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

  // 0-based offset of the 1-based index tuple.
  template <class... I>
  std::size_t offset(I... idx) const {
    static_assert(sizeof...(I) == Rank);
    const int ix[] = {static_cast<int>(idx)...};
    std::size_t off = 0, mul = 1;
    for (std::size_t d = 0; d < Rank; ++d) {
      assert(ix[d] >= 1 && ix[d] <= ext_[d]);
      off += static_cast<std::size_t>(ix[d] - 1) * mul;
      mul *= static_cast<std::size_t>(ext_[d]);
    }
    return off;
  }
  template <class... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset(idx...)];
  }

 private:
  std::array<int, Rank> ext_{};
  std::vector<T> data_;
};

}  // namespace model_arrays
