// Text through the engine: fonts, in-place editing with the Text tool and
// double clicks, composition, the selection's text properties and the
// history steps they make.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Reads a whole font file from the system font directory. If it is missing, it records a failure
// and returns no bytes.
std::vector<std::uint8_t> font_file(const char* name) {
  const std::string path = std::string("/usr/share/fonts/") + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << path << " is missing: scripts/bootstrap.sh installs the font packages";
  return {std::istreambuf_iterator<char>(in), {}};
}

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so each file is read once and shared by all tests. Each test still registers the
    // bytes on its own fresh engine.
    static const auto regular = font_file("opentype/inter/Inter-Regular.otf");
    static const auto bold = font_file("opentype/inter/Inter-Bold.otf");
    static const auto emoji = font_file("truetype/noto/NotoColorEmoji.ttf");
    // All three files are registered. The families test relies on two Inter weights plus the emoji
    // font.
    for (const auto* f : {&regular, &bold, &emoji}) e->register_font_bytes(*f, 0, "");
    // Tests place nodes near (380, 290) and press around screen (400, 300). Those hits depend on
    // this camera position.
    e->editor().viewport.camera.x = 400;
    e->editor().viewport.camera.y = 300;
    e->set_editor_view_options(false, 16, false, false, true);
  }

  // A text node made with the Text tool by a click at the screen centre;
  // editing starts with its placeholder selected.
  StableId click_text() {
    e->set_tool(static_cast<std::uint32_t>(Tool::Text));
    e->on_pointer_down(400, 300, 0, false, false, false);
    e->on_pointer_up();
    // The Text tool selects the node it creates, so the first selected id is the new box.
    return e->editor().session.selection().at(0);
  }
  StableId add_text(std::string content, double x = 0, double y = 0) {
    node_kind::Text t;
    t.data->content = std::move(content);
    return add_node(*e, node_record(t, "T", x, y, 40, 20));
  }
  const NodeSnapshotData& node(StableId id) { return e->editor().doc().node(e->editor().doc().find(id)).data; }
  // std::get throws if the node is not text, which fails the test.
  const TextData& data(StableId id) { return *std::get<node_kind::Text>(node(id).kind).data; }
  std::string last_step() {
    const auto& undo = e->editor().session.undo_entries();
    // Empty history gives "", so comparisons need no extra guard.
    return undo.empty() ? "" : undo.back().label;
  }
  std::size_t steps() { return e->editor().session.undo_count(); }
  // Sets the selection first, then starts editing on the node's slot. A nullopt caret leaves the
  // caret's placement to begin_text_editing.
  void edit(StableId id, std::optional<std::uint32_t> caret = std::nullopt) {
    e->editor().session.set_selection({id});
    app::begin_text_editing(e->editor(), e->editor().doc().find(id), caret);
  }

  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

TEST_F(Text, FontsAreRegisteredOrRefusedWithTheirMessages) {
  // Empty bytes and unparsable bytes (100 bytes of 7) are refused with different messages.
  EXPECT_ENGINE_ERROR(e->register_font_bytes({}, 0, ""), "empty font binary");
  const std::vector<std::uint8_t> junk(100, 7);
  try {
    e->register_font_bytes(junk, 0, "");
    ADD_FAILURE() << "junk was accepted";
  } catch (const EngineError& err) {
    EXPECT_TRUE(std::string(err.what()).starts_with("invalid or corrupted font file: ")) << err.what();
  }
  const auto families = parse_json(e->get_font_families_json());
  ASSERT_TRUE(families.IsArray());
  // Two families, not three files: the regular and bold Inter files merge into one family with two
  // weights.
  ASSERT_EQ(families.Size(), 2u);
  EXPECT_STREQ(families[0]["family"].GetString(), "Inter");
  EXPECT_EQ(families[0]["weights"].Size(), 2u);
  EXPECT_STREQ(families[1]["family"].GetString(), "Noto Color Emoji");
}

