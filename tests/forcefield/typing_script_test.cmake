# The workbench run headless as a user runs it: a script chooses a parameter
# set, opens a molecule whose atoms carry no types, types it and lists the
# types; they must be those of its residues.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -DSAMPLES=<data/samples> -P typing_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

# The sample without its force field and with every type "**".
file(STRINGS "${SAMPLES}/alanine-dipeptide.kvn" lines)
set(untyped "")
set(expected "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^forcefield ")
    continue()
  endif()
  if(line MATCHES "^(atom [0-9]+ [^ ]+ [^ ]+) ([^ ]+)(.*)$")
    math(EXPR count "${count} + 1")
    list(APPEND expected "${CMAKE_MATCH_2}")
    set(line "${CMAKE_MATCH_1} **${CMAKE_MATCH_3}")
  endif()
  string(APPEND untyped "${line}\n")
endforeach()
file(WRITE "${WORK}/untyped.kvn" "${untyped}")

set(script "ofile-open \"${WORK}/types.txt\"\nuse-parameter-set \"amber94\"\nmolecular-mechanics-method?\n")
string(APPEND script "open-file \"${WORK}/untyped.kvn\"\natom-type(9, 1)?\n")
# The file names no force field, so reading it makes the first one current
# (as for the converted file below): the AMBER-style rules are chosen again.
string(APPEND script "molecular-mechanics-method = amber94\n")
string(APPEND script "message \"typing\"\nmenu-build-calculate-types\natom-type(9, 1)?\n")
# A small molecule drawn without hydrogens (4-methylcyclohexanecarboxylic
# acid): built, then typed by the AMBER-style rules. Its ring is aliphatic,
# its acid a carbonyl C, O and a hydroxyl OH.
file(WRITE "${WORK}/acid.mol" "acid\n  drawn\n\n 10 10  0  0  0  0  0  0  0  0999 V2000
    0.7500    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.2500    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.0000    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    3.0000   -1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000   -1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.5000   -1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -2.2500    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -3.7500    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
   -1.5000    1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  2  0
  2  4  1  0
  1  5  1  0
  5  6  1  0
  6  7  1  0
  7  8  1  0
  7  9  1  0
  9 10  1  0
 10  1  1  0
M  END
")
set(acid_types CT C O OH CT CT CT CT CT CT)
string(APPEND script "message \"small molecule\"\nmenu-file-new\nfile-format = mol\nopen-file \"${WORK}/acid.mol\"\n")
# A converted file carries no force field, and reading it leaves the first
# one current: the AMBER-style rules are chosen again before typing.
string(APPEND script "menu-build-model-build\nmolecular-mechanics-method = amber94\nmenu-build-calculate-types\n")
foreach(i RANGE 1 10)
  string(APPEND script "atom-type(${i}, 1)?\n")
endforeach()
string(APPEND script "ofile-close\n")
file(WRITE "${WORK}/types.scr" "${script}")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/types.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the typing script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/types.txt" text)
if(NOT text MATCHES "molecular-mechanics-method = amber94")
  message(FATAL_ERROR "the parameter set did not switch AMBER to its later version:\n${text}")
endif()
string(FIND "${text}" "typing" at)
if(at LESS 0)
  message(FATAL_ERROR "the script did not reach the typing:\n${text}")
endif()
string(SUBSTRING "${text}" 0 ${at} before)
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "small molecule" at)
if(at LESS 0)
  message(FATAL_ERROR "the script did not reach the small molecule:\n${text}")
endif()
string(SUBSTRING "${text}" ${at} -1 small)
string(SUBSTRING "${text}" 0 ${at} text)
set(i 0)
foreach(type IN LISTS acid_types)
  math(EXPR i "${i} + 1")
  if(NOT small MATCHES "atom-type\\(${i}, 1\\) = \"?${type}\"?\n")
    message(FATAL_ERROR "atom ${i} of the built acid should be ${type}:\n${small}")
  endif()
endforeach()
if(NOT before MATCHES "atom-type\\(9, 1\\) = \"?\\*\\*")
  message(FATAL_ERROR "the atoms were typed before the command:\n${before}")
endif()
set(i 0)
foreach(type IN LISTS expected)
  math(EXPR i "${i} + 1")
  string(REPLACE "*" "\\*" pattern "${type}")
  if(NOT text MATCHES "atom-type\\(${i}, 1\\) = \"?${pattern}\"?\n")
    message(FATAL_ERROR "atom ${i} should be ${type}:\n${text}")
  endif()
endforeach()
