// Decoding with the formats' own libraries: libpng's simplified reader,
// libjpeg-turbo and libwebp. Each writes into an RGBA buffer sized from the
// probed header, so a file that claims one size and holds another cannot
// overrun it. The stored rows are then put upright as the Exif orientation
// says: JPEG rows one by one as they are decoded, PNG and WebP (rarely
// turned) from a whole stored copy.
#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavro/core/errors.h"
#include "tavro/media/image.h"

namespace tavro::media {

namespace {

[[noreturn]] void undecodable(const std::string& why) {
  throw EngineError::other(fmt::format("failed to decode image: {}", why));
}

// The pixels as the file stores them: its own size and RGBA rows.
struct Stored {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t* rgba = nullptr;
};

// Copies stored row y (width pixels) to where the orientation puts it in
// the upright image. Orientations 2, 3, 7 and 8 run the stored columns
// backwards, 3, 4, 6 and 7 the stored rows; 5 to 8 swap rows and columns.
void place_row(const std::uint8_t* row, std::uint32_t y, const Stored& s, int orientation, DecodedImage& out) {
  const bool turned = orientation >= 5;
  const bool back_x = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
  const bool back_y = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
  const auto upright_width = static_cast<std::ptrdiff_t>(out.width);
  const std::ptrdiff_t last_x = s.width - 1;
  const std::ptrdiff_t row_y = back_y ? s.height - 1 - y : y;
  std::ptrdiff_t at = 0, step = 0;  // in pixels
  if (turned) {
    at = (back_x ? last_x * upright_width : 0) + row_y;
    step = back_x ? -upright_width : upright_width;
  } else {
    at = row_y * upright_width + (back_x ? last_x : 0);
    step = back_x ? -1 : 1;
  }
  for (std::uint32_t x = 0; x < s.width; ++x, at += step)
    std::memcpy(&out.rgba[static_cast<std::size_t>(at) * 4], row + std::size_t{x} * 4, 4);
}

void decode_png(std::span<const std::uint8_t> b, const Stored& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) undecodable(image.message);
  if (image.width != out.width || image.height != out.height) {
    png_image_free(&image);
    undecodable("PNG header changed while reading");
  }
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, out.rgba, 0, nullptr)) {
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
// with a destructor lives between the setjmp and the jumps to it. Rows go
// straight into place when the image is upright, else through `row`.
std::string decode_jpeg_rows(std::span<const std::uint8_t> b, DecodedImage& out, int orientation,
                             std::vector<std::uint8_t>& row, JpegError& err, jpeg_decompress_struct& info) {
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
  const Stored stored{info.output_width, info.output_height};
  const bool upright = orientation == 1, turned = orientation >= 5;
  if (stored.width != (turned ? out.height : out.width) || stored.height != (turned ? out.width : out.height) ||
      info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return "JPEG header changed while reading";
  }
  const std::size_t stride = std::size_t{stored.width} * 4;
  while (info.output_scanline < info.output_height) {
    const std::uint32_t y = info.output_scanline;
    JSAMPROW px = upright ? out.rgba.data() + stride * y : row.data();
    jpeg_read_scanlines(&info, &px, 1);
    if (cmyk) {
      for (std::size_t i = 0; i < stride; i += 4) {
        const unsigned k = px[i + 3];
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(px[i + c] * k / 255);
        px[i + 3] = 255;
      }
    }
    if (!upright) place_row(px, y, stored, orientation, out);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return {};
}

void decode_jpeg(std::span<const std::uint8_t> b, int orientation, DecodedImage& out) {
  JpegError err{};
  jpeg_decompress_struct info{};
  // A stored row is as long as an upright column when the image is turned.
  std::vector<std::uint8_t> row(orientation == 1 ? 0 : std::size_t{std::max(out.width, out.height)} * 4);
  const std::string why = decode_jpeg_rows(b, out, orientation, row, err, info);
  if (!why.empty()) undecodable(why);
}

void decode_webp(std::span<const std::uint8_t> b, const Stored& out) {
  const std::size_t stride = std::size_t{out.width} * 4;
  if (!WebPDecodeRGBAInto(b.data(), b.size(), out.rgba, stride * out.height, static_cast<int>(stride)))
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
  if (info.format == ImageFormat::Jpeg) {
    decode_jpeg(bytes, info.orientation, out);
    return out;
  }
  // PNG and WebP decode whole: into the result when upright, else into a
  // stored copy whose rows are then put in place.
  const bool turned = info.orientation >= 5;
  std::vector<std::uint8_t> copy(info.orientation == 1 ? 0 : out.rgba.size());
  const Stored stored{turned ? info.height : info.width, turned ? info.width : info.height,
                      copy.empty() ? out.rgba.data() : copy.data()};
  if (info.format == ImageFormat::Png) decode_png(bytes, stored);
  else decode_webp(bytes, stored);
  if (!copy.empty())
    for (std::uint32_t y = 0; y < stored.height; ++y)
      place_row(stored.rgba + std::size_t{y} * stored.width * 4, y, stored, info.orientation, out);
  return out;
}

}  // namespace tavro::media
