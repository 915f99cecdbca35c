# Each top-level folder is one library. A library sees only the headers of
# itself and of the libraries it links: its include root holds a single link
# to its own folder, so `#include "frontend/..."` from mididrv fails to build.
function(sampler_include_root target folder)
  set(root "${CMAKE_BINARY_DIR}/include_roots/${folder}")
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# The two programs share the driver, catalog and front end sources but differ
# in a few features. Each program gets its own build of a shared library,
# told apart by SAMPLER_PROGRAM_A or SAMPLER_PROGRAM_B; the definition is
# public so that every user of the library sees the same record layouts.
set(SAMPLER_PROGRAMS a b)
function(sampler_program_library name folder program)
  string(TOUPPER "${program}" upper)
  add_library(${name}_${program} STATIC ${ARGN})
  target_compile_definitions(${name}_${program} PUBLIC SAMPLER_PROGRAM_${upper}=1)
  sampler_include_root(${name}_${program} ${folder})
endfunction()
