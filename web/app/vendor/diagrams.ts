// The diagram renderer, loaded on first use through `loadDiagrams()`. It is
// large and rarely needed, so it loads as chunks of its own and is never
// preloaded.
export { default as mermaid } from 'mermaid';
