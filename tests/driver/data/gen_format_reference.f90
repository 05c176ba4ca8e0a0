! Writes the reference table for the formatting layer tests (format_reference.txt).
! Each edited line:  TAG|w|d|e|k|value|field|
!   value: real -> its IEEE bits as a signed 64-bit integer; integer -> itself;
!          logical -> 0/1; character -> the text itself.
! List-directed records: a line "TAG|value" followed by the record that
! WRITE(u,*) produced for that value.
program gen_format_reference
  use, intrinsic :: ieee_arithmetic
  use, intrinsic :: iso_fortran_env, only: int64, real64
  implicit none
  integer, parameter :: u = 10
  real(real64) :: xs(60), x
  integer(int64) :: is(16)
  character(len=40) :: ss(6)
  integer :: nx, i, j
  integer :: fw(5), fd(5), ew(8), ed(8), ee(8), gw(6), gd(6), ge(6)

  open(u, file='format_reference.txt', status='replace', action='write')

  nx = 0
  call add(0d0); call add(sign(0d0, -1d0)); call add(1d0); call add(-1d0)
  call add(0.5d0); call add(1.5d0); call add(2.5d0); call add(0.125d0)
  call add(0.375d0); call add(-0.125d0); call add(3.14159265358979d0)
  call add(-2.718281828459045d0); call add(123.456d0); call add(-123.456d0)
  call add(1234567.89d0); call add(1d10); call add(-1d10); call add(1d-5)
  call add(1.234d-10); call add(9.99995d0); call add(9.9999d0); call add(99.995d0)
  call add(0.05d0); call add(0.005d0); call add(0.0049999d0); call add(-0.004d0)
  call add(1d100); call add(1.5d-100); call add(-9.87654321d200); call add(1d300)
  call add(1d-300); call add(4.9406564584124654d-324); call add(huge(1d0))
  call add(tiny(1d0)); call add(0.1d0); call add(0.9999999d0); call add(999.99d0)
  call add(1d5); call add(12345.678d0); call add(0.000123d0); call add(-0.000123d0)
  call add(7d0); call add(1d0/3d0); call add(2d0/3d0); call add(6.02214076d23)
  call add(99999.5d0); call add(0.95d0); call add(0.0999999d0); call add(1d17)
  call add(9.9999999999999999d16); call add(1d16); call add(-1d-20)
  call add(ieee_value(0d0, ieee_quiet_nan))
  call add(ieee_value(0d0, ieee_positive_inf))
  call add(ieee_value(0d0, ieee_negative_inf))

  fw = [10, 8, 5, 3, 0]; fd = [2, 4, 2, 2, 3]
  ew = [11, 12, 10, 9, 15, 12, 7, 13]
  ed = [4,  4,  3,  3, 8,  5, 1, 4]
  ee = [0,  3,  0,  1, 0,  2, 0, 4]
  gw = [12, 15, 10, 14, 8, 25]; gd = [5, 8, 3, 6, 2, 17]; ge = [0, 0, 0, 3, 0, 3]

  do i = 1, nx
    x = xs(i)
    do j = 1, 5
      call realcase('F', fw(j), fd(j), 0, 0, x)
    end do
    do j = 1, 8
      call realcase('E', ew(j), ed(j), ee(j), 0, x)
      call realcase('ES', ew(j), ed(j), ee(j), 0, x)
      call realcase('PE', ew(j), ed(j), ee(j), 1, x)
    end do
    call realcase('PE', 12, 4, 0, 2, x)
    call realcase('PE', 12, 4, 0, 0, x)
    call realcase('PE', 12, 4, 0, -1, x)
    call realcase('PF', 10, 3, 0, 1, x)
    call realcase('PF', 12, 3, 0, 2, x)
    call realcase('PF', 10, 3, 0, -1, x)
    do j = 1, 6
      call realcase('G', gw(j), gd(j), ge(j), 0, x)
    end do
  end do

  is = [0_int64, 1_int64, -1_int64, 42_int64, -42_int64, 12345_int64, -1234_int64, &
        99999_int64, 100000_int64, -99999_int64, 2147483647_int64, -2147483648_int64, &
        huge(1_int64), -huge(1_int64), 7_int64, -7_int64]
  do i = 1, size(is)
    call intcase(5, -1, is(i)); call intcase(1, -1, is(i)); call intcase(10, -1, is(i))
    call intcase(5, 3, is(i)); call intcase(5, 0, is(i)); call intcase(0, -1, is(i))
    call intcase(8, 6, is(i)); call intcase(20, -1, is(i))
  end do

  call logcase(1, .true.); call logcase(1, .false.); call logcase(5, .true.)
  call logcase(5, .false.)

  ss(1) = 'hello'; ss(2) = ''; ss(3) = 'exactly twenty-five chars'
  ss(4) = 'this string is longer than twenty-five'; ss(5) = 'ab   '; ss(6) = 'x'
  do i = 1, 6
    call strcase(25, ss(i)); call strcase(3, ss(i)); call strcase(0, ss(i))
  end do

  ! List-directed output.
  do i = 1, size(is)
    if (abs(is(i)) <= 2147483647_int64) then
      write(u, '(A,I0)') 'LI4|', is(i)
      write(u, *) int(is(i))
    end if
    write(u, '(A,I0)') 'LI8|', is(i)
    write(u, *) is(i)
  end do
  do i = 1, nx
    write(u, '(A,I0)') 'LD|', transfer(xs(i), 0_int64)
    write(u, *) xs(i)
  end do
  write(u, '(A)') 'LL|1'
  write(u, *) .true.
  write(u, '(A)') 'LL|0'
  write(u, *) .false.
  write(u, '(A)') 'LS|abc'
  write(u, *) 'abc'
  write(u, '(A)') 'LS|a b '
  write(u, *) 'a b '
  write(u, '(A)') 'LS|'
  write(u, *) ''
  ! Mixed records (items known to the test by number).
  write(u, '(A)') 'LM|1'
  write(u, *) 'Iteration', 3, 1.5d0, .true.
  write(u, '(A)') 'LM|2'
  write(u, *) 12, -7, 'text', 2.25d-7
  write(u, '(A)') 'LM|3'
  write(u, *) 'a', 'b'
  close(u)

