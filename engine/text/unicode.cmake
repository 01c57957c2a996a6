# Line break and grapheme cluster property tables, generated at build time
# from the Unicode Character Database by tools/unicode_tables.mjs. The
# generator runs on the build machine with Node.js, for the native and the
# WebAssembly build alike, so both get the same tables.

set(TAVRO_UNICODE_DATA_DIR /usr/share/unicode
    CACHE PATH "Unicode Character Database folder (Debian package unicode-data)")

set(_tavro_unicode_files
    LineBreak.txt
    EastAsianWidth.txt
    auxiliary/GraphemeBreakProperty.txt
    emoji/emoji-data.txt
    extracted/DerivedGeneralCategory.txt)
set(_tavro_unicode_inputs)
foreach(file IN LISTS _tavro_unicode_files)
  set(path ${TAVRO_UNICODE_DATA_DIR}/${file})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "Unicode data file ${path} is missing: install the Debian package unicode-data "
                        "(scripts/bootstrap.sh does) or set TAVRO_UNICODE_DATA_DIR to a folder laid out like it.")
  endif()
  list(APPEND _tavro_unicode_inputs ${path})
endforeach()

find_program(TAVRO_NODE node REQUIRED)

set(_tavro_unicode_script ${CMAKE_CURRENT_SOURCE_DIR}/tools/unicode_tables.mjs)
set(_tavro_unicode_output ${CMAKE_CURRENT_BINARY_DIR}/unicode_tables.cpp)
add_custom_command(
  OUTPUT ${_tavro_unicode_output}
  COMMAND ${TAVRO_NODE} ${_tavro_unicode_script} ${TAVRO_UNICODE_DATA_DIR} ${_tavro_unicode_output}
  DEPENDS ${_tavro_unicode_script} ${_tavro_unicode_inputs}
  COMMENT "Generating Unicode segmentation tables"
  VERBATIM)
target_sources(tavro_text PRIVATE ${_tavro_unicode_output})

# The conformance tests read the break test files of the same data.
if(TARGET tavro_text_tests)
  target_compile_definitions(tavro_text_tests PRIVATE TAVRO_UNICODE_DATA_DIR="${TAVRO_UNICODE_DATA_DIR}")
endif()
