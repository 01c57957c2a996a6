# Where scripts/wasm-third-party.sh unpacks the Debian source packages that
# the WebAssembly build compiles (outside the checkout, shared by clones).
if(TAVRO_WASM)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(tavro_cache "$ENV{XDG_CACHE_HOME}")
  else()
    set(tavro_cache "$ENV{HOME}/.cache")
  endif()
  set(TAVRO_THIRD_PARTY_DIR "${tavro_cache}/tavro/wasm-third-party"
      CACHE PATH "unpacked Debian source packages (scripts/wasm-third-party.sh)")
endif()

# tavro_module(NAME DEPS ...): one engine module per folder.
#   include/  public headers (tavro/<module>/...)
#   src/      implementation (every .cpp is compiled)
#   tests/    GoogleTest files named *_test.cpp, one CTest executable
function(tavro_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(tavro_${name} STATIC ${srcs})
  target_include_directories(tavro_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_include_directories(tavro_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(M_DEPS)
    target_link_libraries(tavro_${name} PUBLIC ${M_DEPS})
  endif()
  if(TAVRO_WASM AND TAVRO_WASM_INCLUDE)
    target_include_directories(tavro_${name} SYSTEM PUBLIC ${TAVRO_WASM_INCLUDE})
  endif()
  target_compile_definitions(tavro_${name} PUBLIC FMT_HEADER_ONLY RAPIDJSON_HAS_STDSTRING=1)
  if(TAVRO_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(tavro_${name}_tests ${tests})
      target_link_libraries(tavro_${name}_tests PRIVATE tavro_${name} GTest::gtest GTest::gtest_main)
      target_include_directories(tavro_${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      # Tests that read committed fixtures find them from the source tree,
      # whatever directory the test runner starts them in.
      target_compile_definitions(tavro_${name}_tests PRIVATE TAVRO_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(tavro_${name}_tests DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