contains

  subroutine add(v)
    real(real64), intent(in) :: v
    nx = nx + 1
    xs(nx) = v
  end subroutine add

  subroutine realcase(tag, w, d, e, k, v)
    character(len=*), intent(in) :: tag
    integer, intent(in) :: w, d, e, k
    real(real64), intent(in) :: v
    character(len=64) :: fmt
    character(len=400) :: buf
    integer :: n
    select case (tag)
    case ('F')
      write(fmt, '(A,I0,A,I0,A)') '(F', w, '.', d, ')'
    case ('PF')
      write(fmt, '(A,I0,A,I0,A,I0,A)') '(', k, 'PF', w, '.', d, ')'
    case ('PE')
      write(fmt, '(A,I0,A,I0,A,I0)') '(', k, 'PE', w, '.', d
    case default
      write(fmt, '(A,A,I0,A,I0)') '(', tag, w, '.', d
    end select
    if (tag /= 'F' .and. tag /= 'PF') then
      if (e > 0) then
        write(fmt, '(A,A,I0,A)') trim(fmt), 'E', e, ')'
      else
        fmt = trim(fmt) // ')'
      end if
    end if
    buf = ''
    write(buf, fmt) v
    n = len_trim(buf)
    if (w > 0) n = w
    write(u, '(A,4(I0,A),I0,A,A,A)') tag // '|', w, '|', d, '|', e, '|', k, '|', &
        transfer(v, 0_int64), '|', buf(1:n), '|'
  end subroutine realcase

  subroutine intcase(w, m, v)
    integer, intent(in) :: w, m
    integer(int64), intent(in) :: v
    character(len=64) :: fmt
    character(len=100) :: buf
    integer :: n
    if (m >= 0) then
      write(fmt, '(A,I0,A,I0,A)') '(I', w, '.', m, ')'
    else
      write(fmt, '(A,I0,A)') '(I', w, ')'
    end if
    buf = ''
    write(buf, fmt) v
    n = len_trim(buf)
    if (w > 0) n = w
    write(u, '(A,I0,A,I0,A,I0,A,A,A)') 'I|', w, '|', m, '|0|0|', v, '|', buf(1:n), '|'
  end subroutine intcase

  subroutine logcase(w, v)
    integer, intent(in) :: w
    logical, intent(in) :: v
    character(len=64) :: fmt
    character(len=100) :: buf
    write(fmt, '(A,I0,A)') '(L', w, ')'
    write(buf, fmt) v
    write(u, '(A,I0,A,I0,A,A,A)') 'L|', w, '|0|0|0|', merge(1, 0, v), '|', buf(1:w), '|'
  end subroutine logcase

  subroutine strcase(w, s)
    integer, intent(in) :: w
    character(len=*), intent(in) :: s
    character(len=64) :: fmt
    character(len=100) :: buf
    integer :: n
    ! The value is the blank-trimmed text, except case 5 keeps its trailing blanks.
    n = len_trim(s)
    if (s == 'ab') n = 5
    if (w > 0) then
      write(fmt, '(A,I0,A)') '(A', w, ')'
    else
      fmt = '(A)'
    end if
    buf = ''
    write(buf, fmt) s(1:n)
    if (w > 0) then
      write(u, '(A,I0,A,A,A,A,A)') 'A|', w, '|0|0|0|', s(1:n), '|', buf(1:w), '|'
    else
      write(u, '(A,I0,A,A,A,A,A)') 'A|', w, '|0|0|0|', s(1:n), '|', buf(1:n), '|'
    end if
  end subroutine strcase

end program gen_format_reference
