Coil-pair sounding: true model
1 0
1 1 sounding.fem
-1
2 0 0 0
 20 -1
 200 -1
 10 -1
 -1 -1
