! SPDX-License-Identifier: ISC
! Reads an index, calls d1mach with it, and for 1 to 5 prints the bits of
! the result beside those of the intrinsic that it stands for.
program driver
  implicit none
  double precision d1mach, got, want
  external d1mach
  integer i

  read (*, *) i
  got = d1mach(i)
  select case (i)
  case (1)
    want = tiny(1d0)
  case (2)
    want = huge(1d0)
  case (3)
    want = epsilon(1d0) / 2
  case (4)
    want = epsilon(1d0)
  case default
    want = log10(2d0)
  end select
  write (*, '(z16.16, 1x, z16.16)') transfer(got, 0_8), transfer(want, 0_8)
end program
