! Reference lines of the dense matrix table (test SmatTable.DenseTableLayout):
! counts as 2I8, values as (1X,ES15.8). Build and run:
!   gfortran gen_table_reference.f90 -o gen && ./gen
program gen_table_reference
  implicit none
  write(*,'(2I8)') 3, 3
  write(*,'(3(1X,ES15.8))') 1.5d0, 0d0, -2.5d-120
  write(*,'(3(1X,ES15.8))') 0d0, 0d0, 0d0
  write(*,'(3(1X,ES15.8))') -0.000123456789d0, 1d100, 0d0
  write(*,'(2I8)') 0, 123456789
  write(*,'(2I8)') 2, 1
  write(*,'(1X,ES15.8)') 0d0
  write(*,'(1X,ES15.8)') 42d0
end program gen_table_reference
