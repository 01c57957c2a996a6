// Text editing in the built editor (ui/dist) in headless Chromium, driven as
// a user drives it: the Text tool, real clicks, typed keys, a bold range by
// Ctrl+B and its undo, input-method compositions through Chromium's input
// emulation, and the drawn glyphs read back from the canvas at three zooms
// (their screenshots go to build/artifacts/ui-text-*.png). Read-backs go
// through the editor's bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tools/browser.mjs';
import { activeTool, click, layers, newPage, openEditor, serveEditor } from './editorPage.mjs';

const ARTIFACTS = fileURLToPath(new URL('../../build/artifacts/', import.meta.url));

const Tool = { Select: 0, Text: 7 };
const Kind = { Text: 5 };
/** Where the tests' text boxes start, in canvas pixels. */
const AT = [300, 300];

let server;
let browser;
before(async () => {
  server = await serveEditor();
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function freshEditor() {
  const page = await newPage(browser);
  const box = await openEditor(page, server);
  return { page, box };
}

async function finish(page) {
  assert.deepEqual(page.problems, []);
  await page.context().close();
}

const bridgeCall = (page, method, ...args) =>
  page.evaluate(([name, list]) => window.__TAVRO_EDITOR__[name](...list), [method, args]);
const editingState = (page) => bridgeCall(page, 'getTextEditingState');
const textProps = (page) => bridgeCall(page, 'getSelectedTextProps');
/** The label of the focused element. */
const focusedLabel = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);

/** Starts a text box with the Text tool at AT; the engine edits it with its placeholder selected. */
async function newTextBox(page, box) {
  await page.keyboard.press('t');
  await click(page, box, AT);
  assert.ok(await bridgeCall(page, 'isEditingText'), 'a click with the Text tool starts editing');
  assert.equal(await focusedLabel(page), 'Text Editor Input');
}

/** The text being edited, read by selecting all of it with Ctrl+A. */
async function editedText(page) {
  await page.keyboard.press('Control+a');
  return bridgeCall(page, 'textGetSelected');
}

/** The text of the text node at canvas point `at`: a double click with the Select tool, read, Escape. */
async function textAt(page, box, at) {
  await page.keyboard.press('v');
  await page.mouse.dblclick(box.x + at[0], box.y + at[1]);
  const text = await editedText(page);
  await page.keyboard.press('Escape');
  return text;
}

/**
 * The selected node's box in canvas pixels, from its world box and the camera (the view's centre is the
 * camera's point).
 */
async function selectedScreenBox(page) {
  return page.evaluate(() => {
    const bridge = window.__TAVRO_EDITOR__;
    const node = bridge.getPageNodeBounds().find((n) => n.selected);
    const { cameraX, cameraY, cameraZoom } = bridge.getDiagnostics();
    const canvas = bridge.getCanvas().getBoundingClientRect();
    const sx = (x) => cameraZoom * (x - cameraX) + canvas.width / 2;
    const sy = (y) => cameraZoom * (y - cameraY) + canvas.height / 2;
    return { left: sx(node.minX), top: sy(node.minY), right: sx(node.maxX), bottom: sy(node.maxY) };
  });
}

/** How many of the canvas's pixels in the box (canvas pixels) are dark, once pending frames are drawn. */
function darkPixels(page, { left, top, right, bottom }) {
  return page.evaluate(
    async ([x0, y0, x1, y1]) => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const canvas = document.querySelector('canvas');
      const scale = canvas.width / canvas.getBoundingClientRect().width;
      const width = Math.max(1, Math.ceil((x1 - x0) * scale));
      const height = Math.max(1, Math.ceil((y1 - y0) * scale));
      const copy = document.createElement('canvas');
      copy.width = width;
      copy.height = height;
      const context = copy.getContext('2d');
      context.drawImage(canvas, x0 * scale, y0 * scale, width, height, 0, 0, width, height);
      const data = context.getImageData(0, 0, width, height).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 3 * 96) dark += 1;
      return dark;
    },
    [left, top, right, bottom],
  );
}

