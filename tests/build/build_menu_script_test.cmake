# The Build menu's statements run headless as a user's script runs them: a
# bond length and a torsion of the alanine dipeptide are set, a charge is
# given, the methyl hydrogens fold into united atoms and come back, and the
# values are read back through the command language.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -DSAMPLE=<kvn file> -P build_menu_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

file(WRITE "${WORK}/menu.scr" "ofile-open \"${WORK}/values.txt\"
open-file \"${SAMPLE}\"
multiple-selections = yes
select-atom 9 1
select-atom 11 1
set-bond-length 1.6
selection-value?
set-atom-charge 0.25
atom-charge(11, 1)?
select-none
select-atom 7 1
select-atom 9 1
select-atom 15 1
select-atom 17 1
set-bond-torsion -40
selection-value?
constrain-bond-torsion -40
select-none
atom-count(1)?
menu-build-united-atoms
atom-count(1)?
menu-build-all-atoms
atom-count(1)?
ofile-close
")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/menu.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/values.txt" text)
foreach(expected "selection-value = 1.6" "atom-charge\\(11, *1\\) = 0.25" "selection-value = -40"
                 "atom-count\\(1\\) = 22")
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