TEST_F(Text, TypingIntoANewTextBoxIsOneEditTextStep) {
  const StableId id = click_text();
  ASSERT_TRUE(e->is_editing_text());
  EXPECT_EQ(e->text_get_selected(), "Type something");
  const std::size_t before = steps();
  // The click already recorded "Create Text", so `before` counts that step.
  EXPECT_EQ(last_step(), "Create Text");

  e->text_insert("Hi");
  e->text_insert(" there");
  EXPECT_EQ(data(id).content, "Hi there");
  EXPECT_EQ(steps(), before) << "typing is shown, not recorded, until editing ends";
  // The auto-width box grew from the placeholder to fit "Hi there", staying between 40 and 100.
  const double width = node(id).width;
  EXPECT_GT(width, 40);
  EXPECT_LT(width, 100) << "an auto-width box follows its text";

  // cancel_interaction ends editing and keeps the typing. It commits it as one "Edit Text" step
  // instead of discarding it.
  EXPECT_TRUE(e->cancel_interaction());
  EXPECT_FALSE(e->is_editing_text());
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(last_step(), "Edit Text");
  EXPECT_EQ(node(id).width, width);

  // Undo returns the content to the placeholder, not to empty. Redo restores the text and the same
  // width.
  EXPECT_TRUE(e->undo());
  EXPECT_EQ(data(id).content, "Type something");
  EXPECT_TRUE(e->redo());
  EXPECT_EQ(data(id).content, "Hi there");
  EXPECT_EQ(node(id).width, width);
}

TEST_F(Text, FramesResizeTextBoxesButNotTheOneBeingDraggedOut) {
  app::Editor& ed = e->editor();
  e->set_tool(static_cast<std::uint32_t>(Tool::Text));
  // Drags 120 screen units to the right, from x 300 to 420.
  e->on_pointer_down(300, 300, 0, false, false, false);
  e->on_pointer_move(420, 400, false, false);
  // A frame during the drag must not refit the box being dragged out.
  app::refresh_visible_text(ed, ed.viewport.camera);  // a frame during the drag
  e->on_pointer_up();
  const StableId dragged = ed.session.selection().at(0);
  EXPECT_EQ(node(dragged).width, 120) << "the dragged width stays";
  // Dragging out a box makes it fixed size, so later frames keep its width.
  EXPECT_EQ(std::get<node_kind::Text>(node(dragged).kind).data->sizing_mode, TextSizingMode::FixedSize);
  e->cancel_interaction();

  // A clicked box follows its text at the next frame; ending editing
  // without typing records nothing for that.
  const StableId clicked = click_text();
  const std::size_t before = steps();
  // At the next frame the clicked, auto-sized box is fitted to its placeholder.
  app::refresh_visible_text(ed, ed.viewport.camera);
  EXPECT_LT(node(clicked).width, 140);
  EXPECT_TRUE(e->cancel_interaction());
  // The refit and the end of editing without typing add no step.
  EXPECT_EQ(steps(), before);
}

TEST_F(Text, TheTextToolEditsTheTextNodeItPresses) {
  const StableId id = add_text("Hello", 380, 290);
  const std::size_t nodes = e->editor().doc().live_node_count();
  e->set_tool(static_cast<std::uint32_t>(Tool::Text));
  // The press lands on the existing node's left edge. The tool edits that node, with the caret at
  // 0, instead of creating a box.
  e->on_pointer_down(381, 300, 0, false, false, false);
  e->on_pointer_up();
  EXPECT_EQ(e->editor().doc().live_node_count(), nodes) << "no new text box";
  ASSERT_TRUE(e->is_editing_text());
  EXPECT_EQ(parse_json(e->get_text_editing_state_json())["node"].GetString(), sid(id));
  EXPECT_EQ(parse_json(e->get_text_editing_state_json())["focus"].GetUint(), 0u);
}

TEST_F(Text, EditingWithoutChangesMakesNoStepAndEditingCallsWithoutEditingDoNothing) {
  const StableId id = add_text("abc");
  const std::size_t before = steps();
  edit(id, 1);
  // A caret move alone is not a change, so exit records nothing.
  e->text_move_caret(1, false);
  e->exit_text_editing();
  EXPECT_EQ(steps(), before);

  // Once editing has ended, these calls are ignored: the content stays "abc", nothing is selected,
  // and the state reads "null".
  e->text_insert("zzz");
  e->text_backspace();
  e->text_composition_update("x");
  EXPECT_EQ(data(id).content, "abc");
  EXPECT_EQ(e->text_get_selected(), "");
  EXPECT_EQ(e->get_text_editing_state_json(), "null");
}

