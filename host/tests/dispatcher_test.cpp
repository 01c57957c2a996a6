/*
 * Drives CommandDispatcher through the fixture's call helper, from the application's origin unless
 * a test passes Origin::Remote, and watches FakeSurface for what reached the window system. The
 * tests cover exact name lookup, argument checks before handlers, refusals by origin, grant and
 * scope, and events and subscriptions, including documents held for the first opened-file
 * listener. They also cover dialogs, approval of chosen documents for the file commands, and
 * images kept as resources under ids.
 */
#include "tavro/host/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "dispatch_fixture.h"
#include "tavro/host/open_requests.h"

namespace tavro::host {
namespace {

using Dispatch = testing::DispatchFixture;
namespace fs = std::filesystem;

TEST_F(Dispatch, RunsHostCommandsByTheirExactName) {
  const std::string doc = dir.write("Design.tavro", "\x01\x02");
  // read_tavro_file reads only approved paths, so the document is approved first. Bytes travel as
  // a JSON array of integers.
  approved.approve(doc);
  const auto read = call("read_tavro_file", {{"path", doc}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), Json({1, 2}));
  const auto written = call("write_tavro_file", {{"path", doc}, {"bytes", {9, 8, 7}}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), Json(nullptr));
  EXPECT_EQ(testing::read_text(doc), "\x09\x08\x07");

  // Lookup is case-sensitive.
  EXPECT_EQ(call("READ_TAVRO_FILE", {{"path", doc}}).error(), "Command READ_TAVRO_FILE not found");
  EXPECT_EQ(call("list_fonts", Json::object()).error(), "Command list_fonts not found");
}

TEST_F(Dispatch, RejectsBadArgumentsBeforeTheHandlerRuns) {
  const std::string doc = dir.write("Design.tavro", "keep");
  approved.approve(doc);
  EXPECT_EQ(call("write_tavro_file", {{"path", doc}, {"bytes", {1, 300}}}).error(),
            "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255");
  // The rejected call leaves the file unchanged, so the handler never ran.
  EXPECT_EQ(testing::read_text(doc), "keep");
}

TEST_F(Dispatch, RefusesEveryCommandFromPagesThatAreNotTheApplications) {
  const std::string doc = dir.write("Design.tavro", "x");
  approved.approve(doc);
  // A Remote origin is refused even for an approved document and for a read-only builtin.
  EXPECT_EQ(call("read_tavro_file", {{"path", doc}}, Origin::Remote).error(),
            "Command read_tavro_file not allowed by ACL");
  EXPECT_EQ(call("app.version", Json::object(), Origin::Remote).error(), "Command app.version not allowed by ACL");
}

TEST_F(Dispatch, RefusesBuiltinsOutsideTheGrantBeforeLookingAtArguments) {
  EXPECT_EQ(call("window.set_title", Json::object()).error(), "Command window.set_title not allowed by ACL");
  EXPECT_EQ(call("updater.check", Json::object()).error(), "Command updater.check not allowed by ACL");
  // fs.remove is refused even for a path inside the data directory.
  EXPECT_EQ(call("fs.remove", {{"path", dirs.data}}).error(), "Command fs.remove not allowed by ACL");
  EXPECT_TRUE(surface.calls.empty());
}

TEST_F(Dispatch, AnswersGrantedBuiltins) {
  EXPECT_EQ(call("app.name", Json::object()).value(), "Tavro");
  EXPECT_EQ(call("app.version", Json::object()).value(), "0.1.1");
  EXPECT_EQ(call("app.identifier", Json::object()).value(), "com.tavro.desktop");
  EXPECT_EQ(call("window.inner_size", Json::object()).value(), "window answer");
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "data"}}).value(), dirs.data);
  EXPECT_EQ(call("path.join", {{"paths", {"/a", "b", "c.txt"}}}).value(), "/a/b/c.txt");
  EXPECT_EQ(call("path.normalize", {{"path", "/a/./b/../c"}}).value(), "/a/c");
  // The extension is answered without its dot.
  EXPECT_EQ(call("path.extname", {{"path", "/a/Design.tavro"}}).value(), "tavro");
  // Closing an id that was never issued fails.
  EXPECT_EQ(call("resources.close", {{"id", 4}}).error(), "No resource with id 4");
}

TEST_F(Dispatch, EmitsEventsToTheWindowSystem) {
  ASSERT_TRUE(call("event.emit", {{"event", "tavro://x"}, {"payload", {{"a", 1}}}}).ok());
  ASSERT_TRUE(call("event.emit_to", {{"target", "main"}, {"event", "y"}}).ok());
  // event.emit without a target is recorded with an empty target, and a missing payload as null.
  EXPECT_EQ(surface.events, Json::parse(R"([{"target":"","event":"tavro://x","payload":{"a":1}},
                                             {"target":"main","event":"y","payload":null}])"));
  const auto first = call("event.listen", {{"event", "y"}});
  const auto second = call("event.listen", {{"event", "y"}});
  EXPECT_NE(first.value(), second.value());
}

