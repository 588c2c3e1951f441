// The lens of the view through the camera: the scene's vertical field of view, unless the viewer
// set another for this scene. What the viewer sets is kept in the browser's storage, keyed by the
// scene, together with the scene's lens it was set against: a scene whose lens changed since (a
// new export) starts from its own again. Nothing here touches the page; storage is passed in.

// A field of view the view can take: above 0 and below 180 degrees.
export function usableFov(degrees) {
  return Number.isFinite(degrees) && degrees > 0 && degrees < 180;
}

export const degreesOf = (radians) => (radians * 180) / Math.PI;

// How the field shows a field of view: as few digits as say it to a hundredth of a degree.
export function fovText(degrees) {
  return String(Number(degrees.toFixed(2)));
}

// The storage key of a scene: its file, or for a page of no scene file, its title.
export function lensKey(data) {
  const scene = typeof data.scene === 'string' && data.scene !== '' ? `scene ${data.scene}` : `title ${String(data.title)}`;
  return `shotrig.fov ${scene}`;
}

// The scene's own field of view in degrees; 60 where the data states none it can use.
export function sceneFov(data) {
  const degrees = degreesOf(Number(data.yfov));
  return usableFov(degrees) ? degrees : 60;
}

// Where the view starts for this scene: the viewer's choice if it was made against the lens the
// scene has now, else the scene's own.
export function startingFov(data, storage) {
  const own = sceneFov(data);
  let kept = null;
  try {
    kept = JSON.parse(storage?.getItem(lensKey(data)) ?? 'null');
  } catch {
    return own;
  }
  if (!kept || kept.scene !== own || !usableFov(kept.fov)) return own;
  return kept.fov;
}

// Keeps the viewer's choice for this scene; the scene's own value is no choice and clears it.
// False where the browser keeps nothing (storage off, full).
export function keepFov(data, storage, degrees) {
  const own = sceneFov(data);
  try {
    if (degrees === own) storage.removeItem(lensKey(data));
    else storage.setItem(lensKey(data), JSON.stringify({ scene: own, fov: degrees }));
    return true;
  } catch {
    return false;
  }
}
