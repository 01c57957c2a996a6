/*
 * Implements the tavro command line: run picks a command from a fixed table, parses its options
 * against that command's OptionSpec list, and calls convert, export_frames or info. Any CliError
 * thrown below becomes one "tavro: " line on err and that error's exit code; any other
 * std::exception becomes status 5. Every command works through a Session that opens a document and
 * then has a page activated; layers() and node_boxes() read the active page, so activation must
 * come before those queries. Image outputs go through image_settings and image_file, and every
 * output is written with write_file_atomically.
 */
#include "commands.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <sstream>

#include "cli_error.h"
#include "files.h"
#include "image.h"
#include "options.h"
#include "pdf.h"
#include "session.h"

namespace tavro::cli {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Printed to out with status 0 for help, and to err with status 1 when no command is given; its
// exit-status list has to stay in step with ExitCode in cli_error.h.
constexpr const char* kMainHelp = R"(tavro: converts and exports Tavro design documents.

Usage: tavro COMMAND ARGUMENTS [OPTIONS]

Commands:
  convert IN OUT              a .tavro or .svg file to .tavro, .svg, .png, .jpg, .webp or .pdf
  convert IN... DIR/          many files (or folders of them) into one folder
  export FILE --frames DIR    every top-level frame as an image or PDF file
  info FILE                   pages, layers and assets of a .tavro document

"tavro COMMAND --help" describes a command and its options.

Exit status:
  0  done
  1  usage: unknown command or option, a bad value, a file type that is not supported
  2  input: the file cannot be read, is not a valid document or SVG, or lacks the page or layer asked for
  3  drawing: no GPU context (EGL) can be made, or drawing or encoding the image failed
  4  output: the output file or folder cannot be written
  5  an unexpected fault of this tool
Errors are one line on standard error: "tavro: " and the reason.
)";

constexpr const char* kConvertHelp = R"(Usage: tavro convert IN OUT [OPTIONS]
       tavro convert IN... DIR/ [--format FORMAT] [OPTIONS]

Converts a document, one of its pages or one layer. IN is a .tavro document or
an .svg file (it becomes a new document); OUT's extension chooses what is
written:
  .tavro              the whole document
  .svg                the page's visible layers, or the --node layer
  .png                an image with transparency
  .jpg, .jpeg, .webp  an image over the background (white unless --background says otherwise)
  .pdf                one page the size of the drawing (one unit is one point) showing it as a JPEG

An image shows the page's visible top-level layers, or the --node layer, cut
to their bounding box, at --scale pixels per unit; its longer side is at most
4096 pixels (the scale is reduced to fit).

Options:
  --page NAME|NUMBER   the page (default: the page the document was saved on):
                       its name, else its number (1 for the first)
  --node ID|NAME       one layer, by id or by a name no other layer has
                       (searched on --page, else on every page)
  --scale N            pixels per unit, 0.25 to 8 (default 1); "2x" works too
  --background COLOR   #rgb, #rgba, #rrggbb, #rrggbbaa or transparent
                       (default: transparent for PNG, white for the others;
                       JPEG and PDF take an opaque colour only)
  -h, --help           this text

Many files: when OUT is a folder (it exists, or its name ends with "/"),
or there are several inputs, each input (a folder stands for the .svg and
.tavro files directly in it) becomes OUT/NAME.FORMAT, NAME being the input's
name without its extension; --format chooses png (default), jpg, webp, pdf,
svg or tavro. A file that fails is reported and the others go on; the exit
status is then that of the first failure. Progress goes to standard error.
)";

constexpr const char* kExportHelp = R"(Usage: tavro export FILE.tavro --frames DIR [OPTIONS]

Writes each visible top-level frame of every page (or of --page) into DIR,
made when missing, as one file named after the frame: characters that file
names cannot hold become "_", and a repeated name gets " 2", " 3" ... A file
of the same name already in DIR is replaced. Progress goes to standard error.

Options:
  --frames DIR         the folder to write into (required)
  --format FORMAT      png (default), jpg, webp or pdf
  --page NAME|NUMBER   only the frames of this page (its name, else its number)
  --scale N            pixels per unit, 0.25 to 8 (default 1)
  --background COLOR   as for tavro convert
  -h, --help           this text
)";

constexpr const char* kInfoHelp = R"(Usage: tavro info FILE.tavro [--json]

