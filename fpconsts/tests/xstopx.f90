! SPDX-License-Identifier: ISC
! The stop routine that d1mach calls; it shows that it was reached.
subroutine xstopx(s)
  character*(*) s
  write (*, '(3a)') 'xstopx(', s, ')'
  stop 3
end subroutine
