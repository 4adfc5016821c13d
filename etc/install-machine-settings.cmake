# Writes the machine-wide settings of an installed workbench: the settings of
# etc/machine-settings.txt with @PREFIX@ replaced by the install prefix, as
# <prefix>/etc/registry.txt (the HKEY_LOCAL_MACHINE store of the programs in
# <prefix>/bin). An existing file is replaced: installing resets the machine
# settings to the workbench's defaults.
#
# Run by `cmake --install` (apps/CMakeLists.txt), or by hand:
#   cmake -DQUELMAR_SETTINGS_TEMPLATE=etc/machine-settings.txt \
#         -DQUELMAR_SETTINGS_PREFIX=/opt/quelmar -P etc/install-machine-settings.cmake
# DESTDIR, when set, is put in front of the file written but not of the
# folders named in the settings.
if(NOT DEFINED QUELMAR_SETTINGS_TEMPLATE)
  message(FATAL_ERROR "install-machine-settings: QUELMAR_SETTINGS_TEMPLATE names no settings template")
endif()
if(DEFINED QUELMAR_SETTINGS_PREFIX)
  set(prefix "${QUELMAR_SETTINGS_PREFIX}")
else()
  set(prefix "${CMAKE_INSTALL_PREFIX}")
endif()
get_filename_component(prefix "${prefix}" ABSOLUTE)
if(prefix MATCHES "[\n\r\t]")
  message(FATAL_ERROR "install-machine-settings: the prefix \"${prefix}\" holds a control character")
endif()

# The folders go into quoted texts of the settings file.
set(folder "${prefix}")
if(folder STREQUAL "/")
  set(folder "")
endif()
string(REPLACE "\\" "\\\\" folder "${folder}")
string(REPLACE "\"" "\\\"" folder "${folder}")

file(READ "${QUELMAR_SETTINGS_TEMPLATE}" settings)
string(REPLACE "@PREFIX@" "${folder}" settings "${settings}")

set(target "$ENV{DESTDIR}${prefix}/etc/registry.txt")
get_filename_component(target_folder "${target}" DIRECTORY)
file(MAKE_DIRECTORY "${target_folder}")
# Written beside the target and renamed over it, so that a failed write
# leaves the old settings whole.
file(WRITE "${target}.new" "${settings}")
file(RENAME "${target}.new" "${target}")
message(STATUS "Machine settings: ${target}")
