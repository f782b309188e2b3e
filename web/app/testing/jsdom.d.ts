// The test runner's DOM ships without type declarations; tests that build a
// window of their own (in the node environment) need only this much of it.
declare module 'jsdom' {
  export class JSDOM {
    constructor(html?: string, options?: Record<string, unknown>);
    readonly window: Window & typeof globalThis;
  }
}
