// The editor's workspace driven as a user drives it, in headless Chromium on
// the built UI (ui/dist): tools picked by key and from the toolbar, shapes
// drawn, selected, moved, resized and rotated on the canvas, undo and nudge
// by keys, Escape, reordering in the Layers panel, and a page of a million
// nodes in the layer tree. Read-backs go through the editor's bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tools/browser.mjs';
import {
  activeTool,
  canvasPixel,
  click,
  diagnostics,
  drag,
  layers,
  newPage,
  openEditor,
  selectedProps,
  serveEditor,
} from './editorPage.mjs';

const ARTIFACTS = fileURLToPath(new URL('../../build/artifacts/', import.meta.url));

/** The engine's tool numbers. */
const Tool = {
  Select: 0,
  DirectSelect: 1,
  Frame: 2,
  Rectangle: 3,
  Ellipse: 4,
  Hand: 5,
  Zoom: 6,
  Text: 7,
  Pen: 8,
  Pencil: 9,
  Line: 10,
  Arrow: 11,
  Polygon: 12,
  Star: 13,
  Scale: 14,
  Section: 15,
};

/** The engine's node kinds as layer rows carry them. */
const Kind = { Rectangle: 1, Ellipse: 2, Frame: 4, Text: 5, Line: 7, Polygon: 8, Star: 9 };

