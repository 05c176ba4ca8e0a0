// Thread set-up and binding: how many threads each parallel region uses and
// where those threads run.
//
// INITOPENMP runs once, on the main thread, after the settings are read and the
// log is open and before any parallel region. It reads the processor topology,
// derives the thread counts, binds the threads of the OpenMP team and writes a
// summary to the log. Afterwards every parallel region of the program is opened
// through STARTOPENMP(thread mode) and, when it saved the count, closed with
// RETURNOLDTHREADNUM (or use the RAII guard TTHREADMODEGUARD).
//
// Thread modes (argument of STARTOPENMP):
//   outside any region : 1 NCPU (full), 2 NCPUsLow (memory-bound kernels),
//                        3 and 4 NCPUouter (outer region of a nested pair)
//   inside a region opened with 3 or 4 (nesting on):
//                        1 and 3 NCPUInner, 2 and 4 NCPUInnerLow
//   inside a region opened with 1 or 2, or deeper: one thread (result false)
//   any other value    : count unchanged
//
// Placement (AffinityMode): 0 shared (each thread may run on any processor of one
// NUMA node, the nodes taken in turn from the node of StartThread), 1 dedicated
// (each thread on its own logical processor), 2 manual (the whole process on the
// single processor StartThread: every thread, the BLAS pool's included). Mode 1
// reached from mode 0 because NCPUs takes every processor keeps its place string
// but binds each thread to its node's processors, as mode 0 does: on a machine
// shared with other work, threads tied to one processor each make every barrier
// wait for the one whose processor is busy. The GNU
// OpenMP run time reads its placement variables only when it loads, so the
// threads are bound explicitly with sched_setaffinity inside the warm-up region;
// the placement entry is still put into the environment, for the record. The
// BLAS pool threads (NCPU - 1 beside the caller) take the sets of team positions
// 1 .. NCPU-1 in modes 0 and 1. A binding that fails leaves its thread where it
// was and writes a warning line to the log.
//
// Processor numbers: logical processors are numbered 0 .. L-1 in the order NUMA
// node, core, hardware thread (so the hardware threads of one core are adjacent
// and node k holds a contiguous block); TMACHINEARCH::Processors maps this number
// to the operating system's processor id.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace MPARALLEL {

// ---- Module data (zero until INITOPENMP; fixed for the run afterwards) --------
extern int NCPU;             // threads of a full region (mode 1), run time default (-)
extern int NCPUsLow;         // threads of a memory-bandwidth-limited region (mode 2) (-)
extern int NCPUouter;        // threads of the outer region of a nested pair (modes 3, 4) (-)
extern int NCPUInner;        // threads of a region nested in an outer region; 1 when nesting is off (-)
extern int NCPUInnerLow;     // low count of a nested region; 0 when nesting is off (-)
extern int UseNested;        // 1 when nested regions get their own threads, else 0
extern int AffinityMode;     // placement in effect: 0 shared, 1 dedicated, 2 manual
extern int AffinityPattern;  // dedicated step rule: 1 next core (fill a node), 0 next node (spread)
extern int StartThread;      // logical processor where placement starts, 0-based
// True after an outermost region was opened with mode 1 or 2. Atomic because
// plain threads may set up regions of their own at the same time.
extern std::atomic<bool> FlatOuterRegion;

// ---- Topology ---------------------------------------------------------------
struct TMACHINEARCH {
  int NUMANodes = 0;            // NUMA nodes holding processors of the process (-)
  int Packages = 0;             // physical processor packages (-)
  int Cores = 0;                // processor cores (-)
  int LogicalProcessors = 0;    // logical processors the process may run on (-)
  std::array<int, 3> Caches{};  // caches of level 1, 2, 3 (-)
  std::vector<int> Processors;  // OS processor id of logical processor 0 .. L-1
};

// Reads the topology of the processors the process may run on from Linux sysfs
// (cpu_root: the cpu directory, normally "/sys/devices/system/cpu"; allowed: OS
// processor ids of the process's affinity mask). Counts only those processors.
// ierr: untouched on success, 2 with a warning in errmsg (unexpected cache level,
// missing topology files: then every processor counts as one core of one node).
TMACHINEARCH read_machine_arch(const std::string& cpu_root, const std::vector<int>& allowed, int& ierr,
                               std::string& errmsg);

// Tests: while set, GETMACHINEARCH returns this topology instead of reading sysfs.
void set_machine_arch_override(std::optional<TMACHINEARCH> arch);

// The topology of this machine (or the override). ierr/errmsg as read_machine_arch;
// ierr 1 when not even the process's affinity mask can be read.
TMACHINEARCH GETMACHINEARCH(int& ierr, std::string& errmsg);

// ---- Placement ----------------------------------------------------------------
// Builds the placement entry ("KMP_AFFINITY=..." in mode 0, "OMP_PLACES=..." in
// mode 1; blank in other modes) for NCPU threads on a machine of N nodes, C cores,
// L logical processors. places receives the logical processors of each place
// (mode 0: one place per node, node k holding L/N processors from (k-1) L/N on
// and the last node also the L mod N left over, starting at the node of the
// start processor; mode 1: one processor per thread). Numbers in the
// text are logical processor numbers. On failure ierr = 1 and bindstr holds the
// message; otherwise ierr is untouched.
void GETKMPAFFINITYSTR(std::string& bindstr, int ncpu, int n_nodes, int n_cores, int n_logical,
                       int affinity_mode, int affinity_pattern, int start_thread, int& ierr,
                       std::vector<std::vector<int>>* places = nullptr);

