// The page side of the agent drawer bench: the transcript of a long and of a short conversation,
// each taking 200 more response chunks one by one; each chunk is timed from the render to the
// layout that follows it.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { IntlProvider } from 'use-intl';
import en from '../../web/i18n/web/en.json';
import { AgentTranscript } from '../../web/agents/drawer/agent-transcript';
import { AGENT_TOOL_PRESENTATION, GENERAL_SUGGESTIONS, type AgentTranscriptItem } from '../../web/agents/drawer/transcript-model';

const TOOLS = ['read', 'grep', 'list_work_items', 'bash', 'get_document', 'edit'];
const REPLIES = [
  'Looked at the **board**: three issues wait for review and one is blocked by `#12`.',
  '- first step\n- second step with `code`\n- third step',
  '| issue | state |\n|---|---|\n| #4 | open |\n| #5 | review |',
  'Plain sentence with a [link](https://example.org) and more words to wrap around the line of the drawer.',
];

/** A conversation of `count` items: user turns, action runs and replies in a fixed pattern. */
export function conversation(count: number): AgentTranscriptItem[] {
  const items: AgentTranscriptItem[] = [];
  for (let i = 0; items.length < count; i++) {
    const n = items.length;
    const slot = i % 6;
    if (slot === 0) items.push({ kind: 'user', id: `u${n}`, text: `Question number ${i}` });
    else if (slot < 4) items.push({ kind: 'action', id: `a${n}`, toolName: TOOLS[i % TOOLS.length], detail: `src/file-${i}.ts` });
    else if (slot === 4) items.push({ kind: 'thought', id: `t${n}`, text: 'thinking' });
    else items.push({ kind: 'response', id: `r${n}`, text: REPLIES[i % REPLIES.length] });
  }
  return items;
}

function view(root: Root, items: AgentTranscriptItem[]) {
  root.render(
    <IntlProvider locale="en" messages={en} timeZone="UTC">
      <div style={{ width: 400, height: 800 }}>
        <AgentTranscript
          namespace="Agent"
          phase="running"
          items={items}
          errorMessage={null}
          suggestionKeys={GENERAL_SUGGESTIONS}
          toolPresentation={AGENT_TOOL_PRESENTATION}
          onStart={() => {}}
          onSendMessage={() => {}}
          onInterrupt={() => {}}
        />
      </div>
    </IntlProvider>,
  );
}

/** Milliseconds of each of `chunks` appended responses over a transcript of `size` items. */
function measure(size: number, chunks: number): number[] {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  let items = conversation(size);
  flushSync(() => view(root, items));
  void document.body.offsetHeight;
  const times: number[] = [];
  for (let i = 0; i < chunks; i++) {
    items = [...items, { kind: 'response', id: `chunk${i}`, text: REPLIES[i % REPLIES.length] }];
    const t0 = performance.now();
    flushSync(() => view(root, items));
    void document.body.offsetHeight;
    times.push(performance.now() - t0);
  }
  root.unmount();
  host.remove();
  return times;
}

(window as unknown as { runBench: (chunks: number) => unknown }).runBench = (chunks: number) => {
  measure(20, 20);
  measure(2000, 20);
  return { small: measure(20, chunks), large: measure(2000, chunks) };
};
