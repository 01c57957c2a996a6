# zlib 1.2.13, libpng 1.6.39, libjpeg-turbo 2.1.5 and libwebp 1.2.4 for the
# WebAssembly build, compiled from Debian's source packages (the versions the
# native build links), which scripts/wasm-third-party.sh unpacks into the
# user's cache. emscripten's own ports cannot be used here, so each library is
# built as a small static library, in portable C without SIMD code.
set(tavro_zlib "${TAVRO_THIRD_PARTY_DIR}/zlib-1.2.13")
set(tavro_png "${TAVRO_THIRD_PARTY_DIR}/libpng1.6-1.6.39")
set(tavro_jpeg "${TAVRO_THIRD_PARTY_DIR}/libjpeg-turbo-2.1.5")
set(tavro_webp "${TAVRO_THIRD_PARTY_DIR}/libwebp-1.2.4")
foreach(probe "${tavro_zlib}/inflate.c" "${tavro_png}/pngread.c" "${tavro_jpeg}/jdapimin.c"
              "${tavro_webp}/src/dec/webp_dec.c")
  if(NOT EXISTS "${probe}")
    message(FATAL_ERROR "${probe} not found: run scripts/wasm-third-party.sh")
  endif()
endforeach()

# --- zlib: the compression core for libpng (no gz* file functions).
add_library(tavro_wasm_zlib STATIC
  ${tavro_zlib}/adler32.c ${tavro_zlib}/crc32.c ${tavro_zlib}/deflate.c ${tavro_zlib}/infback.c
  ${tavro_zlib}/inffast.c ${tavro_zlib}/inflate.c ${tavro_zlib}/inftrees.c ${tavro_zlib}/trees.c
  ${tavro_zlib}/zutil.c ${tavro_zlib}/compress.c ${tavro_zlib}/uncompr.c)
target_include_directories(tavro_wasm_zlib SYSTEM PUBLIC "${tavro_zlib}")
target_compile_options(tavro_wasm_zlib PRIVATE -w)

# --- libpng: the whole library (reading, writing, the simplified image API).
# Its configuration header is the library's prebuilt default, as Debian's, with
# the zlib version it checks at compile time; the optional ARM, MIPS, PowerPC
# and Intel filter code is switched off.
set(tavro_png_config "${CMAKE_CURRENT_BINARY_DIR}/libpng-config")
file(READ "${tavro_png}/scripts/pnglibconf.h.prebuilt" tavro_png_options)
string(REPLACE "#define PNG_ZLIB_VERNUM 0 /* unknown */" "#define PNG_ZLIB_VERNUM 0x12d0"
       tavro_png_options "${tavro_png_options}")
file(WRITE "${tavro_png_config}/pnglibconf.h.new" "${tavro_png_options}")
# Rewritten only when changed, so that configuring again rebuilds nothing.
file(COPY_FILE "${tavro_png_config}/pnglibconf.h.new" "${tavro_png_config}/pnglibconf.h" ONLY_IF_DIFFERENT)
add_library(tavro_wasm_png STATIC
  ${tavro_png}/png.c ${tavro_png}/pngerror.c ${tavro_png}/pngget.c ${tavro_png}/pngmem.c
  ${tavro_png}/pngpread.c ${tavro_png}/pngread.c ${tavro_png}/pngrio.c ${tavro_png}/pngrtran.c
  ${tavro_png}/pngrutil.c ${tavro_png}/pngset.c ${tavro_png}/pngtrans.c ${tavro_png}/pngwio.c
  ${tavro_png}/pngwrite.c ${tavro_png}/pngwtran.c ${tavro_png}/pngwutil.c)
