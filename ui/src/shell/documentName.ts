/**
 * The document name for a file opened from the desktop: the path's last component without a trailing ".tavro"
 * (any case), or "Untitled" when nothing is left.
 */
export function documentNameFromPath(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? '';
  const name = last.replace(/\.tavro$/i, '');
  return name === '' ? 'Untitled' : name;
}
