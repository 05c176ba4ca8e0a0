Dispersion curve of a three-layer earth: inversion from 300 m/s over a 400 m/s half-space
1 0
1 4 sounding.swd
30
3 0 0 0
 300 -1 99
 300 -1 99
 400 -1
1800
1900
2100
0.3
0.3
0.25
 5 -1 99
 15 -1
 -1 -1
 -1 -1
