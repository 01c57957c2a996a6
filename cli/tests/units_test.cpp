// The tool's pieces: the PDF wrapper against the editor's bytes, option
// values, file names, and recovering transparency from two drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_error.h"
#include "files.h"
#include "image.h"
#include "options.h"
#include "pdf.h"

namespace tavro::cli {
namespace {

// Copies the bytes one for one into a std::string, so a whole PDF file can be compared with a text
// literal and searched with find.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A stand-in JPEG: start and end markers around bytes that look like PDF
// keywords (the editor's PDF tests use the same bytes).
const std::string kJpeg = std::string("\xFF\xD8") + "endstream\n%%EOF" + std::string("\x00\x80\xFF\xD9", 4);

std::vector<std::uint8_t> wrap(double pixel_width, double pixel_height, double base_width, double base_height) {
  // kJpeg is built with an explicit length, so its zero byte is kept and all 21 bytes reach the
  // wrapper.
  const std::vector<std::uint8_t> jpeg(kJpeg.begin(), kJpeg.end());
  return wrap_jpeg_in_pdf(jpeg, pixel_width, pixel_height, base_width, base_height);
}

TEST(CliPdf, TheFileIsTheEditorsByteForByte) {
  // What ui/src/export/pdf.ts writes for a 100 x 50 region at 2x.
  const std::string expected =
      "%PDF-1.4\n%\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Resources << /XObject << /Im0 4 0 R >> >> "
      "/Contents 5 0 R >>\nendobj\n"
      "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 200 /Height 100 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode /Length 21 >>\nstream\n" +
      kJpeg +
      "\nendstream\nendobj\n"
      "5 0 obj\n<< /Length 30 >>\nstream\nq 100 0 0 50 0 0 cm /Im0 Do Q\nendstream\nendobj\n"
      "xref\n0 6\n0000000000 65535 f \n0000000019 00000 n \n0000000068 00000 n \n0000000125 00000 n \n"
      "0000000254 00000 n \n0000000441 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n520\n%%EOF\n";
  // With pixels 200 x 100 and base 100 x 50, the pixel sides become the image's /Width and
  // /Height, and the base sides become the MediaBox and the cm scale. /Length 21 is kJpeg's size
  // (2 + 15 + 4), and the content stream is 30 bytes including its newline.
  EXPECT_EQ(text_of(wrap(200, 100, 100, 50)), expected);
}

TEST(CliPdf, PageSidesAndOffsetsFollowTheEditor) {
  // The editor's file lengths and table offsets for the same inputs.
  struct Case {
    double pixel_width, pixel_height, base_width, base_height;
    std::string media_box, content;
    std::size_t length, xref;
  };
  // The file lengths differ only where the written numbers differ in length: "595.28 12.35"
  // against "1 1000000", and one-digit pixel sides in both cases.
  const Case cases[] = {
      {3, 2, 595.276, 12.3456, "[0 0 595.28 12.35]", "q 595.28 0 0 12.35 0 0 cm /Im0 Do Q\n", 711, 528},
      {1, 1, 0.2, 1e6, "[0 0 1 1000000]", "q 1 0 0 1000000 0 0 cm /Im0 Do Q\n", 705, 522},
  };
  for (const Case& c : cases) {
    const std::string file = text_of(wrap(c.pixel_width, c.pixel_height, c.base_width, c.base_height));
    EXPECT_NE(file.find("/MediaBox " + c.media_box), std::string::npos) << c.media_box;
    EXPECT_NE(file.find("stream\n" + c.content + "endstream"), std::string::npos) << c.content;
    EXPECT_EQ(file.size(), c.length) << c.media_box;
    EXPECT_NE(file.find("startxref\n" + std::to_string(c.xref) + "\n%%EOF\n"), std::string::npos) << c.media_box;
  }
}

TEST(CliPdf, PointsAsTheEditorWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {100, "100"},
      {595.276, "595.28"},
      {12.3456, "12.35"},
      {0.2, "1"},
      {-5, "1"},
      {NAN, "1"},
      {1.005, "1"},  // 100.49999... rounds down, as Math.round does
      {2.675, "2.68"},
      {123456789, "123456789"},
      {1e21, "999999999999999900000"},
      {1e22, "1e+22"},
  };
  // Points are rounded to two decimals and written as JavaScript writes numbers: plain digits
  // below 1e21, exponent form from there. Values under 1, negative values and NaN all come out as
  // 1.
  for (const auto& [value, written] : cases) EXPECT_EQ(pdf_points(value), written) << value;
}

// Expects the call to be refused as a usage error.
template <class Call>
void expect_usage_error(Call call, const std::string& shown) {
  // ADD_FAILURE marks the test failed without leaving it, so the loop goes on to the next input.
  // An exception other than CliError is not caught and fails the test.
  try {
    call();
    ADD_FAILURE() << "accepted " << shown;
  } catch (const CliError& e) {
    EXPECT_EQ(e.code(), kExitUsage) << shown;
  }
}

TEST(CliOptions, ScalesAndTheirRefusals) {
  const std::pair<const char*, double> good[] = {{"1", 1}, {"0.25", 0.25}, {"8", 8}, {"2x", 2}, {"1.5X", 1.5}};
  // Accepted scales run from 0.25 to 8, with an optional single x or X. Refused are 0.2, 9, an
  // overflowing 1e400, nan, inf, a leading space and a doubled suffix.
  for (const auto& [text, scale] : good) EXPECT_EQ(parse_scale(text), scale) << text;
  for (const char* bad : {"0", "0.2", "9", "-1", "abc", "", "x", "2xx", "nan", "inf", "1e400", " 2"})
    expect_usage_error([&] { parse_scale(bad); }, bad);
}

TEST(CliOptions, ColoursAndTheirRefusals) {
  // Short forms double each digit: in "#0f08", f becomes 255 and 8 becomes 0x88 = 136. Without an
  // alpha part, alpha is 255, and "transparent" is matched in any case.
  const std::pair<const char*, Rgba8> good[] = {
      {"#fff", {255, 255, 255, 255}}, {"#F00", {255, 0, 0, 255}},       {"#0f08", {0, 255, 0, 136}},
      {"#123456", {18, 52, 86, 255}}, {"#12345680", {18, 52, 86, 128}}, {"transparent", {0, 0, 0, 0}},
      {"Transparent", {0, 0, 0, 0}},
  };
  for (const auto& [text, colour] : good) EXPECT_EQ(parse_color(text), colour) << text;
  for (const char* bad : {"fff", "#ff", "#fffff", "#ggg", "red", "", "#", "#123456789"})
    expect_usage_error([&] { parse_color(bad); }, bad);
}

TEST(CliOptions, ArgumentsInAnyOrder) {
  const OptionSpec specs[] = {{"--scale", true}, {"--json", false}};
  // Options may sit between positionals, and "--" ends option parsing, so "--c" stays positional.
  const std::vector<std::string> args = {"a", "--scale", "2", "b", "--json", "--", "--c"};
  const ParsedArgs parsed = parse_args(args, specs);
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"a", "b", "--c"}));
  EXPECT_EQ(*parsed.value("--scale"), "2");
  EXPECT_TRUE(parsed.has("--json"));
  EXPECT_EQ(*parse_args(std::vector<std::string>{"--scale=3"}, specs).value("--scale"), "3");

  const std::vector<std::vector<std::string>> refused = {
      {"--size", "2"}, {"--scale"}, {"--scale", "1", "--scale", "2"}, {"--json=yes"}, {"--scale="}};
  for (const auto& bad : refused) expect_usage_error([&] { parse_args(bad, specs); }, bad.front());
}

