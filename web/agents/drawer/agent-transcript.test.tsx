import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ComponentProps } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentLauncherButton } from '../../app/agents/agent-launcher-button';
import { HotkeyProvider, useHotkey } from '../../app/hotkeys/provider';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { agentDrawerStore } from '../../app/shell/page-context';
import { AgentChatPanel } from './agent-chat-panel';
import { AgentDrawer } from './agent-drawer';
import { AgentMarkdown } from './agent-markdown';
import { ManagedModelPicker } from './managed-model-picker';
import type { AgentTranscriptItem } from './transcript-model';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  agentDrawerStore.setState({ isOpen: false, pageContext: null });
});

type PanelProps = ComponentProps<typeof AgentChatPanel>;

function renderPanel(props: Partial<PanelProps> = {}) {
  const handlers = { onStart: vi.fn(), onSendMessage: vi.fn(), onInterrupt: vi.fn() };
  const view = render(
    <TranslationsProvider>
      <AgentChatPanel phase="idle" items={[]} errorMessage={null} {...handlers} {...props} />
    </TranslationsProvider>,
  );
  return { ...view, ...handlers };
}

const action = (toolName: string | undefined, detail?: string, id = Math.random().toString(36)): AgentTranscriptItem => ({ kind: 'action', toolName, detail, id });
const summary = () => [...document.querySelectorAll('[data-slot="agent-action-summary"]')].map((node) => node.textContent);
const liveLines = () => [...document.querySelectorAll('[data-slot="agent-action"][data-live]')].map((node) => node.textContent);
const composer = () => screen.getByRole('textbox', { name: 'Agent' }) as HTMLTextAreaElement;