// ---- Set-up -------------------------------------------------------------------
// Derives the counts from the settings (-99: automatic), binds the team, writes
// the summary to log_unit (verbosity: 2 or 3 topology table, >= 1 bind string,
// 3 settings table). ierr: 0 success, 1 failure (errmsg says why; the run time is
// then not configured), 2 topology warning (set-up completed).
void INITOPENMP(int affinity_mode, int numa_distribute, int start_thread, int use_nested, int ncpus,
                int ncpus_low, int ncpu_outer, int log_unit, int verbosity, int& ierr, std::string& errmsg);

// OS processor sets the warm-up region bound each thread to, by team position
// (nested: outer position * NCPUInner + inner position). Empty when no binding
// was made. For tests and diagnostics.
const std::vector<std::vector<int>>& bound_processor_sets();
// OS processor each warm-up thread ran on after binding (sched_getcpu), by team position.
const std::vector<int>& warm_up_processors();

// Worker-thread stack size that INITOPENMP installs (bytes).
inline constexpr long kWorkerStackSize = 8000000;

// ---- Regions ------------------------------------------------------------------
// Sets the thread count of the calling thread's next parallel region by `mode`
// (table above). save = 1 first pushes the current count on the calling thread's
// own stack for RETURNOLDTHREADNUM. Returns the condition for the region's
// if-clause: false means the region runs on the calling thread alone.
bool STARTOPENMP(int mode, int save = 0);

// Restores the count that the calling thread's latest saving STARTOPENMP pushed.
// Does nothing when that thread has nothing saved.
void RETURNOLDTHREADNUM();

// Saves, sets the mode's count and restores it at scope end.
class TTHREADMODEGUARD {
 public:
  explicit TTHREADMODEGUARD(int mode) : parallel_(STARTOPENMP(mode, 1)) {}
  ~TTHREADMODEGUARD() { RETURNOLDTHREADNUM(); }
  TTHREADMODEGUARD(const TTHREADMODEGUARD&) = delete;
  TTHREADMODEGUARD& operator=(const TTHREADMODEGUARD&) = delete;
  bool parallel() const { return parallel_; }  // use as the region's if-clause
 private:
  bool parallel_;
};

// Thread count of the BLAS library's own parallel routines (INITOPENMP sets
// NCPU). Regions that factorise matrices side by side set it to 1 around them.
void set_blas_threads(int n);

// Logical processors the run may use: the count INITOPENMP found (before it,
// the process's affinity mask). Unlike the thread counts it does not follow
// NCPUs, so work split by it (the solvers' row blocks) gives the same result at
// any thread count.
int run_processors();

// ---- Library threads -------------------------------------------------------------
// The OpenMP run time reads its wait policy, and the BLAS library the size of
// its thread pool, only when they load. Entries for both, where the environment
// does not hold them already: OMP_WAIT_POLICY=PASSIVE (idle workers sleep instead
// of spinning between regions; on a machine shared with other work, spinning
// workers take the cores that the run's busy threads wait for) unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT is set, and OPENBLAS_NUM_THREADS=1 (no pool
// at load; INITOPENMP grows it to NCPU - 1) unless OPENBLAS_NUM_THREADS is set.
// env: the process's "NAME=value" entries, null-terminated. Returns the number
// of entries written to add (at most kLibraryEnvironmentEntries).
// Every program linking this module starts itself once more with the entries
// added, before any shared library initialises (the executable's
// pre-initialisation array); where that fails, the run goes on with the
// libraries' defaults.
inline constexpr int kLibraryEnvironmentEntries = 2;
int library_environment(const char* const* env, const char* add[kLibraryEnvironmentEntries]);

// Around a call into a library that starts threads of its own (the direct
// sparse solvers: CHOLMOD's supernodal factorisation opens parallel regions of a
// fixed thread count, and both call the BLAS). The library's regions get no
// more threads than the caller's count: the run time's dynamic adjustment is on
// for the call (which also lowers the count on a loaded machine), and inside a
// parallel region the count is one. While any caller is inside a parallel
// region, the BLAS runs on its calling thread alone. One guard per call, on the
// calling thread.
class TLIBRARYTHREADS {
 public:
  TLIBRARYTHREADS();
  ~TLIBRARYTHREADS();
  TLIBRARYTHREADS(const TLIBRARYTHREADS&) = delete;
  TLIBRARYTHREADS& operator=(const TLIBRARYTHREADS&) = delete;

 private:
  int count_;
  int dynamic_;
  bool in_region_;
};

// The BLAS library on at most n threads for the guard's life (calls too small
// for its pool, whose idle threads spin), the count it found restored after.
// One guard per call, on the calling thread.
class TBLASTHREADS {
 public:
  explicit TBLASTHREADS(int n);
  ~TBLASTHREADS();
  TBLASTHREADS(const TBLASTHREADS&) = delete;
  TBLASTHREADS& operator=(const TBLASTHREADS&) = delete;

 private:
  int saved_;
};

// Tests: back to the all-zero state before INITOPENMP (counts, bindings, override kept).
void reset_for_tests();

}  // namespace MPARALLEL
