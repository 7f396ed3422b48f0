// Values the header, the workspace and the settings dialog share while the
// window is open (never stored): the path of the plan file imported last, and
// whether the settings dialog is shown. `App` creates them and provides them
// to everything below it.

import { inject, provide, ref, type InjectionKey, type Ref } from "vue";

export interface FrameState {
  importedFromPath: Ref<string | null>;
  settingsOpen: Ref<boolean>;
}

export const frameStateKey: InjectionKey<FrameState> = Symbol("frameState");

/** The key under which the workspace shares the selected node's id with the views. */
export const SELECTED_ID_KEY = "selectedId";

/** Shares the selected node's id with every view below the caller. */
export function provideSelectedId(selectedId: Ref<number | null>): void {
  provide(SELECTED_ID_KEY, selectedId);
}

/**
 * The selected node's id that the workspace shares; a view mounted on its own
 * gets a fresh one. Views read it to highlight, and the tree writes it.
 */
export function useSelectedId(): Ref<number | null> {
  return inject<Ref<number | null>>(SELECTED_ID_KEY, () => ref(null), true);
}

export function createFrameState(): FrameState {
  return { importedFromPath: ref(null), settingsOpen: ref(false) };
}

export function provideFrameState(state: FrameState = createFrameState()): FrameState {
  provide(frameStateKey, state);
  return state;
}

/** The shared values from `App`; a component mounted on its own gets fresh ones. */
export function useFrameState(): FrameState {
  return inject(frameStateKey, () => createFrameState(), true);
}
