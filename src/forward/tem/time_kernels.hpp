// Time kernels of the transient sounding: the frequency-domain field of the
// sounding's source at the receiver, in the form the cosine/sine transform
// TRANSCS calls (TimeKernelRef): value (out), f (Hz), the frequency index i, an
// argument not used here, and NewGeom (true on the first frequency of a transform:
// the source field prepares its distance range, source_fields.hpp).
//
// Each kernel sets NewModel = 1 (every frequency is new to the Hankel kernel
// caches), calls its source field and returns the y component F2 for RxType 2 and
// 5, else F1 (the central-loop and in-loop kernels always F1). No scaling: the
// waveform form, the instrument filters and the transform's factors are applied
// by TRANSCS.
//
// Cached kernels (TKHMD, TKVMD, TKSQLOOP_REN, TKLINELOOP, TKRMD), while the
// thread's TEMRespCache is Active and RxType is magnetic (1..3): at the first
// request for index i the three components are computed at once (Hx and Hy with
// RxType 1, Hz with RxType 3) and kept; later requests for i read them, so the
// passes over the receiver components and the data sets of one source and
// receiver pay for each frequency once. Electric components bypass the cache.
// RxType is restored on return.
//
// TKRMD: magnetic dipole of unit moment TxMoment (any orientation), the
// horizontal-dipole field weighted by the horizontal moment plus the vertical
// one weighted by m_z, both with the direct field, computed in the frame turned
// about z so that the horizontal moment lies along x, and turned back. Fatal
// (level 1) "Wrong z-rotation in TKRMD" when the turned moment keeps a y part.
#pragma once

#include <complex>

#include "forward/fem/source_state.hpp"

struct TKERNELSTATE;

// SType 1, 2: TKFHMD without the direct field; cached.
void TKHMD(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKHMD(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
           bool& NewGeom);
// SType 3: TKFVMD with the direct field; cached.
void TKVMD(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKVMD(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
           bool& NewGeom);
// SType 4, 5: TKFHED.
void TKHED(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKHED(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
           bool& NewGeom);
// SType 6: TKFVED.
void TKVED(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKVED(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
           bool& NewGeom);
// SType 7: TKFSQLOOP; cached.
void TKSQLOOP_REN(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKSQLOOP_REN(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
                  bool& NewGeom);
// SType 8, 9: TKFHEDIP2.
void TKHEDIP2(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKHEDIP2(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
              bool& NewGeom);
// SType 12: TKFCLOOP, always F1.
void TKCLOOP(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKCLOOP(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
             bool& NewGeom);
// SType 13: TKFLOOP.
void TKLOOP(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKLOOP(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
            bool& NewGeom);
// SType 14: TKFINLOOP, always F1.
void TKINLOOP(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKINLOOP(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
              bool& NewGeom);
// SType 31: rotated magnetic dipole; cached.
void TKRMD(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKRMD(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
           bool& NewGeom);
// SType 72: TKFLINELOOP; cached.
void TKLINELOOP(std::complex<double>& value, double f, int i, int unused, bool& NewGeom);
void TKLINELOOP(TKERNELSTATE& S, TSOURCESTATE& F, std::complex<double>& value, double f, int i, int unused,
                bool& NewGeom);
