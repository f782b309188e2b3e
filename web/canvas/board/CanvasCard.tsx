import { Handle, Position, type Node, type NodeProps } from '@xyflow/react';
import { memo, useEffect, useState, type CSSProperties } from 'react';
import { useTranslations } from 'use-intl';
import * as Y from 'yjs';
import { CANVAS_FORM_CATALOG_KEYS, STICKY_DEFAULT_COLOR, cardForm, resolveCanvasColor, type CanvasNode } from '../../app/canvas/format';
import { smoothStrokePath } from '../../app/canvas/geometry';
import { cn } from '../../app/ui/cn';
import { LazyTextCardEditor } from '../editor/lazy-text-card-editor';
import { canvasMaps } from '../model';
import { useBoardContext } from './context';
import { NUDGE_STEP, openableFilePath, openableLinkUrl } from './rules';

export interface CanvasCardData extends Record<string, unknown> {
  card: CanvasNode;
  selected: boolean;
  multi: boolean;
  checked: boolean;
  editing: boolean;
  others: number;
  /** The only selected card: shows the touch editing hint. */
  alone: boolean;
}

export type CanvasCardNode = Node<CanvasCardData, 'canvasCard'>;

const SIDES = [
  ['top', Position.Top],
  ['right', Position.Right],
  ['bottom', Position.Bottom],
  ['left', Position.Left],
] as const;

/** The colour a card is drawn in: its own, resolved, or none. */
export function cardColor(card: Pick<CanvasNode, 'color'>): string | undefined {
  return resolveCanvasColor(card.color);
}

function openLinkDefault(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** A field that writes on every change (an emptied required field is not written). */
function CardField({ label, value, required, onWrite }: { label: string; value: string; required: boolean; onWrite: (value: string) => void }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <input
      aria-label={label}
      value={text}
      className="nodrag w-full rounded border border-border bg-background px-2 py-1 text-xs"
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
      onChange={(e) => {
        setText(e.target.value);
        if (!required || e.target.value !== '') onWrite(e.target.value);
      }}
    />
  );
}

function CardText({ card, large, editing }: { card: CanvasNode; large?: boolean; editing: boolean }) {
  const { actions: board, doc } = useBoardContext();
  const t = useTranslations('Canvas');
  if (editing) {
    const shared = canvasMaps(doc).nodes.get(card.id);
    const text = shared instanceof Y.Map ? shared.get('text') : undefined;
    if (text instanceof Y.Text) {
      return (
        <LazyTextCardEditor
          text={text}
          history={board.history}
          label={t(CANVAS_FORM_CATALOG_KEYS[cardForm(card)])}
          onUndo={board.runUndo}
          onRedo={board.runRedo}
          onDone={() => board.dispatch({ type: 'endInlineEdit' })}
        />
      );
    }
  }
  return (
    <div className={cn('nowheel h-full w-full overflow-auto whitespace-pre-wrap break-words px-3 py-2', large ? 'text-lg font-medium' : 'text-sm')}>
      {typeof card.text === 'string' ? card.text : ''}
    </div>
  );
}

function ShapeBody({ card, selected, editing }: { card: CanvasNode; selected: boolean; editing: boolean }) {
  const colour = cardColor(card);
  const fill = colour ? `color-mix(in srgb, ${colour} 25%, transparent)` : 'var(--color-card, #1f1f1f)';
  const stroke = selected ? 'var(--color-primary, #6366f1)' : colour ?? 'var(--color-muted-foreground, #888)';
  const shape = card.shape ?? 'rect';
  return (
    <div className="canvas-node-drag relative h-full w-full">
      <svg className="absolute inset-0 h-full w-full" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden>
        {shape === 'diamond' ? (
          <polygon points="50,1 99,50 50,99 1,50" fill={fill} stroke={stroke} strokeWidth={2} vectorEffect="non-scaling-stroke" />
        ) : shape === 'ellipse' ? (
          <ellipse cx={50} cy={50} rx={49} ry={49} fill={fill} stroke={stroke} strokeWidth={2} vectorEffect="non-scaling-stroke" />
        ) : (
          <rect x={1} y={1} width={98} height={98} rx={shape === 'rounded' ? 12 : 0} fill={fill} stroke={stroke} strokeWidth={2} vectorEffect="non-scaling-stroke" />
        )}
      </svg>
      <div className="absolute inset-0 flex items-center justify-center text-center">
        <CardText card={card} editing={editing} />
      </div>
    </div>
  );
}

