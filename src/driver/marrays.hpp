// Growable one-dimensional arrays of 32-bit integers, reals and complex numbers.
//
// The arrays are std::vector; element 0 is the first element (position 1 of the
// routines' 1-based results). An empty vector stands for a never-allocated array.
//
// Re-allocation (exact new size, leading elements kept): shrinking drops the
// trailing elements, growing appends zeros; a count of 0 or less leaves an empty
// array. A failed allocation ends the run through the error exit (level 1).
//
// Capacity check (scratch space, contents neither kept nor meaningful): an array
// of at least n elements is left alone; a smaller non-empty one is replaced by
// 2n+1 elements, an empty one gets 2n (0 for n <= 0). The over-allocation keeps
// later requests of similar size from allocating again. A failed allocation
// propagates std::bad_alloc (fatal, no message of the program's own).
#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

namespace MARRAYS {

inline constexpr const char* kReallocMessage =
    "Error re-allocating memory. Please increase the free physical memory or decrease the number of data.";

void MARRAYSREALLOCATEINTS(std::vector<int>& a, int n);
void MARRAYSREALLOCATEREALS(std::vector<double>& a, int n);
void MARRAYSREALLOCATECOMPLEX(std::vector<std::complex<double>>& a, int n);

void MARRAYSCHECKANDINCALLOCINT(int n, std::vector<int>& a);
void MARRAYSCHECKANDINCALLOCREAL(int n, std::vector<double>& a);
void MARRAYSCHECKANDINCALLOC2REALS(int n, std::vector<double>& a, std::vector<double>& b);

// Memory check of a dense array whose size comes from the job (data x
// parameters): the kernel would accept such a request and end the run later,
// without a message, once the pages are touched.
//
// The machine's physical memory in bytes (sysconf), 0 when it cannot be told.
double physical_memory_bytes();

// The bounds on what the process may still allocate (bytes, 0: no such bound):
// physical memory less the process's resident set, the address-space limit
// (RLIMIT_AS, "ulimit -v") less the address space mapped, the data-size limit
// (RLIMIT_DATA, "ulimit -d") less the data mapped, and the memory limit of the
// process's control group (or of a group above it) less what the group holds
// beyond its reclaimable file cache.
struct MemoryBounds {
  double physical = 0, resident = 0;        // bytes
  double address_limit = 0, mapped = 0;     // bytes
  double data_limit = 0, data = 0;          // bytes
  double group_limit = 0, group_usage = 0;  // bytes
};
MemoryBounds memory_bounds();

// The bound a request meets first: the least room left under the known bounds.
struct MemoryBound {
  enum Kind { None, Physical, AddressSpace, DataSize, ControlGroup } kind = None;
  double limit = 0;  // bytes of the bound
  double room = 0;   // bytes left under it
};
MemoryBound tightest_bound(const MemoryBounds& b);

// The bound a request of `bytes` does not fit (kind None when it fits every
// one): the physical memory when it exceeds the room there (the machine cannot
// hold it whatever the limits), else the tightest bound.
MemoryBound bound_met(const MemoryBounds& b, double bytes);

// What the message says of the bound: "the machine has <limit> GB of physical
// memory" (the room is not named, as the whole memory is the usual bound);
// "the process may allocate <room> GB more under its address-space limit of
// <limit> GB (ulimit -v)", "... under its data-size limit of <limit> GB
// (ulimit -d)", "... under its control group's memory limit of <limit> GB",
// sizes in GB with two decimals.
std::string bound_text(const MemoryBound& bound);

// "Not enough memory: <what> needs <bytes> GB, the machine has <physical> GB of
// physical memory. Check the setting <setting> in the configuration file",
// both sizes in GB with two decimals.
std::string memory_message(std::string_view what, double bytes, double physical, std::string_view setting);

// Ends the run through the fatal exit when `bytes` exceed the room under the
// tightest bound (memory_message, with bound_text in place of the physical
// memory for the other bounds); does nothing when no bound is known.
void check_physical_memory(double bytes, std::string_view what, std::string_view setting);

// The same check for an array sized by an input file: "Not enough memory: <what>
// needs <bytes> GB, the machine has <physical> GB of physical memory. <where>",
// where `where` names the file and line (or the setting) that gave the counts.
// Call it before the allocation and outside any parallel region.
std::string input_memory_message(std::string_view what, double bytes, double physical,
                                 std::string_view where);
// The message for any bound: "Not enough memory: <what> needs <bytes> GB, <bound_text>. <where>".
std::string bound_memory_message(std::string_view what, double bytes, const MemoryBound& bound,
                                 std::string_view where);
void check_input_memory(double bytes, std::string_view what, std::string_view where);

// 1-based position of v in the ascending array a (bisection), -1 when absent or a is empty.
int MARRAYSLOCATEINT(const std::vector<int>& a, int v);

}  // namespace MARRAYS
