// The translation runtime: the three locales, the plural rule they share, the stored language
// choice and the vue-i18n instance the interface installs.

import { createI18n } from "vue-i18n";
import { en, type Catalog } from "./en";
import { ru } from "./ru";

export { en, ru, type Catalog };

/** Locales offered in the language drop-down, in this order. */
export const SUPPORTED_LOCALES = ["en", "ru", "eo"] as const;
export type Locale = (typeof SUPPORTED_LOCALES)[number];

export const DEFAULT_LOCALE: Locale = "en";

/** Each locale's name as the drop-down shows it; the same in every language. */
export const LOCALE_LABELS: Readonly<Record<Locale, string>> = {
  en: "English",
  ru: "Русский",
  eo: "Eo (debug)",
};

/** The local-storage entry holding the chosen locale: the app slug, a colon and "locale". */
export const LOCALE_STORAGE_KEY = "vantrel:locale";

/** The part of the web view's local storage that the language choice uses. */
export interface LocaleStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function isSupportedLocale(value: unknown): value is Locale {
  return typeof value === "string" && (SUPPORTED_LOCALES as readonly string[]).includes(value);
}

/** The web view's local storage, or null where there is none (or it may not be touched). */
export function browserStorage(): LocaleStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored locale when it is a supported code; anything else (absent, empty, unknown) is en. */
export function readStoredLocale(storage: LocaleStorage | null, key: string = LOCALE_STORAGE_KEY): Locale {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(key) ?? null;
  } catch {
    stored = null;
  }
  return isSupportedLocale(stored) ? stored : DEFAULT_LOCALE;
}

/**
 * The debugging catalog: the same sections and keys as `source`, each text replaced by its own
 * key path, so every lookup shows the path whatever the values or count.
 */
export function keyCatalog(source: Catalog): Catalog {
  const out: Record<string, Record<string, string>> = {};
  for (const [section, texts] of Object.entries(source)) {
    out[section] = {};
    for (const key of Object.keys(texts)) out[section][key] = `${section}.${key}`;
  }
  return out as Catalog;
}

/**
 * Which plural form to show, for every locale alike. Two forms: the first for exactly one, the
 * second otherwise (zero included). Three forms: zero, one, and the third for anything else.
 */
export function pluralChoice(choice: number, choicesLength: number): number {
  const c = Math.abs(choice);
  if (choicesLength < 2) return 0;
  if (choicesLength === 2) return c === 1 ? 0 : 1;
  if (c === 0) return 0;
  if (c === 1) return 1;
  return 2;
}

export const messages: Readonly<Record<Locale, Catalog>> = { en, ru, eo: keyCatalog(en) };

/** A vue-i18n instance (composition mode) starting in the stored locale, falling back to en. */
export function createCatalogI18n(storage: LocaleStorage | null = browserStorage(), key: string = LOCALE_STORAGE_KEY) {
  return createI18n({
    legacy: false,
    locale: readStoredLocale(storage, key),
    fallbackLocale: DEFAULT_LOCALE,
    messages: { en: messages.en, ru: messages.ru, eo: messages.eo },
    pluralRules: { en: pluralChoice, ru: pluralChoice, eo: pluralChoice },
    fallbackWarn: false,
  });
}

export type CatalogI18n = ReturnType<typeof createCatalogI18n>;

/** The interface's one translation instance, installed on the app at start. */
export const i18n: CatalogI18n = createCatalogI18n();

export function getLocale(target: CatalogI18n = i18n): Locale {
  const current = target.global.locale.value;
  return isSupportedLocale(current) ? current : DEFAULT_LOCALE;
}

/**
 * Switches every text to `code` at once and remembers it for the next start. An unknown code
 * switches to en. A storage that refuses the write still leaves the switch in effect.
 */
export function setLocale(
  code: Locale,
  target: CatalogI18n = i18n,
  storage: LocaleStorage | null = browserStorage(),
  key: string = LOCALE_STORAGE_KEY,
): void {
  const locale = isSupportedLocale(code) ? code : DEFAULT_LOCALE;
  target.global.locale.value = locale;
  try {
    storage?.setItem(key, locale);
  } catch {
    // Nothing else to do: the choice holds until the interface is closed.
  }
}

export type NamedValues = Record<string, unknown>;

/**
 * The text under `path` in the current locale with its placeholders filled. The plural form is
 * chosen by `named.count` if it is a number, else `named.n` if it is a number, else `count`.
 */
export function translate(path: string, named: NamedValues = {}, count?: number, target: CatalogI18n = i18n): string {
  // vue-i18n fills in count/n on the object it is given; keep the caller's values untouched.
  const values = { ...named };
  return count === undefined ? target.global.t(path, values) : target.global.t(path, values, count);
}
