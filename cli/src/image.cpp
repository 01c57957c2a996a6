/*
 * Turns rendered frames into straight-alpha RGBA images, lays them over a background colour and
 * encodes them in memory with libpng, libjpeg and libwebp. unmatte gets each pixel's alpha from
 * how much lighter the frame over white is than the frame over black, then divides the black frame
 * by that alpha to recover the colour. lay_over then applies source-over with the background. Each
 * encoder turns a library failure into a render_error carrying the library's reason. The PNG and
 * JPEG steps keep their setjmp frames free of objects with destructors, because those libraries
 * report errors through longjmp.
 */
#include "image.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <webp/encode.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>

#include "cli_error.h"

namespace tavro::cli {

namespace {

// Clamps to 0..255 before rounding, so a quotient such as 300.4 saturates at 255 instead of
// wrapping in the cast. lround rounds halves away from zero, so 127.5 becomes 128.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace

Image unmatte(std::span<const std::uint8_t> over_black, std::span<const std::uint8_t> over_white, std::uint32_t width,
              std::uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  // Both spans are read at the same indices, so each must hold at least width × height × 4 bytes
  // in RGBA order. The product is formed in size_t so that large sides do not overflow 32 bits.
  out.rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    // Over white a pixel is lighter by what shows through: 255 × (1 - alpha)
    // in every channel (rounding makes the channels differ by one at most).
    double through = 0;
    for (int c = 0; c < 3; ++c) through += static_cast<double>(over_white[i + c]) - over_black[i + c];
    // Example: over black (64, 64, 64) and over white (191, 191, 191) give through = 127 per
    // channel and alpha = 255 - 127 = 128. The colour is then 64 × 255 / 128 = 127.5, which rounds
    // to 128. An opaque pixel has equal frames, so through is 0 and alpha is 255.
    const std::uint8_t alpha = channel(255 - through / 3);
    // A fully transparent pixel gets colour 0, which also avoids dividing by zero.
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = alpha == 0 ? 0 : channel(over_black[i + c] * 255.0 / alpha);
    out.rgba[i + 3] = alpha;
  }
  return out;
}

void lay_over(Image& image, Rgba8 background) {
  // A fully transparent background leaves the image as it is. Otherwise out_alpha below is always
  // above zero.
  if (background.a == 0) return;
  const double back[3] = {static_cast<double>(background.r), static_cast<double>(background.g),
                          static_cast<double>(background.b)};
  const double back_alpha = background.a / 255.0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const double alpha = image.rgba[i + 3] / 255.0;
    // The background's share is its alpha times what the pixel leaves uncovered. Example: pixel
    // alpha 0.5 over an opaque background gives below = 0.5 and out_alpha = 1, so each channel
    // becomes the plain average of pixel and background.
    const double below = back_alpha * (1 - alpha);
    const double out_alpha = alpha + below;
    // Dividing by out_alpha keeps the result straight rather than premultiplied.
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = channel((image.rgba[i + c] * alpha + back[c] * below) / out_alpha);
    image.rgba[i + 3] = channel(out_alpha * 255);
  }
}

// ---------------------------------------------------------------- PNG

namespace {

// Shared by the write and error callbacks. The encoded bytes grow in the caller's vector, and the
// error text is copied here so it survives the longjmp.
struct PngSink {
  std::vector<std::uint8_t>* bytes;
  char message[200];
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// An error callback must not return. It copies libpng's message, truncated to 199 characters, and
// jumps back to the setjmp in write_png.
void png_fail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

// The writing steps, apart from the objects with destructors: libpng leaves
// through longjmp on an error.
bool write_png(const Image& image, PngSink& sink) {
  // The sink is the error pointer so png_fail can reach its buffer. If creation fails here, the
  // preset "out of memory" stays as the reason.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when png_fail jumps back. Both structures are destroyed on that path
  // and on success alike.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_append, nullptr);
  // Eight-bit RGBA rows without interlacing match Image's layout, so rows go to libpng without
  // conversion.
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, image.rgba.data() + std::size_t{y} * image.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
  std::vector<std::uint8_t> bytes;
  // The message starts as "out of memory" so that a failure before libpng reports anything still
  // has a reason.
  PngSink sink{&bytes, "out of memory"};
  if (!write_png(image, sink)) throw render_error(std::string("cannot encode PNG: ") + sink.message);
  return bytes;
}

// ---------------------------------------------------------------- JPEG

namespace {

// jpeg_error_mgr must stay the first member: libjpeg hands back only the err pointer, and
// jpeg_fail casts it to the whole struct to reach the jump buffer and message.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which exits the process. It formats the message and jumps
// back to write_jpeg instead.
void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// As write_png: nothing with a destructor lives in this frame.
bool write_jpeg(const Image& image, int quality, JpegErrors& errors, unsigned char** out, unsigned long* size,
                unsigned char* row) {
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  // The jump point is set before jpeg_create_compress, so failures during creation also land here.
  // The row buffer and output pointer belong to the caller, so nothing in this frame is lost by
  // the jump.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates the output buffer and may grow it. encode_jpeg reads out and size
  // afterwards and frees the buffer.
  jpeg_mem_dest(&info, out, size);
  info.image_width = image.width;
  info.image_height = image.height;
  // Three components: the alpha byte of each pixel is dropped, not composited.
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = image.rgba.data() + std::size_t{info.next_scanline} * image.width * 4;
    // Packs R, G and B of each pixel into the three-byte row, skipping every fourth (alpha) byte.
    for (std::uint32_t x = 0; x < image.width; ++x) std::memcpy(row + x * 3, source + x * 4, 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality) {
  JpegErrors errors{};
  std::snprintf(errors.message, sizeof errors.message, "out of memory");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The row buffer lives in this frame rather than write_jpeg's, so it is freed normally even when
  // write_jpeg leaves through longjmp.
  std::vector<unsigned char> row(std::size_t{image.width} * 3);
  const bool ok = write_jpeg(image, quality, errors, &out, &size, row.data());
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(out, out + size);
  // Freed on both paths, since jpeg_mem_dest may have allocated before a failure.
  std::free(out);
  if (!ok) throw render_error(std::string("cannot encode JPEG: ") + errors.message);
  return bytes;
}

// ---------------------------------------------------------------- WebP

std::vector<std::uint8_t> encode_webp(const Image& image, int quality) {
  std::uint8_t* out = nullptr;
  // WebPEncodeRGBA returns the encoded size, or zero on failure. The stride is width × 4 because
  // rows are packed.
  const std::size_t size = WebPEncodeRGBA(image.rgba.data(), static_cast<int>(image.width),
                                          static_cast<int>(image.height), static_cast<int>(image.width * 4),
                                          static_cast<float>(quality), &out);
  if (size == 0) {
    // The output pointer is released on failure too, before the error is thrown.
    WebPFree(out);
    throw render_error("cannot encode WebP (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
                       " px)");
  }
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

}  // namespace tavro::cli
