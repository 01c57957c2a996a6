import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { ImageFillInfo, ImageFillSettings } from '../../bridge/readouts';
import { imageSettingsOf } from './ImageSection';
import { fakeBridge, imageFill, mount, readOut } from './shapeTestKit';

let urls: string[];
let revoked: string[];
beforeEach(() => {
  urls = [];
  revoked = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    urls.push(`blob:image-${urls.length + 1}`);
    return urls[urls.length - 1];
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A solid fill at index 0 under the image (index 1), which shows a 20 % crop, rotated, in `mode`. */
const image = (mode: number, over: Partial<ImageFillInfo> = {}): ImageFillInfo => {
  const base = imageFill({ index: 1, ...over });
  return { ...base, image: { ...base.image, mode, rotationDeg: 15, cropRect: [0.2, 0, 1, 0.8] } };
};
const settings = (fill: ImageFillInfo, change: Partial<ImageFillSettings>): ImageFillSettings => ({
  ...imageSettingsOf(fill),
  ...change,
});

function mountImage(fill: ImageFillInfo) {
  const bridge = fakeBridge(readOut(), [fill]);
  const view = mount(bridge, { kind: 1 });
  return { bridge, ...view };
}

const section = () => screen.getByRole('region', { name: 'Image' });
const input = (label: string) => within(section()).getByLabelText<HTMLInputElement>(label);
function type(label: string, text: string) {
  const field = input(label);
  field.focus();
  fireEvent.change(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: 'Enter' });
}

describe('the Image section', () => {
  test('shows for a layer with an image fill only, and edits the topmost one', () => {
    const { unmount } = mount(fakeBridge(readOut()), { kind: 1 });
    expect(screen.queryByRole('region', { name: 'Image' })).toBeNull();
    unmount();
    const bottom = imageFill({ index: 0, asset: { ...imageFill().asset!, name: 'under.png' } });
    const top = imageFill({ index: 2, asset: { ...imageFill().asset!, name: 'over.jpg', format: 'jpeg' } });
    const bridge = fakeBridge(readOut(), [bottom, top]);
    mount(bridge, { kind: 1 });
    expect(within(section()).getByText('over.jpg')).toBeTruthy();
    expect(within(section()).getByText('40 × 30 · JPEG')).toBeTruthy();
    type('Image rotation', '90');
    expect(bridge.updateSelectedFillImage).toHaveBeenCalledExactlyOnceWith(
      2,
      settings(top, { rotationDeg: 90 }),
    );
  });

  test.each<[string, number, (fill: ImageFillInfo) => void, Partial<ImageFillSettings>]>([
    [
      'scale mode',
      0,
      () => fireEvent.change(input('Image scale mode'), { target: { value: '3' } }),
      { mode: 3 },
    ],
    ['opacity %', 0, () => type('Image opacity', '40'), { opacity: 0.4 }],
    ['rotation', 0, () => type('Image rotation', '-30'), { rotationDeg: -30 }],
    ['tile scale %', 3, () => type('Tile scale', '250'), { scale: 2.5 }],
    ['crop edge %', 2, () => type('Crop right edge', '75'), { cropRect: [0.2, 0, 0.75, 0.8] }],
    [
      'an adjustment, typed',
      0,
      () => type('Contrast (%)', '-30'),
      { adjustments: { exposure: 0, contrast: -0.3, saturation: 0, brightness: 0 } },
    ],
    [
      'an adjustment, where its slider is let go',
      0,
      () => {
        const slider = input('Exposure');
        fireEvent.input(slider, { target: { value: '20' } });
        fireEvent.input(slider, { target: { value: '50' } });
        fireEvent.change(slider, { target: { value: '50' } });
      },
      { adjustments: { exposure: 0.5, contrast: 0, saturation: 0, brightness: 0 } },
    ],
  ])('%s: one engine call with the whole fill', (_name, mode, edit, change) => {
    const fill = image(mode);
    const { bridge } = mountImage(fill);
    edit(fill);
    expect(bridge.updateSelectedFillImage).toHaveBeenCalledExactlyOnceWith(1, settings(fill, change));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('a slider being dragged shows its value and calls nothing until it is let go', () => {
    const { bridge } = mountImage(image(0));
    fireEvent.input(input('Saturation'), { target: { value: '-40' } });
    expect(input('Saturation (%)').value).toBe('-40');
    expect(bridge.updateSelectedFillImage).not.toHaveBeenCalled();
    fireEvent.change(input('Saturation'), { target: { value: '-40' } });
    expect(bridge.updateSelectedFillImage).toHaveBeenCalledTimes(1);
    expect(input('Saturation (%)').value).toBe('-40');
  });

  test.each([
    ['Fill', 0, []],
    ['Fit', 1, []],
    ['Crop', 2, ['Crop left edge', 'Crop top edge', 'Crop right edge', 'Crop bottom edge']],
    ['Tile', 3, ['Tile scale']],
  ])('%s mode shows its own fields', (_name, mode, own) => {
    mountImage(image(mode));
    const optional = ['Tile scale', 'Crop left edge', 'Crop top edge', 'Crop right edge', 'Crop bottom edge'];
    expect(optional.filter((label) => within(section()).queryByLabelText(label))).toEqual(own);
    expect(input('Image scale mode').value).toBe(String(mode));
    expect(input('Image rotation').value).toBe('15');
  });

  test('a change the engine turns down shows its message and keeps the typed value', () => {
    const { bridge } = mountImage(image(0));
    bridge.updateSelectedFillImage.mockImplementationOnce(() => {
      throw new Error('validation failed: invalid image fill');
    });
    type('Image rotation', '1e999');
    expect(screen.getByRole('alert').textContent).toBe('Enter a number');
    type('Image rotation', '12');
    expect(screen.getByRole('alert').textContent).toBe('validation failed: invalid image fill');
    expect(input('Image rotation').value).toBe('12');
  });
});

describe('preview and Replace…', () => {
  test("the preview shows the asset's bytes; its URL is revoked when the image changes and when it goes", () => {
    const { bridge, unmount, documentChanged } = mountImage(image(0));
    const preview = () =>
      within(section()).getByRole<HTMLImageElement>('img', { name: 'Image fill preview' });
    expect(bridge.getAssetBytes).toHaveBeenCalledWith(7);
    expect(preview().getAttribute('src')).toBe('blob:image-1');
    bridge.images = [image(0, { image: { ...image(0).image, assetId: 8 } })];
    documentChanged(2);
    expect(bridge.getAssetBytes).toHaveBeenLastCalledWith(8);
    expect(revoked).toEqual(['blob:image-1']);
    expect(preview().getAttribute('src')).toBe('blob:image-2');
    unmount();
    expect(revoked).toEqual(['blob:image-1', 'blob:image-2']);
  });

  test('an image the document lacks is shown as missing', () => {
    const { bridge } = mountImage(image(0, { asset: null }));
    expect(within(section()).getByText('Image missing')).toBeTruthy();
    expect(within(section()).queryByRole('img', { name: 'Image fill preview' })).toBeNull();
    expect(bridge.getAssetBytes).not.toHaveBeenCalled();
  });

  test('Replace… opens a picker of PNG, JPEG and WebP files and puts the chosen one into the fill', async () => {
    const { bridge } = mountImage(image(0));
    const picker = screen.getByTestId<HTMLInputElement>('image-replace-input');
    const click = vi.spyOn(picker, 'click').mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Replace image' }));
    expect(click).toHaveBeenCalledTimes(1);
    expect(picker.accept).toBe('image/png,image/jpeg,image/webp,.png,.jpg,.jpeg,.webp');

    const file = new File([new Uint8Array([1, 2, 3])], 'beach.webp', { type: 'image/webp' });
    fireEvent.change(picker, { target: { files: [file] } });
    await waitFor(() => expect(within(section()).getByText('beach.webp')).toBeTruthy());
    expect(bridge.replaceSelectedImage).toHaveBeenCalledExactlyOnceWith(
      1,
      'beach.webp',
      new Uint8Array([1, 2, 3]),
    );

    bridge.replaceSelectedImage.mockImplementationOnce(() => {
      throw new Error('unsupported or unrecognized image format (only PNG, JPEG, WebP are supported)');
    });
    fireEvent.change(picker, { target: { files: [new File(['GIF89a'], 'a.png')] } });
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe(
        'unsupported or unrecognized image format (only PNG, JPEG, WebP are supported)',
      ),
    );
    expect(within(section()).getByText('beach.webp')).toBeTruthy();
  });
});
