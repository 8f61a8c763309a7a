* SPDX-License-Identifier: ISC
* Prints d1mach(1) to d1mach(5), as a user checks them against the table
* of fpconsts(1).
      program values
      double precision d1mach
      integer i
      do 10 i = 1, 5
         write (*, '(i2, es25.16e4)') i, d1mach(i)
   10 continue
      end

      subroutine xstopx(s)
      character*(*) s
      write (*, *) s
      stop 1
      end
