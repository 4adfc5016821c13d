# The workbench run headless as a user runs it: a script builds a
# 20-residue alpha helix and a 12-base-pair B-DNA duplex, mutates a residue
# of the helix, reports the residue counts and the mutated name through the
# command language, writes everything as a PDB file and reads the helix back
# with the same residues.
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
string(APPEND script "select-residue 10 1\nmutate trp\nselect-none\n")
set(counts "molecule-count?\nresidue-count(1)?\nresidue-count(2)?\nresidue-count(3)?\nresidue-name(10, 1)?\n")
string(APPEND script "${counts}file-format = pdb\nwrite-file \"${WORK}/built.pdb\"\n")
string(APPEND script "open-file \"${WORK}/built.pdb\"\nmessage \"again\"\n${counts}ofile-close\n")
file(WRITE "${WORK}/build.scr" "${script}")

execute_process(COMMAND "${QUELMAR}" -headless "${WORK}/build.scr" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the building script ended with ${code}: ${err}")
endif()
file(READ "${WORK}/counts.txt" text)
string(FIND "${text}" "again" at)
if(at LESS 0)
  message(FATAL_ERROR "the script stopped before reading the file back:\n${text}")
endif()
string(SUBSTRING "${text}" 0 ${at} first)
string(SUBSTRING "${text}" ${at} -1 second)
# As built: the helix with its mutated residue and the two strands of the
# duplex, each whole.
foreach(expected "molecule-count = 3" "residue-count\\(1\\) = 20" "residue-count\\(2\\) = 12"
                 "residue-count\\(3\\) = 12" "residue-name\\(10, 1\\) = \"?TRP")
  if(NOT first MATCHES "${expected}")
    message(FATAL_ERROR "expected ${expected} as built:\n${first}")
  endif()
endforeach()
# Read back from the PDB file: the helix whole with the mutated residue. (The
# strands of the duplex do not read back whole yet.)
foreach(expected "residue-count\\(1\\) = 20" "residue-name\\(10, 1\\) = \"?TRP")
  if(NOT second MATCHES "${expected}")
    message(FATAL_ERROR "expected ${expected} read back:\n${second}")
  endif()
endforeach()
