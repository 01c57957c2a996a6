# FreeType 2.12.1, HarfBuzz 6.0.0 and FriBidi 1.0.8 for the WebAssembly
# build, compiled from Debian's source packages (the versions the native build
# links), which scripts/wasm-third-party.sh unpacks into the user's cache.
# emscripten's own ports cannot be used here, so each library is built as a
# small static library with only the parts the text engine needs.
set(tavro_ft "${TAVRO_THIRD_PARTY_DIR}/freetype-2.12.1")
set(tavro_hb "${TAVRO_THIRD_PARTY_DIR}/harfbuzz-6.0.0")
set(tavro_fb "${TAVRO_THIRD_PARTY_DIR}/fribidi-1.0.8")
foreach(probe "${tavro_ft}/src/base/ftbase.c" "${tavro_hb}/src/harfbuzz.cc" "${tavro_fb}/lib/fribidi.c")
  if(NOT EXISTS "${probe}")
    message(FATAL_ERROR "${probe} not found: run scripts/wasm-third-party.sh")
  endif()
endforeach()

# --- FreeType: the TrueType and CFF drivers and the anti-aliasing rasteriser.
# Its configuration headers are replaced by copies in the build folder, found
# before the library's own: the module list names only what is compiled, and
# the options drop zlib (no compressed fonts or WOFF here) and take libpng.
set(tavro_ft_config "${CMAKE_CURRENT_BINARY_DIR}/freetype-config")
file(WRITE "${tavro_ft_config}/freetype/config/ftmodule.h.new"
  "FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )\n"
  "FT_USE_MODULE( FT_Driver_ClassRec, cff_driver_class )\n"
  "FT_USE_MODULE( FT_Module_Class, psaux_module_class )\n"
  "FT_USE_MODULE( FT_Module_Class, psnames_module_class )\n"
  "FT_USE_MODULE( FT_Module_Class, pshinter_module_class )\n"
  "FT_USE_MODULE( FT_Module_Class, sfnt_module_class )\n"
  "FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )\n")
file(READ "${tavro_ft}/include/freetype/config/ftoption.h" tavro_ft_options)
string(REPLACE "#define FT_CONFIG_OPTION_USE_ZLIB" "/* no zlib */" tavro_ft_options "${tavro_ft_options}")
# Colour emoji fonts keep their glyphs as PNG bitmaps: libpng decodes them
# (the image decoders' build, engine/media/wasm-third-party.cmake).
string(REPLACE "/* #define FT_CONFIG_OPTION_USE_PNG */" "#define FT_CONFIG_OPTION_USE_PNG" tavro_ft_options
       "${tavro_ft_options}")
file(WRITE "${tavro_ft_config}/freetype/config/ftoption.h.new" "${tavro_ft_options}")
foreach(h ftmodule.h ftoption.h)
  # Rewritten only when changed, so that configuring again rebuilds nothing.
  file(COPY_FILE "${tavro_ft_config}/freetype/config/${h}.new" "${tavro_ft_config}/freetype/config/${h}"
       ONLY_IF_DIFFERENT)
endforeach()
add_library(tavro_wasm_freetype STATIC
  ${tavro_ft}/src/base/ftbase.c ${tavro_ft}/src/base/ftinit.c ${tavro_ft}/src/base/ftsystem.c
  ${tavro_ft}/src/base/ftdebug.c ${tavro_ft}/src/base/ftbitmap.c ${tavro_ft}/src/base/ftmm.c
  ${tavro_ft}/src/base/ftglyph.c ${tavro_ft}/src/base/ftbbox.c ${tavro_ft}/src/base/ftsynth.c
  ${tavro_ft}/src/sfnt/sfnt.c ${tavro_ft}/src/truetype/truetype.c ${tavro_ft}/src/cff/cff.c
  ${tavro_ft}/src/psaux/psaux.c ${tavro_ft}/src/psnames/psnames.c ${tavro_ft}/src/pshinter/pshinter.c
  ${tavro_ft}/src/smooth/smooth.c)
target_include_directories(tavro_wasm_freetype SYSTEM BEFORE PUBLIC "${tavro_ft_config}")
target_include_directories(tavro_wasm_freetype SYSTEM PUBLIC "${tavro_ft}/include")
target_compile_definitions(tavro_wasm_freetype PRIVATE FT2_BUILD_LIBRARY)
target_link_libraries(tavro_wasm_freetype PRIVATE tavro_wasm_png)
target_compile_options(tavro_wasm_freetype PRIVATE -w)

# --- HarfBuzz: the amalgamated source, single-threaded, without exceptions
# and run-time type information (as the library itself is written).
add_library(tavro_wasm_harfbuzz STATIC ${tavro_hb}/src/harfbuzz.cc)
target_include_directories(tavro_wasm_harfbuzz SYSTEM PUBLIC "${tavro_hb}/src")
target_compile_definitions(tavro_wasm_harfbuzz PRIVATE HB_NO_MT)
target_compile_options(tavro_wasm_harfbuzz PRIVATE -fno-exceptions -fno-rtti -w)

# --- FriBidi: the bidirectional algorithm (no character-set conversion).
set(tavro_fb_config "${CMAKE_CURRENT_BINARY_DIR}/fribidi-config")
file(WRITE "${tavro_fb_config}/fribidi-config.h.new"
  "#ifndef FRIBIDI_CONFIG_H\n#define FRIBIDI_CONFIG_H\n"
  "#define FRIBIDI \"fribidi\"\n#define FRIBIDI_NAME \"GNU FriBidi\"\n"
  "#define FRIBIDI_BUGREPORT \"\"\n#define FRIBIDI_VERSION \"1.0.8\"\n"
  "#define FRIBIDI_MAJOR_VERSION 1\n#define FRIBIDI_MINOR_VERSION 0\n#define FRIBIDI_MICRO_VERSION 8\n"
  "#define FRIBIDI_INTERFACE_VERSION 4\n#define FRIBIDI_INTERFACE_VERSION_STRING \"4\"\n"
  "#define FRIBIDI_SIZEOF_INT 4\n#endif\n")
file(COPY_FILE "${tavro_fb_config}/fribidi-config.h.new" "${tavro_fb_config}/fribidi-config.h" ONLY_IF_DIFFERENT)
add_library(tavro_wasm_fribidi STATIC
  ${tavro_fb}/lib/fribidi.c ${tavro_fb}/lib/fribidi-bidi.c ${tavro_fb}/lib/fribidi-bidi-types.c
  ${tavro_fb}/lib/fribidi-brackets.c ${tavro_fb}/lib/fribidi-mirroring.c ${tavro_fb}/lib/fribidi-run.c
  ${tavro_fb}/lib/fribidi-joining.c ${tavro_fb}/lib/fribidi-joining-types.c ${tavro_fb}/lib/fribidi-arabic.c
  ${tavro_fb}/lib/fribidi-shape.c ${tavro_fb}/lib/fribidi-deprecated.c)
# The headers are included as <fribidi.h>, as Debian's package installs them.
target_include_directories(tavro_wasm_fribidi SYSTEM PUBLIC "${tavro_fb_config}" "${tavro_fb}/lib")
target_compile_definitions(tavro_wasm_fribidi PRIVATE HAVE_STDLIB_H=1 HAVE_STRING_H=1 HAVE_STRINGIZE=1
                                                      FRIBIDI_BUILD=1)
target_compile_options(tavro_wasm_fribidi PRIVATE -w)
