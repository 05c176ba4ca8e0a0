// Mathematical and physical constants, each defined once with the exact value
// the system computes with. SI units.
#pragma once

namespace phys {

// pi: the loop and line-source field factors, the model functions (i^C = e^{i pi C / 2}).
inline constexpr double kPi = 3.141592653589793;
// 2 pi: omega = 2 pi f in the frequency-to-time transform, the instrument filters,
// the model functions and the wire-geometry angles.
inline constexpr double kTwoPi = 6.283185307179586;
// pi/2: the angles of the wire geometry.
inline constexpr double kHalfPi = 1.5707963267948966;
// 1/(4 pi): the dipole, wire and loop field factors (whole-space Green functions).
inline constexpr double kInvFourPi = 0.07957747154594767;
// 1/(2 pi): the horizontal magnetic dipole field.
inline constexpr double kInvTwoPi = 0.15915494309189535;
// Vacuum permeability mu0 = 4 pi 1e-7 H/m: every layered-earth kernel.
inline constexpr double kMu0 = 1.2566370614359173e-6;
// 1/mu0 as the 3D transient grids use it (m/H): the face masses and node weights.
inline constexpr double kInvMu0 = 795774.7154594767;
// Vacuum permittivity of the layered-earth kernels, F/m: k^2 of every layer, the
// TM admittivities (air included). Deliberately the rounded 8.8534e-12.
inline constexpr double kEps0Kernel = 8.8534e-12;
// mu0 eps0 of the kernels' air wavenumber, s^2/m^2 (k0^2 = mu0 eps0 omega^2).
inline constexpr double kMu0Eps0Kernel = 1.112551055971675e-17;
// Vacuum permittivity of the model functions (permittivity parameters turned into
// a conductivity i omega eps0 eps_r), F/m.
inline constexpr double kEps0 = 8.8541878176e-12;

}  // namespace phys
