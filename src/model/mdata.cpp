// Data-set container: registration and growth of the per-set tables, the
// data-type codes by file extension and model type, valid source types.
#include "model/mdata.hpp"

#include <algorithm>
#include <new>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"

namespace MDATA {

// Keeps the tables that describe each data set in step as sets are registered, and maps file
// extensions and model types to data-type codes. ALLOCATETDAT takes the length of DataSet as the
// capacity of all per-set tables, so they must be resized together, through grow_columns for the
// matrices and grow_records for the record vectors. DEALLOCATETDAT returns them to the empty state
// that the next registration treats as its first. The extension lookup and the source-type check
// work from their arguments alone.
TDAT Dat;
int Type9Flag = 0;
std::string ModelHeader = std::string(3000, ' ');

namespace {

constexpr int kFirstCapacity = 500;

// Copies the first `keep` columns of a column-major table into a new table of
// `cap` columns; every other element is 0.
template <class T>
void grow_columns(model_arrays::ColMajor<T, 2>& a, int rows, int cap, int keep) {
  model_arrays::ColMajor<T, 2> g;
  g.assign({rows, cap});
  const int old_cols = a.extent(1);
  const int n = std::min(keep, old_cols);
  // Columns are contiguous, so the kept part is one block: 30 rows and 500 columns make 15000
  // elements. A table with another row count contributes nothing, and the result stays 0.
  if (n > 0 && a.extent(0) == rows)
    std::copy(a.data(), a.data() + static_cast<std::size_t>(rows) * n, g.data());
  a = std::move(g);
}

template <class R>
void grow_records(std::vector<R>& v, int cap) {
  v.resize(static_cast<std::size_t>(cap));  // old records move, new ones are default records
}

// Both bounds belong to the range.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

void ALLOCATETDAT(TDAT& Dat) {
  int cap;
  if (!Dat.DataSet.empty()) {
    cap = Dat.capacity();
  } else {
    // Restarts the count at 0, so that the set registered next becomes number 1.
    DEALLOCATETDAT(Dat);
    cap = 0;
  }
  Dat.NDSAlloc += 1;
  const int n = Dat.NDSAlloc;
  int newcap;
  // Sets 1 to 500 fit the first tables; set 501 grows them to 2 · 501 + 1 = 1003 columns, and sets
  // up to 1003 then return without touching them.
  if (cap == 0) newcap = kFirstCapacity;
  else if (cap < n) newcap = 2 * n + 1;
  else return;
  try {
    grow_columns(Dat.SetPar, kNSetPar, newcap, cap);
    for (int r = 1; r <= kNSetPar; ++r) Dat.SetPar(r, n) = 0.0;
    grow_columns(Dat.SetModel, 2, newcap, cap);
    grow_records(Dat.DataSet, newcap);
    grow_records(Dat.WireLoop, newcap);
    grow_records(Dat.FilterSet, newcap);
    grow_records(Dat.WaveSet, newcap);
    grow_records(Dat.IPWaveSet, newcap);
    grow_records(Dat.GateSet, newcap);
  } catch (const std::bad_alloc&) {
    MERROR::FATALERROR(
        "Error allocating memory. Please increase the amount of free physical memory or decrease the "
        "number of data.",
        1);
  }
}

void DEALLOCATETDAT(TDAT& Dat) {
  Dat.NDSAlloc = 0;
  Dat.SetPar.clear();
  Dat.SetModel.clear();
  Dat.DataSet = {};
  Dat.WireLoop = {};
  Dat.FilterSet = {};
  Dat.WaveSet = {};
  Dat.IPWaveSet = {};
  Dat.GateSet = {};
}

int GETDATAFILEEXTENSION(std::string_view FileName, int MType) {
  std::string ext(4, ' ');
  EXTENSION(FileName, ext);
  const int m = MType;
  if (ext == ".tem") {
    if (m == 1 || in(m, 5, 8) || m == 11 || m == 13 || in(m, 50, 52) || m == 71 || m == 101 ||
        in(m, 110, 119) || in(m, 130, 139) || in(m, 210, 219))
      return kDTypeTEM;
    if (m == 10) return kDTypeSheetTEM;
    return 0;
  }
  if (ext == ".fem") return (m == 1 || m == 5) ? kDTypeFEM : 0;
  if (ext == ".dcp") {
    if (m == 1 || m == 2 || m == 101 || m == 212 || m == 222) return kDTypeDC;
    // Type 222 is plain DC although its neighbours 221 and 223 give DCIP, so the ranges here leave
    // out 212 and 222.
    if (m == 11 || m == 12 || in(m, 110, 129) || m == 210 || m == 211 || in(m, 213, 221) || in(m, 223, 229))
      return kDTypeDCIP;
    return 0;
  }
  if (ext == ".mtd") return m == 1 ? kDTypeMT : 0;
  if (ext == ".swd") return (m == 3 || m == 4) ? kDTypeSWD : 0;
  if (ext == ".hem") {
    if (m == 1 || m == 2 || m == 5 || m == 7 || m == 11 || in(m, 110, 119) || in(m, 210, 219) ||
        in(m, 501, 510))
      return kDTypeHEM;
    return 0;
  }
  if (ext == ".mrs") return (m == 13 || in(m, 130, 139)) ? kDTypeMRS : 0;
  if (ext == ".sip") return (m == 11 || m == 12 || in(m, 110, 129) || in(m, 210, 229)) ? kDTypeSIP : 0;
  return 0;
}

bool VALIDSOURCETYPE(int SType) {
  switch (SType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    case 31:
    case 72:
    case 73:
    case 123: return true;
    default: return false;
  }
}

}  // namespace MDATA
