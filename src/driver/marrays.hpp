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

// "Not enough memory: <what> needs <bytes> GB, the machine has <physical> GB of
// physical memory. Check the setting <setting> in the configuration file",
// both sizes in GB with two decimals.
std::string memory_message(std::string_view what, double bytes, double physical, std::string_view setting);

// Ends the run through the fatal exit (memory_message) when `bytes` exceed the
// physical memory; does nothing when that is not known.
void check_physical_memory(double bytes, std::string_view what, std::string_view setting);

// The same check for an array sized by an input file: "Not enough memory: <what>
// needs <bytes> GB, the machine has <physical> GB of physical memory. <where>",
// where `where` names the file and line (or the setting) that gave the counts.
// Call it before the allocation and outside any parallel region.
std::string input_memory_message(std::string_view what, double bytes, double physical,
                                 std::string_view where);
void check_input_memory(double bytes, std::string_view what, std::string_view where);

// 1-based position of v in the ascending array a (bisection), -1 when absent or a is empty.
int MARRAYSLOCATEINT(const std::vector<int>& a, int v);

}  // namespace MARRAYS
