Vertical electrical sounding: true model
1 0
1 1 sounding.dcp
-1
3 0 0 0
 100 -1 99
 20 -1 99
 500 -1
 8 -1 99
 25 -1
 -1 -1
 -1 -1
