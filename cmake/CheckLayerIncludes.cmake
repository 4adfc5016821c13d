# Run at build time (cmake -P) for one folder: fails when a source of FOLDER
# includes a header of a folder that is not below it.
#   -DFOLDER=name -DSOURCE_DIR=... -DALLOWED="a;b;c" -DKNOWN="all;folders" -DSTAMP=file
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources ${SOURCE_DIR}/${FOLDER}/*.cpp ${SOURCE_DIR}/${FOLDER}/*.h)
set(problems "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_0-9]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_0-9]+)/.*$" "\\1" included "${line}")
    if(included IN_LIST KNOWN AND NOT included IN_LIST ALLOWED)
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      string(APPEND problems "  ${where}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR
    "The layer ${FOLDER} may include only ${ALLOWED}; these includes reach a layer above it "
    "(docs/architecture.md says how a lower layer calls up: through a role):\n${problems}")
endif()
file(TOUCH ${STAMP})
