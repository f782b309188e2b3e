// The presentation code for the browser suite and bench: built into one
// script that a blank page loads, exposing what they drive on `window`.
import { unzipSync, zipSync } from 'fflate';
import { PptxPackage } from '../../web/docs/pptx/package';
import { renderSlideSvg } from '../../web/docs/pptx/render';
import { createPptxEditorSession } from '../../web/docs/pptx/session';
import { SLIDE1, SLIDE2, SLIDE3, buildDeck, deckParts } from '../../web/docs/pptx/testing/deck';
import { readZip, writeZip } from '../../web/docs/pptx/zip';
import { sanitizeSlideSvg } from '../../web/docs/preview/pptx-svg';

Object.assign(window, {
  pptxPage: {
    unzipSync,
    zipSync,
    PptxPackage,
    renderSlideSvg,
    createPptxEditorSession,
    SLIDES: [SLIDE1, SLIDE2, SLIDE3],
    buildDeck,
    deckParts,
    readZip,
    writeZip,
    sanitizeSlideSvg,
  },
});
