// The paths of the interface's small line icons, each drawn on a 16 × 16 grid
// with a 1.5 stroke in the current text colour. `Icon` draws one; long lists
// draw them in their own markup with these paths, without a component per icon.

export const ICON_PATHS = {
  gear: "M8 5.7a2.3 2.3 0 1 0 0 4.6a2.3 2.3 0 1 0 0-4.6M8 1.2v2M8 12.8v2M1.2 8h2M12.8 8h2M3.2 3.2l1.4 1.4M11.4 11.4l1.4 1.4M3.2 12.8l1.4-1.4M11.4 4.6l1.4-1.4",
  save: "M2.5 2.5h9l2 2v9h-11z M5 2.5v3.5h5v-3.5 M4.5 13.5v-4h7v4",
  history: "M8 2a6 6 0 1 0 0 12a6 6 0 1 0 0-12M8 4.6v3.6l2.5 1.6",
  "chevron-right": "M6 3.5 10.5 8 6 12.5",
  "chevron-left": "M10 3.5 5.5 8 10 12.5",
  "chevron-down": "M3.5 6 8 10.5 12.5 6",
  plus: "M8 3v10M3 8h10",
  cross: "M4 4l8 8M12 4l-8 8",
  diamond: "M8 2l6 6-6 6-6-6z",
  warning: "M8 1.8 14.8 13.8H1.2z M8 6.2v3.6 M8 11.4v.8",
  note: "M3 2.5h7l3 3v8H3z M10 2.5v3h3 M5.5 8.5h5 M5.5 11h5",
  folder: "M1.5 3.5h4.5l1.5 1.5h7v8h-13z",
} as const;

export type IconName = keyof typeof ICON_PATHS;
