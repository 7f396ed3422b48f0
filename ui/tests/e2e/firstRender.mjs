// The tree's first render, timed in the page (Chromium through the harness, or
// the real program through WebDriver): switching from the timeline to the
// tree, click → DOM patched, → style and layout done, → the next frame begun.
// Self-contained, so that it can be handed to the page as source text.
export async function measureFirstRender({ runs, warmup }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const button = (view) => document.querySelector(`[data-view="${view}"]`);
  const patched = [];
  const laidOut = [];
  const painted = [];
  for (let i = 0; i < runs + warmup; i += 1) {
    button("timeline").click();
    await frame();
    await frame();
    const t0 = performance.now();
    button("tree").click();
    await null;
    const t1 = performance.now();
    if (document.querySelectorAll(".plan-tree .tree-row").length === 0) throw new Error("the tree did not render");
    void document.querySelector(".tree-scroll").offsetHeight;
    const t2 = performance.now();
    await frame();
    const t3 = performance.now();
    if (i >= warmup) {
      patched.push(t1 - t0);
      laidOut.push(t2 - t0);
      painted.push(t3 - t0);
    }
  }
  return { patched, laidOut, painted, rows: document.querySelectorAll(".plan-tree .tree-row").length };
}

/** The median and range of timings, in ms. */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export const fmt = (values) =>
  `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;
