// Inversion work arrays: allocation and growth by doubling.
#include "model/meminv.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include <string>

#include "driver/marrays.hpp"
#include "driver/merror.hpp"

namespace MEMINV {

// Holds the inversion data in five arrays that share the row count NMaxData. NMaxData must be set
// before MEMINVINITMEMORY, which sizes the arrays by it; MEMINVINCREASEMEMORY then replaces them
// by larger ones and copies the old rows, and MEMINVRELEASE returns to the unallocated state. The
// allocated flag enforces this order, and a failed allocation ends in a fatal exit.
int NMaxData = 0;
int MaxDataSets = 0;
model_arrays::ColMajor<double, 2> DataTable;
std::vector<double> FwrData;
std::vector<int> DataFileLine;
model_arrays::ColMajor<int, 3> DCIntpIndex;
model_arrays::ColMajor<double, 4> DCIntpWeights;

namespace {

bool allocated = false;

[[noreturn]] void out_of_memory() {
  MERROR::FATALEXIT(
      "Error allocating memory. Please increase the amount of free physical memory or decrease the "
      "number of data.",
      1);
}

void allocate(int rows) {
  DataTable.assign({rows, kNDataCols});
  FwrData.assign(static_cast<std::size_t>(rows), 0.0);
  DataFileLine.assign(static_cast<std::size_t>(rows), 0);
  DCIntpIndex.assign({kNDCSets, kNDCSlots, rows});
  DCIntpWeights.assign({kNDCWeights, kNDCSets, kNDCSlots, rows});
}

}  // namespace

void MEMINVINITMEMORY() {
  if (allocated)
    MERROR::FATALEXIT("Inversion work arrays are allocated already. Fatal error in calling mEmInvInitMemory",
                      1);
  try {
    allocate(NMaxData);
  } catch (const std::bad_alloc&) { out_of_memory(); }
  allocated = true;
}

void MEMINVINCREASEMEMORY() {
  if (!allocated)
    MERROR::FATALEXIT("Inversion work arrays are not allocated. Fatal error in calling mEmInvIncreaseMemory",
                      1);
  // Old and new rows together give the 3 · old + 1 of the memory check: 230 + 461 = 691.
  const int old = NMaxData;
  // With a 32-bit int, the largest capacity that may still grow is 1073741823, which gives exactly
  // 2147483647.
  if (old > (std::numeric_limits<int>::max() - 1) / 2)
    MERROR::FATALEXIT(
        "Too many data rows for the inversion work arrays. Fatal error in calling mEmInvIncreaseMemory", 1);
  // The old and the new arrays live side by side while the rows are copied.
  MARRAYS::check_input_memory(kRowBytes * (3.0 * old + 1.0),
                              "a data table of " + std::to_string(2 * old + 1) + " rows",
                              "The data files hold more than " + std::to_string(old) + " data.");
  try {
    // The old contents must be moved out before allocate refills the arrays with 0; the locals own
    // them until the copies are done.
    auto table = std::move(DataTable);
    auto fwr = std::move(FwrData);
    auto lines = std::move(DataFileLine);
    auto index = std::move(DCIntpIndex);
    auto weights = std::move(DCIntpWeights);
    NMaxData = 2 * old + 1;
    allocate(NMaxData);
    // The row is the first index here, so a larger row count shifts the later columns: from 230 to
    // 461 rows, column 2 starts at offset 461 instead of 230. Hence the copy goes column by
    // column.
    for (int c = 1; c <= kNDataCols && old > 0; ++c) std::copy_n(&table(1, c), old, &DataTable(1, c));
    std::copy(fwr.begin(), fwr.end(), FwrData.begin());
    std::copy(lines.begin(), lines.end(), DataFileLine.begin());
    // The row is the last index: rows 1..old are one contiguous block.
    std::copy(index.data(), index.data() + index.size(), DCIntpIndex.data());
    std::copy(weights.data(), weights.data() + weights.size(), DCIntpWeights.data());
  } catch (const std::bad_alloc&) { out_of_memory(); }
}

void MEMINVRELEASE() {
  DataTable.clear();
  FwrData = {};
  DataFileLine = {};
  DCIntpIndex.clear();
  DCIntpWeights.clear();
  NMaxData = 0;
  allocated = false;
}

}  // namespace MEMINV
