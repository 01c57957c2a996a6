// SVG attribute values: colours, lengths, transform lists, the declarations
// of a `style` attribute.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "tavro/core/geometry.h"
#include "tavro/core/records.h"

namespace tavro::svg {

std::string_view trim(std::string_view s);

// A colour value: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()"/"rgba()"
// with numbers or percentages, "hsl()"/"hsla()", "transparent" and the CSS
// colour keywords, case-insensitive. Nothing for anything else
// ("currentColor" and paint servers are the caller's).
std::optional<Color> parse_color(std::string_view value);

// A length or coordinate: a number with an optional unit (px, pt, pc, mm,
// cm, in, em at 16 px, ex at 8 px) or a percentage of `percent_of`.
std::optional<double> parse_length(std::string_view value, double percent_of);

// A transform list (matrix, translate, scale, rotate with an optional
// centre, skewX, skewY), applied left to right as SVG composes them;
// nothing when the list does not parse.
std::optional<Affine> parse_transform(std::string_view value);

// The declarations "name: value; ..." of a style attribute, in order, names
// lower-cased and values trimmed ("!important" dropped).
void for_each_declaration(std::string_view style, const std::function<void(std::string_view, std::string_view)>& f);

}  // namespace tavro::svg