TEST_F(Text, DeletionTakesWholeGraphemeClusters) {
  struct Case {
    const char* name;
    std::string content;
    // A byte offset into the UTF-8 content.
    std::uint32_t caret;
    bool forward;
    std::string after;
  };
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // France: two regional indicators
  const std::string e_acute = "e\xCC\x81";                      // e + combining acute
  // Carets count bytes. "a" plus the 8-byte flag ends at 9, and "x" plus the 3-byte accented e
  // ends at 4. The start and end cases show that nothing is deleted past either edge.
  const Case cases[] = {
      {"backspace after a flag", "a" + flag, 9, false, "a"},
      {"backspace after e with a combining accent", "x" + e_acute, 4, false, "x"},
      {"delete before a flag", flag + "b", 0, true, "b"},
      {"backspace at the start", "ab", 0, false, "ab"},
      {"delete at the end", "ab", 2, true, "ab"},
      {"backspace of a line feed joins lines", "a\nb", 2, false, "ab"},
  };
  // Each case gets a fresh node. exit_text_editing ends editing before the next case begins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StableId id = add_text(c.content);
    edit(id, c.caret);
    if (c.forward) e->text_delete_forward();
    else e->text_backspace();
    EXPECT_EQ(data(id).content, c.after);
    e->exit_text_editing();
  }
}

TEST_F(Text, CaretMovesAndRangesFollowClusters) {
  // Byte offsets: "a" ends at 1, the flag at 9, and "b" at 10.
  const StableId id = add_text(
      "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
      "b");
  edit(id, 0);
  // One plain step goes to 1. The extending step then takes the whole flag, up to 9.
  e->text_move_caret(1, false);
  e->text_move_caret(1, true);
  EXPECT_EQ(e->text_get_selected(), "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7") << "the flag is one step";
  e->text_move_caret(1, false);
  const auto state = parse_json(e->get_text_editing_state_json());
  EXPECT_EQ(state["anchor"].GetUint(), 9u) << "a range collapses to its right end";
  EXPECT_EQ(state["focus"].GetUint(), 9u);
  // From 9, two extending steps back cover the flag and then "a".
  e->text_move_caret(-1, true);
  e->text_move_caret(-1, true);
  EXPECT_EQ(e->text_get_selected(), "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  e->text_move_caret(-1, false);
  EXPECT_EQ(parse_json(e->get_text_editing_state_json())["focus"].GetUint(), 0u);
  // Select-all then insert replaces the whole content.
  e->text_select_all();
  e->text_insert("new");
  EXPECT_EQ(data(id).content, "new");
}

TEST_F(Text, CaretMovesByWordsLinesAndEdges) {
  node_kind::Text t;
  // Offsets: "alpha beta" is 0..10 with its line feed at 10, "gamma" is 11..16 with a line feed at
  // 16, and "delta epsilon" is 17..30.
  t.data->content = "alpha beta\ngamma\ndelta epsilon";
  t.data->sizing_mode = TextSizingMode::AutoWidth;  // three lines, none wrapped
  const StableId id = add_node(*e, node_record(t, "T", 0, 0, 40, 20));
  const auto focus = [&] { return parse_json(e->get_text_editing_state_json())["focus"].GetUint(); };
  // The unit values passed as plain ints to text_move_caret_by.
  enum Unit { Char = 0, Word = 1, Line = 2, Edge = 3, All = 4 };
  struct Step {
    int unit, direction;
    bool extend;
    // A range instead of one value, where the offset depends on the font's layout, such as keeping
    // a column across lines.
    std::uint32_t focus_min, focus_max;
    const char* selected;
  };
  // From the caret at 8 ("alpha be|ta"), each step after the one before.
  const Step moves[] = {
      {Word, 1, false, 10, 10, ""},  // to the end of "beta"
      {Word, -1, false, 6, 6, ""},   // back to its start
      {Word, -1, true, 0, 0, "alpha "},
      {Edge, 1, false, 10, 10, ""},  // the range collapses to its right end, then to the line's end
      {Edge, -1, true, 0, 0, "alpha beta"},
      {Word, 1, false, 16, 16, ""},  // from the range's right end over the line feed to the end of "gamma"
      {Edge, -1, false, 11, 11, ""},
      {Line, -1, false, 0, 0, ""},
      {Word, 1, false, 5, 5, ""},
      {Word, 1, false, 10, 10, ""},
      {Char, -1, false, 9, 9, ""},   // "alpha bet|a"
      {Line, 1, false, 16, 16, ""},  // "gamma" is shorter: its end
      {Line, 1, false, 25, 27, ""},  // back at the column of "alpha bet|a", not at gamma's end
      {Line, 1, false, 30, 30, ""},  // below the last line: the text's end
      {All, -1, true, 0, 0, "alpha beta\ngamma\ndelta epsilon"},
      {All, 1, false, 30, 30, ""},
      {Line, -1, false, 16, 16, ""},
      {Line, -1, false, 10, 10, ""},  // the end of a shorter line
      {Line, -1, false, 0, 0, ""},    // above the first line: the start
  };
  edit(id, 8);
  const std::size_t steps_before = steps();
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    const Step& s = moves[i];
    e->text_move_caret_by(s.unit, s.direction, s.extend);
    EXPECT_GE(focus(), s.focus_min) << "step " << i;
    EXPECT_LE(focus(), s.focus_max) << "step " << i;
    if (s.selected) EXPECT_EQ(e->text_get_selected(), s.selected) << "step " << i;
  }
  // An unknown unit leaves the caret where the last step put it, at 0.
  e->text_move_caret_by(9, 1, false);  // no such unit
  EXPECT_EQ(focus(), 0u);
  // The whole walk, range selections included, adds no history.
  EXPECT_EQ(steps(), steps_before) << "caret moves are not history steps";
}

