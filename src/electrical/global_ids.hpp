// Run-wide numbers of the instrument filters and IP waves of DC/IP data sets
// (tables in model/mglobalids.hpp): equal definitions share one number.
#pragma once

// Numbers the filters and waves of DC/IP set `Set` (its records complete):
// each gets the position of the first equal entry of the run-wide list, or is
// appended to it. A set without filters refers to global filter 1.
void COMPUTEGLOBALWAVEFILTERIDS(int Set);

// True when filter i of set a and filter j of set b have the same stage counts
// and, stage by stage, the same order-or-damping values and cut-off
// frequencies in both groups. Exact comparison; NaN equals nothing.
bool EQUALFILT(int SetA, int I, int SetB, int J);

// True when wave i of set a and wave j of set b have the same type, subwave
// count and window and, pulse by pulse, the same on-time, off-time and
// amplitude. Exact comparison; NaN equals nothing.
bool EQUALWAVE(int SetA, int I, int SetB, int J);
