# The workbench run headless as a user runs it: a script builds a
# 20-residue alpha helix and a 12-base-pair B-DNA duplex, mutates a residue
# of the helix, reports the residue counts and the mutated name through the
# command language, writes everything as a PDB file, reads it back with the
# same residues and writes it again: the two files hold the same residues,
# each with the same atoms but for the chains' end forms the reader gives
# free ends; read and written once more, the file stays the same.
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
string(APPEND script "open-file \"${WORK}/built.pdb\"\nmessage \"again\"\n${counts}")
string(APPEND script "write-file \"${WORK}/again.pdb\"\nopen-file \"${WORK}/again.pdb\"\n")
string(APPEND script "write-file \"${WORK}/third.pdb\"\nofile-close\n")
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
# Read back from the PDB file: the helix with the mutated residue and both
# strands of the duplex, each whole.
foreach(expected "molecule-count = 3" "residue-count\\(1\\) = 20" "residue-name\\(10, 1\\) = \"?TRP"
                 "residue-count\\(2\\) = 12" "residue-count\\(3\\) = 12")
  if(NOT second MATCHES "${expected}")
    message(FATAL_ERROR "expected ${expected} read back:\n${second}")
  endif()
endforeach()
# Residue by residue, atom by atom: name, residue name, chain and number of
# every atom record of the file written as built and of the file written
# after reading it back.
function(atom_keys file out)
  file(STRINGS "${file}" lines REGEX "^(ATOM  |HETATM)")
  set(keys "")
  foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 12 15 key)
    list(APPEND keys "${key}")
  endforeach()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()
atom_keys("${WORK}/built.pdb" written)
atom_keys("${WORK}/again.pdb" reread)
list(LENGTH written count)
if(count LESS 900)
  message(FATAL_ERROR "only ${count} atoms were written")
endif()
# Read back, the chains' free ends take their end forms (the reader gives
# every free end of a chain its end form): the helix's first residue its
# ammonium (its amide H becomes H1, and H2 and H3 join it) and each strand's
# last nucleotide its 3' hydroxyl. Nothing else changes.
set(missing ${written})
list(REMOVE_ITEM missing ${reread})
set(extra ${reread})
list(REMOVE_ITEM extra ${written})
if(NOT missing MATCHES "^ H   ALA [ A-Z]   1 $")
  message(FATAL_ERROR "written but not read back: '${missing}'")
endif()
set(expected_extra " H1  ALA" " H2  ALA" " H3  ALA" "HO3'  DT" "HO3'  DT")
list(LENGTH extra extra_count)
if(NOT extra_count EQUAL 5)
  message(FATAL_ERROR "read back beyond what was written: '${extra}'")
endif()
foreach(i RANGE 0 4)
  list(GET extra ${i} key)
  list(GET expected_extra ${i} want)
  string(SUBSTRING "${key}" 0 8 got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "read back beyond what was written: '${extra}'")
  endif()
endforeach()
# Written again after reading, the file reads back the same.
atom_keys("${WORK}/third.pdb" third)
if(NOT third STREQUAL reread)
  message(FATAL_ERROR "the file read and written once more differs from the one it was read from")
endif()