let server;
let browser;
before(async () => {
  server = await serveEditor();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** A fresh editor: the page and the canvas's box. */
async function freshEditor(options) {
  const page = await newPage(browser, options);
  const box = await openEditor(page, server);
  return { page, box };
}

/** Closes the page's context after checking that the page reported no problems. */
async function finish(page) {
  assert.deepEqual(page.problems, []);
  await page.context().close();
}

/** A DataTransfer of 40 x 30 images of one colour each: [type, CSS colour, file name] per image. */
function imageTransfer(page, images) {
  return page.evaluateHandle(async (list) => {
    const data = new DataTransfer();
    for (const [type, colour, name] of list) {
      const canvas = new OffscreenCanvas(40, 30);
      const context = canvas.getContext('2d');
      context.fillStyle = colour;
      context.fillRect(0, 0, 40, 30);
      data.items.add(new File([await canvas.convertToBlob({ type, quality: 1 })], name, { type }));
    }
    return data;
  }, images);
}

/** Waits until the page holds `count` layers. */
function waitForLayers(page, count) {
  return page.waitForFunction((n) => window.__TAVRO_EDITOR__.getLayerRange(0, 1000).length === n, count);
}

/**
 * Draws rectangles with the R tool, each a drag across one [left, top, right, bottom] box of canvas pixels, and
 * returns to the Select tool; the last one drawn stays selected.
 */
async function drawRectangles(page, box, ...rects) {
  for (const [left, top, right, bottom] of rects) {
    const count = (await layers(page)).length;
    await page.keyboard.press('r');
    await drag(page, box, [left, top], [right, bottom], { steps: 3 });
    await waitForLayers(page, count + 1);
  }
  await page.keyboard.press('v');
}

/** The canvas's tool class, "tool-<number>". */
async function canvasToolClass(page) {
  const classes = await page.getByTestId('canvas').getAttribute('class');
  return classes.split(' ').filter((name) => name.startsWith('tool-'));
}

async function assertTool(page, tool, label) {
  await page.waitForSelector(`canvas.tool-${tool}`, { timeout: 1000 }).catch(() => undefined);
  assert.equal(await activeTool(page), tool, `${label}: the engine's tool`);
  assert.deepEqual(await canvasToolClass(page), [`tool-${tool}`], `${label}: the canvas class`);
}

/** The flyout item of a slot group by its label alone ("Select", not "Direct Select"). */
function flyoutItem(page, group, label) {
  return page
    .getByRole('menu', { name: group })
    .getByRole('menuitemradio')
    .filter({ has: page.locator('.tavro-menu-label', { hasText: new RegExp(`^${label}$`) }) });
}

/** Picks a tool from its slot group's flyout. */
async function pickFromFlyout(page, group, label) {
  await page.getByRole('button', { name: group }).click();
  await flyoutItem(page, group, label).click();
  await page.getByRole('menu', { name: group }).waitFor({ state: 'detached' });
}

const near = (got, want, label, tolerance = 0.01) =>
  assert.ok(Math.abs(got - want) <= tolerance, `${label}: got ${got}, want ${want}`);

describe('editor workspace', () => {
  test('each tool key picks its tool, and the canvas shows it', async (t) => {
    const { page } = await freshEditor();
    await assertTool(page, Tool.Select, 'at start');
    const keys = [
      { key: 'h', tool: Tool.Hand },
      { key: 'z', tool: Tool.Zoom },
      { key: 'a', tool: Tool.DirectSelect },
      { key: 'f', tool: Tool.Frame },
      { key: 'r', tool: Tool.Rectangle },
      { key: 'o', tool: Tool.Ellipse },
      { key: 'l', tool: Tool.Line },
      { key: 'Shift+L', tool: Tool.Arrow },
      { key: 'k', tool: Tool.Scale },
      { key: 'Shift+S', tool: Tool.Section },
      { key: 'v', tool: Tool.Select },
      { key: 'H', tool: Tool.Hand, note: 'letters match either case' },
      { key: 't', tool: Tool.Text },
      { key: 'p', tool: Tool.Pen },
      { key: 'Shift+P', tool: Tool.Pencil },
    ];
    for (const { key, tool, note } of keys) {
      await t.test(`${key} → tool ${tool}${note ? ` (${note})` : ''}`, async () => {
        // From a different tool each time, so that the key is what changes it.
        await page.evaluate(
          (other) => window.__TAVRO_EDITOR__.setTool(other),
          tool === Tool.Zoom ? Tool.Select : Tool.Zoom,
        );
        await page.keyboard.press(key);
        await assertTool(page, tool, key);
      });
    }
    // A tool letter with Ctrl picks no tool.
    await page.keyboard.press('z');
    await page.keyboard.press('Control+r');
    await assertTool(page, Tool.Zoom, 'Control+r');
    await finish(page);
  });

  test('the toolbar slots and their flyouts pick each tool, and a slot keeps the tool last chosen in it', async () => {
    const { page } = await freshEditor();
    const choices = [
      { slot: 'Hand (H)', tool: Tool.Hand },
      { slot: 'Zoom (Z)', tool: Tool.Zoom },
      { slot: 'Text (T)', tool: Tool.Text },
      { flyout: 'Selection tools', label: 'Direct Select', tool: Tool.DirectSelect },
      { flyout: 'Selection tools', label: 'Scale', tool: Tool.Scale },
      { flyout: 'Selection tools', label: 'Select', tool: Tool.Select },
      { flyout: 'Frame & Section tools', label: 'Section', tool: Tool.Section },
      { flyout: 'Frame & Section tools', label: 'Frame', tool: Tool.Frame },
      { flyout: 'Shape tools', label: 'Ellipse', tool: Tool.Ellipse },
      { flyout: 'Shape tools', label: 'Line', tool: Tool.Line },
      { flyout: 'Shape tools', label: 'Arrow', tool: Tool.Arrow },
      { flyout: 'Shape tools', label: 'Polygon', tool: Tool.Polygon },
      { flyout: 'Shape tools', label: 'Rectangle', tool: Tool.Rectangle },
      { flyout: 'Shape tools', label: 'Star', tool: Tool.Star },
    ];
    for (const choice of choices) {
      const label = choice.slot ?? `${choice.flyout} → ${choice.label}`;
      if (choice.slot) await page.getByRole('button', { name: choice.slot, exact: true }).click();
      else await pickFromFlyout(page, choice.flyout, choice.label);
      await assertTool(page, choice.tool, label);
      // The slot holding the tool shows it pressed.
      const pressed = page.locator('.tavro-tool-button[aria-pressed="true"]');
      assert.equal(await pressed.count(), 1, `${label}: one pressed slot`);
      const title = await pressed.getAttribute('title');
      assert.ok(title.startsWith(choice.label ?? choice.slot), `${label}: the pressed slot is ${title}`);
    }
    // The shapes slot now shows the Star; a press on it picks the Star again after another tool.
    await page.keyboard.press('v');
    await assertTool(page, Tool.Select, 'V');
    await page.getByRole('button', { name: 'Star', exact: true }).click();
    await assertTool(page, Tool.Star, 'the remembered Star');
    // The flyout marks the active tool.
    await page.getByRole('button', { name: 'Shape tools' }).click();
    assert.equal(await flyoutItem(page, 'Shape tools', 'Star').getAttribute('aria-checked'), 'true');
    await page.keyboard.press('Escape');
    await page.getByRole('menu', { name: 'Shape tools' }).waitFor({ state: 'detached' });
    await finish(page);
  });

  test('each creating tool draws a node of its kind with a drag', async (t) => {
    const { page, box } = await freshEditor();
    // Cells far enough apart that no shape lands in a frame or snaps to another.
    const tools = [
      { key: 'r', kind: Kind.Rectangle, name: 'Rectangle 1', at: [40, 60] },
      { key: 'o', kind: Kind.Ellipse, name: 'Ellipse 1', at: [280, 60] },
      { key: 'l', kind: Kind.Line, name: 'Line 1', at: [520, 60] },
      { key: 'Shift+L', kind: Kind.Line, name: 'Arrow 1', at: [40, 300] },
      { flyout: 'Polygon', kind: Kind.Polygon, name: 'Polygon 1', at: [280, 300] },
      { flyout: 'Star', kind: Kind.Star, name: 'Star 1', at: [520, 300] },
      { slot: 'Text (T)', kind: Kind.Text, name: 'Text 1', at: [40, 540] },
      { key: 'f', kind: Kind.Frame, name: 'Frame 1', at: [280, 540] },
      { key: 'Shift+S', kind: Kind.Frame, name: 'Section', at: [520, 540] },
    ];
    const width = 120;
    const height = 100;
    for (const [i, tool] of tools.entries()) {
      if (tool.flyout) await pickFromFlyout(page, 'Shape tools', tool.flyout);
      else if (tool.slot) await page.getByRole('button', { name: tool.slot, exact: true }).click();
      else await page.keyboard.press(tool.key);
      const [x, y] = tool.at;
      await drag(page, box, [x, y], [x + width, y + height]);
      await waitForLayers(page, i + 1);
      const [top] = await layers(page);
      assert.deepEqual(
        { name: top.name, kind: top.kind, depth: top.depth, selected: top.selected },
        { name: tool.name, kind: tool.kind, depth: 0, selected: true },
      );
      const props = await selectedProps(page);
      near(props.width, width, `${tool.name} width`);
      near(props.height, height, `${tool.name} height`);
      // A new text box is edited at once, and the keys are the text's until Escape.
      if (tool.kind === Kind.Text) await page.keyboard.press('Escape');
    }
    // One step each, and the list in drawing order, newest on top.
    assert.equal((await diagnostics(page)).undoCount, tools.length);
    assert.deepEqual(
      (await layers(page)).map((row) => row.name),
      tools.map((tool) => tool.name).reverse(),
    );
    await page.keyboard.press('Escape');
    await mkdir(ARTIFACTS, { recursive: true });
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    await page.screenshot({ path: `${ARTIFACTS}ui-workspace.png` });

    await t.test('a press on a frame title selects the frame', async () => {
      const title = await page.locator('.tavro-frame-title', { hasText: 'Frame 1' }).boundingBox();
      await page.keyboard.press('v');
      await page.mouse.click(title.x + title.width / 2, title.y + title.height / 2);
      const selected = (await layers(page)).filter((row) => row.selected).map((row) => row.name);
      assert.deepEqual(selected, ['Frame 1']);
    });
    await finish(page);
  });

  test('select, move by the body, resize by a corner, rotate just outside a corner', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    const start = await selectedProps(page);
    assert.deepEqual([start.width, start.height, start.rotation], [120, 100, 0]);

    // A click on empty canvas clears the selection; a click on the body selects.
    await click(page, box, [150, 600]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().selectedNodes === 0);
    assert.equal(await selectedProps(page), null);
    await click(page, box, [360, 250]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().selectedNodes === 1);
    assert.equal((await layers(page))[0].selected, true);

    // Move: the body dragged 60 right and 40 down.
    await drag(page, box, [360, 250], [420, 290]);
    let props = await selectedProps(page);
    near(props.x, start.x + 60, 'moved x');
    near(props.y, start.y + 40, 'moved y');
    assert.deepEqual([props.width, props.height], [120, 100]);

    // Resize: the bottom-right corner, now at (480, 340), dragged 30 right and 20 down.
    await drag(page, box, [480, 340], [510, 360]);
    props = await selectedProps(page);
    near(props.x, start.x + 60, 'resized x');
    near(props.y, start.y + 40, 'resized y');
    near(props.width, 150, 'resized width');
    near(props.height, 120, 'resized height');

    // Rotate: a press 10 px beyond the top-right corner (510, 240), then a quarter turn about the centre
    // (435, 300): the offset (85, -70) from the centre turns into (70, 85).
    await drag(page, box, [520, 230], [505, 385], { steps: 4 });
    props = await selectedProps(page);
    near(props.rotation, 90, 'rotation', 0.5);
    near(props.width, 150, 'rotated width');
    // A quarter turn about the centre: the box's world bounds swap width and height around the same centre.
    const [bounds] = await page.evaluate(() => window.__TAVRO_EDITOR__.getPageNodeBounds());
    near(bounds.maxX - bounds.minX, 120, 'world width', 0.5);
    near(bounds.maxY - bounds.minY, 150, 'world height', 0.5);
    near((bounds.minX + bounds.maxX) / 2, start.x + 60 + 75, 'centre x', 0.5);
    near((bounds.minY + bounds.maxY) / 2, start.y + 40 + 60, 'centre y', 0.5);
    assert.equal((await diagnostics(page)).undoCount, 4);
    await finish(page);
  });

  test('a drag on empty canvas selects the shapes it touches', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [100, 100, 180, 160], [260, 200, 340, 260], [500, 500, 580, 560]);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().selectedNodes === 0);

    // From above-left of the first to the middle of the second; the third is far away.
    await drag(page, box, [60, 60], [300, 230], { steps: 4 });
    const selected = (await layers(page)).filter((row) => row.selected).map((row) => row.name);
    assert.deepEqual(selected.sort(), ['Rectangle 1', 'Rectangle 2']);
    const props = await selectedProps(page);
    assert.equal(props.selectedCount, 2);
    // A selection changes no document: nothing to undo beyond the three shapes.
    assert.equal((await diagnostics(page)).undoCount, 3);
    await finish(page);
  });

  test('Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [100, 100, 180, 160], [300, 100, 380, 160]);
    await drag(page, box, [340, 130], [340, 330]);
    const moved = await selectedProps(page);
    const steps = [
      { key: 'Control+z', layers: 2, y: moved.y - 200, undo: 2, redo: 1 },
      { key: 'Control+z', layers: 1, undo: 1, redo: 2 },
      { key: 'Control+Shift+Z', layers: 2, undo: 2, redo: 1 },
      { key: 'Control+y', layers: 2, y: moved.y, undo: 3, redo: 0 },
      { key: 'Control+z', layers: 2, y: moved.y - 200, undo: 2, redo: 1 },
      { key: 'Control+Z', layers: 1, undo: 1, redo: 2, note: 'either case' },
      { key: 'Control+Y', layers: 2, undo: 2, redo: 1 },
    ];
    for (const step of steps) {
      await page.keyboard.press(step.key);
      const label = `${step.key}${step.note ? ` (${step.note})` : ''}`;
      const d = await diagnostics(page);
      assert.deepEqual([d.undoCount, d.redoCount], [step.undo, step.redo], `${label}: history`);
      const rows = await layers(page);
      assert.equal(rows.length, step.layers, `${label}: layers`);
      if (step.y !== undefined) {
        const second = rows.find((row) => row.name === 'Rectangle 2');
        const bounds = await page.evaluate(() => window.__TAVRO_EDITOR__.getPageNodeBounds());
        near(bounds.find((b) => b.id === second.id).minY, step.y, `${label}: y`);
      }
    }
    await finish(page);
  });

  describe('arrow keys nudge the selection', () => {
    const cases = [
      { name: 'by the default steps (1, and 10 with Shift)', small: 1, large: 10 },
      {
        name: 'by the steps of the preferences',
        stored: { nudgeSmall: 2, nudgeLarge: 25 },
        small: 2,
        large: 25,
      },
    ];
    for (const { name, stored, small, large } of cases) {
      test(name, async () => {
        const page = await newPage(browser);
        if (stored)
          await page.addInitScript((prefs) => {
            localStorage.setItem('tavro.editor.preferences.v1', JSON.stringify({ version: 1, ...prefs }));
          }, stored);
        const box = await openEditor(page, server);
        await drawRectangles(page, box, [200, 200, 300, 280]);
        const start = await selectedProps(page);
        const presses = [
          { key: 'ArrowRight', dx: small, dy: 0 },
          { key: 'ArrowDown', dx: 0, dy: small },
          { key: 'ArrowLeft', dx: -small, dy: 0 },
          { key: 'ArrowUp', dx: 0, dy: -small },
          { key: 'Shift+ArrowRight', dx: large, dy: 0 },
          { key: 'Shift+ArrowDown', dx: 0, dy: large },
          { key: 'Shift+ArrowLeft', dx: -large, dy: 0 },
          { key: 'Shift+ArrowUp', dx: 0, dy: -large },
        ];
        let { x, y } = start;
        for (const { key, dx, dy } of presses) {
          await page.keyboard.press(key);
          x += dx;
          y += dy;
          const props = await selectedProps(page);
          near(props.x, x, `${key}: x`);
          near(props.y, y, `${key}: y`);
        }
        // Each press is one step; without a selection the keys move nothing.
        assert.equal((await diagnostics(page)).undoCount, 1 + presses.length);
        await page.keyboard.press('Escape');
        await page.keyboard.press('ArrowRight');
        assert.equal((await diagnostics(page)).undoCount, 1 + presses.length);
        await finish(page);
      });
    }
  });

  test('Escape during a drag puts everything back; a second Escape clears the selection', async (t) => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    const state = () =>
      page.evaluate(() => {
        const bridge = window.__TAVRO_EDITOR__;
        const d = bridge.getDiagnostics();
        return {
          props: bridge.getSelectedNodeProps(),
          names: bridge.getLayerRange(0, 100).map((row) => row.name),
          undo: d.undoCount,
        };
      });
    const gestures = [
      { name: 'a move', tool: 'v', from: [360, 250], to: [460, 330] },
      { name: 'a resize', tool: 'v', from: [420, 300], to: [480, 380] },
      { name: 'a rotation', tool: 'v', from: [430, 190], to: [420, 330] },
      { name: 'a new rectangle', tool: 'r', from: [100, 450], to: [200, 550] },
    ];
    for (const gesture of gestures) {
      await t.test(gesture.name, async () => {
        const before = await state();
        await page.keyboard.press(gesture.tool);
        await page.mouse.move(box.x + gesture.from[0], box.y + gesture.from[1]);
        await page.mouse.down();
        await page.mouse.move(box.x + gesture.to[0], box.y + gesture.to[1], { steps: 6 });
        assert.equal(await page.evaluate(() => window.__TAVRO_EDITOR__.isDragging()), true, 'dragging');
        assert.notDeepEqual(await state(), before, 'the drag shows its change');
        await page.keyboard.press('Escape');
        assert.equal(await page.evaluate(() => window.__TAVRO_EDITOR__.isDragging()), false, 'after Escape');
        assert.deepEqual(await state(), before, 'after Escape');
        // Moving on and releasing changes nothing more.
        await page.mouse.move(box.x + gesture.from[0], box.y + gesture.from[1], { steps: 3 });
        await page.mouse.up();
        assert.deepEqual(await state(), before, 'after the release');
        await page.keyboard.press('v');
      });
    }
    assert.equal((await diagnostics(page)).selectedNodes, 1);
    await page.keyboard.press('Escape');
    assert.equal((await diagnostics(page)).selectedNodes, 0);
    assert.equal((await layers(page)).length, 1);
    await finish(page);
  });

  test('a layer row dragged onto another row moves the layer there', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(
      page,
      box,
      [100, 100, 160, 160],
      [200, 100, 260, 160],
      [300, 100, 360, 160],
      [400, 100, 460, 160],
    );
    const names = async () => (await layers(page)).map((row) => row.name);
    assert.deepEqual(await names(), ['Rectangle 4', 'Rectangle 3', 'Rectangle 2', 'Rectangle 1']);

    const row = (index) => page.locator(`[role="treeitem"][data-row="${index}"]`);
    /** Drags row `from` to `offset` pixels below the top of row `to`. */
    const dragRow = async (from, to, offset) => {
      const source = await row(from).boundingBox();
      const target = await row(to).boundingBox();
      await page.mouse.move(source.x + 60, source.y + source.height / 2);
      await page.mouse.down();
      await page.mouse.move(target.x + 60, target.y + offset, { steps: 4 });
      await page.mouse.up();
    };
    const moves = [
      // The bottom row onto the upper half of the top row: above it.
      { from: 3, to: 0, offset: 6, want: ['Rectangle 1', 'Rectangle 4', 'Rectangle 3', 'Rectangle 2'] },
      // The top row onto the lower half of the third row: below it.
      { from: 0, to: 2, offset: 26, want: ['Rectangle 4', 'Rectangle 3', 'Rectangle 1', 'Rectangle 2'] },
      // The second row onto the lower half of the last row: to the bottom.
      { from: 1, to: 3, offset: 26, want: ['Rectangle 4', 'Rectangle 1', 'Rectangle 2', 'Rectangle 3'] },
    ];
    for (const { from, to, offset, want } of moves) {
      const undo = (await diagnostics(page)).undoCount;
      await dragRow(from, to, offset);
      await page.waitForFunction((n) => window.__TAVRO_EDITOR__.getDiagnostics().undoCount === n, undo + 1, {
        timeout: 2000,
      });
      assert.deepEqual(await names(), want, `row ${from} onto row ${to}`);
      // The tree shows the engine's order.
      assert.deepEqual(
        await page.locator('[role="treeitem"] .tavro-layer-name').allTextContents(),
        want,
        `the rows after row ${from} onto row ${to}`,
      );
    }
    // A drag that ends on its own row changes nothing; one reorder is one step to undo.
    await dragRow(2, 2, 20);
    assert.equal((await diagnostics(page)).undoCount, 4 + moves.length);
    await page.keyboard.press('Control+z');
    assert.deepEqual(await names(), moves[1].want);
    await finish(page);
  });

  test('a page of a million nodes shows in the layer tree, which scrolls to its last rows', async () => {
    const { page } = await freshEditor();
    const count = 1000000;
    // Scenario 0 scatters rectangles and ellipses flat on the page (every third an ellipse), named by number.
    await page.evaluate((n) => window.__TAVRO_EDITOR__.generateBenchmark(0, n), count);
    const tree = page.getByRole('tree', { name: 'Layers' });
    await tree.locator('[data-row="0"]').waitFor({ timeout: 30000 });
    assert.equal((await diagnostics(page)).totalNodes, count);
    assert.equal(await page.getByRole('tab', { name: /^Layers/ }).textContent(), 'Layers (1,000,000)');
    const rows = () =>
      tree.evaluate((list) =>
        [...list.querySelectorAll('[role="treeitem"]')].map((row) => ({
          row: Number(row.dataset.row),
          name: row.querySelector('.tavro-layer-name').textContent,
        })),
      );
    let shown = await rows();
    assert.deepEqual(shown[0], { row: 0, name: 'Ellipse 1000000' });
    assert.ok(shown.length < 40, `${shown.length} rows rendered`);

    // Real wheel turns over the tree scroll it.
    const treeBox = await tree.boundingBox();
    await page.mouse.move(treeBox.x + treeBox.width / 2, treeBox.y + treeBox.height / 2);
    for (let i = 0; i < 5; i += 1) await page.mouse.wheel(0, 640);
    await page.waitForFunction(() => {
      const first = document.querySelector('[role="tree"] [role="treeitem"]');
      return first && Number(first.dataset.row) >= 60;
    });
    shown = await rows();
    assert.ok(shown.length < 40, `${shown.length} rows rendered after the wheel`);
    for (const { row, name } of shown) {
      const number = count - row;
      assert.equal(name, `${number % 3 === 1 ? 'Ellipse' : 'Rectangle'} ${number}`, `row ${row}`);
    }

    // To the end: the last rows are the first nodes made.
    await tree.evaluate((list) => (list.scrollTop = list.scrollHeight));
    await tree.locator(`[data-row="${count - 1}"]`).waitFor();
    shown = await rows();
    assert.ok(shown.length < 40, `${shown.length} rows rendered at the end`);
    assert.deepEqual(shown.at(-1), { row: count - 1, name: 'Ellipse 1' });
    assert.deepEqual(shown.at(-2), { row: count - 2, name: 'Rectangle 2' });
    const last = await tree.locator(`[data-row="${count - 1}"]`).boundingBox();
    assert.ok(last.y + last.height <= treeBox.y + treeBox.height + 1, 'the last row is in view');
    await finish(page);
  });
});

