// Canvas pixels (CSS pixels from the canvas's top-left corner) and world
// units: the canvas's centre shows the camera's position at its zoom.

export interface CameraView {
  cameraX: number;
  cameraY: number;
  cameraZoom: number;
}

export function canvasToWorld(
  point: { x: number; y: number },
  size: { width: number; height: number },
  view: CameraView,
): { x: number; y: number } {
  const zoom = Math.max(0.01, view.cameraZoom);
  return {
    x: (point.x - size.width / 2) / zoom + view.cameraX,
    y: (point.y - size.height / 2) / zoom + view.cameraY,
  };
}
