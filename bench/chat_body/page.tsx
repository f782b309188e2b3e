// The page side of the message-body bench: the same 200 seeded bodies rendered through
// `MessageBody` and through bare react-markdown with remark-gfm, alternately.
import { Fragment, type ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { MessageBody } from '../../web/app/chat/message-body';

const MEMBERS = Array.from({ length: 12 }, (_, i) => ({ accountName: `member${i}`, displayName: `Member Number ${i}` }));
const PLUGINS = [remarkGfm];

/** A small deterministic generator, so every run renders the same texts. */
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const PIECES = [
  (r: () => number) => `Hey @member${Math.floor(r() * 12)}, can you look at this?`,
  () => 'The build is **green** again and the _flaky_ test is ~~gone~~ fixed.',
  () => 'See https://example.com/docs/release for the checklist.',
  () => '- first point\n- second point with `code`\n- third point',
  () => '| env | status |\n|---|---|\n| staging | ok |\n| prod | ok |',
  () => '```ts\nconst answer = 42;\nconsole.log(answer);\n```',
  () => '> quoted from the minutes of the week\n\nand a reply below it.',
  (r: () => number) => `Thanks @member${Math.floor(r() * 12)} and @channel 🎉`,
  () => '1. one\n2. two\n3. three',
  () => '- [x] done\n- [ ] open',
  () => 'Plain sentence with a [link](https://example.org) and some more words to wrap around the line.',
];

export function seededBodies(count: number): string[] {
  const r = seeded(21);
  return Array.from({ length: count }, () => {
    const parts = 1 + Math.floor(r() * 3);
    return Array.from({ length: parts }, () => PIECES[Math.floor(r() * PIECES.length)](r)).join('\n\n');
  });
}

const bodies = seededBodies(200);

function timeRender(element: ReactElement): number {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const t0 = performance.now();
  flushSync(() => root.render(element));
  const elapsed = performance.now() - t0;
  root.unmount();
  host.remove();
  return elapsed;
}

const ours = () => timeRender(<Fragment>{bodies.map((body, i) => <MessageBody key={i} body={body} mentions={MEMBERS} />)}</Fragment>);
const bare = () =>
  timeRender(
    <Fragment>
      {bodies.map((body, i) => (
        <div key={i}>
          <Markdown remarkPlugins={PLUGINS}>{body}</Markdown>
        </div>
      ))}
    </Fragment>,
  );

(window as unknown as { runBench(rounds: number): { ours: number[]; bare: number[] } }).runBench = (rounds) => {
  for (let i = 0; i < 3; i++) {
    ours();
    bare();
  }
  const result = { ours: [] as number[], bare: [] as number[] };
  for (let i = 0; i < rounds; i++) {
    if (i % 2) {
      result.ours.push(ours());
      result.bare.push(bare());
    } else {
      result.bare.push(bare());
      result.ours.push(ours());
    }
  }
  return result;
};