Describes a document: its name, size and format versions, each page with its
layers counted by kind and its top-level frames (with their ids, for
tavro convert --node), and the images it holds.

Options:
  --json               the same as one JSON object
  -h, --help           this text
)";

// Warnings come from loading a document or exporting SVG and never change the exit status.
void warn(std::ostream& err, const std::string& message) { err << "tavro: warning: " << message << "\n"; }

// ---------------------------------------------------------------- shared steps

struct ImageSettings {
  FileType type = FileType::Png;
  double scale = 1;
  // Replaced by image_settings; the default here only serves the ImageSettings{} used for .svg and
  // .tavro output, where it is never read.
  Rgba8 background = kTransparent;
};

// Reads --scale and --background for one image type, with a default background that depends on the
// type: transparent for PNG, white for JPEG, WebP and PDF.
ImageSettings image_settings(const ParsedArgs& args, FileType type) {
  ImageSettings s;
  s.type = type;
  if (const std::string* scale = args.value("--scale")) s.scale = parse_scale(*scale);
  // Set before --background is read, so an explicit colour always replaces the type's default.
  s.background = type == FileType::Png ? kTransparent : kWhite;
  if (const std::string* colour = args.value("--background")) s.background = parse_color(*colour);
  // Checked after the override, so the white default passes and only an explicit colour whose
  // alpha is not 255 fails; WebP keeps transparency and is not checked.
  if ((type == FileType::Jpeg || type == FileType::Pdf) && s.background.a != 255)
    throw usage_error(std::string(type == FileType::Pdf ? "PDF" : "JPEG") +
                      " output has no transparency: --background must be an opaque colour");
  return s;
}

