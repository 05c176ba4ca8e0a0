The 100 ohm-m half-space under the loop
1 1
1 1 loop.tem
-1
1 0 0 0
 100 -1 1.3
