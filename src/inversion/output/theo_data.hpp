// Forward-data files: after the forward response of a forward run (iteration
// count -99..0), one file per data set, in the layout of the set's own data
// file with the forward response in place of the observed values, optionally
// disturbed by relative Gaussian noise, so that it reads back as a synthetic
// data file.
//
// File of set n: the model file name with its extension replaced by n as five
// digits and ".fwr" (survey.mod, set 3: survey00003.fwr). Each file is staged
// (units::open_staged): it replaces an older file only when written whole, and
// a fatal stop inside a set leaves the old file and no temporary. A data type
// without a writer gets an empty file.
//
// Noise: v' = v (1 + A g s) with g a standard normal deviate (GASDEV), s the
// datum's STD (DataTable column 3) and A = AddNoise2Scr; TEM, FEM, HEM, MT,
// surface-wave and DC values get it only for A = 1 and s >= 0, DC/IP, SIP and
// MRS values for any A (a deviate drawn for every datum). The generator is
// seeded once per call from the seed clock; each writer continues from the
// state the previous one left, and logs it when it applies noise.
#pragma once

namespace MOUTPUTTHEODATA {

// Writes every forward-data file, one log line per file and the noise summary.
void WRITETHEODATA();

// The writers: the whole content of set ISet's file on the open unit `Unit`.
void WRITETDEMDATAFILE(int ISet, int Unit);
void WRITEFEMDATAFILE(int ISet, int Unit);
void WRITEHEMDATAFILE(int ISet, int Unit);
void WRITEMTDDATAFILE(int ISet, int Unit);
void WRITESWDDATAFILE(int ISet, int Unit);
void WRITEDCPDATAFILE(int ISet, int Unit);
void WRITEDCIPDATAFILE(int ISet, int Unit);
void WRITESIPDATAFILE(int ISet, int Unit);
void WRITEMRSDATAFILE(int ISet, int Unit);

// The datum `Value` of transient set ISet at gate time `Time`, converted from
// the set's inversion transform (SetPar row 24) into its output transform (row
// 23). Fatal for pairs without a conversion and for negative values that
// would become apparent resistivities (or come from them).
double INV2OUTTEMDATA(int ISet, double Time, double Value);

// Clock (s) that seeds the noise generator; SECOND unless replaced (tests).
using SeedClock = double (*)();
void set_seed_clock(SeedClock clock);  // nullptr restores SECOND

}  // namespace MOUTPUTTHEODATA
