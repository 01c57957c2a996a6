// The command line: options of a command, and the values they take (scale,
// colour, file types). Every refusal is a usage error naming the option.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::cli {

struct OptionSpec {
  std::string_view name;  // "--scale"
  bool takes_value;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> values;  // options with a value, and flags (value "")
  bool help = false;

  bool has(std::string_view name) const { return values.find(name) != values.end(); }
  const std::string* value(std::string_view name) const;
};

// Reads `--name value`, `--name=value`, flags, `-h`/`--help` and positional
// arguments in any order; `--` ends the options. Unknown, repeated or
// value-less options are usage errors.
ParsedArgs parse_args(std::span<const std::string> args, std::span<const OptionSpec> specs);

// An export scale from 0.25 to 8, written as "2", "0.5" or "2x".
double parse_scale(std::string_view text);

// A colour with straight (not premultiplied) alpha.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};
inline constexpr Rgba8 kWhite{255, 255, 255, 255};
inline constexpr Rgba8 kTransparent{0, 0, 0, 0};

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or "transparent".
Rgba8 parse_color(std::string_view text);

// The file types the tool reads and writes, known by their extensions.
enum class FileType { Tavro, Svg, Png, Jpeg, Webp, Pdf };

// The type of a path's extension (case-insensitive), or nothing.
std::optional<FileType> file_type_of(std::string_view path);
// The type a --format value names: png, jpg, jpeg, webp or pdf.
std::optional<FileType> raster_format(std::string_view name);
// The extension written for a type, with its dot.
std::string_view extension_of(FileType type);
bool is_raster(FileType type);  // PNG, JPEG, WebP and PDF (a JPEG inside)

}  // namespace tavro::cli
