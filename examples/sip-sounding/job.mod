Spectral IP sounding: three Cole-Cole layers from a uniform start
1 0
1 11 sounding.sip
30
3 0 0 0
 100 -1
 100 -1
 100 -1
 50 -1
 50 -1
 50 -1
 0.1 0.001
 0.1 0.001
 0.1 0.001
 0.5 0.001
 0.5 0.001
 0.5 0.001
 4 -1
 12 -1
 -1 -1
 -1 -1
