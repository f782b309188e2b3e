import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../../app/auth/auth-store';
import { MessageBody } from '../../app/chat/message-body';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { useDeleteDocComment, useDocComments, usePostDocComment, useResolveDocComment, type DocComment } from './data';

// The side panel's comment list: a composer for whole-document comments, then
// one thread per top-level comment with its replies.

export interface DocCommentListProps {
  projectId: string | undefined;
  repositoryId: string | undefined;
  path: string | undefined;
  activeId: string | null;
  onActivate(id: string | null): void;
}

/** The creation time as "YYYY-MM-DD HH:MM". */
export const commentTime = (iso: string) => iso.slice(0, 16).replace('T', ' ');

function Composer({ placeholder, submitLabel, pending, onSubmit, onCancel }: { placeholder: string; submitLabel: string; pending: boolean; onSubmit(body: string, done: () => void): void; onCancel?(): void }) {
  const t = useTranslations('DocComments');
  const [text, setText] = useState('');
  return (
    <form
      className="flex flex-col gap-1.5"
      onSubmit={(event) => {
        event.preventDefault();
        const body = text.trim();
        if (body === '' || pending) return;
        onSubmit(body, () => setText(''));
      }}
    >
      <textarea
        rows={2}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => setText(event.target.value)}
        className="resize-y rounded-md border border-input bg-transparent px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
      />
      <div className="flex justify-end gap-1">
        {onCancel && (
          <Button type="button" size="sm" variant="ghost" onClick={onCancel}>
            {t('cancel')}
          </Button>
        )}
        <Button type="submit" size="sm" disabled={pending || text.trim() === ''}>
          {submitLabel}
        </Button>
      </div>
    </form>
  );
}

export function DocCommentList({ projectId, repositoryId, path, activeId, onActivate }: DocCommentListProps) {
  const t = useTranslations('DocComments');
  const { comments } = useDocComments(repositoryId, path);
  const post = usePostDocComment(projectId);
  const { topLevel, replies } = useMemo(() => {
    const top: DocComment[] = [];
    const byParent = new Map<string, DocComment[]>();
    for (const c of comments) {
      if (c.parentId === null) top.push(c);
      else byParent.set(c.parentId, [...(byParent.get(c.parentId) ?? []), c]);
    }
    return { topLevel: top, replies: byParent };
  }, [comments]);

  if (!repositoryId || !path) return null;
  return (
    <section className="flex flex-col gap-3" aria-label={t('title')}>
      <h3 className="text-sm font-semibold">{t('title')}</h3>
      <Composer
        placeholder={t('placeholder')}
        submitLabel={t('post')}
        pending={post.isPending}
        onSubmit={(body, done) => post.mutate({ repositoryId, path, body }, { onSuccess: done })}
      />
      {topLevel.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('empty')}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {topLevel.map((comment) => (
            <Thread
              key={comment.id}
              comment={comment}
              replies={replies.get(comment.id) ?? []}
              projectId={projectId}
              repositoryId={repositoryId}
              path={path}
              active={comment.id === activeId}
              onActivate={onActivate}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

function Thread({
  comment,
  replies,
  projectId,
  repositoryId,
  path,
  active,
  onActivate,
}: {
  comment: DocComment;
  replies: readonly DocComment[];
  projectId: string | undefined;
  repositoryId: string;
  path: string;
  active: boolean;
  onActivate(id: string | null): void;
}) {
  const t = useTranslations('DocComments');
  const me = authStore((state) => state.user?.id ?? null);
  const resolve = useResolveDocComment();
  const remove = useDeleteDocComment();
  const post = usePostDocComment(projectId);
  const [replying, setReplying] = useState(false);
  const ref = useRef<HTMLLIElement>(null);

  useEffect(() => {
    if (active) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const mine = comment.authorId === me;
  return (
    <li
      ref={ref}
      data-slot="doc-comment-thread"
      data-active={active || undefined}
      className={cn('flex flex-col gap-1.5 rounded-lg border border-border p-2', active && 'border-warning', comment.resolved && 'opacity-60')}
    >
      {comment.anchor && (
        <button
          type="button"
          title={comment.anchor.quote}
          onClick={() => onActivate(comment.id)}
          className="truncate border-l-2 border-warning pl-2 text-left text-xs text-muted-foreground hover:text-foreground"
        >
          {comment.anchor.quote}
        </button>
      )}
      <div className="flex flex-wrap items-center gap-x-2 text-xs">
        <span className="font-medium">{comment.authorName}</span>
        <span className="text-muted-foreground">{commentTime(comment.createdIso)}</span>
        {comment.resolved && <span className="rounded bg-secondary px-1.5 text-[11px]">{t('resolved')}</span>}
        {mine && (
          <span className="ml-auto flex gap-1">
            <Button
              type="button"
              size="sm"
              variant="ghost"
              className="h-6 px-1.5 text-xs"
              disabled={resolve.isPending}
              onClick={() => resolve.mutate({ repositoryId, path, id: comment.id, resolved: !comment.resolved })}
            >
              {comment.resolved ? t('reopen') : t('resolve')}
            </Button>
            <Button
              type="button"
              size="sm"
              variant="ghost"
              className="h-6 px-1.5 text-xs"
              disabled={remove.isPending}
              onClick={() => remove.mutate({ repositoryId, path, id: comment.id })}
            >
              {t('delete')}
            </Button>
          </span>
        )}
      </div>
      <MessageBody body={comment.body} />
      {replies.length > 0 && (
        <ul className="flex flex-col gap-1.5 border-l border-border pl-2">
          {replies.map((reply) => (
            <li key={reply.id} data-slot="doc-comment-reply" className="flex flex-col gap-0.5">
              <div className="flex items-center gap-2 text-xs">
                <span className="font-medium">{reply.authorName}</span>
                <span className="text-muted-foreground">{commentTime(reply.createdIso)}</span>
                {reply.authorId === me && (
                  <Button
                    type="button"
                    size="sm"
                    variant="ghost"
                    className="ml-auto h-6 px-1.5 text-xs"
                    disabled={remove.isPending}
                    onClick={() => remove.mutate({ repositoryId, path, id: reply.id })}
                  >
                    {t('delete')}
                  </Button>
                )}
              </div>
              <MessageBody body={reply.body} />
            </li>
          ))}
        </ul>
      )}
      {replying ? (
        <Composer
          placeholder={t('replyPlaceholder')}
          submitLabel={t('reply')}
          pending={post.isPending}
          onCancel={() => setReplying(false)}
          onSubmit={(body, done) =>
            post.mutate(
              { repositoryId, path, body, parentId: comment.id },
              {
                onSuccess: () => {
                  done();
                  setReplying(false);
                },
              },
            )
          }
        />
      ) : (
        <Button type="button" size="sm" variant="ghost" className="self-start px-1.5 text-xs" onClick={() => setReplying(true)}>
          {t('reply')}
        </Button>
      )}
    </li>
  );
}