TEST_F(Text, CompositionShowsProvisionalTextAndEndsOrCancels) {
  const StableId id = add_text("ab");
  edit(id, 1);
  e->text_composition_start();
  // The provisional text is inserted at the caret, 1, and each update replaces the last: "n", then
  // "ni" gives "anib".
  e->text_composition_update("n");
  e->text_composition_update("ni");
  EXPECT_EQ(data(id).content, "anib");
  EXPECT_TRUE(parse_json(e->get_text_editing_state_json())["composing"].GetBool());
  // Ending replaces "ni" with the committed 3-byte character. The caret follows it: 1 + 3 = 4.
  e->text_composition_end("\xE4\xBD\xA0");  // 你
  EXPECT_EQ(data(id).content,
            "a\xE4\xBD\xA0"
            "b");
  EXPECT_EQ(parse_json(e->get_text_editing_state_json())["focus"].GetUint(), 4u);

  e->text_composition_update("x");  // starts one by itself
  e->text_composition_update("xy");
  // Cancelling removes the provisional "xy" and leaves the committed content untouched.
  e->text_composition_cancel();
  EXPECT_EQ(data(id).content,
            "a\xE4\xBD\xA0"
            "b");

  // A composition over a range replaces it; ending editing mid-composition
  // drops the provisional text.
  e->text_select_all();
  e->text_composition_start();
  e->text_composition_update("zz");
  e->exit_text_editing();
  EXPECT_EQ(data(id).content, "");
  // The content changed to empty, so ending still records an "Edit Text" step.
  EXPECT_EQ(last_step(), "Edit Text");
}

