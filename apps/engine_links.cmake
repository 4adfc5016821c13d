# Makes a link to the computation server program under each name of the
# catalogue's servers, which the program lists (quelmar-engine --server-names).
# Run with -DENGINE=<program> -DFOLDER=<program folder>.
execute_process(COMMAND ${ENGINE} --server-names
                OUTPUT_VARIABLE names RESULT_VARIABLE status
                ENCODING UTF-8)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${ENGINE} --server-names failed: ${status}")
endif()
string(REPLACE "\n" ";" names "${names}")
get_filename_component(program ${ENGINE} NAME)
foreach(name IN LISTS names)
  if(name MATCHES "^[a-z0-9-]+$")
    file(CREATE_LINK ${program} ${FOLDER}/${name} SYMBOLIC)
  endif()
endforeach()