describe('clipboard, drop and rename in a browser tab', () => {
  test('copy and paste within the page, and into a second tab of the editor', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    await waitForLayers(page, 2);
    const [pasted, original] = await layers(page);
    assert.equal(pasted.selected, true, 'the pasted copy is selected');
    assert.notEqual(pasted.id, original.id);
    // Cut takes the copy away and a paste brings it back.
    await page.keyboard.press('Control+x');
    await waitForLayers(page, 1);
    await page.keyboard.press('Control+v');
    await waitForLayers(page, 2);

    // Another tab has its own engine, whose clipboard is empty: the layers come from the system clipboard.
    // (A tab with storage of its own, so that it starts without offering the first tab's recovery copy.)
    const second = await newPage(browser);
    await openEditor(second, server);
    await second.bringToFront();
    await second.keyboard.press('Control+v');
    await waitForLayers(second, 1);
    const [arrived] = await layers(second);
    assert.equal(arrived.kind, Kind.Rectangle);
    const props = await selectedProps(second);
    assert.deepEqual([props.width, props.height], [120, 100]);
    await finish(second);
    await finish(page);
  });

  test('a paste of plain text pastes the editor clipboard; typing into a field keeps its own clipboard', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    await page.keyboard.press('Control+c');
    // Text copied elsewhere (no marker, no image, no SVG): the paste falls back to the editor's own layers.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'just words');
      window.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      );
    });
    await waitForLayers(page, 2);
    // In the layer search field, Ctrl+V is the field's.
    await page.getByPlaceholder('Search layers…').click();
    await page.keyboard.press('Control+v');
    assert.equal((await layers(page)).length, 2);
    await finish(page);
  });

  test('files dragged over the canvas show the drop overlay; a dropped .tavro file opens', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300], [450, 200, 520, 260]);
    const saved = await page.evaluate(() => Array.from(window.__TAVRO_EDITOR__.exportTavroBytes(true)));
    await page.evaluate(() => window.__TAVRO_EDITOR__.clearDocument());
    await waitForLayers(page, 0);

    const files = await page.evaluateHandle((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'Poster draft.tavro'));
      return data;
    }, saved);
    const at = { clientX: box.x + 200, clientY: box.y + 200 };
    await page.dispatchEvent('canvas', 'dragenter', { dataTransfer: files, ...at });
    await page.dispatchEvent('canvas', 'dragover', { dataTransfer: files, ...at });
    await page.getByText('Drop images or SVG files onto canvas').waitFor();
    await page.dispatchEvent('canvas', 'drop', { dataTransfer: files, ...at });
    await page.getByTestId('drop-overlay').waitFor({ state: 'detached' });
    await waitForLayers(page, 2);
    assert.equal((await diagnostics(page)).documentName, 'Poster draft');
    await finish(page);
  });

  test('a PNG and a JPEG dropped onto the canvas land at the drop point, one after the other, drawn', async () => {
    const { page, box } = await freshEditor();
    const files = await imageTransfer(page, [
      ['image/png', '#000000', 'swatch.png'],
      ['image/jpeg', '#ff0000', 'photo.jpg'],
    ]);
    await page.dispatchEvent('canvas', 'drop', {
      dataTransfer: files,
      clientX: box.x + 300,
      clientY: box.y + 300,
    });
    const notice = await page.getByTestId('notice').textContent({ timeout: 5000 });
    assert.equal(notice, 'Imported 2 files onto canvas.Dismiss');
    await waitForLayers(page, 2);
    assert.deepEqual(
      (await layers(page)).map((row) => row.name),
      ['photo.jpg', 'swatch.png'],
    );
    // Each image keeps its 40 x 30 pixels at 100%; the second lands 24 units right of and below the first.
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 16);
    assert.ok(near(await canvasPixel(page, 310, 310), [0, 0, 0]), 'the PNG at the drop point');
    assert.ok(near(await canvasPixel(page, 355, 345), [255, 0, 0]), 'the JPEG beside it');
    assert.ok(!near(await canvasPixel(page, 290, 290), [0, 0, 0]), 'nothing before the drop point');
    const assets = await page.evaluate(() => window.__TAVRO_EDITOR__.getAssets());
    assert.deepEqual(assets.map((a) => [a.format, a.width, a.height]).sort(), [
      ['jpeg', 40, 30],
      ['png', 40, 30],
    ]);
    await finish(page);
  });

  test("a dropped PNG's Image section: its scale mode and an adjustment change the fill and the drawing", async () => {
    const { page, box } = await freshEditor();
    const files = await imageTransfer(page, [['image/png', '#808080', 'grey.png']]);
    await page.dispatchEvent('canvas', 'drop', {
      dataTransfer: files,
      clientX: box.x + 300,
      clientY: box.y + 300,
    });
    await waitForLayers(page, 1);
    // The imported layer is selected: the design panel shows its image.
    const section = page.getByRole('region', { name: 'Image' });
    await section.getByText('40 × 30 · PNG').waitFor();
    await section.getByRole('img', { name: 'Image fill preview' }).waitFor();
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 16);
    assert.ok(near(await canvasPixel(page, 310, 310), [128, 128, 128]), 'the grey image');

    await section.getByLabel('Image scale mode').selectOption('Tile');
    await section.getByLabel('Tile scale').waitFor();
    const fill = () => page.evaluate(() => window.__TAVRO_EDITOR__.getSelectedImageFills()[0]);
    assert.equal((await fill()).image.mode, 3);

    const brightness = section.getByLabel('Brightness (%)');
    await brightness.fill('50');
    await brightness.press('Enter');
    await page.waitForFunction(
      () => window.__TAVRO_EDITOR__.getSelectedImageFills()[0].image.adjustments.brightness === 0.5,
    );
    assert.equal((await fill()).image.mode, 3, 'the adjustment keeps the scale mode');
    assert.ok(near(await canvasPixel(page, 310, 310), [255, 255, 255]), 'brightened to white');
    await finish(page);
  });

  test('Ctrl+R renames the selected layers with a numbered template, as one undo step', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [200, 200, 260, 260], [300, 200, 360, 260], [400, 200, 460, 260]);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+r');
    const dialog = page.getByRole('dialog', { name: 'Rename Layers' });
    await dialog.getByRole('textbox', { name: 'Rename to' }).fill('Icon $nn');
    await dialog.getByText('Preview (3 / 3 changed)').waitFor();
    await dialog.getByRole('button', { name: 'Rename' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual((await layers(page)).map((row) => row.name).sort(), ['Icon 01', 'Icon 02', 'Icon 03']);
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() =>
      window.__TAVRO_EDITOR__.getLayerRange(0, 10).every((row) => row.name.startsWith('Rectangle')),
    );
    // Without a selection the key is the platform's: no dialog.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().selectedNodes === 0);
    await page.evaluate(() => {
      window.__reloadAsked = false;
      window.addEventListener('keydown', (event) => {
        if (event.ctrlKey && event.key === 'r') {
          window.__reloadAsked = !event.defaultPrevented;
          event.preventDefault();
        }
      });
    });
    await page.keyboard.press('Control+r');
    assert.equal(await page.evaluate(() => window.__reloadAsked), true);
    assert.equal(await dialog.count(), 0);
    await finish(page);
  });
});

