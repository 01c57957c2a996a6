// The application's icon: the SVG mark in host/packaging, embedded in the
// program so that the window and the About dialog show it whether or not the
// icon is installed in an icon theme.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace tavro::host {

// The icon's SVG text, as installed into share/icons/hicolor/scalable/apps.
std::string_view app_icon_svg();

// The icon drawn at size × size pixels (a new reference), or null when it
// cannot be drawn (gdk-pixbuf without its SVG loader).
GdkPixbuf* app_icon_pixbuf(int size);

}  // namespace tavro::host
