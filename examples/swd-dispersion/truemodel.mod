Dispersion curve of a three-layer earth: true model
1 0
1 4 template.swd
-1
3 0 0 0
 200 -1 99
 350 -1 99
 600 -1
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
