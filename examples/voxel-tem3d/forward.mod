1 1 0 'halfspace' 1 1 1 -10 -10 20 20 grid.3df
1
1 1 loop.tem
-1
1 0 0 0
100
