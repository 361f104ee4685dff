# CLI11 for cross builds. It is header only, so Debian's headers serve every
# target system, but not through /usr/include, which holds the build
# machine's C library: a folder of its own links to the CLI11 headers alone.
if(NOT TARGET CLI11::CLI11)
  set(_morsela_cli11_root ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${_morsela_cli11_root})
  if(NOT EXISTS ${_morsela_cli11_root}/CLI)
    file(CREATE_LINK /usr/include/CLI ${_morsela_cli11_root}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_morsela_cli11_root})
endif()
set(CLI11_FOUND TRUE)