// Documents announced while nobody listened reach the first subscription to
// opened files, by its id, oldest first; no other subscription sees them.
TEST_F(Dispatch, HandsHeldDocumentsToTheFirstSubscriptionToOpenedFiles) {
  const std::string opened(kOpenFileEvent);
  // The subscriptions are taken from the dispatcher, so documents can be announced before anyone
  // listens.
  EventSubscriptions& subscriptions = the_dispatcher().subscriptions();
  subscriptions.announced(kOpenFileEvent, "/a/First.tavro");
  subscriptions.announced(kOpenFileEvent, "/a/Second.tavro");

  // A remote listen is refused and does not take the held documents.
  EXPECT_EQ(call("event.listen", {{"event", opened}}, Origin::Remote).error(),
            "Command event.listen not allowed by ACL");
  // A listener on another event receives nothing.
  const Json menu = call("event.listen", {{"event", "tavro://menu-action"}}).value();
  EXPECT_TRUE(surface.deliveries.empty());

  const Json first = call("event.listen", {{"event", opened}}).value();
  const Json second = call("event.listen", {{"event", opened}}).value();
  // Only the first listener receives the two held documents, in announcement order, and the second
  // receives none.
  EXPECT_EQ(surface.deliveries, Json::array({
                                    {{"subscription", first}, {"event", opened}, {"payload", "/a/First.tavro"}},
                                    {{"subscription", first}, {"event", opened}, {"payload", "/a/Second.tavro"}},
                                }));
  EXPECT_NE(first, menu);
  EXPECT_NE(second, first);

  // Once both have ended, the next document is held for the next one.
  ASSERT_TRUE(call("event.unlisten", {{"event", opened}, {"id", first}}).ok());
  // This is announced while the second subscription still listens, so it is not held. After
  // deliveries are cleared, only /a/Third.tavro reaches the next listener.
  subscriptions.announced(kOpenFileEvent, "/a/Live.tavro");
  ASSERT_TRUE(call("event.unlisten", {{"event", opened}, {"id", second}}).ok());
  subscriptions.announced(kOpenFileEvent, "/a/Third.tavro");
  surface.deliveries = Json::array();
  const Json third = call("event.listen", {{"event", opened}}).value();
  EXPECT_EQ(surface.deliveries,
            Json::array({{{"subscription", third}, {"event", opened}, {"payload", "/a/Third.tavro"}}}));
  // Deliveries go straight to subscriptions and never appear as emitted events.
  EXPECT_TRUE(surface.events.empty());
}

