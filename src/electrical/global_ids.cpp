// Run-wide filter and IP wave numbers of the DC/IP data sets.
#include "electrical/global_ids.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "model/mdata.hpp"
#include "model/mglobalids.hpp"

namespace {

using namespace MGLOBALIDS;

// Element-wise exact equality of two lists of the same length (NaN equals nothing).
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  // The size test must come first, since std::equal reads as many elements of b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Set and item numbers are 1-based and unchecked here, so callers must pass existing ones.
const MDATA::TINSTRUMENTFILTERSET& filter(int set, int k) {
  return MDATA::Dat.FilterSet[static_cast<std::size_t>(set - 1)].Filters[static_cast<std::size_t>(k - 1)];
}
const MDATA::TIPWAVE& wave(int set, int k) {
  return MDATA::Dat.IPWaveSet[static_cast<std::size_t>(set - 1)].Waves[static_cast<std::size_t>(k - 1)];
}

// Gives the set's items 1..n their global numbers in `ids`, appending the
// new ones to `list`.
template <class Equal>
void number(int set, int n, std::vector<TLocalRef>& list, int& nlist, std::vector<int>& ids, Equal equal) {
  // The first items seed the list without being compared, so duplicates keep their own entries;
  // the search below still returns the earliest. Filters A, A, B give three entries but the
  // numbers 1, 1, 3.
  if (list.empty() && n > 0) {
    for (int k = 1; k <= n; ++k) list.emplace_back(set, k);
    nlist = n;
  }
  // At least one slot is kept so that the default 1 can be stored when n is 0; otherwise the loop
  // overwrites it.
  ids.assign(static_cast<std::size_t>(std::max(n, 1)), 0);
  ids[0] = 1;
  for (int k = 1; k <= n; ++k) {
    int m = 0;
    for (int e = 1; e <= nlist && m == 0; ++e) {
      const TLocalRef& r = list[static_cast<std::size_t>(e - 1)];
      // The list holds (set, item) references, not copies, so the records of sets numbered earlier
      // must stay in place and unchanged.
      if (equal(set, k, r.first, r.second)) m = e;
    }
    if (m == 0) {
      list.emplace_back(set, k);
      // Raising the count with each append keeps it equal to the list's size, and so to the new
      // entry's 1-based position.
      m = ++nlist;
    }
    ids[static_cast<std::size_t>(k - 1)] = m;
  }
}

}  // namespace

bool EQUALFILT(int SetA, int I, int SetB, int J) {
  const auto& a = filter(SetA, I);
  const auto& b = filter(SetB, J);
  return same(a.LowPassParam, b.LowPassParam) && same(a.LowPassFreq, b.LowPassFreq) &&
         same(a.HighPassOrder, b.HighPassOrder) && same(a.HighPassFreq, b.HighPassFreq);
}

bool EQUALWAVE(int SetA, int I, int SetB, int J) {
  const MDATA::TIPWAVE& a = wave(SetA, I);
  const MDATA::TIPWAVE& b = wave(SetB, J);
  // Equal SubWaves sizes make the shared index k below valid for both waves.
  if (a.WaveType != b.WaveType || a.NSubWaves != b.NSubWaves || a.SubWaves.size() != b.SubWaves.size())
    return false;
  if (!(a.WindowStart == b.WindowStart && a.WindowEnd == b.WindowEnd)) return false;
  for (std::size_t k = 0; k < a.SubWaves.size(); ++k) {
    const auto &p = a.SubWaves[k], &q = b.SubWaves[k];
    if (!(p.OnTime == q.OnTime && p.OffTime == q.OffTime && p.Amplitude == q.Amplitude)) return false;
  }
  return true;
}

void COMPUTEGLOBALWAVEFILTERIDS(int Set) {
  GlobalIDsComputed = true;
  // One slot per registered set; sets registered after earlier calls get theirs here.
  const auto nsets = static_cast<std::size_t>(std::max(MDATA::Dat.NDSAlloc, Set));
  // Growing only, never shrinking, preserves the numbers already given to other sets.
  if (GlobalFilterID.size() < nsets) GlobalFilterID.resize(nsets);
  if (GlobalWaveID.size() < nsets) GlobalWaveID.resize(nsets);
  const auto s = static_cast<std::size_t>(Set - 1);
  number(Set, MDATA::Dat.FilterSet[s].NFilters, GlobalFilterList, NGlobalFilters, GlobalFilterID[s],
         EQUALFILT);
  number(Set, MDATA::Dat.IPWaveSet[s].NWaves, GlobalWaveList, NGlobalWaves, GlobalWaveID[s], EQUALWAVE);
}
