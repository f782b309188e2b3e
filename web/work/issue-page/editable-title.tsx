import { useEffect, useState } from 'react';

export interface EditableTitleProps {
  value: string;
  onSave(title: string): void;
  placeholder?: string;
  editLabel?: string;
}

/** A heading that turns into an input on click; a blank title starts as an input. */
export function EditableTitle({ value, onSave, placeholder, editLabel }: EditableTitleProps) {
  const [editing, setEditing] = useState(value.trim() === '');
  const [draft, setDraft] = useState(value);
  useEffect(() => {
    if (!editing) setDraft(value);
  }, [value, editing]);

  const commit = () => {
    const next = draft.trim();
    if (next !== '' && next !== value) onSave(next);
    setDraft(next === '' ? value : next);
    setEditing(value.trim() === '' && next === '');
  };

  if (!editing) {
    return (
      <h1 data-slot="issue-title" className="min-w-0 flex-1 break-words text-xl font-semibold">
        <button
          type="button"
          title={editLabel}
          aria-label={editLabel ? `${editLabel}: ${value}` : undefined}
          className="w-full cursor-text rounded px-1 text-left hover:bg-accent/50"
          onClick={() => setEditing(true)}
        >
          {value}
        </button>
      </h1>
    );
  }
  return (
    <input
      data-slot="issue-title-input"
      autoFocus
      value={draft}
      placeholder={placeholder}
      aria-label={editLabel}
      className="min-w-0 flex-1 rounded border border-input bg-background px-1 text-xl font-semibold outline-none focus:ring-1 focus:ring-ring"
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          commit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          setDraft(value);
          setEditing(value.trim() === '');
        }
      }}
    />
  );
}
