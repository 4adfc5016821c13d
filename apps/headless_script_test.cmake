# Runs the workbench headless on small scripts, as a user would, and checks
# the exit code, the output file and the error text.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -P headless_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

file(WRITE "${WORK}/good.scr"
"ofile-open \"${WORK}/out.txt\"
declare-integer counted
counted = 41
counted = 42
counted?
message \"finished\"
ofile-close
")
execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/good.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a good script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/out.txt" text)
if(NOT text MATCHES "counted = 42" OR NOT text MATCHES "finished")
  message(FATAL_ERROR "unexpected output file:\n${text}")
endif()

file(WRITE "${WORK}/bad.scr" "declare-integer n\nno-such-command 3\nn = 5\n")
execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/bad.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code EQUAL 0)
  message(FATAL_ERROR "a failing script was reported as a success")
endif()
if(NOT err MATCHES "no-such-command")
  message(FATAL_ERROR "the error was not named on standard error: ${err}")
endif()

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/missing.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code EQUAL 0)
  message(FATAL_ERROR "a missing script was reported as a success")
endif()

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/notes.txt"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(code EQUAL 0 OR NOT err MATCHES "notes.txt")
  message(FATAL_ERROR "an unknown kind of file ended with ${code} without naming it: ${err}")
endif()

# A molecule read, drawn off screen and captured to a picture file.
file(WRITE "${WORK}/capture.scr"
"open-file \"${SAMPLES}/water.kvn\"
render-method = balls
image-destination-file = true
image-destination-clipboard = false
image-file-name = \"${WORK}/water\"
menu-edit-copy-image
")
execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/capture.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the capture script ended with ${code}: ${err}")
endif()
if(NOT EXISTS "${WORK}/water.bmp")
  message(FATAL_ERROR "the capture script wrote no picture: ${err}")
endif()
file(READ "${WORK}/water.bmp" header LIMIT 2 HEX)
file(SIZE "${WORK}/water.bmp" size)
if(NOT header STREQUAL "424d" OR size LESS 10000)
  message(FATAL_ERROR "the picture is not a bitmap of the view (${header}, ${size} bytes)")
endif()

# A damaged MOL2 file (its atom section's header broken and its last record
# cut) is refused by name, the script goes on, and the program ends as it
# should: the chemistry library's reader leaves a few blocks behind on such a
# file, which are not leaks of ours.
file(WRITE "${WORK}/damaged.mol2"
"@<TRIPOS>MOLECULE\nglycine\n   10   9     1     0     0\nSMALL\nUSES>ATOM\n"
"      1 N           0.0000    0.0000    0.0000 N.4       1 GLY1       -0.3000\n"
"      2 CA          1.4700    0.0000    0.0000 C.3")
file(WRITE "${WORK}/damaged.scr"
"ignore-errors = yes
file-format = ml2
open-file \"${WORK}/damaged.mol2\"
ofile-open \"${WORK}/after.txt\"
molecule-count?
ofile-close
")
execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/damaged.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0 OR NOT err MATCHES "damaged.mol2")
  message(FATAL_ERROR "a damaged MOL2 file ended the run with ${code}: ${err}")
endif()
file(READ "${WORK}/after.txt" text)
if(NOT text MATCHES "molecule-count")
  message(FATAL_ERROR "the script did not go on after the damaged file:\n${text}")
endif()
