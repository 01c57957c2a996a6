// The built program run on real files in a temporary folder: a document made
// with the engine, converted to every format, its frames exported, described,
// and the command lines it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <jpeglib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pdf.h"
#include "tavro/api/engine.h"

namespace tavro::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as bytes; a missing file gives an empty string, which the decoders below
// turn into empty pixels.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any earlier content, so a fixture file is always exactly `text`.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// `status` stays -1 only when the program could not be started at all.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the built program with the arguments, and the environment with
// `extra_env` ("NAME=value") added; its output is captured in files in `logs`.
Outcome tavro(const std::vector<std::string>& args, const fs::path& logs, const std::string& extra_env = "") {
  // posix_spawn wants mutable char* arguments, so the program path and a copy of every argument
  // are kept alive in local strings until the child has been started.
  std::vector<char*> argv;
  std::string program = TAVRO_CLI;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (logs / "stdout").string(), err = (logs / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to files that are truncated on each run, so a run never sees
  // an earlier run's output.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> env;
  // The child inherits the test's whole environment; `extra_env` is only appended, which is how
  // kNoEgl takes the GPU away from one run.
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::string extra = extra_env;
  if (!extra.empty()) env.push_back(extra.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  // The program is started by its path, with no PATH search; the wait blocks until it exits, so
  // the log files are complete when read.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal is reported as 128 plus the signal number, as shells do, so it
    // never matches the small exit statuses the tests expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

// ---------------------------------------------------------------- decoding

struct Pixels {
  // `data` is packed rows of `channels` bytes per pixel, with no row padding.
  std::uint32_t width = 0, height = 0;
  int channels = 4;
  std::vector<std::uint8_t> data;
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    // Index of the pixel's first byte, e.g. (x 10, y 2) in a 240-wide RGBA image: (2 * 240 + 10) *
    // 4 = 1960.
    const std::size_t i = (std::size_t{y} * width + x) * channels;
    // Three-channel (JPEG) pixels are given alpha 255, so every format compares as RGBA.
    return {data[i], data[i + 1], data[i + 2], channels == 4 ? data[i + 3] : 255};
  }
};

std::string bytes_of(const fs::path& path) { return read_text(path); }

// Decodes with libpng's simplified API into RGBA; any failure yields a 0 x 0 image, which the size
// assertions then reject.
Pixels decode_png(const std::string& bytes) {
  Pixels p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return p;
  // The format is set after the header is read, so libpng converts whatever the file holds (grey,
  // palette, no alpha) into RGBA.
  image.format = PNG_FORMAT_RGBA;
  p.data.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, matching Pixels::at.
  if (!png_image_finish_read(&image, nullptr, p.data.data(), 0, nullptr)) return {};
  p.width = image.width;
  p.height = image.height;
  return p;
}

Pixels decode_jpeg(const std::string& bytes) {
  Pixels p;
  // Data without the JPEG signature is rejected before libjpeg sees it, because libjpeg's standard
  // error manager ends the whole process on a fatal error rather than returning.
  if (bytes.size() < 3 || bytes.compare(0, 3, "\xFF\xD8\xFF") != 0) return p;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Asks libjpeg for three-channel RGB output whatever the stored colour space.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  p.width = info.output_width;
  p.height = info.output_height;
  p.channels = 3;
  p.data.resize(std::size_t{p.width} * p.height * 3);
  while (info.output_scanline < info.output_height) {
    // Each scanline is written straight into its row of `data`, at scanline * width * 3 bytes.
    JSAMPROW row = p.data.data() + std::size_t{info.output_scanline} * p.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return p;
}

Pixels decode_webp(const std::string& bytes) {
  Pixels p;
  int w = 0, h = 0;
  // libwebp allocates the RGBA buffer itself; it is copied into `data` and then released with
  // WebPFree.
  std::uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &w, &h);
  if (rgba == nullptr) return p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  p.data.assign(rgba, rgba + std::size_t{p.width} * p.height * 4);
  WebPFree(rgba);
  return p;
}

// The JPEG inside a PDF of the editor's layout, after checking the layout:
// the version line, each object where the table says, the table where
// startxref says, and the whole file as the wrapper writes it around that
// JPEG for a page of `media_box`.
std::string jpeg_in_pdf(const std::string& pdf, double page_width, double page_height) {
  // The expected version line and the binary comment line that follows it, compared byte for byte.
  const std::string head = "%PDF-1.4\n%\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\n";
  EXPECT_EQ(pdf.compare(0, head.size(), head), 0);
  const std::size_t startxref = pdf.rfind("startxref\n");
  EXPECT_NE(startxref, std::string::npos);
  // The digits after the 10-character "startxref\n" keyword give the byte offset of the
  // cross-reference table.
  const std::size_t table = std::stoul(pdf.substr(startxref + 10));
  // The table must list 6 entries: the free object 0 and objects 1 to 5.
  EXPECT_EQ(pdf.compare(table, 9, "xref\n0 6\n"), 0);
  for (int n = 1; n <= 5; ++n) {
    // Each table entry is 20 bytes and starts with a 10-digit offset; after the 9-byte header,
    // entry n starts at table + 9 + n * 20, e.g. table + 29 for object 1.
    const std::size_t offset = std::stoul(pdf.substr(table + 9 + n * 20, 10));
    const std::string object = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(offset, object.size(), object), 0) << object;
  }
  // Object 4 holds the JPEG stream; its /Length gives how many bytes follow the "stream\n" line.
  const std::size_t image = pdf.find("4 0 obj\n");
  const std::size_t length_at = pdf.find("/Length ", image) + 8;
  const std::size_t length = std::stoul(pdf.substr(length_at));
  const std::size_t start = pdf.find("stream\n", length_at) + 7;
  const std::string jpeg = pdf.substr(start, length);
  const Pixels pixels = decode_jpeg(jpeg);
  // The whole file is rebuilt from the extracted JPEG with the same wrapper the program uses, at
  // the JPEG's decoded size, so any change of layout or page size fails here.
  const std::vector<std::uint8_t> expected = wrap_jpeg_in_pdf(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()),
                                                              pixels.width, pixels.height, page_width, page_height);
  EXPECT_EQ(pdf, std::string(expected.begin(), expected.end()));
  return jpeg;
}

