! A Fortran caller of the automation library: connects with a blank-padded
! text, runs a statement, queries a value into a fixed-length buffer and
! prints it between bars, so that the padding can be seen.
program forms_check
  use iso_c_binding
  implicit none
  interface
    integer(c_int32_t) function tfConnect(text, length) bind(c, name='tfConnect')
      import :: c_char, c_int32_t, c_size_t
      character(kind=c_char), dimension(*) :: text
      integer(c_size_t), value :: length
    end function
    integer(c_int32_t) function tfExecTxt(text, length) bind(c, name='tfExecTxt')
      import :: c_char, c_int32_t, c_size_t
      character(kind=c_char), dimension(*) :: text
      integer(c_size_t), value :: length
    end function
    integer(c_int32_t) function tfQueryTxt(item, buffer, itemLength, bufferLength) bind(c, name='tfQueryTxt')
      import :: c_char, c_int32_t, c_size_t
      character(kind=c_char), dimension(*) :: item, buffer
      integer(c_size_t), value :: itemLength, bufferLength
    end function
    integer(c_int32_t) function tvSetErrorAction(code) bind(c, name='tvSetErrorAction')
      import :: c_int32_t
      integer(c_int32_t), value :: code
    end function
    integer(c_int32_t) function tvDisconnect() bind(c, name='tvDisconnect')
      import :: c_int32_t
    end function
  end interface

  character(len=16) :: connect_text = ' '
  character(len=40) :: statement = '[query-response-has-tag false]'
  character(len=24) :: item = 'query-response-has-tag'
  character(len=12) :: reply
  character(len=10) :: blanks = ' '
  integer(c_int32_t) :: ok

  ok = tvSetErrorAction(0_c_int32_t)
  ok = tfConnect(connect_text, len(connect_text, kind=c_size_t))
  if (ok /= 1) then
    print '(a)', 'connect failed'
    stop 1
  end if
  ok = tfExecTxt(blanks, len(blanks, kind=c_size_t))
  print '(a,i0)', 'blank execute: ', ok
  ok = tfExecTxt(statement, len(statement, kind=c_size_t))
  print '(a,i0)', 'execute: ', ok
  ok = tfQueryTxt(item, reply, len(item, kind=c_size_t), len(reply, kind=c_size_t))
  print '(a,i0)', 'query: ', ok
  print '(a)', '|' // reply // '|'
  ok = tvDisconnect()
end program forms_check
