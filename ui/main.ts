import { createApp } from "vue";
import { i18n } from "./catalogs";
import { appMeta } from "./model/bindings";
import App from "./views/App.vue";
import "./style/app.css";

document.title = appMeta.name;
createApp(App).use(i18n).mount("#app");