target_include_directories(tavro_wasm_png SYSTEM PUBLIC "${tavro_png_config}" "${tavro_png}")
target_compile_definitions(tavro_wasm_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_MIPS_MSA_OPT=0
                                                  PNG_POWERPC_VSX_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(tavro_wasm_png PRIVATE -w)
target_link_libraries(tavro_wasm_png PRIVATE tavro_wasm_zlib)

# --- libjpeg-turbo: the decompressor of the libjpeg 6b interface with 8-bit
# samples, memory sources and arithmetic decoding, as Debian's
# libjpeg62-turbo, but without its SIMD code (jsimd_none.c). The generated
# headers come from the library's own templates; jconfig.h, which jpeglib.h
# includes, is the same as Debian's but for WITH_SIMD.
function(tavro_wasm_jpeg_headers public private)
  set(CMAKE_PROJECT_NAME libjpeg-turbo)
  set(VERSION 2.1.5)
  set(LIBJPEG_TURBO_VERSION_NUMBER 2001005)
  set(COPYRIGHT_YEAR 1991-2023)
  set(JPEG_LIB_VERSION 62)
  set(BITS_IN_JSAMPLE 8)
  set(C_ARITH_CODING_SUPPORTED 1)
  set(D_ARITH_CODING_SUPPORTED 1)
  set(MEM_SRCDST_SUPPORTED 1)
  set(WITH_SIMD 0)
  set(RIGHT_SHIFT_IS_UNSIGNED 0)
  set(BUILD tavro)
  set(INLINE "__inline__ __attribute__((always_inline))")
  set(THREAD_LOCAL "")
  set(SIZE_T 4)
  set(HAVE_BUILTIN_CTZL 1)
  set(HAVE_INTRIN_H 0)
  # configure_file leaves an unchanged header alone.
  configure_file("${tavro_jpeg}/jconfig.h.in" "${public}/jconfig.h")
  configure_file("${tavro_jpeg}/jconfigint.h.in" "${private}/jconfigint.h")
  configure_file("${tavro_jpeg}/jversion.h.in" "${private}/jversion.h")
endfunction()
set(tavro_jpeg_config "${CMAKE_CURRENT_BINARY_DIR}/libjpeg-config")
tavro_wasm_jpeg_headers("${tavro_jpeg_config}/public" "${tavro_jpeg_config}/private")
add_library(tavro_wasm_jpeg STATIC
  ${tavro_jpeg}/jcomapi.c ${tavro_jpeg}/jdapimin.c ${tavro_jpeg}/jdapistd.c ${tavro_jpeg}/jdatasrc.c
  ${tavro_jpeg}/jdcoefct.c ${tavro_jpeg}/jdcolor.c ${tavro_jpeg}/jddctmgr.c ${tavro_jpeg}/jdhuff.c
  ${tavro_jpeg}/jdicc.c ${tavro_jpeg}/jdinput.c ${tavro_jpeg}/jdmainct.c ${tavro_jpeg}/jdmarker.c
  ${tavro_jpeg}/jdmaster.c ${tavro_jpeg}/jdmerge.c ${tavro_jpeg}/jdphuff.c ${tavro_jpeg}/jdpostct.c
  ${tavro_jpeg}/jdsample.c ${tavro_jpeg}/jdtrans.c ${tavro_jpeg}/jerror.c ${tavro_jpeg}/jidctflt.c
  ${tavro_jpeg}/jidctfst.c ${tavro_jpeg}/jidctint.c ${tavro_jpeg}/jidctred.c ${tavro_jpeg}/jquant1.c
  ${tavro_jpeg}/jquant2.c ${tavro_jpeg}/jutils.c ${tavro_jpeg}/jmemmgr.c ${tavro_jpeg}/jmemnobs.c
  ${tavro_jpeg}/jaricom.c ${tavro_jpeg}/jdarith.c ${tavro_jpeg}/jsimd_none.c)
# jpeglib.h, jmorecfg.h and jerror.h are included from the source folder, as
# Debian's package installs them beside jconfig.h.
target_include_directories(tavro_wasm_jpeg SYSTEM PUBLIC "${tavro_jpeg_config}/public" "${tavro_jpeg}")
target_include_directories(tavro_wasm_jpeg PRIVATE "${tavro_jpeg_config}/private")
target_compile_options(tavro_wasm_jpeg PRIVATE -w)

# --- libwebp: the decoder only (no encoder, mux or demux), single-threaded,
# with the portable C versions of its DSP functions. Its sources include one
# another from the package's top folder; <webp/decode.h> is under src/.
add_library(tavro_wasm_webp STATIC
  ${tavro_webp}/src/dec/alpha_dec.c ${tavro_webp}/src/dec/buffer_dec.c ${tavro_webp}/src/dec/frame_dec.c
  ${tavro_webp}/src/dec/idec_dec.c ${tavro_webp}/src/dec/io_dec.c ${tavro_webp}/src/dec/quant_dec.c
  ${tavro_webp}/src/dec/tree_dec.c ${tavro_webp}/src/dec/vp8_dec.c ${tavro_webp}/src/dec/vp8l_dec.c
  ${tavro_webp}/src/dec/webp_dec.c
  ${tavro_webp}/src/dsp/alpha_processing.c ${tavro_webp}/src/dsp/cpu.c ${tavro_webp}/src/dsp/dec.c
  ${tavro_webp}/src/dsp/dec_clip_tables.c ${tavro_webp}/src/dsp/filters.c ${tavro_webp}/src/dsp/lossless.c
  ${tavro_webp}/src/dsp/rescaler.c ${tavro_webp}/src/dsp/upsampling.c ${tavro_webp}/src/dsp/yuv.c
  ${tavro_webp}/src/utils/bit_reader_utils.c ${tavro_webp}/src/utils/color_cache_utils.c
  ${tavro_webp}/src/utils/filters_utils.c ${tavro_webp}/src/utils/huffman_utils.c
  ${tavro_webp}/src/utils/quant_levels_dec_utils.c ${tavro_webp}/src/utils/random_utils.c
  ${tavro_webp}/src/utils/rescaler_utils.c ${tavro_webp}/src/utils/thread_utils.c
  ${tavro_webp}/src/utils/utils.c)
target_include_directories(tavro_wasm_webp SYSTEM PUBLIC "${tavro_webp}/src")
target_include_directories(tavro_wasm_webp PRIVATE "${tavro_webp}")
target_compile_options(tavro_wasm_webp PRIVATE -w)
