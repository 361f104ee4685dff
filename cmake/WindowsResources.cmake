# Windows resources of a program: the icon from forms/, the version, and a
# manifest that declares per-monitor DPI awareness, long paths and UTF-8 as
# the active code page (so that any narrow name a library passes on is
# UTF-8 too). Only the shipped programs get one: the test programs run
# with the system's code page, where a name handled in the ANSI code page
# shows up as the fault it is.
function(morsela_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(MORSELA_RC_NAME ${target})
  set(MORSELA_RC_DESCRIPTION "${description}")
  set(MORSELA_RC_ICON ${CMAKE_SOURCE_DIR}/forms/morsela.ico)
  math(EXPR major "${PROJECT_VERSION_MAJOR}")
  math(EXPR minor "${PROJECT_VERSION_MINOR}")
  set(MORSELA_RC_VERSION_COMMAS "${major},${minor},0,0")
  set(MORSELA_RC_VERSION_DOTS "${major}.${minor}.0.0")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(MORSELA_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${MORSELA_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${MORSELA_RC_ICON} ${MORSELA_RC_MANIFEST})
endfunction()
