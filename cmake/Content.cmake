# sampler_content(TARGET name PROGRAM a|b
#                 [STREAMS file...] [BANKS file...]
#                 [CHECK_FIGURES] [DISPLAY_DATA_SET])
#
# Compiles a program's content text at build time into a static library
# `name`. Generated files live only in the build tree, under
# ${CMAKE_CURRENT_BINARY_DIR}/name_content/, and the library's public
# include directory makes them available as
#   #include "content/streams.h"  (namespace streams, from STREAMS)
#   #include "content/banks.h"    (namespace banks, from BANKS)
# CHECK_FIGURES holds every bank to its title's published figures;
# DISPLAY_DATA_SET adds banks::DISPLAY_DATA_SET. Relative file names are
# taken from the calling folder.
function(sampler_content)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "CHECK_FIGURES;DISPLAY_DATA_SET" "TARGET;PROGRAM" "STREAMS;BANKS")
  if(NOT ARG_TARGET OR NOT ARG_PROGRAM MATCHES "^(a|b)$")
    message(FATAL_ERROR "sampler_content needs TARGET and PROGRAM a or b")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_content")
  file(MAKE_DIRECTORY "${out}/include/content")
  set(generated)

  if(ARG_STREAMS)
    list(TRANSFORM ARG_STREAMS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
    add_custom_command(
      OUTPUT "${out}/include/content/streams.h" "${out}/streams.cpp"
      COMMAND stream_compiler --program ${ARG_PROGRAM}
              --header "${out}/include/content/streams.h" --source "${out}/streams.cpp"
              --include content/streams.h ${ARG_STREAMS}
      DEPENDS stream_compiler ${ARG_STREAMS}
      COMMENT "Compiling Streams for ${ARG_TARGET}"
      VERBATIM)
    list(APPEND generated "${out}/streams.cpp")
  endif()

  if(ARG_BANKS OR ARG_DISPLAY_DATA_SET)
    list(TRANSFORM ARG_BANKS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
    set(options)
    if(ARG_CHECK_FIGURES)
      list(APPEND options --check-figures)
    endif()
    if(ARG_DISPLAY_DATA_SET)
      list(APPEND options --display-data-set)
    endif()
    add_custom_command(
      OUTPUT "${out}/include/content/banks.h" "${out}/banks.cpp"
      COMMAND bank_compiler --program ${ARG_PROGRAM} ${options}
              --header "${out}/include/content/banks.h" --source "${out}/banks.cpp"
              --include content/banks.h ${ARG_BANKS}
      DEPENDS bank_compiler ${ARG_BANKS}
      COMMENT "Compiling timbre banks for ${ARG_TARGET}"
      VERBATIM)
    list(APPEND generated "${out}/banks.cpp")
  endif()

  add_library(${ARG_TARGET} STATIC ${generated})
  target_include_directories(${ARG_TARGET} PUBLIC "${out}/include")
endfunction()