::testing::AssertionResult near(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 6) {
  // Each RGBA channel must lie within `tolerance` of the wanted value; the failure message shows
  // both colours.
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure()
             << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << "), want (" << want[0]
             << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the document

// Two pages, made through the engine's API:
//   "Cover": frame "Home" (0, 0, 100 x 50) filled red; a half-transparent
//            blue rectangle "Sticker" (80, 30, 40 x 40) above it, partly
//            over the frame; a second frame "Home" (200, 0, 40 x 40) green;
//            a hidden frame "Secret".
//   "Icons": frame "a/b:c" (0, 0, 30 x 30) green.
// The visible content of "Cover" spans (0, 0) to (240, 70).
struct Fixture {
  // Only the first "Home" is kept by id, since its name is shared and the CLI refuses an ambiguous
  // name.
  std::string home_id;
};

// The id of the engine's current selection, read from its properties JSON.
std::string selected_id(TavroEngine& e) { return json::parse(e.get_selected_node_props_json()).at("id"); }

// A frame around a rectangle of the colour; the frame is selected.
std::string framed(TavroEngine& e, const std::string& name, double x, double y, double w, double h, float r, float g,
                   float b) {
  // Makes the rectangle opaque (alpha 1); the test then takes the first layer row as the rectangle
  // just made.
  e.create_rectangle(x, y, w, h, r, g, b, 1);
  const std::string rect = json::parse(e.get_layer_range_json(0, 1)).at(0).at("id");
  e.select_node_by_id(rect, false);
  // The frame that wraps the selection becomes the selection, so its id is read back from the
  // selection.
  e.frame_selection();
  const std::string frame = selected_id(e);
  e.rename_node(frame, name);
  return frame;
}

Fixture write_document(const fs::path& path) {
  // A fresh engine builds the document through its API, without a window.
  auto e = TavroEngine::create(800, 600, 1);
  Fixture f;
  // The new engine's first page is renamed to become "Cover".
  const std::string cover = json::parse(e->get_pages_json()).at(0).at("id");
  e->rename_page(cover, "Cover");
  f.home_id = framed(*e, "Home", 0, 0, 100, 50, 1, 0, 0);
  // Alpha 0.5 makes the sticker half transparent, which is why the PNG cases expect alpha 128
  // where it lies over nothing.
  e->create_rectangle(80, 30, 40, 40, 0, 0, 1, 0.5f);
  e->rename_node(json::parse(e->get_layer_range_json(0, 1)).at(0).at("id").get<std::string>(), "Sticker");
  framed(*e, "Home", 200, 0, 40, 40, 0, 1, 0);
  // "Secret" lies at x 300 to 310 but is hidden, so the visible content ends at the second Home's
  // right edge, 200 + 40 = 240, and the sticker's bottom, 30 + 40 = 70, gives the 240 x 70 page.
  const std::string secret = framed(*e, "Secret", 300, 0, 10, 10, 0, 0, 0);
  e->set_node_visible(secret, false);
  const std::string icons = e->create_page("Icons");
  e->set_active_page(icons);
  framed(*e, "a/b:c", 0, 0, 30, 30, 0, 1, 0);
  // Cover is made active again before saving, after the Icons page was filled.
  e->set_active_page(cover);
  // Saved compressed; DescribesTheDocument expects "compressed": true.
  const std::vector<std::uint8_t> bytes = e->save_tavro(true);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return f;
}

// Each test gets its own temporary folder holding a freshly written doc.tavro.
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place and creates the folder, so `pattern` then names it.
    char pattern[] = "/tmp/tavro-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The logs sit beside the work folder, not in it, so listing(dir_) sees only the document and
    // what the program wrote.
    fs::create_directories(root_ / "logs");
    dir_ = root_ / "work";
    fs::create_directories(dir_);
    doc_ = dir_ / "doc.tavro";
    fixture_ = write_document(doc_);
  }
  // Removes the whole temporary tree, logs and outputs included.
  void TearDown() override { fs::remove_all(root_); }

  Outcome run(const std::vector<std::string>& args, const std::string& extra_env = "") {
    return tavro(args, root_ / "logs", extra_env);
  }
  // A path inside the work folder, as a string for the argument list.
  std::string in(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the work folder (leftover temporary files included).
  std::set<std::string> listing(const fs::path& folder) const {
    std::set<std::string> names;
    // Only the names directly in the folder are listed, with no recursion.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path root_, dir_, doc_;
  Fixture fixture_;
};

// An EGL without any vendor library finds no display: no GPU context.
const std::string kNoEgl = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json";

// Opaque colours as decoded RGBA values.
constexpr std::array<int, 4> kRed{255, 0, 0, 255};
constexpr std::array<int, 4> kGreen{0, 255, 0, 255};
constexpr std::array<int, 4> kWhitePixel{255, 255, 255, 255};

TEST_F(CliRun, ConvertsThePageToEachImageFormat) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    Pixels (*decode)(const std::string&);
    std::uint32_t width, height;
    // Pixels (x, y) at scale 1: inside "Home", the sticker alone, the sticker
    // over "Home", empty space, inside the second "Home".
    std::array<int, 4> home, sticker, sticker_over_home, empty, green;
  };
  // Half-transparent blue over nothing keeps alpha 128.
  const std::array<int, 4> half_blue{0, 0, 255, 128};
  // Half blue over white: about (127, 127, 255), opaque.
  const std::array<int, 4> blue_on_white{127, 127, 255, 255};
  // Half blue over red: about (128, 0, 127), opaque.
  const std::array<int, 4> purple{128, 0, 127, 255};
  // PNG keeps transparency by default while JPEG and WebP are laid over white; "#000" lays WebP
  // over black (sticker (0, 0, 128)) and "transparent" keeps WebP's alpha like PNG.
  const Case cases[] = {
      {"page.png", {}, decode_png, 240, 70, kRed, half_blue, purple, {0, 0, 0, 0}, kGreen},
      {"page@2x.png", {"--scale", "2"}, decode_png, 480, 140, kRed, half_blue, purple, {0, 0, 0, 0}, kGreen},
      {"page.jpg", {}, decode_jpeg, 240, 70, kRed, blue_on_white, purple, kWhitePixel, kGreen},
      {"page.webp", {}, decode_webp, 240, 70, kRed, blue_on_white, purple, kWhitePixel, kGreen},
      {"black.webp",
       {"--background", "#000"},
       decode_webp,
       240,
       70,
       kRed,
       {0, 0, 128, 255},
       purple,
       {0, 0, 0, 255},
       kGreen},
      {"clear.webp",
       {"--background", "transparent"},
       decode_webp,
       240,
       70,
       kRed,
       half_blue,
       purple,
       {0, 0, 0, 0},
       kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Options follow the input and output paths.
    std::vector<std::string> args = {"convert", doc_.string(), in(c.file)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Pixels p = c.decode(bytes_of(in(c.file)));
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    const double s = c.width / 240.0;
    const auto at = [&](double x, double y) {
      return p.at(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };
    // Lossy formats smear colours a little; JPEG more so at edges.
    const int tolerance = c.decode == decode_png ? 3 : 24;
    // (10, 10) lies only in Home; (110, 60) in the sticker (80 to 120, 30 to 70) below Home's
    // bottom at 50; (90, 40) in both; (150, 20) between the frames; (220, 20) in the second Home.
    EXPECT_TRUE(near(at(10, 10), c.home, tolerance)) << "home";
    EXPECT_TRUE(near(at(110, 60), c.sticker, tolerance)) << "sticker";
    EXPECT_TRUE(near(at(90, 40), c.sticker_over_home, tolerance)) << "sticker over home";
    EXPECT_TRUE(near(at(150, 20), c.empty, tolerance)) << "empty";
    EXPECT_TRUE(near(at(220, 20), c.green, tolerance)) << "second home";
  }
  // Exactly the six outputs beside the document: no temporary files are left behind.
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"doc.tavro", "page.png", "page@2x.png", "page.jpg", "page.webp",
                                                  "black.webp", "clear.webp"}));
}

