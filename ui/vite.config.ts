import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import { readFileSync } from "node:fs";

// The version is stated once, in the project's top CMakeLists.txt.
function projectVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const match = /^project\(vantrel VERSION ([0-9.]+)/m.exec(cmake);
  if (!match) throw new Error("no project version in CMakeLists.txt");
  return match[1];
}

export default defineConfig({
  plugins: [vue()],
  define: { __VANTREL_VERSION__: JSON.stringify(projectVersion()) },
  base: "/",
  build: {
    outDir: process.env.VANTREL_UI_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
    benchmark: { include: ["tests/unit/**/*.bench.ts"] },
  },
});
