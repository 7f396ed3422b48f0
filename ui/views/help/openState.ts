// Which boxes of the help panel show open. Categories are remembered by name,
// topics by heading, so topics sharing a heading in two categories open and
// close together. While a search is under way everything listed shows open and
// clicks leave the remembered state alone. No Vue here.

export type OpenMap = Readonly<Record<string, boolean>>;

/** Whether a search is under way: the search text is more than white space. */
export function isSearching(search: string): boolean {
  return search.trim() !== "";
}

/** Whether a box shows open: always while searching, otherwise as remembered (closed by default). */
export function isShownOpen(map: OpenMap, key: string, search: string): boolean {
  return isSearching(search) || map[key] === true;
}

/** The remembered state after a click on a box: flipped, unless a search is under way. */
export function afterToggle(map: OpenMap, key: string, search: string): OpenMap {
  if (isSearching(search)) return map;
  return { ...map, [key]: map[key] !== true };
}

/** The category states when help is asked for one category: that one open, every other closed. */
export function onlyOpen(category: string): OpenMap {
  return { [category]: true };
}