TEST_F(Text, PropertiesApplyToTheRangeOrTheWholeNode) {
  const StableId id = add_text("Hello world");
  e->editor().session.set_selection({id});

  // Whole node: every character and the default style.
  e->set_selected_text_font_size(0.5);
  EXPECT_EQ(data(id).default_style.font_size, 1.0f);
  EXPECT_EQ(last_step(), "Set Font Size");
  e->set_selected_text_font_size(5000);
  EXPECT_EQ(data(id).default_style.font_size, 4096.0f);
  const std::size_t before = steps();
  // NaN, negative and infinite values throw, and none of the five makes a step.
  EXPECT_ENGINE_ERROR(e->set_selected_text_font_size(std::nan("")), "invalid font size");
  EXPECT_ENGINE_ERROR(e->set_selected_text_line_height(1, -3), "invalid line height");
  EXPECT_ENGINE_ERROR(e->set_selected_text_letter_spacing(0, INFINITY), "invalid letter spacing");
  EXPECT_ENGINE_ERROR(e->set_selected_text_paragraph_spacing(-1), "invalid paragraph spacing");
  EXPECT_ENGINE_ERROR(e->set_selected_text_color(0, NAN, 0, 1), "invalid text color");
  EXPECT_EQ(steps(), before) << "refused values change nothing";
  e->set_selected_text_font_size(16);
  // An unknown alignment is accepted and stored as Left, as the props check below shows.
  e->set_selected_text_align(9);
  EXPECT_EQ(last_step(), "Set Text Align");

  // A range being edited: only "world" turns bold, typing included.
  edit(id, 6);
  e->text_move_caret(1, true);
  e->text_move_caret(1, true);
  e->text_move_caret(1, true);
  e->text_move_caret(1, true);
  e->text_move_caret(1, true);
  EXPECT_EQ(e->text_get_selected(), "world");
  e->set_selected_text_font_weight(700);
  EXPECT_EQ(last_step(), "Set Font Weight");
  // One run covers 6..11 with weight 700. The default style stays at 400, so "Hello " keeps the
  // old weight.
  ASSERT_EQ(data(id).runs.size(), 1u);
  EXPECT_EQ(data(id).runs[0].start, 6u);
  EXPECT_EQ(data(id).runs[0].end, 11u);
  EXPECT_EQ(data(id).runs[0].font.weight, 700);
  EXPECT_EQ(data(id).default_style.font.weight, 400);

  auto props = parse_json(e->get_selected_text_props_json());
  EXPECT_TRUE(props["isEditing"].GetBool());
  EXPECT_TRUE(props["hasRangeSelection"].GetBool());
  EXPECT_EQ(props["weight"].GetUint(), 700u);
  EXPECT_FALSE(props["mixed"]["weight"].GetBool());
  // Across the whole text the weight is mixed. The font size is not, since the whole node was set
  // to 16 earlier.
  e->text_select_all();
  props = parse_json(e->get_selected_text_props_json());
  EXPECT_TRUE(props["mixed"]["weight"].GetBool());
  EXPECT_FALSE(props["mixed"]["fontSize"].GetBool());
  EXPECT_EQ(props["align"].GetUint(), 0u) << "an alignment of 9 is stored as Left";
  e->exit_text_editing();

  // Undo takes the bold back.
  EXPECT_TRUE(e->undo());
  EXPECT_TRUE(data(id).runs.empty());
}

TEST_F(Text, PropsReadTheParagraphsOfTheRange) {
  const StableId id = add_text("left\ncentred");
  // "centred" starts at 5, so the caret at 6 and a one-step range lie in the second paragraph.
  // Only that paragraph gets align 1.
  edit(id, 6);
  e->text_move_caret(1, true);  // a range in the second paragraph
  e->set_selected_text_align(1);
  auto props = parse_json(e->get_selected_text_props_json());
  EXPECT_EQ(props["align"].GetUint(), 1u) << "the range's paragraph, not the first";
  EXPECT_FALSE(props["mixed"]["align"].GetBool());
  e->text_select_all();
  props = parse_json(e->get_selected_text_props_json());
  // Select-all spans both paragraphs, and their alignments differ.
  EXPECT_TRUE(props["mixed"]["align"].GetBool());
}

