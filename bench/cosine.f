* SPDX-License-Identifier: ISC
* The floor for test: its three statements as a Fortran 77 program,
* translated by f2c and linked with the same runtime.
      program test
      double precision a
      write(*,1)
    1 format(5x,'Etwas Rechnen:')
      read(*,2) a
    2 format(f8.4)
      call val(a)
      end

      subroutine val(x)
      double precision x, b
      b = cos(x)
      write(*,3) b
    3 format(f25.19)
      end