describe('text editing', () => {
  test('typing into a new text box, a bold range by Ctrl+B and its undo', async () => {
    const { page, box } = await freshEditor();
    const families = (await bridgeCall(page, 'getFontFamilies')).map((f) => f.family);
    assert.equal(families[0], 'Inter', 'the default face is registered before the editor is ready');

    await newTextBox(page, box);
    // H, E, L and O are tool keys on the canvas; typed into the text they are letters.
    await page.keyboard.type('Hello');
    assert.equal(await activeTool(page), Tool.Text, 'no tool shortcut fired while typing');
    const state = await editingState(page);
    assert.deepEqual([state.anchor, state.focus, state.composing], [5, 5, false]);
    // The hidden field sits at the foot of the caret, so that a candidate window opens beside the text.
    const field = await page.getByLabel('Text Editor Input').boundingBox();
    assert.ok(Math.abs(field.x - (box.x + state.caret.x)) <= 1, `field x ${field.x}`);
    assert.ok(
      Math.abs(field.y - (box.y + state.caret.y + state.caret.height - 1)) <= 1,
      `field y ${field.y}`,
    );
    // Arrows move the caret, not the node.
    const { x, y } = await bridgeCall(page, 'getSelectedNodeProps');
    await page.keyboard.press('ArrowLeft');
    assert.equal((await editingState(page)).focus, 4);
    assert.deepEqual(await bridgeCall(page, 'getSelectedNodeProps').then((p) => [p.x, p.y]), [x, y]);
    // Home and End go to the line's edges; Shift+Home selects back to its start.
    await page.keyboard.press('Home');
    assert.equal((await editingState(page)).focus, 0);
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    assert.equal(await bridgeCall(page, 'textGetSelected'), 'Hello');
    await page.keyboard.press('ArrowRight');

    await page.keyboard.press('Escape');
    assert.equal(await bridgeCall(page, 'isEditingText'), false);
    assert.equal(await focusedLabel(page), null, 'the field gives up the focus');
    const rows = await layers(page);
    assert.deepEqual(
      rows.map((r) => [r.kind, r.name]),
      [[Kind.Text, 'Text 1']],
    );
    const node = await selectedScreenBox(page);
    const middle = (node.top + node.bottom) / 2;
    assert.equal(await textAt(page, box, [node.left + 10, middle]), 'Hello');

    // A double click at the end of the text puts the caret there; two Shift+Left select "lo".
    await page.mouse.dblclick(box.x + node.right - 1, box.y + middle);
    assert.equal(await focusedLabel(page), 'Text Editor Input');
    assert.equal((await editingState(page)).focus, 5);
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    assert.equal(await bridgeCall(page, 'textGetSelected'), 'lo');
    await page.keyboard.press('Control+b');
    assert.equal((await textProps(page)).weight, 700, 'the range is bold');
    assert.equal(await editedText(page), 'Hello', 'Ctrl+B changed no text');
    assert.equal((await textProps(page)).mixed.weight, true, 'a bold run beside regular ones');

    // A press inside the edited text moves the caret and leaves the keys with the text.
    await click(page, box, [node.left + 1, middle]);
    assert.equal(await focusedLabel(page), 'Text Editor Input');
    assert.equal((await editingState(page)).focus, 0);

    await page.keyboard.press('Control+z');
    assert.equal(await bridgeCall(page, 'isEditingText'), false, 'undo ends editing');
    const undone = await textProps(page);
    assert.deepEqual([undone.weight, undone.mixed.weight], [400, false], 'the bold run is undone');
    assert.equal(await textAt(page, box, [node.left + 10, middle]), 'Hello', 'the typing stays');
    await finish(page);
  });

  test('input-method compositions: a committed one leaves its text, a cancelled one nothing', async () => {
    const { page, box } = await freshEditor();
    const ime = await page.context().newCDPSession(page);
    await newTextBox(page, box);

    for (const text of ['n', 'ni']) {
      await ime.send('Input.imeSetComposition', {
        text,
        selectionStart: text.length,
        selectionEnd: text.length,
      });
    }
    assert.equal((await editingState(page)).composing, true, 'the composition is shown in the text');
    await ime.send('Input.insertText', { text: '你' });
    const committed = await editingState(page);
    assert.deepEqual([committed.composing, committed.focus], [false, 3], 'one three-byte character');
    assert.equal(await editedText(page), '你', 'the committed text replaced the placeholder');

    // Collapse to the end, then compose and cancel with an empty composition.
    await page.keyboard.press('ArrowRight');
    await ime.send('Input.imeSetComposition', { text: 'h', selectionStart: 1, selectionEnd: 1 });
    assert.equal((await editingState(page)).composing, true);
    await ime.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
    const cancelled = await editingState(page);
    assert.deepEqual([cancelled.composing, cancelled.focus], [false, 3]);
    assert.equal(await editedText(page), '你', 'the cancelled composition left nothing');

    await page.keyboard.press('Escape');
    assert.equal(await textAt(page, box, [AT[0] + 4, AT[1] + 9]), '你');
    await ime.detach();
    await finish(page);
  });

  test('the glyphs are drawn at 100%, 800% and 10%, with the caret while editing', async () => {
    const { page, box } = await freshEditor();
    await newTextBox(page, box);
    await page.keyboard.type('Hello');
    // The caret between the two l's, clear of the box's outline.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');

    // At 10% the 16-pixel text is under two pixels high: its screenshot is taken, its pixels not counted.
    const zooms = [
      { name: '100', zoom: 1, minDark: 40 },
      { name: '800', zoom: 8, minDark: 2000 },
      { name: '10', zoom: 0.1, minDark: null },
    ];
    for (const { name, zoom, minDark } of zooms) {
      await bridgeCall(page, 'zoomToSelection');
      await bridgeCall(page, 'setZoom', zoom);
      const node = await selectedScreenBox(page);
      const margin = 24;
      const region = {
        left: Math.max(0, node.left - margin),
        top: Math.max(0, node.top - margin),
        right: Math.min(box.width, node.right + margin),
        bottom: Math.min(box.height, node.bottom + margin),
      };
      if (minDark !== null) {
        const dark = await darkPixels(page, node);
        assert.ok(dark > minDark, `${name}%: ${dark} dark pixels in the text's box`);
      }
      await page.screenshot({
        path: `${ARTIFACTS}ui-text-${name}.png`,
        clip: {
          x: box.x + region.left,
          y: box.y + region.top,
          width: region.right - region.left,
          height: region.bottom - region.top,
        },
      });
      assert.equal(await bridgeCall(page, 'isEditingText'), true, `${name}%: still editing`);
    }
    await finish(page);
  });
});