TEST_F(CliRun, ConvertsToPdfTavroAndOneLayer) {
  // PDF: the page's JPEG on a page of the region's size in points.
  Outcome r = run({"convert", doc_.string(), in("page.pdf"), "--scale", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The PDF page is 240 x 70 points, the region in world units, while the embedded JPEG is 480 x
  // 140 pixels at scale 2.
  const Pixels pdf_image = decode_jpeg(jpeg_in_pdf(bytes_of(in("page.pdf")), 240, 70));
  EXPECT_EQ(pdf_image.width, 480u);
  EXPECT_EQ(pdf_image.height, 140u);

  // One layer alone, by id and by name: what lies over it is left out.
  for (const std::string& node : {fixture_.home_id, std::string("Sticker")}) {
    r = run({"convert", doc_.string(), in("node.png"), "--node", node});
    ASSERT_EQ(r.status, 0) << r.err;
    const Pixels p = decode_png(bytes_of(in("node.png")));
    if (node == "Sticker") {
      EXPECT_EQ(p.width, 40u);
      // The sticker's centre keeps its half-transparent blue.
      EXPECT_TRUE(near(p.at(20, 20), {0, 0, 255, 128}));
    } else {
      EXPECT_EQ(p.width, 100u);
      EXPECT_EQ(p.height, 50u);
      // (90, 40) is where the sticker covers Home on the page, yet it stays red when Home is drawn
      // alone.
      EXPECT_TRUE(near(p.at(90, 40), kRed)) << "the sticker is not part of the frame";
    }
  }
  // Another page, by number.
  r = run({"convert", doc_.string(), in("icons.png"), "--page", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(decode_png(bytes_of(in("icons.png"))).width, 30u);

  // .tavro: the same document again, made without a GPU.
  r = run({"convert", doc_.string(), in("copy.tavro")}, kNoEgl);
  ASSERT_EQ(r.status, 0) << r.err;
  auto e = TavroEngine::create(100, 100, 1);
  const std::string copy = bytes_of(in("copy.tavro"));
  // The copy is reopened in a separate engine to check that the pages survived.
  e->open_tavro(std::span(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()));
  const json pages = json::parse(e->get_pages_json());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["name"], "Cover");
  // 7 layers on Cover: three frames, the rectangle inside each, and the sticker.
  EXPECT_EQ(pages[0]["nodeCount"], 7);
  EXPECT_EQ(pages[1]["name"], "Icons");
}

TEST_F(CliRun, SvgInAndOut) {
  Outcome r = run({"convert", doc_.string(), in("page.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = bytes_of(in("page.svg"));
  // rfind at position 0 checks that the text starts with "<svg".
  EXPECT_EQ(svg.rfind("<svg", 0), 0u) << svg.substr(0, 80);
  EXPECT_NE(svg.find("viewBox"), std::string::npos);
  r = run({"convert", doc_.string(), in("home.svg"), "--node", fixture_.home_id});
  ASSERT_EQ(r.status, 0) << r.err;

  // An SVG file becomes a document; what it cannot hold is reported.
  write_text(in("drawing.svg"),
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
             "<rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" fill=\"#ff0000\"/>"
             "<script>alert(1)</script></svg>");
  // The script element is skipped with a warning on stderr, yet the run still succeeds (status 0).
  r = run({"convert", in("drawing.svg"), in("drawing.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tavro: warning: "), std::string::npos);
  EXPECT_NE(r.err.find("blocked for security"), std::string::npos) << r.err;
  const Pixels p = decode_png(bytes_of(in("drawing.png")));
  // The SVG's width of 40 gives a 40-pixel image at scale 1; (20, 10) is its centre.
  EXPECT_EQ(p.width, 40u);
  EXPECT_TRUE(near(p.at(20, 10), kRed));
  r = run({"convert", in("drawing.svg"), in("drawing.tavro")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"info", in("drawing.tavro"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The document made from drawing.svg takes its name from the file's stem.
  EXPECT_EQ(json::parse(r.out)["name"], "drawing");
}

TEST_F(CliRun, ConvertsManyFilesIntoAFolder) {
  // A folder of drawings (and a file that is not one) and a document, in one
  // run; the broken drawing is reported and the others are written.
  const fs::path icons = root_ / "icons";
  fs::create_directories(icons);
  for (const char* colour : {"red", "blue"})
    write_text(icons / (std::string(colour) + ".svg"),
               std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\">"
                           "<rect width=\"8\" height=\"6\" fill=\"") +
                   colour + "\"/></svg>");
  write_text(icons / "broken.svg", "<svg");
  write_text(icons / "notes.txt", "text");
  const fs::path out = root_ / "pngs";
  // A trailing slash marks the output as a folder, which need not exist yet; the folder input is
  // expanded into its SVG files.
  Outcome r = run({"convert", icons.string(), doc_.string(), out.string() + "/", "--scale", "2"});
  // Status 2 is the input class, reported when any one input fails while the rest are still
  // written.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("broken.svg: " + (icons / "broken.svg").string() + ": Invalid SVG XML"), std::string::npos)
      << r.err;
  // 4 files: red, blue and broken SVG plus the document; notes.txt is not counted.
  EXPECT_NE(r.err.find("tavro: 1 of 4 files failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[4/4] "), std::string::npos) << r.err;
  // The broken drawing leaves no output; each file is named after its input's stem.
  EXPECT_EQ(listing(out), (std::set<std::string>{"blue.png", "red.png", "doc.png"}));
  const Pixels red = decode_png(bytes_of(out / "red.png"));
  // The 8 x 6 drawing at scale 2 is 16 x 12 pixels; (8, 6) is its centre.
  EXPECT_EQ(red.width, 16u);
  EXPECT_TRUE(near(red.at(8, 6), kRed));
  // The engine of the batch opened each file afresh: the document after the
  // drawings has its own pages and size.
  EXPECT_EQ(decode_png(bytes_of(out / "doc.png")).width, 480u);  // the 240-unit page at 2x

  // Into an existing folder as SVG, without a trailing slash.
  r = run({"convert", (icons / "red.svg").string(), (icons / "blue.svg").string(), out.string(), "--format", "svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(listing(out).count("red.svg") && listing(out).count("blue.svg"));
}

TEST_F(CliRun, ExportsEveryVisibleTopLevelFrame) {
  // Neither "out" nor "frames" exists yet; the command creates both.
  const fs::path frames = root_ / "out" / "frames";  // made by the command
  Outcome r = run({"export", doc_.string(), "--frames", frames.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three frames from both pages: the repeated "Home" becomes "Home 2", "a/b:c" has its '/' and
  // ':' replaced by '_', and the hidden "Secret" and the sticker, which is no frame, are left out.
  EXPECT_EQ(listing(frames), (std::set<std::string>{"Home.png", "Home 2.png", "a_b_c.png"}));
  // Not a terminal: one line per file.
  EXPECT_NE(r.err.find("[1/3] "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[3/3] "), std::string::npos) << r.err;
  const Pixels home = decode_png(bytes_of(frames / "Home.png"));
  EXPECT_EQ(home.width, 100u);
  EXPECT_EQ(home.height, 50u);
  EXPECT_TRUE(near(home.at(90, 40), kRed)) << "the sticker above the frame is not part of it";
  EXPECT_EQ(decode_png(bytes_of(frames / "Home 2.png")).width, 40u);
  EXPECT_EQ(decode_png(bytes_of(frames / "a_b_c.png")).width, 30u);

  // One page, as PDF at 2x.
  r = run({"export", doc_.string(), "--frames", frames.string(), "--page", "Icons", "--format", "pdf", "--scale", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(listing(frames).count("a_b_c.pdf"));
  // Four files: the three PNGs from the first run and the new PDF.
  EXPECT_EQ(listing(frames).size(), 4u);
  // The 30-unit frame at scale 2 is a 60-pixel JPEG inside a 30 x 30 point page.
  EXPECT_EQ(decode_jpeg(jpeg_in_pdf(bytes_of(frames / "a_b_c.pdf"), 30, 30)).width, 60u);
}

TEST_F(CliRun, DescribesTheDocument) {
  Outcome r = run({"info", doc_.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json info = json::parse(r.out);
  EXPECT_EQ(info["containerVersion"], 2);
  EXPECT_EQ(info["schemaVersion"], 7);
  EXPECT_EQ(info["compressed"], true);
  // fileBytes is the file's size on disk; documentBytes, checked next, only has to be positive.
  EXPECT_EQ(info["fileBytes"], fs::file_size(doc_));
  EXPECT_GT(info["documentBytes"].get<std::uint64_t>(), 0u);
  ASSERT_EQ(info["pages"].size(), 2u);
  const json& cover = info["pages"][0];
  EXPECT_EQ(cover["name"], "Cover");
  EXPECT_EQ(cover["layers"], 7);
  // 3 frames (both Homes and Secret) and 4 rectangles (one in each frame plus the sticker).
  EXPECT_EQ(cover["kinds"], json({{"frame", 3}, {"rectangle", 4}}));
  ASSERT_EQ(cover["frames"].size(), 3u);
  // In the page's order, the bottom one first.
  EXPECT_EQ(cover["frames"][0]["id"], fixture_.home_id);
  EXPECT_EQ(cover["frames"][0]["width"], 100);
  // The hidden frame is still listed in the description.
  EXPECT_EQ(cover["frames"][2]["name"], "Secret");
  EXPECT_EQ(info["pages"][1]["kinds"], json({{"frame", 1}, {"rectangle", 1}}));
  // The document holds no image assets.
  EXPECT_EQ(info["assets"], json({{"count", 0}, {"bytes", 0}}));

  r = run({"info", doc_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line only has to appear somewhere in the plain-text output.
  for (const std::string& line : {std::string("container version 2, schema version 7"),
                                  std::string("1 \"Cover\": 7 layers (3 frame, 4 rectangle)"),
                                  std::string("frame \"Home\"  100 x 50  id " + fixture_.home_id),
                                  std::string("2 \"Icons\": 2 layers"), std::string("0 images, 0 bytes")})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(CliRun, RefusesWithOneLineAndAnExitStatus) {
  // Neither file is a valid input; broken.tavro also serves as a file sitting where a folder is
  // wanted.
  write_text(in("broken.tavro"), "not a document");
  write_text(in("notes.txt"), "text");
  const std::string doc = doc_.string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;   // a part of the line
    std::string env = "";  // added to the environment
  };

  // The statuses follow the help's classes: 1 usage, 2 input, 3 drawing, 4 output.
  const Case cases[] = {
      {{}, 1, "Usage: tavro COMMAND"},
      {{"draw", doc}, 1, "unknown command \"draw\""},
      {{"convert", doc}, 1, "convert takes an input and an output file"},
      {{"convert", doc, in("out.png"), "--size", "2"}, 1, "unknown option --size"},
      {{"convert", doc, in("out.gif")}, 1, "output " + in("out.gif") + ": the type .gif is not one of"},
      {{"convert", in("notes.txt"), in("out.png")}, 1, "input " + in("notes.txt") + ": the type .txt"},
      {{"convert", doc, in("out.png"), "--scale", "0"}, 1, "--scale must be a number from 0.25 to 8, not '0'"},
      {{"convert", doc, in("out.png"), "--scale", "big"}, 1, "--scale must be a number"},
      {{"convert", doc, in("out.png"), "--background", "red"}, 1, "--background takes"},
      {{"convert", doc, in("out.jpg"), "--background", "transparent"}, 1, "JPEG output has no transparency"},
      {{"convert", doc, in("out.tavro"), "--scale", "2"}, 1, "--scale does not apply to .tavro output"},
      {{"convert", in("missing.tavro"), in("out.png")}, 2, "cannot read " + in("missing.tavro") + ": No such file"},
      {{"convert", in("broken.tavro"), in("out.png")}, 2, in("broken.tavro") + ": "},
      {{"convert", doc, in("out.png"), "--page", "Back"},
       2,
       "no page named or numbered \"Back\" (the pages: 1 \"Cover\", 2 \"Icons\")"},
      {{"convert", doc, in("out.png"), "--page", "3"}, 2, "no page named or numbered \"3\""},
      {{"convert", doc, in("out.png"), "--node", "12345"}, 2, "no layer with the id or name \"12345\""},
      {{"convert", doc, in("out.png"), "--node", "Home"}, 2, "2 layers are named \"Home\"; give the id of one"},
      {{"convert", doc, in("out.png"), "--node", "Secret"}, 2, "layer \"Secret\" is hidden"},
      {{"convert", doc, in("no/such/dir/out.png")}, 4, "cannot write into " + in("no/such/dir")},
      {{"convert", doc, dir_.string() + "/", "--node", "Home"}, 1, "--node names one layer"},
      {{"convert", doc, dir_.string() + "/", "--format", "gif"}, 1, "--format takes png, jpg, webp, pdf, svg or tavro"},
      {{"convert", doc, in("out.png"), "--format", "png"}, 1, "--format applies when converting into a folder"},
      {{"convert", doc, in("out.png")}, 3, "cannot draw: no compatible GPU adapter found", kNoEgl},
      {{"export", doc, "--frames", in("frames")}, 3, "cannot draw: no compatible GPU adapter found", kNoEgl},
      {{"export", doc}, 1, "export needs --frames DIR"},
      {{"export", doc, "--frames", in("f"), "--format", "gif"}, 1, "--format takes png, jpg, webp or pdf"},
      {{"export", doc, "--frames", in("broken.tavro")}, 4, "cannot make the folder"},
      {{"info", doc, "extra"}, 1, "info takes one .tavro file"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // The work folder's names before the run, compared afterwards to prove nothing was written.
    const std::set<std::string> before = listing(dir_);
    const Outcome r = run(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // With no arguments the usage text is printed, which is neither one line nor prefixed, so only
    // the others are held to the "tavro: " single-line form.
    if (!c.args.empty()) {
      EXPECT_EQ(r.err.rfind("tavro: ", 0), 0u) << r.err;
      // The only newline is the last character: the error is exactly one line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    // Refusals print nothing on stdout.
    EXPECT_EQ(r.out, "");
    // Nothing written, not even in part.
    EXPECT_EQ(listing(dir_), before);
  }
}

TEST_F(CliRun, HelpForEachCommand) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "Exit status:"},
      {{"convert", "--help"}, "Usage: tavro convert IN OUT"},
      {{"export", "-h"}, "Usage: tavro export FILE.tavro --frames DIR"},
      {{"info", "--help"}, "Usage: tavro info FILE.tavro"},
  };
  for (const auto& [args, text] : cases) {
    const Outcome r = run(args);
    // Help is not an error: status 0, text on stdout.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  }
  // The main help names every command and exit status.
  const std::string help = run({"--help"}).out;
  // The main help must name each command's synopsis and each exit status line, indented as shown.
  for (const char* part : {"convert IN OUT", "export FILE --frames DIR", "info FILE", "  1  usage", "  2  input",
                           "  3  drawing", "  4  output"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace tavro::cli
