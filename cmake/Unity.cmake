# Unity builds: each target compiles its sources in batches, one compiler run
# per batch. A sanitized source here spends most of its compile time on what
# its headers bring in (the C++ library's templates instantiated, checked and
# optimised again in every file); a batch does that once, and the build takes
# a fraction of the time.
#
# A source that cannot share a batch (it defines, in its own anonymous
# namespace, a name another source of its folder defines too) is listed in
# cmake/unity-apart.txt and compiled on its own. A new source that clashes
# with another fails the build naming both: give its helper a distinct name,
# or list it there.

set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

function(quelmar_all_folders dir out)
  set(all "${dir}")
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quelmar_all_folders("${subdir}" below)
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Marks the sources of cmake/unity-apart.txt to be compiled on their own, in
# every folder that builds them.
function(quelmar_unity_apart)
  # A change of the list configures the build again.
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${CMAKE_SOURCE_DIR}/cmake/unity-apart.txt")
  file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/unity-apart.txt" lines REGEX "^[^#]")
  quelmar_all_folders("${CMAKE_SOURCE_DIR}" folders)
  set(apart "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line)
      list(APPEND apart "${CMAKE_SOURCE_DIR}/${line}")
    endif()
  endforeach()
  if(apart)
    set_source_files_properties(${apart} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
