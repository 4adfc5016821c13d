# A fresh machine, step by step: install the build into a scratch prefix, set
# up a new user with the installed Welkit10, then start the installed
# workbench headless with the copied settings.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P welkit_install_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(prefix "${WORK}/prefix")
set(ENV{QT_QPA_PLATFORM} "offscreen")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
unset(ENV{QUELMAR_MACHINE_REGISTRY})
unset(ENV{DESTDIR})

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the install step failed (${code}): ${out}${err}")
endif()
foreach(installed bin/quelmar bin/Welkit10 bin/libLexory.so bin/data/samples/demo.scr etc/registry.txt
                  bin/quelmar-engine bin/quelmar-engine-mm bin/quelmar-engine-se bin/libtvqmart.so bin/molkvn.so)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "the install step left out ${installed}")
  endif()
endforeach()

# Reads the values of a settings file below the workbench's root key into
# <out>_keys (section\name, in lower case) and <out>_<hash> (the stored text
# as the file writes it).
function(read_settings file out)
  file(STRINGS "${file}" lines REGEX "^[[\"]")
  set(section "")
  set(keys "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[SOFTWARE\\\\Brovanti\\\\Quelmar\\\\1\\.0\\\\(.*)\\]$")
      string(TOLOWER "${CMAKE_MATCH_1}" section)
    elseif(line MATCHES "^\\[")
      set(section "")
    elseif(NOT section STREQUAL "" AND line MATCHES "^\"((\\\\.|[^\"\\\\])*)\"=sz:(.*)$")
      string(TOLOWER "${section}\\${CMAKE_MATCH_1}" key)
      string(MD5 hash "${key}")
      list(APPEND keys "${key}")
      set(${out}_${hash} "${CMAKE_MATCH_3}" PARENT_SCOPE)
    endif()
  endforeach()
  set(${out}_keys "${keys}" PARENT_SCOPE)
endfunction()

# 1. The workbench's own first start, for the defaults it writes.
file(WRITE "${WORK}/first.scr" "declare-integer started\nstarted = 1\n")
set(ENV{XDG_CONFIG_HOME} "${WORK}/first-user")
execute_process(COMMAND "${prefix}/bin/quelmar" -headless "${WORK}/first.scr"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0 OR NOT err MATCHES "Welcome to Quelmar")
  message(FATAL_ERROR "the first start of a user without settings went wrong (${code}): ${err}")
endif()

