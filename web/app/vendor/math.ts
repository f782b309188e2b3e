// The math renderer, loaded on first use through `loadMath()`. Its style
// sheet is not imported here: the start page links it on its own, before the
// application's (see web/app/vendor/math.css).
export { default as katex, render, renderToString, ParseError } from 'katex';
export type { KatexOptions } from 'katex';
