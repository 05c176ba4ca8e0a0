// Rotations of complex field vectors between the host frame (x, y horizontal,
// z down) and the frame of a sheet of strike phi and dip delta:
//   axis 1 (cos phi, sin phi, 0)                             along strike,
//   axis 2 (-sin phi sin delta, cos phi sin delta, -cos delta) normal to the sheet,
//   axis 3 (-sin phi cos delta, cos phi cos delta, sin delta)  down dip,
// reached by XYZROT with (phi, 90 - delta) and left by XYZROTBACK with
// (-phi, delta - 90). Angles in degrees. Both read every input before writing an
// output, so outputs may alias inputs.
#pragma once

#include <complex>

namespace XYZROTSHEETMOD {

// Rotation about z by Phi, then about the new first axis by Theta:
//   O1 = cos Phi Ax + sin Phi Ay,  T = -sin Phi Ax + cos Phi Ay,
//   O2 = cos Theta T - sin Theta Az,  O3 = sin Theta T + cos Theta Az.
void XYZROT(std::complex<double> Ax, std::complex<double> Ay, std::complex<double> Az, double Phi,
            double Theta, std::complex<double>& O1, std::complex<double>& O2, std::complex<double>& O3);

// Rotation about the first axis by Theta, then about z by Phi; with (-Phi,
// -Theta) the inverse of XYZROT with (Phi, Theta).
void XYZROTBACK(std::complex<double> A1, std::complex<double> A2, std::complex<double> A3, double Phi,
                double Theta, std::complex<double>& O1, std::complex<double>& O2, std::complex<double>& O3);

}  // namespace XYZROTSHEETMOD