TEST_F(Dispatch, OpensOnlyUrlsInsideTheOpenersScope) {
  // mailto lies inside the opener's scope, ftp does not, and only the allowed URL reaches the
  // surface.
  EXPECT_TRUE(call("opener.open_url", {{"url", "mailto:a@example.test"}}).ok());
  EXPECT_EQ(call("opener.open_url", {{"url", "ftp://example.test"}}).error(),
            "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(surface.calls, std::vector<std::string>{"open mailto:a@example.test"});
}

TEST_F(Dispatch, ReadsFilesInsideTheApplicationsDirectoriesOnly) {
  dir.write("data/prefs.json", "{\"a\":1}\nsecond line");
  dir.write("elsewhere.txt", "secret");
  EXPECT_EQ(call("fs.read_text_file", {{"path", dirs.data + "/prefs.json"}}).value(), "{\"a\":1}\nsecond line");
  EXPECT_EQ(call("fs.read_text_file_lines", {{"path", dirs.data + "/prefs.json"}}).value(),
            Json({"{\"a\":1}", "second line"}));
  EXPECT_EQ(call("fs.exists", {{"path", dirs.data + "/nothing"}}).value(), false);
  // elsewhere.txt lies in the temporary directory but outside every application directory, so it
  // gets the ACL error.
  EXPECT_EQ(call("fs.read_file", {{"path", dir / "elsewhere.txt"}}).error(), "Command fs.read_file not allowed by ACL");
  ASSERT_TRUE(call("fs.mkdir", {{"path", dirs.cache + "/a/b"}, {"recursive", true}}).ok());
  EXPECT_FALSE(call("fs.mkdir", {{"path", dirs.cache + "/c/d"}, {"recursive", nullptr}}).ok());  // not recursive
  EXPECT_TRUE(std::filesystem::is_directory(dirs.cache + "/a/b"));
  const auto listing = call("fs.read_dir", {{"path", dirs.data}});
  ASSERT_TRUE(listing.ok());
  // Each read_dir entry is an object with the name and three type flags.
  EXPECT_EQ(listing.value(),
            Json::parse(R"([{"name":"prefs.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));
}

struct MessageCase {
  const char* command;
  Json args;
  bool user_agrees;
  // The command's result: null for dialog.message, and the user's choice as a boolean for ask and
  // confirm.
  Json answer;
  MessageDialog::Kind kind;
  MessageDialog::Buttons buttons;
  const char* title;
};

TEST_F(Dispatch, MessageDialogsAnswerTheUsersChoice) {
  using Kind = MessageDialog::Kind;
  using Buttons = MessageDialog::Buttons;
  // The defaults are kind info and title Tavro. A null kind counts as absent, and the buttons
  // follow the command: Ok for message, YesNo for ask, OkCancel for confirm.
  const MessageCase cases[] = {
      {"dialog.message", {{"message", "Saved"}}, true, nullptr, Kind::Info, Buttons::Ok, "Tavro"},
      {"dialog.message", {{"message", "Saved"}, {"kind", "error"}}, false, nullptr, Kind::Error, Buttons::Ok, "Tavro"},
      {"dialog.ask",
       {{"message", "Replace?"}, {"title", "Replace"}, {"kind", "warning"}},
       false,
       false,
       Kind::Warning,
       Buttons::YesNo,
       "Replace"},
      {"dialog.ask", {{"message", "Replace?"}}, true, true, Kind::Info, Buttons::YesNo, "Tavro"},
      {"dialog.confirm",
       {{"message", "Delete?"}, {"kind", nullptr}},
       true,
       true,
       Kind::Info,
       Buttons::OkCancel,
       "Tavro"},
      {"dialog.confirm",
       {{"message", "Delete?"}, {"title", "Delete"}},
       false,
       false,
       Kind::Info,
       Buttons::OkCancel,
       "Delete"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    surface.messages.clear();
    surface.user_agrees = c.user_agrees;
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), c.answer);
    ASSERT_EQ(surface.messages.size(), 1u);
    EXPECT_EQ(surface.messages[0].message, c.args["message"]);
    EXPECT_EQ(surface.messages[0].title, c.title);
    EXPECT_EQ(surface.messages[0].kind, c.kind);
    EXPECT_EQ(surface.messages[0].buttons, c.buttons);
  }
  surface.messages.clear();
  // An unsupported kind is refused before any dialog is shown.
  EXPECT_EQ(call("dialog.ask", {{"message", "?"}, {"kind", "question"}}).error(),
            "Command dialog.ask: argument kind must be one of info, warning, error");
  EXPECT_TRUE(surface.messages.empty());
}

struct ChooserCase {
  const char* command;
  Json args;
  std::vector<std::string> chosen;
  Json answer;
  FileDialog::Mode mode;
  bool multiple;
  std::optional<std::string> default_path;
};

TEST_F(Dispatch, FileChoosersAnswerAPathAListOrNull) {
  using Mode = FileDialog::Mode;
  // A single choice answers the path, multiple choice answers the list, and no choice answers null
  // in every mode.
  const ChooserCase cases[] = {
      {"dialog.open", Json::object(), {"/d/A.tavro"}, "/d/A.tavro", Mode::Open, false, std::nullopt},
      {"dialog.open", Json::object(), {}, nullptr, Mode::Open, false, std::nullopt},
      {"dialog.open",
       {{"multiple", true}},
       {"/d/A.svg", "/d/B.svg"},
       {"/d/A.svg", "/d/B.svg"},
       Mode::Open,
       true,
       std::nullopt},
      {"dialog.open", {{"multiple", true}}, {}, nullptr, Mode::Open, true, std::nullopt},
      {"dialog.open",
       {{"directory", true}, {"defaultPath", "/d"}},
       {"/d/sub"},
       "/d/sub",
       Mode::OpenDirectory,
       false,
       "/d"},
      {"dialog.save",
       {{"title", "Export"}, {"defaultPath", "/d/A.svg"}},
       {"/d/A.svg"},
       "/d/A.svg",
       Mode::Save,
       false,
       "/d/A.svg"},
      {"dialog.save", Json::object(), {}, nullptr, Mode::Save, false, std::nullopt},
      // Names that are not UTF-8 are shown with replacement characters.
      {"dialog.open", Json::object(), {"/d/\xff.svg"}, "/d/\xef\xbf\xbd.svg", Mode::Open, false, std::nullopt},
  };
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    surface.choosers.clear();
    surface.chosen = c.chosen;
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), c.answer);
    ASSERT_EQ(surface.choosers.size(), 1u);
    EXPECT_EQ(surface.choosers[0].mode, c.mode);
    EXPECT_EQ(surface.choosers[0].multiple, c.multiple);
    EXPECT_EQ(surface.choosers[0].default_path, c.default_path);
    // value("title", "") compares against an empty title when the arguments have none.
    EXPECT_EQ(surface.choosers[0].title, c.args.value("title", ""));
  }
}