# 2. The administrator points the run-files folder somewhere of the site's
# own, so that the workbench can be seen to use the copied value.
set(site "${WORK}/site-runfiles")
file(MAKE_DIRECTORY "${site}")
file(WRITE "${site}/probe.scr"
"ofile-open \"${WORK}/probe-output.txt\"
message \"read from the run-files folder of the machine settings\"
ofile-close
")
file(READ "${prefix}/etc/registry.txt" machine)
string(REPLACE "\"VuvoRaduZivu\"=sz:\"${prefix}/runfiles/\"" "\"VuvoRaduZivu\"=sz:\"${site}/\"" edited "${machine}")
if(edited STREQUAL machine)
  message(FATAL_ERROR "the machine settings hold no run-files folder of the install:\n${machine}")
endif()
file(WRITE "${prefix}/etc/registry.txt" "${edited}")

# 3. A new user runs Welkit10 and answers Yes.
set(ENV{XDG_CONFIG_HOME} "${WORK}/new-user")
execute_process(COMMAND "${prefix}/bin/Welkit10" -yes
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT code EQUAL 0 OR NOT out MATCHES "Setup Quelmar 1.0 registry settings for current user\\?\n\\[Yes\\]"
   OR NOT out MATCHES "Quelmar 1.0 registry setup complete.")
  message(FATAL_ERROR "Welkit10 did not run to its end (${code}):\n${out}${err}")
endif()

# The copied values are the workbench's own defaults: every value its first
# start writes that Welkit10 copied must read the same. The force fields' keys
# are the exception: without settings the workbench writes its own defaults
# for each family and set (at exit too), where the machine settings name the
# site's files.
read_settings("${WORK}/first-user/quelmar/registry.txt" first)
read_settings("${WORK}/new-user/quelmar/registry.txt" copied)
set(compared 0)
foreach(key IN LISTS first_keys)
  if(key MATCHES "^path\\\\" OR key STREQUAL "abinitio\\integralpath"
     OR key MATCHES "^(amber|bio\\+|opls|orvel\\+|zandor)\\\\")
    continue()
  endif()
  string(MD5 hash "${key}")
  if(NOT DEFINED copied_${hash})
    continue()
  endif()
  if(NOT "${first_${hash}}" STREQUAL "${copied_${hash}}")
    message(SEND_ERROR "${key}: the workbench writes ${first_${hash}}, the machine settings give ${copied_${hash}}")
  endif()
  math(EXPR compared "${compared} + 1")
endforeach()
if(compared LESS 25)
  message(FATAL_ERROR "only ${compared} values of the workbench's first start were compared")
endif()
list(LENGTH copied_keys copied_count)
# The table's 446 distinct values, the five folders and the two temporary ones.
if(NOT copied_count EQUAL 453)
  message(FATAL_ERROR "the new user received ${copied_count} values instead of 453")
endif()

# 4. The workbench starts with the copied settings: no first-run welcome, and
# a script found through the copied run-files folder.
file(MAKE_DIRECTORY "${WORK}/session")
file(WRITE "${WORK}/session/start.scr" "read-script \"probe.scr\"\n")
execute_process(COMMAND "${prefix}/bin/quelmar" -headless start.scr WORKING_DIRECTORY "${WORK}/session"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the workbench did not run with the copied settings (${code}): ${err}")
endif()
if(err MATCHES "Welcome to Quelmar")
  message(FATAL_ERROR "the workbench took the set-up user for a first start: ${err}")
endif()
if(NOT EXISTS "${WORK}/probe-output.txt")
  message(FATAL_ERROR "the script in the copied run-files folder did not run: ${err}")
endif()

# Every file the copied settings name (force-field tables, type tables,
# basis sets) ships with the programs.
file(STRINGS "${WORK}/new-user/quelmar/registry.txt" named REGEX "=sz:\"[^\"]*\\.(txt|abp|bas)\"$")
set(missing "")
foreach(line IN LISTS named)
  string(REGEX REPLACE ".*=sz:\"([^\"]*)\"$" "\\1" name "${line}")
  if(NOT EXISTS "${prefix}/bin/data/forcefield/${name}" AND NOT EXISTS "${prefix}/bin/data/basis/${name}")
    list(APPEND missing "${name}")
  endif()
endforeach()
list(LENGTH named named_count)
if(named_count LESS 60 OR missing)
  message(FATAL_ERROR "of ${named_count} files the copied settings name, these do not ship: ${missing}")
endif()

# (A copy of the entry: the session changes it, and a fault would write over
# the file it opened.)
get_filename_component(entry_name "${PDB_ENTRY}" NAME)
set(entry "${WORK}/session/${entry_name}")
file(COPY "${PDB_ENTRY}" DESTINATION "${WORK}/session")
# The set-up user's workbench reads, types, builds and computes with the
# installed files: a PDB entry, a MOL file through its converter, Model Build
# with each force field the settings choose by default, an AM1 single point
# on the installed server.
file(WRITE "${WORK}/session/work.scr"
"open-file \"${prefix}/bin/data/samples/water.kvn\"
file-format = MOL
write-file \"${WORK}/session/water.mol\"
menu-file-new
open-file \"${WORK}/session/water.mol\"
ofile-open \"${WORK}/session/work-output.txt\"
atom-count?
file-format = pdb
open-file \"${entry}\"
atom-count?
molecular-mechanics-method = orvel+
menu-build-calculate-types
menu-build-model-build
molecular-mechanics-method = amber
menu-build-calculate-types
menu-build-model-build
menu-file-new
create-atom 6
create-atom 8
set-bond 1 1 1 2 double
menu-build-model-build
calculation-method = semi-empirical
semi-empirical-method = am1
do-single-point
heat-of-formation?
image-file-name?
ofile-close
start-log \"session.log\" false
stop-log
")
file(SHA256 "${entry}" PDB_BEFORE)
execute_process(COMMAND "${prefix}/bin/quelmar" -headless work.scr WORKING_DIRECTORY "${WORK}/session"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
file(READ "${WORK}/session/work-output.txt" answers)
if(NOT code EQUAL 0 OR NOT answers MATCHES "atom-count\\(1\\) = 3\n.*atom-count\\(1\\) = [1-9][0-9][0-9]+\n.*heat-of-formation = -")
  message(FATAL_ERROR "the installed workbench with the copied settings (${code}):\n${answers}\n${err}")
endif()
# What it writes on its own goes to the user's folder, never the program's.
if(NOT answers MATCHES "image-file-name = ${WORK}/data/quelmar/chem\n")
  message(FATAL_ERROR "pictures would not go to the user's folder:\n${answers}")
endif()
if(NOT EXISTS "${WORK}/data/quelmar/session.log" OR EXISTS "${prefix}/bin/session.log")
  message(FATAL_ERROR "the log did not go to the user's folder")
endif()
# The PDB entry that was opened and changed was never written over: without
# a window no one answers the save question, and nothing on disk changes.
file(SHA256 "${entry}" after)
if(NOT after STREQUAL PDB_BEFORE)
  message(FATAL_ERROR "the PDB entry the session opened was written over")
endif()
if(NOT err MATCHES "No one can answer without a window: No, so that no file is written over.")
  message(FATAL_ERROR "the unanswered save question was not said:\n${err}")
endif()

# 5. Without machine settings Welkit10 says the workbench is not installed.
set(ENV{XDG_CONFIG_HOME} "${WORK}/other-user")
set(ENV{QUELMAR_MACHINE_REGISTRY} "${WORK}/no-machine-settings")
execute_process(COMMAND "${prefix}/bin/Welkit10" -no
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT code EQUAL 1 OR NOT out MATCHES "Quelmar 1.0 has not been installed!" OR out MATCHES "Setup Quelmar")
  message(FATAL_ERROR "Welkit10 without machine settings (${code}):\n${out}${err}")
endif()
