Five square-loop soundings of one three-layer earth: laterally constrained inversion with approximate stages
5 2
1 1 sounding1.tem
2 1 sounding2.tem
3 1 sounding3.tem
4 1 sounding4.tem
5 1 sounding5.tem
30
3 0 0 0
 50 -1 99 1.3
 50 -1 99 1.3
 50 -1 1.3
 15 -1 99 1.3
 30 -1 1.3
 -1 -1
 -1 -1
3 50 0 0
 50 -1 99 1.3
 50 -1 99 1.3
 50 -1 1.3
 15 -1 99 1.3
 30 -1 1.3
 -1 -1
 -1 -1
3 100 0 0
 50 -1 99 1.3
 50 -1 99 1.3
 50 -1 1.3
 15 -1 99 1.3
 30 -1 1.3
 -1 -1
 -1 -1
3 150 0 0
 50 -1 99 1.3
 50 -1 99 1.3
 50 -1 1.3
 15 -1 99 1.3
 30 -1 1.3
 -1 -1
 -1 -1
3 200 0 0
 50 -1 99
 50 -1 99
 50 -1
 15 -1 99
 30 -1
 -1 -1
 -1 -1
