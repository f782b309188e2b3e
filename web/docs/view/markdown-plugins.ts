// The rendering pipeline's plugins, loaded on first use: highlighting and
// math bring their libraries (the start page's preloaded vendor chunks), so
// nothing here may load with the app's first chunk.
import rehypeHighlight from 'rehype-highlight';
import rehypeKatex from 'rehype-katex';
import rehypeSlug from 'rehype-slug';
import remarkBreaks from 'remark-breaks';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import type { Options } from 'react-markdown';
import { remarkCallouts } from './callouts';

export const remarkPlugins: NonNullable<Options['remarkPlugins']> = [remarkGfm, remarkBreaks, remarkMath, remarkCallouts];

// The highlighter's common languages (37), named classes only: no guessing,
// and a block in a language it does not know stays plain.
export const rehypePlugins: NonNullable<Options['rehypePlugins']> = [rehypeSlug, [rehypeHighlight, { detect: false }], rehypeKatex];

// The same after the heading ids, for a document rendered in stages, whose ids the stages give themselves.
export const stageRehypePlugins: NonNullable<Options['rehypePlugins']> = [[rehypeHighlight, { detect: false }], rehypeKatex];
