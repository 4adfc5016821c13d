# The Build menu's statements run headless as a user's script runs them: the
# methyl hydrogens of the alanine dipeptide fold into united atoms and come
# back, the charges follow the formal charges, the viewer is aligned and the
# system moved, and the values are read back through the command language.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -DSAMPLE=<kvn file> -P build_menu_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

file(WRITE "${WORK}/menu.scr" "ofile-open \"${WORK}/values.txt\"
open-file \"${SAMPLE}\"
atom-count(1)?
menu-build-united-atoms
atom-count(1)?
menu-build-all-atoms
atom-count(1)?
set-atom-charges-from-formal
atom-charge(9, 1)?
align-viewer = z
translate-selection 1, 2, 3
ofile-close
")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/menu.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/values.txt" text)
foreach(expected "atom-charge\\(9, *1\\) = 0" "atom-count\\(1\\) = 22")
  if(NOT text MATCHES "${expected}")
    message(FATAL_ERROR "expected ${expected}:\n${text}")
  endif()
endforeach()
# United atoms leave fewer atoms counted; All Atoms brings the count back.
string(REGEX MATCHALL "atom-count\\(1\\) = [0-9]+" counts "${text}")
list(LENGTH counts n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "expected three atom counts:\n${text}")
endif()
list(GET counts 1 united)
list(GET counts 2 restored)
if(united STREQUAL "atom-count(1) = 22" OR NOT restored STREQUAL "atom-count(1) = 22")
  message(FATAL_ERROR "united atoms did not fold and come back:\n${text}")
endif()
