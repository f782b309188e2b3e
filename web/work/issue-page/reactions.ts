// Emoji reactions on issue comments: straight writes of the caller's own `comment_reaction` rows,
// applied to the cached list first and rolled back when the cloud refuses them.
import { mutationOptions, useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { authStore } from '../../app/auth/auth-store';
import { errorMessage } from '../../app/desktop/bridge';
import { randomId } from '../../app/ids/random-id';
import { logger } from '../../app/log/logger';
import { invalidateAfterLastMutation } from '../../app/query/query-client';
import type { CommentReaction } from '../../app/work/issues';
import { workKeys, workWriteKey } from '../../app/work/keys';
import { workClient } from '../../app/work/session';

export interface ReactionToggle {
  commentId: string;
  emoji: string;
  /** True to add the caller's reaction, false to remove it. */
  add: boolean;
}

export const NO_USER_MESSAGE = '[features/comment-reactions] cannot react without an authenticated user';

/** The cached reactions after the caller's toggle: a new optimistic row, or the caller's rows gone. */
export function toggledReactions(
  reactions: readonly CommentReaction[],
  { commentId, emoji, add }: ReactionToggle,
  userId: string,
  newId: string,
  now: string,
): CommentReaction[] {
  const mine = (reaction: CommentReaction) => reaction.commentId === commentId && reaction.userId === userId && reaction.emoji === emoji;
  if (!add) return reactions.filter((reaction) => !mine(reaction));
  if (reactions.some(mine)) return [...reactions];
  return [...reactions, { id: `optimistic-${newId}`, commentId, userId, emoji, createdAt: now }];
}

export function commentReactionOptions(queryClient: QueryClient, issueId: string) {
  const key = workKeys.commentReactions(issueId);
  return mutationOptions({
    mutationKey: workWriteKey('comment-reaction-write'),
    mutationFn: async (toggle: ReactionToggle) => {
      const userId = authStore.getState().user?.id;
      if (!userId) throw new Error(NO_USER_MESSAGE);
      await queryClient.cancelQueries({ queryKey: key });
      const previous = queryClient.getQueryData<CommentReaction[]>(key);
      queryClient.setQueryData<CommentReaction[]>(key, (list) => toggledReactions(list ?? [], toggle, userId, randomId(), new Date().toISOString()));
      const client = workClient();
      try {
        // The row's user is the caller: the table fills it from the token and its policy checks it.
        const { error } = toggle.add
          ? await client.from('comment_reaction').insert({ comment_id: toggle.commentId, emoji: toggle.emoji })
          : await client.from('comment_reaction').delete().eq('comment_id', toggle.commentId).eq('user_id', userId).eq('emoji', toggle.emoji);
        if (error) throw new Error(error.message);
      } catch (error) {
        queryClient.setQueryData(key, previous);
        logger.error(`[features/comment-reactions] failed to ${toggle.add ? 'add' : 'remove'} reaction:`, { error: errorMessage(error) });
        throw error;
      }
    },
    onSettled: () => invalidateAfterLastMutation(queryClient, workWriteKey('comment-reaction-write'), [key]),
  });
}

/** Toggles one emoji of one comment for the signed-in user. */
export function useCommentReaction(issueId: string) {
  return useMutation(commentReactionOptions(useQueryClient(), issueId));
}