describe('agent transcript', () => {
  const fiveActions = [action('read', 'a.ts'), action('read', 'b.ts'), action('read', 'c.ts'), action('bash', 'npm test'), action('bash', 'npm run build')];
  it.each([
    {
      label: 'five settled actions before a reply fold into one summary',
      phase: 'running' as const,
      items: [{ kind: 'user', text: 'go' }, ...fiveActions, { kind: 'response', text: 'Done.', id: 'r' }],
      summary: ['Reading a file ×3 · Running a command ×2'],
      live: [],
      busy: 'Working… 0s',
    },
    {
      label: 'while the agent is busy on the last action it shows as the live line',
      phase: 'running' as const,
      items: [{ kind: 'user', text: 'go' }, ...fiveActions],
      summary: ['Reading a file ×3 · Running a command ×1'],
      live: ['Running a commandnpm run build'],
      busy: 'Working… 0s',
    },
    {
      label: 'a tool without presentation shows its name, an unnamed one "Working…"',
      phase: 'running' as const,
      items: [action('read_local_doc', 'notes.md'), action(undefined), action('unknown')],
      summary: ['read_local_doc ×1 · Working… ×1'],
      live: ['Working…'],
      busy: 'Working… 0s',
    },
    {
      label: 'nothing is live once the agent waits for input',
      phase: 'awaitingInput' as const,
      items: [action('grep'), action('glob'), { kind: 'elicitation', text: 'Which file?' }],
      summary: ['Searching text ×1 · Listing files ×1'],
      live: [],
      busy: null,
    },
    {
      label: 'the last item a thought: the busy line thinks, and the thought itself is not shown',
      phase: 'running' as const,
      items: [{ kind: 'user', text: 'go' }, { kind: 'response', text: '' }, { kind: 'status', status: 'running' }, { kind: 'thought', text: 'Hmm' }],
      summary: [],
      live: [],
      busy: 'Thinking… 0s',
    },
  ])('$label', ({ phase, items, summary: expectedSummary, live, busy }) => {
    renderPanel({ phase, items });
    expect(summary()).toEqual(expectedSummary);
    expect(liveLines()).toEqual(live);
    expect(document.querySelector('[data-slot="agent-busy"]')?.textContent ?? null).toBe(busy);
    expect(screen.queryByText('Hmm')).toBeNull();
    expect(document.querySelectorAll('[data-slot="agent-response"]')).toHaveLength(items.filter((i) => i.kind === 'response' && i.text).length);
  });

  it('opens the disclosure to one line per settled action, with the wrench for unknown tools', () => {
    renderPanel({ phase: 'done', items: [action('read', 'a.ts'), action('read_local_doc', 'x.md')] });
    const details = document.querySelector('details')!;
    expect(details.open).toBe(false);
    fireEvent.click(details.querySelector('summary')!);
    const lines = [...details.querySelectorAll('[data-slot="agent-action"]')];
    expect(lines.map((line) => line.textContent)).toEqual(['Reading a filea.ts', 'read_local_docx.md']);
    expect(lines[0].querySelector('svg')!.getAttribute('class')).toContain('file-text');
    expect(lines[1].querySelector('svg')!.getAttribute('class')).toContain('wrench');
    expect(screen.getByTitle('x.md')).toBeTruthy();
  });

  it('counts the busy seconds from the start of the busy phase and resets them', () => {
    vi.useFakeTimers();
    const { rerender, onStart, onSendMessage, onInterrupt } = renderPanel({ phase: 'running', items: [{ kind: 'user', text: 'go' }] });
    act(() => void vi.advanceTimersByTime(3_000));
    const panel = (items: AgentTranscriptItem[], phase: PanelProps['phase']) => (
      <TranslationsProvider>
        <AgentChatPanel phase={phase} items={items} errorMessage={null} onStart={onStart} onSendMessage={onSendMessage} onInterrupt={onInterrupt} />
      </TranslationsProvider>
    );
    // A thought arriving now does not restart the count.
    rerender(panel([{ kind: 'user', text: 'go' }, { kind: 'thought', text: 't' }], 'running'));
    act(() => void vi.advanceTimersByTime(2_000));
    expect(screen.getByText('Thinking… 5s')).toBeTruthy();
    rerender(panel([{ kind: 'user', text: 'go' }, { kind: 'elicitation', text: '?' }], 'awaitingInput'));
    rerender(panel([{ kind: 'user', text: 'go' }, { kind: 'elicitation', text: '?' }, { kind: 'user', text: 'yes' }], 'running'));
    expect(screen.getByText('Working… 0s')).toBeTruthy();
  });

  it('sends with Enter, not during input-method composition, not a blank draft, and replies while a turn is live', () => {
    const idle = renderPanel();
    fireEvent.change(composer(), { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(composer(), { key: 'Enter' });
    fireEvent.change(composer(), { target: { value: '  Plan it  ' } });
    fireEvent.keyDown(composer(), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(composer(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(composer(), { key: 'Enter', shiftKey: true });
    expect(idle.onStart).not.toHaveBeenCalled();
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(idle.onStart).toHaveBeenCalledWith('Plan it');
    expect(composer().value).toBe('');
    cleanup();

    const live = renderPanel({ phase: 'awaitingInput', items: [{ kind: 'elicitation', text: 'Which?' }] });
    expect(composer().placeholder).toBe('Reply or refine the instruction…');
    fireEvent.change(composer(), { target: { value: 'The second' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(live.onSendMessage).toHaveBeenCalledWith('The second');
    expect(live.onStart).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(live.onInterrupt).toHaveBeenCalled();
  });

  it.each([
    [{ type: 'issue' }, 'Working on: this issue', 'Draft an implementation plan for this issue'],
    [{ type: 'issue', label: '#4 Filter issues', issueId: 'i4' }, 'Working on: #4 Filter issues', 'Draft an implementation plan for this issue'],
    [{ type: 'doc', docPath: 'guides/setup/install.md', label: 'install.md' }, 'Working on: install.md', 'Proofread this page and improve its readability'],
    [{ type: 'docs' }, null, 'Triage open issues: set priorities and statuses with a short rationale'],
    [{ type: 'chat', label: '#general' }, 'On: #general', 'Triage open issues: set priorities and statuses with a short rationale'],
    [null, null, 'Triage open issues: set priorities and statuses with a short rationale'],
  ])('context %j: chip %j and the fitting suggestions', (pageContext, chip, firstSuggestion) => {
    renderPanel({ pageContext });
    expect(document.querySelector('[data-slot="agent-context-chip"]')?.textContent ?? null).toBe(chip);
    const suggestion = screen.getByRole('button', { name: firstSuggestion });
    fireEvent.click(suggestion);
    expect(composer().value).toBe(firstSuggestion);
    expect(document.activeElement).toBe(composer());
  });

  it('shows the empty state only without entries, live turn or error', () => {
    renderPanel({ phase: 'error', items: [{ kind: 'user', text: 'x' }], errorMessage: 'Edge Function failed (not a member of this project)' });
    expect(screen.queryByText('What should the agent do?')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Edge Function failed (not a member of this project)');
    expect(screen.getByText('failed')).toBeTruthy();
  });
});

describe('agent markdown', () => {
  it('keeps safe links, renders unsafe links and raw HTML as text', () => {
    render(
      <AgentMarkdown
        body={'[bad](javascript:alert(1)) [data](data:text/html,x) [proto](//evil.example) [ok](https://example.com) [mail](mailto:a@b.c) [app](/issues/4)\n\n<img src=x onerror=alert(1)> <b>bold</b>\n\n- [x] done'}
      />,
    );
    const links = [...document.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')]);
    expect(links).toEqual([
      ['ok', 'https://example.com', '_blank', 'noreferrer'],
      ['mail', 'mailto:a@b.c', '_blank', 'noreferrer'],
      ['app', '/issues/4', '_blank', 'noreferrer'],
    ]);
    expect(screen.getByText('bad').tagName).toBe('SPAN');
    expect(screen.getByText('proto').tagName).toBe('SPAN');
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
    expect(document.body.textContent).toContain('<b>bold</b>');
    const box = document.querySelector('input[type="checkbox"]') as HTMLInputElement;
    expect([box.checked, box.disabled]).toEqual([true, true]);
  });
});

describe('model picker', () => {
  it('shows the first model for a value that is none of them', () => {
    render(
      <TranslationsProvider>
        <ManagedModelPicker value="gpt-5" onChange={() => {}} />
      </TranslationsProvider>,
    );
    expect(screen.getByRole('button', { name: 'Model' }).textContent).toContain('Opus');
  });
});

describe('agent drawer', () => {
  function Outer({ onEscape }: { onEscape(): void }) {
    useHotkey('escape', () => onEscape(), { allowInInput: true });
    return null;
  }

  function renderDrawer(onEscape = vi.fn()) {
    const tree = (outerKey: string) => (
      <TranslationsProvider>
        <HotkeyProvider platform="Linux x86_64">
          <AgentDrawer section={<textarea aria-label="inside" />} />
          <Outer key={outerKey} onEscape={onEscape} />
        </HotkeyProvider>
      </TranslationsProvider>
    );
    const view = render(tree('first'));
    // Registers the other Escape handler anew, after the drawer's: only priority puts the drawer first.
    const reregister = () => view.rerender(tree(`again-${Math.random()}`));
    return { onEscape, reregister };
  }

  const drawer = () => document.querySelector('[data-slot="agent-drawer"]')!;

  it('toggles with Ctrl+I even in a text field, and Escape in the drawer closes it before other handlers', () => {
    const { onEscape, reregister } = renderDrawer();
    expect(drawer().getAttribute('data-state')).toBe('closed');
    expect(drawer().getAttribute('aria-hidden')).toBe('true');
    fireEvent.keyDown(window, { key: 'i', code: 'KeyI', ctrlKey: true });
    expect(drawer().getAttribute('data-state')).toBe('open');
    expect(within(drawer() as HTMLElement).getByText('⌘I to toggle')).toBeTruthy();
    reregister();
    const field = screen.getByRole('textbox', { name: 'inside' });
    field.focus();
    fireEvent.keyDown(field, { key: 'Escape', code: 'Escape' });
    expect(drawer().getAttribute('data-state')).toBe('closed');
    expect(onEscape).not.toHaveBeenCalled();
    // Closed, Escape reaches the other handlers.
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    expect(onEscape).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(field, { key: 'i', code: 'KeyI', ctrlKey: true });
    expect(drawer().getAttribute('data-state')).toBe('open');
    fireEvent.click(document.querySelector('[data-slot="agent-drawer-backdrop"]')!);
    expect(drawer().getAttribute('data-state')).toBe('closed');
    act(() => agentDrawerStore.getState().openPanel());
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(agentDrawerStore.getState().isOpen).toBe(false);
  });
});

describe('agent launcher', () => {
  it.each(['bar', 'hero'] as const)('the %s variant opens the drawer and never closes it', (variant) => {
    render(
      <TranslationsProvider>
        <AgentLauncherButton variant={variant} />
      </TranslationsProvider>,
    );
    const button = screen.getByRole('button', { name: variant === 'bar' ? 'Agent' : /Ask about this page or the whole project/ });
    fireEvent.click(button);
    expect(agentDrawerStore.getState().isOpen).toBe(true);
    fireEvent.click(button);
    expect(agentDrawerStore.getState().isOpen).toBe(true);
  });
});