TEST_F(Text, TypingBeforeAPropertyChangeIsItsOwnStep) {
  const StableId id = add_text("ab");
  edit(id, 2);
  e->text_insert("cd");
  // Two extending steps back select "cd", 2..4, for the underline.
  e->text_move_caret(-1, true);
  e->text_move_caret(-1, true);
  // The typing before this change is committed as its own "Edit Text" step first.
  e->set_selected_text_decoration(true, false);
  // Collapses the range to its right end, 4, where "e" is typed as a new step.
  e->text_move_caret(1, false);
  e->text_insert("e");
  e->exit_text_editing();
  EXPECT_EQ(data(id).content, "abcde");
  const auto& undo = e->editor().session.undo_entries();
  ASSERT_GE(undo.size(), 3u);
  EXPECT_EQ(undo[undo.size() - 3].label, "Edit Text");
  EXPECT_EQ(undo[undo.size() - 2].label, "Set Text Decoration");
  EXPECT_EQ(undo[undo.size() - 1].label, "Edit Text");
  // Undo peels the steps back one at a time: "e", then the underline run, then "cd".
  e->undo();
  EXPECT_EQ(data(id).content, "abcd");
  EXPECT_TRUE(data(id).runs.at(0).underline);
  e->undo();
  EXPECT_TRUE(data(id).runs.empty());
  e->undo();
  EXPECT_EQ(data(id).content, "ab");
}

TEST_F(Text, PropsReportMissingFontsAndOverflow) {
  const StableId id = add_text("Some longer text\nin two paragraphs");
  e->editor().session.set_selection({id});
  // The node starts with no missing fonts.
  EXPECT_EQ(e->get_selected_text_props_json().find("\"missingFonts\":[]") != std::string::npos, true);
  e->set_selected_text_sizing_mode(2);  // a fixed box keeps its 40 x 20
  // "Brand Sans" is not registered, so it is listed as missing.
  e->set_selected_text_font_family("Brand Sans");
  auto props = parse_json(e->get_selected_text_props_json());
  ASSERT_EQ(props["missingFonts"].Size(), 1u);
  EXPECT_STREQ(props["missingFonts"][0].GetString(), "Brand Sans");
  EXPECT_TRUE(props["overflows"].GetBool()) << "two lines in a 20-unit box";
  EXPECT_EQ(props["sizingMode"].GetUint(), 2u);
  // The key order of the props object is fixed, and this list pins it.
  EXPECT_EQ(keys_of(props),
            "family,weight,style,fontSize,lineHeightMode,lineHeightValue,letterSpacingMode,letterSpacingValue,"
            "paragraphSpacing,align,verticalAlign,sizingMode,underline,strikethrough,overflows,missingFonts,"
            "isEditing,hasRangeSelection,color,mixed");
  e->editor().session.set_selection({});
  // With nothing selected, the props read "null".
  EXPECT_EQ(e->get_selected_text_props_json(), "null");
}

TEST_F(Text, PointerInputPlacesTheCaretAndEndsEditing) {
  const StableId id = add_text("Hello", 380, 290);
  // A double click on a text node starts editing, with the caret at the press point.
  e->on_double_click(381, 300);  // just inside the left edge
  ASSERT_TRUE(e->is_editing_text());
  EXPECT_EQ(parse_json(e->get_text_editing_state_json())["focus"].GetUint(), 0u);
  // A second double click on the node selects the word under it.
  e->on_double_click(390, 300);  // again: the word
  EXPECT_EQ(e->text_get_selected(), "Hello");

  // A press on the node places the caret; a drag selects.
  e->on_pointer_down(381, 300, 0, false, false, false);
  e->on_pointer_move(500, 300, false, false);
  e->on_pointer_up();
  EXPECT_EQ(e->text_get_selected(), "Hello");
  EXPECT_TRUE(e->is_editing_text());
  EXPECT_EQ(e->editor().session.selection(), std::vector<StableId>{id});

  // A press elsewhere ends editing and selects as usual.
  e->on_pointer_down(100, 100, 0, false, false, false);
  e->on_pointer_up();
  EXPECT_FALSE(e->is_editing_text());

  // Changing the tool ends editing too.
  edit(id, 0);
  // Switching to another tool also ends editing.
  e->set_tool(static_cast<std::uint32_t>(Tool::Rectangle));
  EXPECT_FALSE(e->is_editing_text());
}

}  // namespace
}  // namespace tavro
