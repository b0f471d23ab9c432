# Installs KIVOR_TEMPLATE as KIVOR_DESTINATION (below the prefix), as a program
# (mode 755) or a file (644), with the placeholders filled in: first those of
# KIVOR_FILLS (a list of name, value, name, value...), then @PREFIX@, the
# installation's prefix, and @VERSION@.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
set(_target "$ENV{DESTDIR}${_prefix}/${KIVOR_DESTINATION}")
# The prefix goes into single-quoted shell words.
string(REPLACE "'" "'\\''" _quoted_prefix "${_prefix}")

file(READ "${KIVOR_TEMPLATE}" _text)
while(KIVOR_FILLS)
  list(POP_FRONT KIVOR_FILLS _name _value)
  string(REPLACE "@${_name}@" "${_value}" _text "${_text}")
endwhile()
string(REPLACE "@PREFIX@" "${_quoted_prefix}" _text "${_text}")
string(REPLACE "@VERSION@" "${KIVOR_VERSION}" _text "${_text}")

if(KIVOR_MODE STREQUAL "program")
  set(_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
else()
  set(_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
message(STATUS "Installing: ${_target}")
get_filename_component(_dir "${_target}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(WRITE "${_target}" "${_text}")
file(CHMOD "${_target}" PERMISSIONS ${_permissions})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_target}")
