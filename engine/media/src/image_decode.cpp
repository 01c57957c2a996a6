// Decoding with the formats' own libraries: libpng's simplified reader,
// libjpeg-turbo and libwebp. Each writes straight into the RGBA buffer sized
// from the probed header, so a file that claims one size and holds another
// cannot overrun it.
#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "tavro/core/errors.h"
#include "tavro/media/image.h"

namespace tavro::media {

namespace {

[[noreturn]] void undecodable(const std::string& why) {
  throw EngineError::other(fmt::format("failed to decode image: {}", why));
}

void decode_png(std::span<const std::uint8_t> b, DecodedImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) undecodable(image.message);
  if (image.width != out.width || image.height != out.height) {
    png_image_free(&image);
    undecodable("PNG header changed while reading");
  }
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    undecodable(why);
  }
}

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the decoding function with the message kept.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}
extern "C" void jpeg_quiet(j_common_ptr, int) {}

// Returns an empty text on success, the decoder's reason otherwise. Nothing
// with a destructor lives between the setjmp and the jumps to it.
std::string decode_jpeg_rows(std::span<const std::uint8_t> b, DecodedImage& out, JpegError& err,
                             jpeg_decompress_struct& info) {
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_fail;
  err.base.emit_message = jpeg_quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return err.message;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&info, TRUE);
  // CMYK and YCCK images come out as CMYK (as Adobe writes them, inverted)
  // and are converted below; everything else as RGBA directly.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_width != out.width || info.output_height != out.height || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return "JPEG header changed while reading";
  }
  const std::size_t stride = std::size_t{out.width} * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgba.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (cmyk) {
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      const unsigned k = out.rgba[i + 3];
      for (int c = 0; c < 3; ++c) out.rgba[i + c] = static_cast<std::uint8_t>(out.rgba[i + c] * k / 255);
      out.rgba[i + 3] = 255;
    }
  }
  return {};
}

void decode_jpeg(std::span<const std::uint8_t> b, DecodedImage& out) {
  JpegError err{};
  jpeg_decompress_struct info{};
  const std::string why = decode_jpeg_rows(b, out, err, info);
  if (!why.empty()) undecodable(why);
}

void decode_webp(std::span<const std::uint8_t> b, DecodedImage& out) {
  const int stride = static_cast<int>(out.width * 4);
  if (!WebPDecodeRGBAInto(b.data(), b.size(), out.rgba.data(), out.rgba.size(), stride))
    undecodable("invalid WebP data");
}

}  // namespace

DecodedImage decode_image(std::span<const std::uint8_t> bytes) {
  const ImageInfo info = probe_image(bytes);
  DecodedImage out;
  out.format = info.format;
  out.width = info.width;
  out.height = info.height;
  out.rgba.assign(std::size_t{info.width} * info.height * 4, 0);
  switch (info.format) {
    case ImageFormat::Png: decode_png(bytes, out); break;
    case ImageFormat::Jpeg: decode_jpeg(bytes, out); break;
    case ImageFormat::WebP: decode_webp(bytes, out); break;
  }
  return out;
}

}  // namespace tavro::media
