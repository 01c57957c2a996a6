// Writes the seed corpus of tavro_font_fuzz into the folder given as the
// first argument: tiny TrueType fonts built here (static, variable, a
// two-face collection) and broken variants of them, so that no third-party
// font file is committed. Each seed's outcome is printed.
//   tavro_font_corpus engine/text/fuzz/corpus/font
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tavro/text/font_registry.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends big-endian values to `out`; each call returns the writer so that fields chain in file
// order, and `u8` keeps only the low byte, so `u16` and `u32` are built from it high part first.
struct Writer {
  Bytes out;
  Writer& u8(unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Writer& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Writer& i16(int v) { return u16(static_cast<unsigned>(v) & 0xFFFF); }
  Writer& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  // Writes a 16.16 fixed-point number: 1 becomes 0x00010000 and 900 becomes 0x03840000.
  Writer& fixed(double v) { return u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536))); }
  Writer& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
  Writer& zeros(std::size_t n) {
    out.insert(out.end(), n, 0);
    return *this;
  }
};

using Table = std::pair<std::string, Bytes>;  // tag, contents; sorted by tag

// glyphs: 0 a rectangle (notdef), 1 a triangle, 2 a composite of the
// triangle shifted right, 3 empty (a space).
constexpr unsigned kGlyphs = 4;

// Builds a one-contour glyph whose points are all on-curve; `points` must not be empty, since its
// first point seeds the bounding box.
Bytes simple_glyph(const std::vector<std::pair<int, int>>& points) {
  int x0 = points[0].first, y0 = points[0].second, x1 = x0, y1 = y0;
  for (auto [x, y] : points) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  Writer w;
  w.i16(1).i16(x0).i16(y0).i16(x1).i16(y1);
  w.u16(static_cast<unsigned>(points.size() - 1)).u16(0);      // one contour, no instructions
  // Flag 0x01 alone marks the point on-curve with neither short nor same-as-previous bits, so each
  // coordinate below is a 16-bit delta from the previous point, starting at 0; for the triangle, x
  // gives 0, 250, 250 and y gives 0, 700, -700.
  for (std::size_t i = 0; i < points.size(); ++i) w.u8(0x01);  // on curve, 16-bit deltas
  int last = 0;
  for (auto [x, y] : points) w.i16(x - last), last = x;
  last = 0;
  for (auto [x, y] : points) w.i16(y - last), last = y;
  // Pads to an even length because the short `loca` format stores offsets divided by two.
  if (w.out.size() % 2) w.u8(0);
  return w.out;
}