function DrawBody({ card, selected }: { card: CanvasNode; selected: boolean }) {
  const points = Array.isArray(card.points) ? (card.points as number[]) : [];
  const path = smoothStrokePath(points);
  const width = typeof card.strokeWidth === 'number' ? card.strokeWidth : 4;
  const colour = cardColor(card) ?? 'var(--color-foreground, #eee)';
  return (
    <svg className="h-full w-full overflow-visible" style={{ pointerEvents: 'none' }} aria-hidden>
      <path d={path} fill="none" stroke="transparent" strokeWidth={Math.max(width, 20)} className="canvas-node-drag" style={{ pointerEvents: 'stroke' }} />
      <path d={path} fill="none" stroke={colour} strokeWidth={width} strokeLinecap="round" strokeLinejoin="round" />
      {selected && <rect x={0} y={0} width="100%" height="100%" fill="none" stroke="var(--color-primary, #6366f1)" strokeDasharray="4 4" />}
    </svg>
  );
}

function CanvasCardView({ data }: NodeProps<CanvasCardNode>) {
  const { card, selected, multi, checked, editing, others, alone } = data;
  const ctx = useBoardContext();
  const { actions: board, touch } = ctx;
  const t = useTranslations('Canvas');
  const form = cardForm(card);
  const label = t(CANVAS_FORM_CATALOG_KEYS[form]);
  const colour = cardColor(card);
  const hasHeader = form === 'note' || form === 'file' || form === 'link' || form === 'group';

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    const arrows: Record<string, [number, number]> = { ArrowUp: [0, -NUDGE_STEP], ArrowDown: [0, NUDGE_STEP], ArrowLeft: [-NUDGE_STEP, 0], ArrowRight: [NUDGE_STEP, 0] };
    if (e.key === 'Enter' && card.type === 'text' && form !== 'draw') {
      e.preventDefault();
      board.beginTextEdit(card.id);
    } else if (arrows[e.key]) {
      e.preventDefault();
      board.nudgeCard(card.id, arrows[e.key][0], arrows[e.key][1]);
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      board.removeCard(card.id);
    }
  };

  const frameStyle: CSSProperties = {};
  let frame = '';
  if (form === 'sticky') {
    frameStyle.backgroundColor = cardColor({ color: card.color ?? STICKY_DEFAULT_COLOR }) ?? resolveCanvasColor(STICKY_DEFAULT_COLOR);
    frame = cn('canvas-node-drag rounded-md text-black shadow-lg', selected && 'ring-2 ring-primary');
  } else if (hasHeader) {
    if (colour) frameStyle.borderColor = colour;
    frame = cn(
      'flex flex-col overflow-hidden rounded-lg border-2 bg-card',
      !colour && 'border-border',
      selected && 'border-primary ring-2 ring-primary',
      form === 'group' && 'bg-card/70',
    );
  }

  const handleSize = touch ? 24 : 12;
  const showHandles = touch && selected;

  return (
    <div
      role="group"
      aria-label={label}
      tabIndex={0}
      data-card-id={card.id}
      data-form={form}
      className={cn('canvas-card group/card relative h-full w-full outline-none focus-visible:ring-2 focus-visible:ring-primary', frame)}
      style={{ ...frameStyle, pointerEvents: form === 'draw' ? 'none' : undefined }}
      onPointerDown={(e) => {
        ctx.onCardPress(card.id, e);
        board.pressCard(card.id);
      }}
      onPointerUp={(e) => ctx.onCardRelease(card.id, e)}
      onFocus={(e) => {
        if (e.target === e.currentTarget) board.pressCard(card.id);
      }}
      onDoubleClick={(e) => {
        if (card.type === 'text' && form !== 'draw') {
          e.stopPropagation();
          board.beginTextEdit(card.id);
        }
      }}
      onKeyDown={onKeyDown}
    >
      {hasHeader && (
        <div className="canvas-node-drag flex h-7 shrink-0 cursor-grab items-center gap-2 border-b border-border bg-muted/60 px-2 text-xs text-muted-foreground">
          {multi && (
            <input
              type="checkbox"
              aria-label={t('selectCard')}
              className="nodrag"
              checked={checked}
              onPointerDown={(e) => e.stopPropagation()}
              onChange={(e) => ctx.toggleChecked(card.id, e.target.checked)}
            />
          )}
          <span className="truncate">{label}</span>
          {others > 0 && <span className="ml-auto truncate text-primary">{t('selectedByOthers', { count: others })}</span>}
        </div>
      )}
      <div className={cn('min-h-0 flex-1', !hasHeader && 'h-full')}>
        {form === 'note' && <CardText card={card} editing={editing} />}
        {form === 'sticky' && <CardText card={card} large editing={editing} />}
        {form === 'shape' && <ShapeBody card={card} selected={selected} editing={editing} />}
        {form === 'draw' && <DrawBody card={card} selected={selected} />}
        {form === 'file' && (
          <div className="flex flex-col gap-2 p-2">
            <CardField label={t('filePath')} value={String(card.file ?? '')} required onWrite={(file) => board.patchCard(card.id, { file })} />
            <button
              type="button"
              className="nodrag self-start rounded border border-border px-2 py-1 text-xs hover:bg-accent"
              onClick={() => {
                const path = String(card.file ?? '');
                if (openableFilePath(path)) ctx.onOpenFile?.(path);
              }}
            >
              {t('open')}
            </button>
          </div>
        )}
        {form === 'link' && (
          <div className="flex flex-col gap-2 p-2">
            <CardField label={t('linkUrl')} value={String(card.url ?? '')} required onWrite={(url) => board.patchCard(card.id, { url })} />
            <button
              type="button"
              className="nodrag self-start rounded border border-border px-2 py-1 text-xs hover:bg-accent"
              onClick={() => {
                const url = String(card.url ?? '');
                if (openableLinkUrl(url)) (ctx.openLink ?? openLinkDefault)(url);
              }}
            >
              {t('open')}
            </button>
          </div>
        )}
        {form === 'group' && (
          <div className="p-2">
            <CardField label={t('groupLabel')} value={String(card.label ?? '')} required={false} onWrite={(value) => board.patchCard(card.id, { label: value })} />
          </div>
        )}
      </div>
      {form !== 'draw' && (
        <button
          type="button"
          aria-label={t('resize')}
          title={t('resize')}
          className={cn('nodrag nopan absolute bottom-0 right-0 cursor-nwse-resize leading-none text-muted-foreground', touch ? 'p-2 text-xl' : 'p-0.5 text-xs')}
          onPointerDown={(e) => {
            e.stopPropagation();
            e.preventDefault();
            (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
            board.resize.start(card.id, { x: e.clientX, y: e.clientY });
          }}
          onPointerMove={(e) => board.resize.move({ x: e.clientX, y: e.clientY })}
          onPointerUp={() => board.resize.finish()}
          onPointerCancel={() => board.resize.finish()}
        >
          ◢
        </button>
      )}
      {touch && selected && !editing && form !== 'draw' && card.type === 'text' && alone && (
        <div className="pointer-events-none absolute -bottom-6 left-0 text-xs text-muted-foreground">{t('editHint')}</div>
      )}
      {SIDES.map(([id, position]) => (
        <Handle
          key={id}
          id={id}
          type="source"
          position={position}
          className={cn('canvas-handle', showHandles && 'canvas-handle-shown')}
          style={{ width: handleSize, height: handleSize, borderWidth: 2 }}
        />
      ))}
    </div>
  );
}

export const CanvasCard = memo(CanvasCardView);
