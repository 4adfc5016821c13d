# The workbench run headless as a user runs it: a script opens the alanine
# dipeptide, reads the R/S label of its alpha carbon, inverts the centre,
# sets a chirality constraint and a wedge, saves the molecule and opens it
# again; the labels and the constraint must come back.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -DSAMPLES=<data/samples> -P chirality_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

set(script "ofile-open \"${WORK}/labels.txt\"\nopen-file \"${SAMPLES}/alanine-dipeptide.kvn\"\n")
string(APPEND script "chirality(9, 1)?\nchiral-center 9 1\nchirality(9, 1)?\n")
string(APPEND script "constrain-chirality-inverted 9 1\nbond-chirality-mark 11 1 12 1\n")
string(APPEND script "write-file \"${WORK}/inverted.kvn\"\nmessage \"reopened\"\n")
string(APPEND script "open-file \"${WORK}/inverted.kvn\"\nchirality(9, 1)?\nofile-close\n")
file(WRITE "${WORK}/labels.scr" "${script}")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/labels.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the chirality script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/labels.txt" text)
if(NOT text MATCHES "chirality\\(9, 1\\) = \"?S\"?\n.*chirality\\(9, 1\\) = \"?R\"?\n.*reopened.*chirality\\(9, 1\\) = \"?R\"?")
  message(FATAL_ERROR "L-alanine should read S, then R after the inversion and after reopening:\n${text}")
endif()
file(STRINGS "${WORK}/inverted.kvn" records REGEX "^chirality ")
list(LENGTH records count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the file should carry the kept centre and the wedge, not: ${records}")
endif()