// Returns the tables already sorted by tag (uppercase "OS/2" sorts first), as `sfnt` writes them
// in this order; `variable` adds a weight axis.
std::vector<Table> font_tables(std::uint16_t units_per_em, bool variable) {
  std::vector<Bytes> glyphs = {
      simple_glyph({{50, 0}, {50, 700}, {450, 700}, {450, 0}}), simple_glyph({{0, 0}, {250, 700}, {500, 0}}), {}, {}};
  {
    Writer w;  // composite: glyph 1 at (100, 0)
    w.i16(-1).i16(100).i16(0).i16(600).i16(700);
    w.u16(0x0003).u16(1).i16(100).i16(0);  // word arguments as x, y offsets
    glyphs[2] = w.out;
  }
  Writer glyf, loca;
  // Each `loca` entry is the glyph's offset halved, and the closing entry marks the end of the
  // last glyph, giving kGlyphs + 1 entries; glyph 3 is empty, so its two entries are equal.
  for (const Bytes& g : glyphs) {
    loca.u16(static_cast<unsigned>(glyf.out.size() / 2));
    glyf.out.insert(glyf.out.end(), g.begin(), g.end());
  }
  loca.u16(static_cast<unsigned>(glyf.out.size() / 2));

  Writer head;
  head.fixed(1).fixed(1).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(units_per_em).zeros(16);
  // After the bounding box, indexToLocFormat is 0, which selects the short `loca` written above.
  head.i16(0).i16(0).i16(600).i16(700).u16(0).u16(8).i16(2).i16(0).i16(0);

  Writer hhea;
  hhea.fixed(1).i16(800).i16(-200).i16(90).u16(600).i16(0).i16(0).i16(600).i16(1).i16(0).i16(0).zeros(8);
  hhea.i16(0).u16(kGlyphs);

  Writer hmtx;
  // The composite's left side bearing of 100 matches the xMin written in its header.
  for (unsigned g = 0; g < kGlyphs; ++g) hmtx.u16(g == 3 ? 250 : 600).i16(g == 2 ? 100 : 0);

  Writer maxp;
  maxp.fixed(1).u16(kGlyphs).u16(4).u16(1).u16(3).u16(1).u16(2).zeros(12).u16(1).u16(1);

  // A format 4 map: A-B to glyphs 1-2, space to 3, alef to 1.
  Writer cmap;
  // Each segment is start, end and first glyph; format 4 requires the closing 0xFFFF segment.
  const std::vector<std::array<unsigned, 3>> segments = {
      {0x20, 0x20, 3}, {0x41, 0x42, 1}, {0x627, 0x627, 1}, {0xFFFF, 0xFFFF, 0}};
  const unsigned seg_x2 = static_cast<unsigned>(segments.size() * 2);
  cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
  // Length 48 is the 16 fixed bytes plus four arrays of seg_x2 bytes; searchRange 8, entrySelector
  // 2 and rangeShift 0 are written for exactly four segments and must change with the segment
  // count.
  cmap.u16(4).u16(16 + 4 * seg_x2).u16(0).u16(seg_x2).u16(8).u16(2).u16(seg_x2 - 8);
  for (const auto& s : segments) cmap.u16(s[1]);
  cmap.u16(0);
  for (const auto& s : segments) cmap.u16(s[0]);
  // idDelta is glyph minus start modulo 65536: for 'A' it is (1 - 0x41) & 0xFFFF = 0xFFC0, so 'B'
  // maps to (0x42 + 0xFFC0) mod 65536 = 2; the closing segment's delta 1 maps 0xFFFF to glyph 0.
  for (const auto& s : segments) cmap.u16(s[0] == 0xFFFF ? 1 : (s[2] - s[0]) & 0xFFFF);
  for (std::size_t i = 0; i < segments.size(); ++i) cmap.u16(0);

  // Names in UTF-16BE for the Windows platform.
  const std::vector<std::pair<unsigned, std::string>> names = {{1, "Seed"}, {2, "Regular"}, {256, "Weight"}};
  Writer name, strings;
  // The string storage starts after the 6-byte header and a 12-byte record per name.
  name.u16(0).u16(static_cast<unsigned>(names.size())).u16(static_cast<unsigned>(6 + 12 * names.size()));
  for (const auto& [id, text] : names) {
    name.u16(3).u16(1).u16(0x409).u16(id).u16(static_cast<unsigned>(text.size() * 2));
    name.u16(static_cast<unsigned>(strings.out.size()));
    // Widens each byte to a UTF-16 unit, which is right only for ASCII names.
    for (char c : text) strings.u16(static_cast<unsigned char>(c));
  }
  name.out.insert(name.out.end(), strings.out.begin(), strings.out.end());

  Writer os2;
  // Version 4 with weight class 400 and width class 5; fsSelection 0x40 marks the face regular,
  // and the first and last characters bound the `cmap` above.
  os2.u16(4).i16(500).u16(400).u16(5).u16(0).zeros(52).u16(0x40).u16(0x20).u16(0x627);
  os2.i16(800).i16(-200).i16(90).u16(1000).u16(200).zeros(18);

  Writer post;
  post.fixed(3).zeros(28);

  std::vector<Table> tables = {{"OS/2", os2.out},  {"cmap", cmap.out}, {"glyf", glyf.out}, {"head", head.out},
                               {"hhea", hhea.out}, {"hmtx", hmtx.out}, {"loca", loca.out}, {"maxp", maxp.out},
                               {"name", name.out}, {"post", post.out}};
  if (variable) {
    Writer fvar;  // one weight axis, no named instances
    fvar.u16(1).u16(0).u16(16).u16(2).u16(1).u16(20).u16(0).u16(8);
    // The axis runs 100 to 900 with default 400; name ID 256 is the "Weight" entry of the `name`
    // table.
    fvar.tag("wght").fixed(100).fixed(400).fixed(900).u16(0).u16(256);
    Writer gvar;  // no variation data for any glyph
    // Every glyph offset is zero, so each glyph's variation data is empty; the data array starts
    // after the 20-byte header and kGlyphs + 1 short offsets.
    gvar.u16(1).u16(0).u16(1).u16(0).u32(0).u16(kGlyphs).u16(0).u32(20 + 2 * (kGlyphs + 1));
    gvar.zeros(2 * (kGlyphs + 1));
    // Inserting at 2 and then 4 keeps the tags sorted: OS/2, cmap, fvar, glyf, gvar, head.
    tables.insert(tables.begin() + 2, {"fvar", fvar.out});
    tables.insert(tables.begin() + 4, {"gvar", gvar.out});
  }
  return tables;
}

