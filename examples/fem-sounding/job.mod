Coil-pair sounding: two-layer inversion from a uniform start
1 0
1 1 sounding.fem
30
2 0 0 0
 50 -1
 50 -1
 5 -1
 -1 -1
