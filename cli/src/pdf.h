// A JPEG as a one-page PDF 1.4 file, laid out byte for byte as the editor's
// own PDF export writes it (ui/src/export/pdf.ts): the page is the exported
// region's size in points (one world unit is one point) and the image fills
// it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavro::cli {

// A page side in points as the editor writes it: rounded to 2 decimals, at
// least 1, in the shortest decimal form ("100", "595.28").
std::string pdf_points(double value);

// The five objects (catalog, page tree, page, image, content stream), the
// cross-reference table of their byte offsets and the trailer.
std::vector<std::uint8_t> wrap_jpeg_in_pdf(std::span<const std::uint8_t> jpeg, double pixel_width, double pixel_height,
                                           double base_width, double base_height);

}  // namespace tavro::cli