describe('commands, files and exports in a browser tab', () => {
  /** An editor whose saves are downloads (as on a platform without save pickers). */
  async function editorWithoutPickers() {
    const page = await newPage(browser);
    await page.addInitScript(() => {
      delete window.showSaveFilePicker;
      delete window.showOpenFilePicker;
    });
    const box = await openEditor(page, server);
    return { page, box };
  }

  test('an SVG dropped onto the canvas lands at the drop point with its gradient; Export SVG reads back the same', async () => {
    const { page, box } = await editorWithoutPickers();
    // 60 x 40 user units drawn at twice their size: a red-to-blue gradient with a green dot in the middle.
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 60 40">' +
      '<defs><linearGradient id="g"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>' +
      '</linearGradient></defs><rect width="60" height="40" fill="url(#g)"/>' +
      '<circle id="dot" cx="30" cy="20" r="8" fill="#00ff00"/><script>alert(1)</script></svg>';
    const files = await page.evaluateHandle((text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'badge.svg', { type: 'image/svg+xml' }));
      return data;
    }, svg);
    await page.dispatchEvent('canvas', 'drop', {
      dataTransfer: files,
      clientX: box.x + 300,
      clientY: box.y + 300,
    });
    await waitForLayers(page, 2);
    assert.deepEqual(
      (await layers(page)).map((row) => [row.name, row.selected]),
      [
        ['dot', true],
        ['Rectangle', true],
      ],
    );
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 40);
    assert.ok(
      near(await canvasPixel(page, 304, 340), [255, 0, 0]),
      'the gradient starts red at the drop point',
    );
    assert.ok(near(await canvasPixel(page, 416, 310), [0, 0, 255]), 'and ends blue');
    assert.ok(near(await canvasPixel(page, 360, 340), [0, 255, 0]), 'the dot in the middle');
    assert.ok(!near(await canvasPixel(page, 296, 340), [255, 0, 0]), 'nothing before the drop point');

    // File > Export SVG downloads the selection under the document's name.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('Export SVG');
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(download.suggestedFilename(), 'Untitled.svg');
    const exported = (await readFile(await download.path())).toString('utf8');
    assert.match(
      exported,
      /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" viewBox="[-\d.]+ [-\d.]+ 120.000 80.000"/,
    );
    // Imported again in place of the layers, the drawing exports to the same text.
    const again = await page.evaluate((text) => {
      const editor = window.__TAVRO_EDITOR__;
      editor.deleteSelected();
      const result = editor.importSvg(text);
      return { result, svg: editor.exportSelectedSvg().svg };
    }, exported);
    assert.equal(again.result.importedNodes, 2);
    assert.equal(again.svg, exported);
    await finish(page);
  });

  test('the command palette runs a command found by typing; the toolbar button opens it too', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Search commands' });
    await page.keyboard.type('dupl');
    await palette.getByRole('option', { name: /Edit: Duplicate/ }).waitFor();
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await waitForLayers(page, 2);

    await page.getByRole('button', { name: /Command Palette/ }).click();
    await page.keyboard.type('zzzz');
    await palette.getByText('No matching commands').waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    await finish(page);
  });

  test('a right click on a shape selects it and opens the context menu, whose choice runs', async () => {
    const { page, box } = await freshEditor();
    await drawRectangles(page, box, [300, 200, 420, 300], [500, 200, 600, 300]);
    await page.mouse.click(box.x + 350, box.y + 250, { button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    const selected = (await layers(page)).filter((row) => row.selected).map((row) => row.name);
    assert.deepEqual(selected, ['Rectangle 1']);
    await menu.getByRole('menuitem', { name: /Delete/ }).click();
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual(
      (await layers(page)).map((row) => row.name),
      ['Rectangle 2'],
    );
    // Escape closes it without running anything.
    await page.mouse.click(box.x + 550, box.y + 250, { button: 'right' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal((await layers(page)).length, 1);
    await finish(page);
  });

  test('Ctrl+S downloads the document, which opens again with its layers; the unsaved dot goes', async () => {
    const { page, box } = await editorWithoutPickers();
    await drawRectangles(page, box, [300, 200, 420, 300], [450, 200, 520, 260]);
    assert.equal((await diagnostics(page)).hasUnsavedChanges, true);
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
    assert.equal(download.suggestedFilename(), 'Untitled.tavro');
    const bytes = await readFile(await download.path());
    await page.waitForFunction(() => !window.__TAVRO_EDITOR__.getDiagnostics().hasUnsavedChanges);

    const other = await editorWithoutPickers();
    const [chooser] = await Promise.all([
      other.page.waitForEvent('filechooser'),
      other.page.evaluate(() => void window.__TAVRO_EDITOR__.openDocument()),
    ]);
    await chooser.setFiles({ name: 'Untitled.tavro', mimeType: 'application/octet-stream', buffer: bytes });
    await waitForLayers(other.page, 2);
    await finish(other.page);
    await finish(page);
  });

  test('File → Export PNG (2x) downloads the selection at twice its size', async () => {
    const { page, box } = await editorWithoutPickers();
    await drawRectangles(page, box, [300, 200, 420, 300], [500, 200, 560, 260]);
    // Only the selected one is exported.
    await click(page, box, [360, 250]);
    await page.waitForFunction(() => window.__TAVRO_EDITOR__.getDiagnostics().selectedNodes === 1);
    await page.getByRole('menubar').getByRole('menuitem', { name: 'File', exact: true }).click();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('menuitem', { name: /Export PNG \(2x\)/ }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Untitled@2x.png');
    const png = await readFile(await download.path());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [240, 200]);
    await finish(page);
  });

  test('the Export section of the design panel downloads one file per setting, named after the layer', async () => {
    const { page, box } = await editorWithoutPickers();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    await page.getByRole('button', { name: /Add export setting/ }).click();
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await page.getByRole('button', { name: 'Export 2 files (Rectangle 1)' }).click();
    await page.waitForFunction(() => !document.body.textContent.includes('Exporting…'));
    await page.waitForTimeout(200);
    assert.deepEqual(
      downloads.map((download) => download.suggestedFilename()),
      ['Rectangle 1@2x.png', 'Rectangle 1@1x.png'],
    );
    const sizes = await Promise.all(
      downloads.map(async (download) => {
        const png = await readFile(await download.path());
        return [png.readUInt32BE(16), png.readUInt32BE(20)];
      }),
    );
    assert.deepEqual(sizes, [
      [240, 200],
      [120, 100],
    ]);
    await finish(page);
  });

  test('a PDF export setting downloads a one-page PDF that a PDF reader opens at the selection size', async () => {
    const { page, box } = await editorWithoutPickers();
    await drawRectangles(page, box, [300, 200, 420, 300]);
    await page.getByRole('combobox', { name: 'Export format' }).selectOption('pdf');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export Rectangle 1.pdf' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Rectangle 1.pdf');
    const path = await download.path();
    const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
    assert.match(info, /^Pages:\s+1$/m);
    assert.match(info, /^Page size:\s+120 x 100 pts$/m);
    // Drawn at 144 dpi (2x) it has the exported image's size.
    const folder = await mkdtemp(join(tmpdir(), 'tavro-pdf-'));
    const out = join(folder, 'page');
    execFileSync('pdftoppm', ['-r', '144', '-png', '-singlefile', path, out]);
    const png = await readFile(`${out}.png`);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [240, 200]);
    await rm(folder, { recursive: true, force: true });
    await finish(page);
  });
});
