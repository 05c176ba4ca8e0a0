// Plane geometry of straight transmitter wires: the local frame of a segment
// and the smallest and largest horizontal distance from a point to a wire, a
// rectangular loop or a polygon loop. Coordinates in metres (x, y horizontal).
//
// Pure functions of their arguments; no margins are applied (the loop routines
// widen the range by their own factors before a transform).
#pragma once

// Local frame of the segment S = (x1, y1, x2, y2): origin at the begin point,
// x along the segment, y to its left. On return the segment runs from (0, 0) to
// (L, 0): TxX = L/2, TxY = 0; (RxX, RxY) are turned into that frame in place;
// phi in [0, 2 pi) is the azimuth of the segment, measured from +x towards +y.
// A point on the begin point maps to (0, 0); a segment of zero length gets phi = 0.
void ROTATECOORDINATES(const double S[4], double& TxX, double& TxY, double& RxX, double& RxY, double& L,
                       double& phi);

// Smallest and largest distance from the point (px, py) to the n segments
// S[4*i .. 4*i+3] = (x1, y1, x2, y2). Starts from rmin = 1e100, rmax = 1e-100
// (returned unchanged when n < 1). The perpendicular distance to a segment whose
// foot lies on it is taken along the line through its begin point with slope
// (y2 - y1)/dx, dx kept at least 1e-4 in magnitude. A point on an end point gives
// rmin = 0; a segment of zero length counts as the point it is.
void WIREDIST(double px, double py, const double* S, int n, double& rmin, double& rmax);

// Distance range from (px, py) to a wire of length L centred at (cx, cy), along x
// for orientation 0, along y for any other value.
void LINEDIST(double L, double cx, double cy, double px, double py, double& rmin, double& rmax,
              int orientation);

// Distance range from (px, py) to the rectangle of sides Lx, Ly (parallel to the
// axes) centred at (cx, cy).
void SQLOOPDIST(double Lx, double Ly, double cx, double cy, double px, double py, double& rmin, double& rmax);