// The region drawn as the file's bytes.
std::vector<std::uint8_t> image_file(Session& session, const Box& region, std::string_view only_id,
                                     const ImageSettings& s, const std::string& shown, std::ostream& err) {
  // output_size reports whether the longer side had to be limited to 4096; the note is only
  // informational and drawing continues.
  const OutputSize size = output_size(region, s.scale);
  if (size.reduced)
    err << "tavro: note: " << shown << " is " << size.width << " x " << size.height
        << " pixels: the longer side is limited to 4096\n";
  const Image image = session.render(region, only_id, s.scale, s.background);
  switch (s.type) {
    case FileType::Png: return encode_png(image);
    case FileType::Jpeg: return encode_jpeg(image);
    case FileType::Webp: return encode_webp(image);
    case FileType::Pdf:
      // The JPEG carries the rendered pixel size, while the page is sized from the base width and
      // height, so a larger --scale gives a sharper image on the same page.
      return wrap_jpeg_in_pdf(encode_jpeg(image), image.width, image.height, size.base_width, size.base_height);
    default: break;
  }
  // Only reached for Svg or Tavro, which neither caller passes here.
  throw usage_error("not an image type");
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A layer by id, or by a name only one layer has, on the page or else on
// every page; its page becomes the active one.
LayerEntry find_layer(Session& session, const std::string& wanted, const PageEntry* only_page) {
  std::vector<std::pair<LayerEntry, const PageEntry*>> named;
  for (const PageEntry& page : session.pages()) {
    if (only_page != nullptr && page.id != only_page->id) continue;
    // layers() reads the active page, so each page is activated before its layers are scanned.
    session.activate(page);
    for (LayerEntry& l : session.layers()) {
      if (l.id == wanted) return l;
      if (l.name == wanted) named.emplace_back(std::move(l), &page);
    }
  }
  const std::string where = only_page ? " on page " + quoted(only_page->name) : "";
  if (named.empty()) throw input_error("no layer with the id or name " + quoted(wanted) + where);
  if (named.size() > 1) {
    std::string ids;
    for (std::size_t i = 0; i < named.size() && i < 5; ++i)
      ids += (i ? ", " : "") + named[i].first.id + " (page " + quoted(named[i].second->name) + ")";
    if (named.size() > 5) ids += ", ...";
    throw input_error(std::to_string(named.size()) + " layers are named " + quoted(wanted) + where +
                      "; give the id of one: " + ids);
  }
  // After the loop the last searched page is active, so the match's own page is activated again.
  session.activate(*named.front().second);
  return named.front().first;
}

// The layer's box on the active page; an input error when it draws nothing.
Box layer_box(Session& session, const LayerEntry& layer) {
  for (const NodeBox& n : session.node_boxes()) {
    if (n.id != layer.id) continue;
    if (!n.visible) throw input_error("layer " + quoted(layer.name) + " is hidden: there is nothing to draw");
    if (!is_finite(n.box)) throw input_error("layer " + quoted(layer.name) + " has no size to draw");
    return n.box;
  }
  throw input_error("layer " + quoted(layer.name) + " is not on the page");
}

// Turns the presence of any listed option into a usage error that starts with that option's name.
void refuse_options(const ParsedArgs& args, std::initializer_list<std::string_view> names, const std::string& why) {
  for (std::string_view name : names)
    if (args.has(name)) throw usage_error(std::string(name) + " " + why);
}

// An unknown extension and an extension outside `allowed` both give a usage error naming the
// allowed extensions; `role` ("input" or "output") starts the message.
FileType type_of(const std::string& path, std::initializer_list<FileType> allowed, const std::string& role) {
  const auto type = file_type_of(path);
  if (!type || std::find(allowed.begin(), allowed.end(), *type) == allowed.end()) {
    std::string names;
    for (FileType t : allowed) names += (names.empty() ? "" : ", ") + std::string(extension_of(t));
    const std::string ext = fs::path(path).extension().string();
    throw usage_error(role + " " + path + ": " + (ext.empty() ? "no file type" : "the type " + ext) +
                      " is not one of " + names);
  }
  return *type;
}

// The one .tavro file a command reads.
const std::string& one_document(const ParsedArgs& args, const std::string& command) {
  // Returns a reference into args, which has to outlive its use.
  if (args.positional.size() != 1) throw usage_error(command + " takes one .tavro file");
  type_of(args.positional[0], {FileType::Tavro}, "input");
  return args.positional[0];
}

// The active page's top-level frames in the page's order (the bottom one
// first), the order in which export writes them.
std::vector<LayerEntry> top_level_frames(const Session& session) {
  // Hidden frames are included; export drops them through its visibility filter and info lists
  // them all.
  std::vector<LayerEntry> frames;
  for (LayerEntry& l : session.layers())
    if (l.depth == 0 && l.kind == kKindFrame) frames.push_back(std::move(l));
  // layers() yields them in the opposite order, so reversing puts the bottom frame first.
  std::reverse(frames.begin(), frames.end());
  return frames;
}

// Progress on standard error: a bar redrawn in place on a terminal, one
// line per file otherwise.
class Progress {
 public:
  // Whether standard error is a terminal is decided once, when the object is made.
  Progress(std::ostream& err, std::size_t total) : err_(err), total_(total), terminal_(isatty(STDERR_FILENO) == 1) {}
  // Ends an unfinished bar line so that later output starts on a fresh line.
  ~Progress() {
    if (terminal_ && drawn_) err_ << "\n";
  }
  // Ends the bar's line so that a message can follow on a line of its own.
  void interrupt() {
    if (terminal_ && drawn_) err_ << "\n";
    drawn_ = false;
  }
  // A bar on a terminal, otherwise one "[done/total] path" line per call.
  void wrote(std::size_t done, const std::string& path) {
    if (!terminal_) {
      err_ << "[" << done << "/" << total_ << "] " << path << "\n";
      return;
    }
    constexpr std::size_t kWidth = 30;
    // Example: done 3 of 8 fills 3 * 30 / 8 = 11 of 30 cells; a total of zero shows a full bar
    // instead of dividing by zero.
    const std::size_t filled = total_ ? done * kWidth / total_ : kWidth;
    std::string name = fs::path(path).filename().string();
    // Names longer than 40 bytes are cut to at most 39 bytes plus "~", backing up to the first
    // byte of a UTF-8 character.
    if (name.size() > 40) {
      std::size_t cut = 39;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // a whole character
      name = name.substr(0, cut) + "~";
    }
    // "\r\033[K" returns to the start of the line and clears it, so each call redraws the bar in
    // place; the flush is needed because no newline is written.
    err_ << "\r\033[K[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << done << "/"
         << total_ << " " << name << std::flush;
    drawn_ = true;
  }

 private:
  std::ostream& err_;
  std::size_t total_;
  bool terminal_;
  // True while the cursor sits at the end of an unfinished bar line.
  bool drawn_ = false;
};

// ---------------------------------------------------------------- convert

constexpr OptionSpec kConvertOptions[] = {
    {"--scale", true}, {"--page", true}, {"--node", true}, {"--background", true}, {"--format", true}};

// Converts one file; with `shared`, in that session's engine (made on the
// first call, opened again for the next), so that a batch sets up its
// renderer once.
int convert_one(const ParsedArgs& args, const std::string& in_path, const std::string& out_path, std::ostream& err,
                std::unique_ptr<Session>* shared = nullptr);

// Several inputs, or inputs into a folder.
bool converts_many(const ParsedArgs& args) {
  // A single argument never means a batch. Two arguments mean one if OUT ends with "/", OUT is an
  // existing folder, or IN is a folder; three or more always do. Example: "a.svg out/" is a batch,
  // while "a.svg b.png" is one only if b.png is a folder.
  if (args.positional.size() < 2) return false;
  const std::string& out = args.positional.back();
  std::error_code ec;
  return args.positional.size() > 2 || out.ends_with('/') || fs::is_directory(out, ec) ||
         fs::is_directory(args.positional.front(), ec);
}

// Checks options, gathers inputs, makes the output folder, then converts each input with one
// shared Session. A CliError for one file is reported and the batch goes on.
int convert_many(const ParsedArgs& args, std::ostream& err) {
  refuse_options(args, {"--node"}, "names one layer: convert one file at a time with it");
  FileType type = FileType::Png;
  if (const std::string* format = args.value("--format")) {
    // svg and tavro are checked by name because raster_format only knows the image formats.
    const auto named = raster_format(*format);
    if (*format == "svg") type = FileType::Svg;
    else if (*format == "tavro") type = FileType::Tavro;
    else if (named) type = *named;
    else throw usage_error("--format takes png, jpg, webp, pdf, svg or tavro, not " + quoted(*format));
  }
  std::vector<std::string> inputs;
  std::error_code ec;
  // Every argument but the last is an input; the last is the output folder.
  for (std::size_t i = 0; i + 1 < args.positional.size(); ++i) {
    const std::string& in = args.positional[i];
    if (!fs::is_directory(in, ec)) {
      inputs.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    // A folder is expanded one level deep to its regular .svg and .tavro files.
    for (const fs::directory_entry& entry : fs::directory_iterator(in, ec)) {
      const auto t = file_type_of(entry.path().string());
      if (entry.is_regular_file(ec) && t && (*t == FileType::Svg || *t == FileType::Tavro))
        found.push_back(entry.path().string());
    }
    if (ec) throw input_error("cannot read the folder " + in + ": " + ec.message());
    // Sorted so that the order, and with it which duplicate stem gets " 2", does not depend on the
    // order the folder lists its files in.
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  if (inputs.empty()) throw input_error("no .svg or .tavro files to convert");
  const std::string& folder = args.positional.back();
  // The folder is made and checked before any input is read, so an unwritable output fails before
  // any work is done.
  fs::create_directories(folder, ec);
  if (ec) throw output_error("cannot make the folder " + folder + ": " + ec.message());
  check_writable_folder(folder);

  // Stems shared by inputs, such as a/x.svg and b/x.tavro, become x.png and "x 2.png" rather than
  // overwriting each other.
  UniqueNames names;
  Progress progress(err, inputs.size());
  int status = kExitOk;
  std::size_t failed = 0;
  // Stays empty until the first convert_one makes the Session; each later input is opened in that
  // same Session.
  std::unique_ptr<Session> session;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path out = fs::path(folder) / names.take(fs::path(inputs[i]).stem().string(), extension_of(type));
    int code = kExitOk;
    try {
      // Only CliError is caught here; any other exception leaves the batch and run reports it as
      // status 5.
      code = convert_one(args, inputs[i], out.string(), err, &session);
    } catch (const CliError& e) {
      progress.interrupt();
      err << "tavro: " << inputs[i] << ": " << e.what() << "\n";
      code = e.code();
    }
    if (code != kExitOk) {
      ++failed;
      // The first failure's code becomes the batch's exit status; later failures only add to the
      // count.
      if (status == kExitOk) status = code;
    }
    // Called for failed files too, so the count always reaches the total.
    progress.wrote(i + 1, out.string());
  }
  if (failed > 0) {
    progress.interrupt();
    err << "tavro: " << failed << " of " << inputs.size() << " files failed\n";
  }
  return status;
}

// The batch test comes first, so --format is refused only for a single conversion.
int convert(const ParsedArgs& args, std::ostream& err) {
  if (converts_many(args)) return convert_many(args, err);
  if (args.positional.size() != 2) throw usage_error("convert takes an input and an output file");
  refuse_options(args, {"--format"}, "applies when converting into a folder; the output's extension chooses");
  return convert_one(args, args.positional[0], args.positional[1], err);
}

// Checks the extensions and options before the input is opened, so usage errors come before any
// file is read. Bytes are written only once they are complete.
int convert_one(const ParsedArgs& args, const std::string& in_path, const std::string& out_path, std::ostream& err,
                std::unique_ptr<Session>* shared) {
  const FileType in_type = type_of(in_path, {FileType::Tavro, FileType::Svg}, "input");
  const FileType out_type = type_of(
      out_path, {FileType::Tavro, FileType::Svg, FileType::Png, FileType::Jpeg, FileType::Webp, FileType::Pdf},
      "output");
  if (out_type == FileType::Tavro)
    refuse_options(args, {"--page", "--node", "--scale", "--background"}, "does not apply to .tavro output");
  if (out_type == FileType::Svg) refuse_options(args, {"--scale", "--background"}, "does not apply to .svg output");
  // Image settings are read only for image outputs, where a translucent JPEG or PDF background
  // fails before the input is opened.
  const ImageSettings settings = is_raster(out_type) ? image_settings(args, out_type) : ImageSettings{};
  // An empty parent path stands for the current folder inside check_writable_folder.
  check_writable_folder(fs::path(out_path).parent_path());

  std::vector<std::string> warnings;
  std::unique_ptr<Session> own;
  // Refers either to the caller's shared pointer or to the local one, so the same code makes or
  // reopens the Session.
  std::unique_ptr<Session>& held = shared ? *shared : own;
  if (held) held->open(in_path, in_type, warnings);
  else held = std::make_unique<Session>(in_path, in_type, is_raster(out_type), warnings);
  Session& session = *held;
  for (const std::string& w : warnings) warn(err, w);

  // Stays null without --page, so find_layer searches every page and drawing uses the page the
  // Session opened on.
  const PageEntry* page = nullptr;
  if (const std::string* wanted = args.value("--page")) {
    page = &session.find_page(*wanted);
    session.activate(*page);
  }
  std::optional<LayerEntry> layer;
  // find_layer may activate another page, the one the layer is on.
  if (const std::string* wanted = args.value("--node")) layer = find_layer(session, *wanted, page);

  std::vector<std::uint8_t> bytes;
  if (out_type == FileType::Tavro) {
    bytes = session.save_tavro();
  } else if (out_type == FileType::Svg) {
    // An empty id exports the active page's visible layers instead of one layer.
    const SvgExport svg = session.export_svg(layer ? layer->id : "");
    for (const std::string& w : svg.warnings) warn(err, w);
    bytes.assign(svg.svg.begin(), svg.svg.end());
  } else {
    Box region;
    if (layer) {
      region = layer_box(session, *layer);
    } else if (session.svg_viewport() && session.svg_viewport()->width() > 0 && session.svg_viewport()->height() > 0) {
      // A drawing is framed as it frames itself, margins included.
      region = *session.svg_viewport();
    } else {
      // content_box combines the active page's node boxes; when it finds none, the page has
      // nothing to draw and this is an input error.
      const auto box = content_box(session.node_boxes());
      if (!box) throw input_error("page " + quoted(session.active_page().name) + " has no visible layers to draw");
      region = *box;
    }
    bytes = image_file(session, region, layer ? layer->id : "", settings, out_path, err);
  }
  write_file_atomically(out_path, bytes);
  return kExitOk;
}

// ---------------------------------------------------------------- export

constexpr OptionSpec kExportOptions[] = {
    {"--frames", true}, {"--format", true}, {"--page", true}, {"--scale", true}, {"--background", true}};

// Validates the options, opens the document, collects every visible top-level frame from the
// chosen pages, and only then makes the folder and writes one file per frame. A document with
// nothing to export therefore fails before the folder is created. The first failed file stops the
// command, and files already written stay.
int export_frames(const ParsedArgs& args, std::ostream& err) {
  const std::string& in_path = one_document(args, "export");
  const std::string* folder = args.value("--frames");
  if (folder == nullptr) throw usage_error("export needs --frames DIR, the folder to write into");
  FileType type = FileType::Png;
  if (const std::string* format = args.value("--format")) {
    const auto named = raster_format(*format);
    if (!named) throw usage_error("--format takes png, jpg, webp or pdf, not " + quoted(*format));
    type = *named;
  }
  // Read before the document is opened, so a bad --scale or --background fails first.
  const ImageSettings settings = image_settings(args, type);

  std::vector<std::string> warnings;
  Session session(in_path, FileType::Tavro, true, warnings);
  std::vector<const PageEntry*> pages;
  if (const std::string* wanted = args.value("--page")) pages.push_back(&session.find_page(*wanted));
  else
    for (const PageEntry& p : session.pages()) pages.push_back(&p);

  // page points into the Session's page list and is used only while `session` lives.
  struct Job {
    const PageEntry* page;
    LayerEntry frame;
    Box box;
  };
  std::vector<Job> jobs;
  for (const PageEntry* page : pages) {
    session.activate(*page);
    const std::vector<NodeBox> boxes = session.node_boxes();
    std::map<std::string, Box> visible_top;
    for (const NodeBox& b : boxes)
      if (b.depth == 0 && b.visible && is_finite(b.box)) visible_top.emplace(b.id, b.box);
    for (LayerEntry& l : top_level_frames(session)) {
      const auto box = visible_top.find(l.id);
      if (box != visible_top.end()) jobs.push_back({page, std::move(l), box->second});
    }
  }
  if (jobs.empty()) throw input_error(in_path + " has no visible top-level frames to export");

  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) throw output_error("cannot make the folder " + *folder + ": " + ec.message());
  check_writable_folder(*folder);

  UniqueNames names;
  Progress progress(err, jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    // Rendering reads the active page, and jobs from several pages follow one another, so each job
    // activates its own page again.
    session.activate(*job.page);
    // One UniqueNames serves every page, so two frames named "Card", even on different pages,
    // become "Card.png" and "Card 2.png".
    const fs::path path = fs::path(*folder) / names.take(file_name_for(job.frame.name), extension_of(type));
    write_file_atomically(path, image_file(session, job.box, job.frame.id, settings, path.string(), err));
    progress.wrote(i + 1, path.string());
  }
  return kExitOk;
}

// ---------------------------------------------------------------- info

constexpr OptionSpec kInfoOptions[] = {{"--json", false}};

// Reads `size` bytes, least significant first; bytes beyond the end count as zero, so a short file
// gives a smaller value instead of reading out of range. Example: bytes 0x34, 0x12 give 0x1234.
std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

// Example: 1234567 has seven digits; commas go before index 1 (6 digits left) and index 4 (3
// left), giving "1,234,567".
std::string with_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Opens the document in a Session first, so an invalid file fails as an input error before the
// header is read. It builds one JSON object and prints either that object or a text view made from
// it.
int info(const ParsedArgs& args, std::ostream& out) {
  const std::string& path = one_document(args, "info");
  std::vector<std::string> warnings;
  Session session(path, FileType::Tavro, false, warnings);
  // The container's header (the engine has checked it): versions at bytes
  // 8 and 10, the codec at 14.
  const std::vector<std::uint8_t> head = read_file(path);

  json doc;
  doc["file"] = path;
  doc["fileBytes"] = head.size();
  doc["containerVersion"] = little_endian(head, 8, 2);
  doc["schemaVersion"] = little_endian(head, 10, 4);
  // Only the lowest bit of the codec field is read as the compression flag.
  doc["compressed"] = (little_endian(head, 14, 2) & 1) != 0;
  doc["documentBytes"] = session.payload_bytes();
  doc["name"] = session.document_name();
  doc["pages"] = json::array();
  for (const PageEntry& page : session.pages()) {
    session.activate(page);
    const std::vector<LayerEntry> layers = session.layers();
    std::map<std::string, Box> boxes;
    for (const NodeBox& b : session.node_boxes())
      if (b.depth == 0) boxes.emplace(b.id, b.box);
    json kinds = json::object();
    // value() supplies 0 for a kind not yet seen, so each layer adds one to its kind's count.
    for (const LayerEntry& l : layers) kinds[kind_name(l.kind)] = kinds.value(kind_name(l.kind), 0) + 1;
    json frames = json::array();
    for (const LayerEntry& l : top_level_frames(session)) {
      // operator[] gives a default-constructed Box for a frame that has no node box at depth 0.
      const Box& b = boxes[l.id];
      frames.push_back({{"id", l.id}, {"name", l.name}, {"width", b.width()}, {"height", b.height()}});
    }
    doc["pages"].push_back({{"number", page.number},
                            {"id", page.id},
                            {"name", page.name},
                            {"layers", layers.size()},
                            {"kinds", kinds},
                            {"frames", frames}});
  }
  std::uint64_t asset_bytes = 0;
  const json assets = json::parse(session.assets_json());
  // An asset without "byteLen" adds zero to the total.
  for (const json& a : assets) asset_bytes += a.value("byteLen", std::uint64_t{0});
  doc["assets"] = {{"count", assets.size()}, {"bytes", asset_bytes}};

  if (args.has("--json")) {
    out << doc.dump(2) << "\n";
    return kExitOk;
  }
  out << path << "\n";
  out << "  document  " << quoted(doc["name"].get<std::string>()) << "\n";
  out << "  file      " << with_thousands(head.size()) << " bytes, "
      << (doc["compressed"].get<bool>() ? "compressed" : "not compressed") << "; "
      << with_thousands(session.payload_bytes()) << " bytes of document data\n";
  out << "  format    container version " << doc["containerVersion"] << ", schema version " << doc["schemaVersion"]
      << "\n";
  out << "  pages     " << session.pages().size() << "\n";
  for (const json& page : doc["pages"]) {
    out << "    " << page["number"] << " " << quoted(page["name"].get<std::string>()) << ": " << page["layers"]
        << " layers";
    std::string counts;
    for (const auto& [kind, count] : page["kinds"].items())
      counts += (counts.empty() ? "" : ", ") + std::to_string(count.get<std::uint64_t>()) + " " + kind;
    if (!counts.empty()) out << " (" << counts << ")";
    out << "\n";
    // At most 20 frames are listed per page in the text view; the rest are only counted.
    constexpr std::size_t kListed = 20;
    const json& frames = page["frames"];
    for (std::size_t i = 0; i < frames.size() && i < kListed; ++i) {
      const json& f = frames[i];
      std::ostringstream size;
      size << f["width"].get<double>() << " x " << f["height"].get<double>();
      out << "      frame " << quoted(f["name"].get<std::string>()) << "  " << size.str() << "  id "
          << f["id"].get<std::string>() << "\n";
    }
    if (frames.size() > kListed) out << "      and " << frames.size() - kListed << " more frames\n";
  }
  out << "  assets    " << assets.size() << (assets.size() == 1 ? " image, " : " images, ")
      << with_thousands(asset_bytes) << " bytes\n";
  return kExitOk;
}

}  // namespace

