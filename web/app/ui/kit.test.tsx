import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../i18n/translations-provider';
import { FormDialog, type FormDialogProps } from './form-dialog';
import { MarkdownTextarea } from './markdown-textarea';
import { PriorityIcon } from './priority-icon';
import { SkeletonRows } from './skeleton';
import { UserAvatar } from './user-avatar';

afterEach(cleanup);

function Harness(props: Partial<FormDialogProps> & { onClosed?: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <TranslationsProvider>
      <FormDialog
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          if (!next) props.onClosed?.();
        }}
        title="New project"
        {...props}
      >
        <input aria-label="Name" />
      </FormDialog>
    </TranslationsProvider>
  );
}

const backdrop = () => document.querySelector('[data-slot="dialog-overlay"]')!;
const dialog = () => screen.queryByRole('dialog');

describe('FormDialog', () => {
  it('shows only the cancel button without onSubmit', () => {
    render(<Harness submitLabel="Create" />);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel']);
  });

  it('submits through the submit button', () => {
    const onSubmit = vi.fn();
    render(<Harness submitLabel="Create" onSubmit={onSubmit} />);
    fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(dialog()!, { key: 'Escape' })],
    [
      'the backdrop',
      () => {
        // An outside press completes with its click.
        fireEvent.pointerDown(backdrop());
        fireEvent.pointerUp(backdrop());
        fireEvent.click(backdrop());
      },
    ],
    ['cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
  ])('closes on %s when idle and ignores it while busy', async (_, act) => {
    // The dialog starts watching outside pointer presses one task after it opens.
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    const onClosed = vi.fn();
    const { unmount } = render(<Harness busy busyLabel="Creating…" submitLabel="Create" onSubmit={() => {}} onClosed={onClosed} />);
    expect(screen.getByRole('status').textContent).toContain('Creating…');
    for (const button of screen.getAllByRole('button')) expect(button).toHaveProperty('disabled', true);
    await settle();
    act();
    await settle();
    expect(dialog()).not.toBeNull();
    expect(onClosed).not.toHaveBeenCalled();
    unmount();

    render(<Harness submitLabel="Create" onSubmit={() => {}} onClosed={onClosed} />);
    await settle();
    act();
    await settle();
    expect(onClosed).toHaveBeenCalledTimes(1);
  });

  it('caps its width at the window minus 40 pixels', () => {
    render(<Harness width={900} />);
    expect(dialog()!.style.width).toBe('900px');
    expect(dialog()!.style.maxWidth).toBe('calc(100vw - 40px)');
  });
});

describe('SkeletonRows', () => {
  it.each([
    [undefined, 5],
    [12, 8],
    [3, 3],
  ])('rows %s draws %i rows', (rows, count) => {
    const { container } = render(<SkeletonRows rows={rows} />);
    expect(container.querySelectorAll('[data-slot="skeleton-row"]')).toHaveLength(count);
  });
});

describe('UserAvatar', () => {
  const avatar = (container: HTMLElement) => container.querySelector<HTMLElement>('[data-slot="user-avatar"]')!;

  it.each([
    [10, '9px'],
    [22, '10px'],
    [40, '18px'],
  ])('size %i uses a font size of %s', (size, fontSize) => {
    const { container } = render(<UserAvatar user={{ name: 'Aiko', color: '#38bdf8' }} size={size} />);
    expect(avatar(container).style.fontSize).toBe(fontSize);
  });

  it.each([
    ['#3fb97f', 'rgb(26, 18, 0)'],
    ['#e2c04f', 'rgb(26, 18, 0)'],
    ['#38bdf8', 'rgb(11, 13, 16)'],
  ])('writes the initial on %s in %s', (color, ink) => {
    const { container } = render(<UserAvatar user={{ name: 'ユキ', color }} />);
    expect(avatar(container).textContent).toBe('ユ');
    expect(avatar(container).style.color).toBe(ink);
  });

  it('shows the agent glyph, a lazy image, or a dashed placeholder', () => {
    const agent = render(<UserAvatar user={{ name: 'bot[bot]', agent: true }} />);
    expect(avatar(agent.container).textContent).toBe('✦');
    const image = render(<UserAvatar user={{ name: 'Aiko', color: '#38bdf8', avatarUrl: 'https://example.invalid/a.png' }} />);
    expect(image.container.querySelector('img')?.getAttribute('loading')).toBe('lazy');
    const none = render(<UserAvatar user={null} />);
    expect(avatar(none.container).textContent).toBe('–');
  });
});

describe('MarkdownTextarea', () => {
  it('switches between writing and a rendered preview, uncontrolled', () => {
    render(
      <TranslationsProvider>
        <MarkdownTextarea aria-label="Body" defaultValue="" />
      </TranslationsProvider>,
    );
    fireEvent.change(screen.getByLabelText('Body'), { target: { value: '**bold** text' } });
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(screen.getByText('bold').tagName).toBe('STRONG');
    fireEvent.click(screen.getByRole('button', { name: 'Write' }));
    expect((screen.getByLabelText('Body') as HTMLTextAreaElement).value).toBe('**bold** text');
  });

  it('uses the caller\'s renderer and value when controlled', () => {
    render(
      <TranslationsProvider>
        <MarkdownTextarea value="# Title" onChange={() => {}} renderPreview={(text) => <output>{text.length}</output>} />
      </TranslationsProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(screen.getByRole('status').textContent).toBe('7');
  });
});

describe('PriorityIcon', () => {
  it('shows the glyph with its name, and nothing for an unknown key', () => {
    const { container } = render(
      <TranslationsProvider>
        <PriorityIcon priorityKey="urgent" />
        <PriorityIcon priorityKey="someday" />
      </TranslationsProvider>,
    );
    expect(screen.getByRole('img', { name: 'Urgent' }).textContent).toBe('!!');
    expect(container.querySelectorAll('[data-slot="priority-icon"]')).toHaveLength(1);
  });
});
