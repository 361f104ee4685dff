# libspng for a cross build, compiled from its source tree into the build
# folder as a static library (morsela_spng), the way Debian's package is
# built: SPNG_DISABLE_OPT (Debian turns the SIMD filters off), so every
# target decodes and encodes with the same C code as the native build's
# library. zlib is the target's own where it has one (MinGW-w64's), else
# compiled from zlib's source tree; only its deflate and inflate parts,
# which are all libspng and the writer use (no gz* file functions).
enable_language(C)

if(NOT EXISTS ${MORSELA_SPNG_SOURCE}/spng/spng.c)
  message(FATAL_ERROR "MORSELA_SPNG_SOURCE (${MORSELA_SPNG_SOURCE}) holds no spng/spng.c: "
                      "tools/cross-sources unpacks Debian's libspng and zlib")
endif()

# Static, as the programs carry their runtime: Wine then needs no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  set(_morsela_zlib ZLIB::ZLIB)
elseif(EXISTS ${MORSELA_ZLIB_SOURCE}/deflate.c)
  set(_z ${MORSELA_ZLIB_SOURCE})
  add_library(morsela_zlib STATIC
      ${_z}/adler32.c ${_z}/compress.c ${_z}/crc32.c ${_z}/deflate.c ${_z}/infback.c ${_z}/inffast.c
      ${_z}/inflate.c ${_z}/inftrees.c ${_z}/trees.c ${_z}/uncompr.c ${_z}/zutil.c)
  target_include_directories(morsela_zlib SYSTEM PUBLIC ${_z})
  # Third-party code: its warnings are not ours to fix.
  target_compile_options(morsela_zlib PRIVATE -w)
  set(_morsela_zlib morsela_zlib)
  # Under the name find_package(ZLIB) gives, for every target that wants it.
  add_library(ZLIB::ZLIB ALIAS morsela_zlib)
else()
  message(FATAL_ERROR "The target has no zlib and MORSELA_ZLIB_SOURCE (${MORSELA_ZLIB_SOURCE}) holds no deflate.c: "
                      "tools/cross-sources unpacks Debian's zlib")
endif()

add_library(morsela_spng STATIC ${MORSELA_SPNG_SOURCE}/spng/spng.c)
target_include_directories(morsela_spng SYSTEM PUBLIC ${MORSELA_SPNG_SOURCE}/spng)
target_compile_definitions(morsela_spng PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
set_target_properties(morsela_spng PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(morsela_spng PRIVATE -w)
target_link_libraries(morsela_spng PUBLIC ${_morsela_zlib})
if(NOT WIN32)
  target_link_libraries(morsela_spng PUBLIC m)
endif()

