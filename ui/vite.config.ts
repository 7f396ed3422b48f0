import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

export default defineConfig({
  plugins: [vue()],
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