TEST(CliOptions, FileTypesByExtension) {
  // Only the last path part's extension counts, in any case, so "dir.png/a" and the bare ".png"
  // have no type.
  const std::pair<const char*, std::optional<FileType>> cases[] = {
      {"a.tavro", FileType::Tavro}, {"dir.v2/a.PNG", FileType::Png}, {"a.jpeg", FileType::Jpeg},
      {"a.jpg", FileType::Jpeg},    {"x/a.webp", FileType::Webp},    {"a.pdf", FileType::Pdf},
      {"a.svg", FileType::Svg},     {"a.gif", std::nullopt},         {"a", std::nullopt},
      {".png", std::nullopt},       {"dir.png/a", std::nullopt},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(file_type_of(path), type) << path;
}

TEST(CliFileNames, LayerNamesBecomeSafeUniqueNames) {
  // Separators and control characters become "_", and spaces and dots are trimmed from both ends.
  // A name left empty becomes "Frame", and non-ASCII letters are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Home", "Home"},
      {"a/b:c", "a_b_c"},
      {"  ..Hidden.  ", "Hidden"},
      {"tab\there", "tab_here"},
      {"", "Frame"},
      {"...", "Frame"},
      {"Caf\xC3\xA9 <1>?", "Caf\xC3\xA9 _1__"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(file_name_for(name), file) << name;
  // Long names are cut before a whole character.
  const std::string long_name = std::string(119, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(file_name_for(long_name), std::string(119, 'a'));

  UniqueNames names;
  // Names clash regardless of case, the counter for a name keeps rising (2, then 3), and each
  // extension is counted apart.
  EXPECT_EQ(names.take("Home", ".png"), "Home.png");
  EXPECT_EQ(names.take("home", ".png"), "home 2.png");
  EXPECT_EQ(names.take("Home", ".png"), "Home 3.png");
  EXPECT_EQ(names.take("Home", ".pdf"), "Home.pdf");
}

// One pixel drawn by a renderer that blends source-over: over black and over
// white, then recovered and laid over other backgrounds.
TEST(CliTransparency, RecoveredFromBlackAndWhiteDrawings) {
  struct Case {
    Rgba8 pixel;  // what was drawn, straight alpha
  };
  const Case cases[] = {{{255, 0, 0, 255}}, {{0, 0, 255, 128}}, {{10, 200, 90, 30}}, {{0, 0, 0, 0}}};
  for (const Case& c : cases) {
    const double a = c.pixel.a / 255.0;
    // Composites the pixel over a grey level with rounding, giving an opaque RGBA pixel. For
    // example, {10, 200, 90, 30} over black gives green lround(200 * 30/255) = 24.
    const auto over = [&](double back) {
      std::vector<std::uint8_t> out;
      for (std::uint8_t v : {c.pixel.r, c.pixel.g, c.pixel.b})
        out.push_back(static_cast<std::uint8_t>(std::lround(v * a + back * (1 - a))));
      out.push_back(255);
      return out;
    };
    Image image = unmatte(over(0), over(255), 1, 1);
    EXPECT_NEAR(image.rgba[3], c.pixel.a, 1);
    const std::uint8_t drawn[3] = {c.pixel.r, c.pixel.g, c.pixel.b};
    // Colour is checked only at high alpha. Dividing by a small alpha magnifies rounding: 24 /
    // (30/255) is about 204, 4 away from 200.
    if (c.pixel.a >= 128) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(image.rgba[i], drawn[i], 2);
    }
    // Over white it looks as the white drawing did.
    lay_over(image, kWhite);
    const auto white = over(255);
    // Index 3 is compared with 255 from over(), so laying the result over white must give an
    // opaque pixel. The fully transparent case must give plain white.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(image.rgba[i], white[i], 1) << int(c.pixel.a);
  }
}

}  // namespace
}  // namespace tavro::cli
