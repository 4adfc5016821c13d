# The workbench run headless as a user runs it: a script builds a
# 20-residue alpha helix and a 12-base-pair B-DNA duplex, reports their
# residue counts through the command language, writes them as a PDB file and
# reads the helix back whole.
#   cmake -DQUELMAR=<program> -DWORK=<folder> -P builders_script_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{QT_QPA_PLATFORM} "offscreen")

set(script "ofile-open \"${WORK}/counts.txt\"\namino-alpha-helix\n")
foreach(name ala gly leu lys glu ala trp ser val ile ala gly leu lys glu ala phe ser val pro)
  string(APPEND script "add-amino-acid ${name}\n")
endforeach()
string(APPEND script "nucleic-b-form\nnucleic-double-stranded = yes\n")
foreach(name da dc dg dt da dc dg dt dg dc da dt)
  string(APPEND script "add-nucleic-acid ${name}\n")
endforeach()
set(counts "molecule-count?\nresidue-count(1)?\nresidue-count(2)?\nresidue-count(3)?\natom-count?\n")
string(APPEND script "${counts}file-format = pdb\nwrite-file \"${WORK}/built.pdb\"\n")
string(APPEND script "open-file \"${WORK}/built.pdb\"\nmessage \"again\"\n${counts}ofile-close\n")
file(WRITE "${WORK}/build.scr" "${script}")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/build.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the building script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/counts.txt" text)
foreach(expected "molecule-count = 3" "residue-count\\(1\\) = 20" "residue-count\\(2\\) = 12"
                 "residue-count\\(3\\) = 12")
  if(NOT text MATCHES "${expected}")
    message(FATAL_ERROR "expected ${expected}:\n${text}")
  endif()
endforeach()
string(FIND "${text}" "again" at)
string(SUBSTRING "${text}" ${at} -1 second)
# The helix reads back whole from the PDB file written.
if(NOT second MATCHES "residue-count\\(1\\) = 20")
  message(FATAL_ERROR "the helix does not read back with its 20 residues:\n${second}")
endif()