// Sums the bytes as big-endian 32-bit words, zero-filling a short last word and wrapping modulo
// 2^32.
std::uint32_t checksum(const Bytes& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < b.size() ? b[i + k] : 0);
    sum += word;
  }
  return sum;
}

// Table directories at the front (one per face, each naming every table),
// the tables after them; a collection header first when there are several.
Bytes sfnt(const std::vector<Table>& tables, unsigned faces = 1) {
  const auto n = static_cast<unsigned>(tables.size());
  // A collection header holds its tag, version, count and one directory offset per face; every
  // face's directory names the same shared tables.
  const std::size_t header = faces > 1 ? 12 + 4 * faces : 0;
  const std::size_t directory = 12 + 16 * n;
  // With ten tables and two faces the tables start at 20 + 2 × 172 = 364.
  std::size_t offset = header + directory * faces;
  std::vector<std::size_t> offsets;
  for (const Table& t : tables) {
    offsets.push_back(offset);
    offset += (t.second.size() + 3) & ~std::size_t{3};
  }
  Writer w;
  if (faces > 1) {
    w.tag("ttcf").fixed(1).u32(faces);
    for (unsigned f = 0; f < faces; ++f) w.u32(static_cast<std::uint32_t>(header + directory * f));
  }
  unsigned pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) pow2 *= 2, ++log2;
  for (unsigned f = 0; f < faces; ++f) {
    w.fixed(1).u16(n).u16(pow2 * 16).u16(log2).u16(n * 16 - pow2 * 16);
    for (unsigned i = 0; i < n; ++i) {
      w.tag(tables[i].first.c_str()).u32(checksum(tables[i].second));
      w.u32(static_cast<std::uint32_t>(offsets[i])).u32(static_cast<std::uint32_t>(tables[i].second.size()));
    }
  }
  for (const Table& t : tables) {
    w.out.insert(w.out.end(), t.second.begin(), t.second.end());
    w.zeros(((t.second.size() + 3) & ~std::size_t{3}) - t.second.size());
  }
  return w.out;
}

// Takes the tables by value, so the caller's list stays whole and the result keeps its sort order.
std::vector<Table> without(std::vector<Table> tables, const std::string& tag) {
  std::erase_if(tables, [&](const Table& t) { return t.first == tag; });
  return tables;
}

void write_seeds(const std::string& dir) {
  const std::vector<Table> tables = font_tables(1000, false);
  const Bytes tiny = sfnt(tables);
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"tiny.ttf", tiny},
      {"tiny-variable.ttf", sfnt(font_tables(2048, true))},
      {"tiny-collection.ttc", sfnt(tables, 2)},
      {"units-per-em-0.ttf", sfnt(font_tables(0, false))},
      {"no-loca.ttf", sfnt(without(tables, "loca"))},
      {"no-cmap.ttf", sfnt(without(tables, "cmap"))},
      {"truncated.ttf", Bytes(tiny.begin(), tiny.begin() + 60)},
      {"otto-header.otf",
       [] {
         Writer w;  // a CFF font's directory naming a table past the end
         w.tag("OTTO").u16(1).u16(16).u16(0).u16(0).tag("CFF ").u32(0).u32(28).u32(100);
         return w.out;
       }()},
  };
  // One registry receives every seed in turn, so the faces it accepts accumulate across seeds.
  tavro::text::FontRegistry fonts;
  for (const auto& [name, bytes] : seeds) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto error = fonts.register_font_bytes(bytes, 0);
    std::printf("%-22s %5zu bytes  %s\n", name.c_str(), bytes.size(), error ? error->c_str() : "registered");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one folder argument is accepted; anything else prints the usage and returns 2.
  if (argc == 2) {
    write_seeds(argv[1]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s folder\n", argv[0]);
  return 2;
}
