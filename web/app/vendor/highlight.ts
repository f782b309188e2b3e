// Code highlighting, loaded on first use through `loadHighlight()`: the
// highlighter's core with a small set of common languages rather than its
// full bundle (about 190 languages). A language missing here is shown as
// plain text; add it below when an area needs it.
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import cpp from 'highlight.js/lib/languages/cpp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import go from 'highlight.js/lib/languages/go';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import markdown from 'highlight.js/lib/languages/markdown';
import python from 'highlight.js/lib/languages/python';
import rust from 'highlight.js/lib/languages/rust';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const languages = {
  bash,
  cpp,
  css,
  diff,
  go,
  java,
  javascript,
  json,
  markdown,
  python,
  rust,
  sql,
  typescript,
  xml,
  yaml,
};

// Each language brings its own aliases (ts, js, sh, html, yml, ...).
for (const [name, language] of Object.entries(languages)) hljs.registerLanguage(name, language);

export { hljs };
export type { HLJSApi, HighlightResult, AutoHighlightResult } from 'highlight.js';
