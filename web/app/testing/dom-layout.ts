// jsdom lays nothing out: ranges have no client rectangles. The editor
// measures text in animation frames and fails outright without them, so
// tests that mount it give ranges empty rectangles, as an element has.
export function giveRangesClientRects(): void {
  if (typeof Range === 'undefined') return;
  const empty = () => new DOMRect(0, 0, 0, 0);
  if (typeof Range.prototype.getClientRects !== 'function') {
    Range.prototype.getClientRects = function getClientRects() {
      return Object.assign([] as DOMRect[], { item: () => null }) as unknown as DOMRectList;
    };
  }
  if (typeof Range.prototype.getBoundingClientRect !== 'function') Range.prototype.getBoundingClientRect = empty;
}
