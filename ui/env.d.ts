/// <reference types="vite/client" />
declare module "*.vue" {
  import type { DefineComponent } from "vue";
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
declare module "*.md?raw" {
  const text: string;
  export default text;
}
/** The application's version, from the project's top CMakeLists.txt (see vite.config.ts). */
declare const __VANTREL_VERSION__: string;
