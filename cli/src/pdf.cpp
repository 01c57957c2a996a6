/*
 * Builds a one-page PDF around ready JPEG bytes by appending text. Each of five numbered objects
 * has its byte offset recorded as it is written, so the cross-reference table can list them at the
 * end. Sizes go through js_round and js_number, which copy JavaScript's Math.round and String(n).
 * This lets the text written for a given size match the editor's byte for byte.
 */
#include "pdf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavro::cli {

namespace {

// A number as JavaScript's String(n) writes it: the shortest digits that
// read back as the same number, placed by the decimal exponent (plain up to
// 21 integer digits and down to 6 leading zeros, else with an exponent).
std::string js_number(double value) {
  // Zero, including -0, is written "0". For other values the sign is added separately and the
  // digits come from the absolute value.
  if (value == 0) return "0";
  char text[64];
  // to_chars with scientific format and no precision gives the shortest digits that round-trip,
  // e.g. 595.28 → "5.9528e+02".
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  const std::string scientific(text, result.ptr);  // "d.ddde+XX"
  const std::size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int k = static_cast<int>(digits.size());
  // Example: "5.9528e+02" gives digits "59528", k = 5 and n = 3, since 595.28 = 0.59528 × 10^3.
  const int n = std::stoi(scientific.substr(e + 1)) + 1;  // value = 0.digits x 10^n
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    // All digits lie before the point and zeros pad the rest: 1500 ("1.5e+03", k = 2, n = 4)
    // becomes "15" + "00".
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: k = 5 and n = 3 give "595" + "." + "28".
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small values: 0.005 has digits "5" and n = -2, giving "0.005". 1e-6 (n = -5) is still
    // written plainly as "0.000001".
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // Exponent form without leading zeros in the exponent: 1e21 (n = 22) becomes "1e+21", and
    // 1.5e-7 becomes "1.5e-7".
    out += digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (n - 1 >= 0 ? "+" : "-") +
           std::to_string(std::abs(n - 1));
  }
  return out;
}

// JavaScript's Math.round: halves go up.
double js_round(double value) {
  const double down = std::floor(value);
  // Unlike std::round, which rounds halves away from zero, this sends -2.5 to -2 and 2.5 to 3.
  return value - down >= 0.5 ? down + 1 : down;
}

std::string pixel_side(double value) {
  // Pixel sides are whole numbers of at least 1. A non-finite side gives "1".
  return std::isfinite(value) ? js_number(std::fmax(1, js_round(value))) : std::string("1");
}

}  // namespace

std::string pdf_points(double value) {
  if (!std::isfinite(value)) return "1";
  // Rounds to hundredths through × 100: 595.276 → 59527.6 → 59528 → 595.28. Anything below 1 point
  // becomes 1.
  return js_number(std::fmax(1, js_round(value * 100) / 100));
}

std::vector<std::uint8_t> wrap_jpeg_in_pdf(std::span<const std::uint8_t> jpeg, double pixel_width, double pixel_height,
                                           double base_width, double base_height) {
  std::vector<std::uint8_t> file;
  const auto write = [&](const std::string& text) { file.insert(file.end(), text.begin(), text.end()); };
  // Index 0 is unused. Object n's slot gets the offset of its "n 0 obj" line when object() writes
  // it.
  std::size_t offsets[6] = {};
  const auto object = [&](int number, const std::string& body) {
    offsets[number] = file.size();
    write(std::to_string(number) + " 0 obj\n" + body);
  };

  const std::string w = pdf_points(base_width);
  const std::string h = pdf_points(base_height);
  // The content stream scales the image's unit square to the page size and paints it, between q
  // and Q, which save and restore the graphics state.
  const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";

  // The comment's four high characters are U+00FF in UTF-8.
  write("%PDF-1.4\n%\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n");
  // The image dictionary gives sides in pixels while the page is in points. /Length is the exact
  // JPEG byte count, and DCTDecode lets readers decode the embedded JPEG bytes as they are.
  object(4, "<< /Type /XObject /Subtype /Image /Width " + pixel_side(pixel_width) + " /Height " +
                pixel_side(pixel_height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                std::to_string(jpeg.size()) + " >>\nstream\n");
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  write("\nendstream\nendobj\n");
  // /Length counts only the content text, not the stream keywords around it.
  object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

  // startxref must give the offset where "xref" starts, so it is taken before the table is
  // written.
  const std::size_t xref = file.size();
  const auto entry = [](std::size_t offset, const char* generation, char kind) {
    char line[32];
    // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, the kind letter, a
    // space and the newline.
    std::snprintf(line, sizeof line, "%010zu %s %c \n", offset, generation, kind);
    return std::string(line);
  };
  // Entry 0 heads the free list with generation 65535. Objects 1 to 5 follow in number order.
  write("xref\n0 6\n" + entry(0, "65535", 'f'));
  for (int n = 1; n <= 5; ++n) write(entry(offsets[n], "00000", 'n'));
  write("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return file;
}

}  // namespace tavro::cli
