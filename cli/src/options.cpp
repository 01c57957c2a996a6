/*
 * Implements command-line parsing. parse_args makes one pass over the arguments, sorting them into
 * positional values, options from the caller's spec list, and the help flag. parse_scale and
 * parse_color turn option text into values. file_type_of and raster_format share one table of
 * extensions and format names, while extension_of picks the written extension by a switch. Each
 * refusal throws usage_error quoting the offending text.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli_error.h"

namespace tavro::cli {

// Null when the option was not given; a flag gives a pointer to an empty string.
const std::string* ParsedArgs::value(std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

ParsedArgs parse_args(std::span<const std::string> args, std::span<const OptionSpec> specs) {
  ParsedArgs out;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", anything shorter than two characters and everything after "--" count as
    // positional.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Help is caught before the spec lookup, so -h and --help work even when specs do not list
    // them, and may repeat.
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    // Only the first '=' splits. "--background=#fff" gives name "--background" and value "#fff",
    // and a value may itself contain '='.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    if (spec == specs.end()) throw usage_error("unknown option " + name);
    // Checked before the value is read, so giving an option a second time fails whatever its
    // value.
    if (out.has(name)) throw usage_error(name + " is given twice");
    std::string value;
    if (spec->takes_value) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even if it starts with '-', so "--scale -1"
        // hands "-1" to the value parser.
        value = args[++i];
      } else {
        throw usage_error(name + " needs a value");
      }
      // An empty value, as in "--scale=", is refused like a missing one, which keeps the empty
      // string meaning "flag".
      if (value.empty()) throw usage_error(name + " needs a value");
    } else if (eq != std::string::npos) {
      throw usage_error(name + " takes no value");
    }
    // Flags are stored with an empty value, which has() and value() report as given.
    out.values.emplace(name, std::move(value));
  }
  return out;
}

double parse_scale(std::string_view text) {
  std::string_view digits = text;
  // One trailing x or X is dropped, so "2x" reads as 2.
  if (!digits.empty() && (digits.back() == 'x' || digits.back() == 'X')) digits.remove_suffix(1);
  double scale = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), scale);
  // from_chars must consume all remaining text, so "2.5px" and " 2" are refused. Infinities fail
  // isfinite, and NaN fails the range comparisons.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(scale) ||
      scale < 0.25 || scale > 8)
    throw usage_error("--scale must be a number from 0.25 to 8, not '" + std::string(text) + "'");
  return scale;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

Rgba8 parse_color(std::string_view text) {
  // The word is matched in any letter case. Any other text must start with '#'.
  if (lower(text) == "transparent") return kTransparent;
  const auto refuse = [&] {
    return usage_error("--background takes #rgb, #rgba, #rrggbb, #rrggbbaa or transparent, not '" + std::string(text) +
                       "'");
  };
  if (text.empty() || text[0] != '#') throw refuse();
  const std::string_view hex = text.substr(1);
  // Every character after '#' must be a hex digit before the length is checked, so "#ggg" and
  // "#12345" fail with the same message.
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return hex_digit(c) >= 0; })) throw refuse();
  std::uint8_t channels[4] = {0, 0, 0, 255};
  if (hex.size() == 3 || hex.size() == 4) {
    // Short forms repeat each digit: 'a' (10) × 17 = 170 = 0xaa, so "#fa0" gives 255, 170, 0.
    // Alpha stays at 255 when no fourth digit is given.
    for (std::size_t i = 0; i < hex.size(); ++i) channels[i] = static_cast<std::uint8_t>(hex_digit(hex[i]) * 17);
  } else if (hex.size() == 6 || hex.size() == 8) {
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
      channels[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
  } else {
    throw refuse();
  }
  return {channels[0], channels[1], channels[2], channels[3]};
}

namespace {

struct TypeName {
  std::string_view name;
  FileType type;
};
// Extensions and --format names; the first of a type is the one written.
constexpr TypeName kTypes[] = {
    {"tavro", FileType::Tavro}, {"svg", FileType::Svg},   {"png", FileType::Png}, {"jpg", FileType::Jpeg},
    {"jpeg", FileType::Jpeg},   {"webp", FileType::Webp}, {"pdf", FileType::Pdf},
};

// The name is compared in lower case, so "PNG" and "Jpeg" match, and both "jpg" and "jpeg" give
// Jpeg.
std::optional<FileType> type_named(std::string_view name) {
  const std::string key = lower(name);
  for (const TypeName& t : kTypes)
    if (t.name == key) return t.type;
  return std::nullopt;
}

}  // namespace

std::optional<FileType> file_type_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the last '/'-separated component counts. A name with no dot, or whose last dot is its
  // first character (".tavro"), has no type. "a.tar.png" gives png.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return type_named(name.substr(dot + 1));
}

std::optional<FileType> raster_format(std::string_view name) {
  const auto type = type_named(name);
  // Only PNG, JPEG, WebP and PDF pass. "svg" and "tavro" give nothing here, although file_type_of
  // knows them.
  if (type && is_raster(*type)) return type;
  return std::nullopt;
}

std::string_view extension_of(FileType type) {
  switch (type) {
    case FileType::Tavro: return ".tavro";
    case FileType::Svg: return ".svg";
    case FileType::Png: return ".png";
    case FileType::Jpeg: return ".jpg";
    case FileType::Webp: return ".webp";
    case FileType::Pdf: return ".pdf";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

bool is_raster(FileType type) {
  return type == FileType::Png || type == FileType::Jpeg || type == FileType::Webp || type == FileType::Pdf;
}

}  // namespace tavro::cli
