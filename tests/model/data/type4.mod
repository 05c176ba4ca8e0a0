10
2 5 6 7
 300 0.1
% comment
 400 0.1
 1.9
% skip
 2.1 extra ignored
% a
 0.25
 0.3
 10 0.2
 11 1