// With no arguments the main help goes to err with status 1. Otherwise the first argument chooses
// the command and the rest are parsed against that command's options.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kMainHelp;
    return kExitUsage;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    // Help is recognised only as the first argument; after a command name, --help is handled by
    // parse_args.
    if (command == "-h" || command == "--help" || command == "help") {
      out << kMainHelp;
      return kExitOk;
    }
    struct Command {
      std::string_view name;
      std::span<const OptionSpec> options;
      const char* help;
      std::function<int(const ParsedArgs&)> run;
    };
    // The lambdas hold out and err by reference; info writes its read-out to out, and the other
    // commands write to err.
    const Command commands[] = {
        {"convert", kConvertOptions, kConvertHelp, [&](const ParsedArgs& a) { return convert(a, err); }},
        {"export", kExportOptions, kExportHelp, [&](const ParsedArgs& a) { return export_frames(a, err); }},
        {"info", kInfoOptions, kInfoHelp, [&](const ParsedArgs& a) { return info(a, out); }},
    };
    for (const Command& c : commands) {
      if (c.name != command) continue;
      // Unknown or malformed options throw a usage error here, so --help next to a bad option
      // still fails.
      const ParsedArgs parsed = parse_args(rest, c.options);
      // With --help the command's text is printed and the command does not run.
      if (!parsed.help) return c.run(parsed);
      out << c.help;
      return kExitOk;
    }
    throw usage_error("unknown command " + quoted(command) + " (tavro --help lists the commands)");
  } catch (const CliError& e) {
    err << "tavro: " << e.what() << "\n";
    return e.code();
  } catch (const std::exception& e) {
    err << "tavro: unexpected fault: " << e.what() << "\n";
    return kExitFault;
  }
}

}  // namespace tavro::cli