TEST_F(Dispatch, DocumentsChosenInTheFileDialogsAreHandedToTheFileCommands) {
  dir.write("A.tavro", "a");
  dir.write("B.TAVRO", "b");
  dir.write("notes.txt", "n");
  fs::create_directory(dir / "folder.tavro");
  struct Case {
    const char* command;
    Json args;
    std::vector<std::string> chosen;  // names in the test's directory
    std::set<std::string> approves;
  };
  // Only existing files named .tavro, in any case, from dialog.open, and .tavro targets from
  // dialog.save are approved. A directory, a non-.tavro file, a missing file and a cancelled save
  // add nothing.
  const Case cases[] = {
      {"dialog.open", Json::object(), {"A.tavro"}, {"A.tavro"}},
      {"dialog.open", {{"multiple", true}}, {"B.TAVRO", "notes.txt", "folder.tavro"}, {"B.TAVRO"}},
      {"dialog.open", {{"directory", true}}, {"folder.tavro"}, {}},
      {"dialog.open", Json::object(), {"Missing.tavro"}, {}},
      {"dialog.save", Json::object(), {"New.tavro"}, {"New.tavro"}},
      {"dialog.save", Json::object(), {"Export.svg"}, {}},
      {"dialog.save", Json::object(), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    surface.chosen.clear();
    for (const std::string& name : c.chosen) surface.chosen.push_back(dir / name);
    // Copying the approved set before and after each call shows exactly which paths that call
    // added.
    const auto before = *approved.with_set([](auto& set) { return set; });
    ASSERT_TRUE(call(c.command, c.args).ok());
    const auto after = *approved.with_set([](auto& set) { return set; });
    std::set<std::string> added;
    for (const std::string& path : after)
      if (!before.count(path)) added.insert(fs::path(path).filename().string());
    EXPECT_EQ(added, c.approves);
  }
  // The chosen documents are readable and writable through the commands.
  EXPECT_EQ(call("read_tavro_file", {{"path", dir / "B.TAVRO"}}).value(), Json({98}));
  ASSERT_TRUE(call("write_tavro_file", {{"path", dir / "New.tavro"}, {"bytes", {1, 2}}}).ok());
  EXPECT_EQ(call("read_tavro_file", {{"path", dir / "New.tavro"}}).value(), Json({1, 2}));
  // Reading a file that is not .tavro fails with the extension error.
  EXPECT_EQ(call("read_tavro_file", {{"path", dir / "notes.txt"}}).error(), "Only .tavro files are supported");
}

// Images stay in the dispatcher's resources under distinct ids until resources.close. After that,
// the image commands and a second close report the id as unknown, while the other image is
// untouched.
TEST_F(Dispatch, KeepsImagesAsResourcesUntilTheyAreClosed) {
  const Json pixels = {255, 0, 0, 255, 0, 0, 255, 128};
  const auto first = call("image.new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(first.ok()) << first.error();
  const auto second = call("image.new", {{"rgba", pixels}, {"width", 1}, {"height", 2}});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first.value(), second.value());
  const std::int64_t id = first.value();
  EXPECT_EQ(call("image.size", {{"id", id}}).value(), Json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(call("image.rgba", {{"id", id}}).value(), pixels);

  EXPECT_EQ(call("resources.close", {{"id", id}}).value(), Json(nullptr));
  const std::string gone = std::to_string(id);
  EXPECT_EQ(call("image.size", {{"id", id}}).error(), "No image with id " + gone);
  EXPECT_EQ(call("image.rgba", {{"id", id}}).error(), "No image with id " + gone);
  EXPECT_EQ(call("resources.close", {{"id", id}}).error(), "No resource with id " + gone);
  EXPECT_EQ(call("image.size", {{"id", second.value()}}).value(), Json({{"width", 1}, {"height", 2}}));

  // Pixel data must be width times height times 4 bytes, so 3 bytes for a 1x1 image fails.
  EXPECT_EQ(call("image.new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}).error(),
            "Image data of 3 bytes does not make a 1x1 RGBA image");
  const auto garbage = call("image.from_bytes", {{"bytes", {1, 2, 3}}});
  ASSERT_FALSE(garbage.ok());
  // Only the prefix of the decode and load errors is fixed, so only the prefix is compared.
  EXPECT_EQ(garbage.error().rfind("Failed to decode image: ", 0), 0u) << garbage.error();
  const auto missing = call("image.from_path", {{"path", dir / "missing.png"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to load image: ", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace tavro::host
