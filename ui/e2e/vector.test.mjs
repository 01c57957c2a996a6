// Vector paths in the built editor (ui/dist) in headless Chromium, drawn as a
// user draws them: the Pen with clicks, a drag for a curve and a click on the
// first point to close, Enter ending an open path, a Pencil scribble, and the
// points of a path dragged in vector-edit mode and undone; booleans, strokes,
// stroke outlines and conversion to paths from the design panel. The drawn
// fill is read back from the canvas; screenshots go to
// build/artifacts/ui-vector-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../tools/browser.mjs';
import { canvasPixel, click, drag, layers, newPage, openEditor, serveEditor } from './editorPage.mjs';

const ARTIFACTS = fileURLToPath(new URL('../../build/artifacts/', import.meta.url));
const Kind = { Vector: 6 };
/** The fill a new path gets, in 8-bit channels. */
const PATH_FILL = [61, 130, 245];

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

const bridgeCall = (page, method, ...args) =>
  page.evaluate(([name, list]) => window.__TAVRO_EDITOR__[name](...list), [method, args]);

const pixelAt = (page, [x, y]) => canvasPixel(page, x, y);

const near = (a, b, tolerance = 12) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

describe('vector paths', () => {
  test('the Pen closes a curved path, Enter ends an open one, the Pencil scribbles, points drag and undo', async () => {
    const page = await newPage(browser);
    const box = await openEditor(page, server);

    await page.keyboard.press('p');
    await click(page, box, [150, 150]);
    await click(page, box, [350, 150]);
    // A drag from the third point pulls its handles out (towards the first point): the right side bulges.
    await drag(page, box, [350, 300], [290, 300]);
    assert.deepEqual(await layers(page), [], 'nothing is in the document while drawing');
    await click(page, box, [152, 151]);
    let rows = await layers(page);
    assert.deepEqual(
      rows.map((r) => [r.kind, r.name]),
      [[Kind.Vector, 'Vector 1']],
    );
    assert.ok(near(await pixelAt(page, [300, 190]), PATH_FILL), 'the closed path is filled');
    assert.ok(near(await pixelAt(page, [362, 260]), PATH_FILL), 'the curve bulges past the straight edge');
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-pen.png` });

    // An open path ends with Enter and is not filled.
    await click(page, box, [450, 150]);
    await click(page, box, [650, 150]);
    await click(page, box, [650, 300]);
    await page.keyboard.press('Enter');
    rows = await layers(page);
    assert.equal(rows.length, 2);
    assert.ok(!near(await pixelAt(page, [630, 200]), PATH_FILL), 'an open path shows no fill');

    // The Pencil.
    await page.keyboard.press('Shift+P');
    await page.mouse.move(box.x + 150, box.y + 500);
    await page.mouse.down();
    for (let i = 1; i <= 40; i += 1)
      await page.mouse.move(box.x + 150 + i * 8, box.y + 500 + 30 * Math.sin(i / 4));
    await page.mouse.up();
    rows = await layers(page);
    assert.equal(rows.length, 3);
    assert.equal(rows[0].name, 'Vector 3');

    // Vector-edit mode on the first path: a double click, a point dragged, Escape, undo.
    await page.keyboard.press('v');
    await page.mouse.dblclick(box.x + 300, box.y + 190);
    assert.equal(await bridgeCall(page, 'isVectorEditing'), true);
    await click(page, box, [350, 150]);
    // The selected point is white with a blue centre.
    assert.ok(near(await pixelAt(page, [350, 150]), PATH_FILL, 60), 'a point marker is drawn');
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-edit.png` });
    await drag(page, box, [350, 150], [390, 110], { steps: 8 });
    assert.ok(near(await pixelAt(page, [370, 140]), PATH_FILL), 'the dragged corner takes the fill along');
    const props = await bridgeCall(page, 'getSelectedVectorProps');
    assert.deepEqual([props.isVector, props.isEditingVector, props.selectedVertexCount], [true, true, 1]);
    await page.keyboard.press('Escape');
    assert.equal(await bridgeCall(page, 'isVectorEditing'), false);
    await page.keyboard.press('Control+z');
    assert.ok(!near(await pixelAt(page, [370, 140]), PATH_FILL), 'undo puts the point back');
    assert.equal((await layers(page)).length, 3);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });

  test('two rectangles subtracted in the design panel, drawn as the result, then flattened', async () => {
    const page = await newPage(browser);
    const box = await openEditor(page, server);
    await page.keyboard.press('r');
    await drag(page, box, [150, 150], [350, 350]);
    await page.keyboard.press('r');
    await drag(page, box, [250, 250], [450, 450]);
    await page.keyboard.press('v');
    await click(page, box, [200, 200]);
    await page.keyboard.down('Shift');
    await click(page, box, [420, 420]);
    await page.keyboard.up('Shift');
    const firstFill = await pixelAt(page, [200, 200]);
    await page.getByRole('button', { name: 'Subtract Selection' }).click();
    const rows = await layers(page);
    assert.equal(rows[0].name, 'Subtract');
    assert.ok(near(await pixelAt(page, [200, 200]), firstFill), 'the first rectangle remains');
    assert.ok(!near(await pixelAt(page, [300, 300]), firstFill), 'the overlap is cut away');
    assert.ok(!near(await pixelAt(page, [420, 420]), firstFill), 'the second rectangle is not drawn');
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-boolean.png` });
    await page.getByRole('button', { name: 'Flatten' }).click();
    assert.equal((await bridgeCall(page, 'getSelectedVectorProps')).isVector, true);
    assert.ok(!near(await pixelAt(page, [300, 300]), firstFill), 'the flattened path keeps the cut');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    assert.ok(
      near(await pixelAt(page, [300, 300]), await pixelAt(page, [420, 420])),
      'undo brings the rectangles back',
    );
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });

  test('a dashed stroke set in the design panel and outlined, an ellipse converted to a path', async () => {
    const page = await newPage(browser);
    const box = await openEditor(page, server);
    await page.keyboard.press('r');
    await drag(page, box, [150, 150], [350, 300]);
    await page.getByRole('button', { name: 'Add stroke' }).click();
    const width = page.getByLabel('Stroke width');
    await width.fill('12');
    await width.press('Enter');
    await page.getByRole('button', { name: 'Advanced' }).click();
    const dashes = page.getByLabel('Dashes');
    await dashes.fill('20 10');
    await dashes.press('Enter');
    const props = await bridgeCall(page, 'getSelectedVectorProps');
    assert.deepEqual([props.strokeEnabled, props.strokeWidth, props.dashPattern], [true, 12, '20, 10']);
    // Along the top edge (beside the selection's outline) the dashes alternate with gaps; the outline must
    // paint the same.
    const along = async () => {
      const out = [];
      // (but not under the middle resize handle, at x = 250)
      for (let x = 160; x < 340; x += 6) if (Math.abs(x - 250) > 8) out.push(await pixelAt(page, [x, 146]));
      return out;
    };
    const stroked = await along();
    const dark = stroked.filter((c) => c.every((v) => v < 60)).length;
    assert.ok(
      dark > 5 && dark < stroked.length - 5,
      `dashes and gaps along the edge (${dark} of ${stroked.length})`,
    );
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-stroke.png` });
    await page.getByRole('button', { name: 'Outline Stroke' }).click();
    let rows = await layers(page);
    assert.equal(rows.length, 2, 'the rectangle keeps its fill under the outline');
    assert.equal(rows[0].kind, Kind.Vector);
    const outlined = await along();
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-outline.png` });
    assert.ok(
      outlined.every((c, i) => near(c, stroked[i], 40)),
      'the outline paints what the stroke painted',
    );
    assert.equal((await bridgeCall(page, 'getSelectedVectorProps')).strokeEnabled, false);

    await page.keyboard.press('o');
    await drag(page, box, [450, 150], [650, 300]);
    const inside = await pixelAt(page, [550, 225]);
    const corner = await pixelAt(page, [455, 155]);
    await page.getByRole('button', { name: 'Convert to Vector' }).click();
    rows = await layers(page);
    assert.equal(rows[0].kind, Kind.Vector);
    assert.equal(rows[0].name, 'Ellipse 1');
    assert.ok(near(await pixelAt(page, [550, 225]), inside), 'the path fills the ellipse');
    assert.ok(near(await pixelAt(page, [455, 155]), corner), 'and nothing outside it');
    await page.screenshot({ path: `${ARTIFACTS}ui-vector-convert.png` });
    await page.keyboard.press('Control+z');
    assert.notEqual((await layers(page))[0].kind, Kind.Vector, 'undo gives the ellipse back');
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });
});
