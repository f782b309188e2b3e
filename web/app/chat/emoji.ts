// The emoji vocabulary: a fixed catalog with English and Japanese search words, and the device's
// list of recently used emoji.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { preferenceStorage, registerRehydrate } from '../context/preference-storage';
import { logger } from '../log/logger';

export type EmojiGroupId = 'smileys' | 'gestures' | 'objects' | 'symbols';

export interface EmojiEntry {
  emoji: string;
  keywords: readonly string[];
}

export interface EmojiGroup {
  id: EmojiGroupId;
  /** The catalog key of the group's title. */
  titleKey: string;
  entries: readonly EmojiEntry[];
}

const e = (emoji: string, ...keywords: string[]): EmojiEntry => ({ emoji, keywords });

export const EMOJI_CATALOG: readonly EmojiGroup[] = [
  {
    id: 'smileys',
    titleKey: 'emojiCategory_smileys',
    entries: [
      e('😀', 'grin', 'smile', '笑顔'), e('😄', 'smile', 'happy', 'うれしい'), e('😂', 'joy', 'lol', '爆笑', '笑い'),
      e('🤣', 'rofl', 'laugh', '大笑い'), e('😊', 'blush', 'happy', 'にっこり'), e('😍', 'love', 'heart eyes', '好き', 'ハート目'),
      e('🥰', 'adore', 'love', '大好き'), e('😎', 'cool', 'sunglasses', 'かっこいい'), e('🤔', 'think', 'hmm', '考え中', 'うーん'),
      e('😅', 'sweat', 'relief', '汗', 'あせ'), e('😭', 'cry', 'sob', '泣く', '号泣'), e('😢', 'sad', 'tear', '悲しい'),
      e('😮', 'wow', 'surprised', '驚き', 'おお'), e('😱', 'scream', 'shock', '衝撃'), e('🙃', 'upside down', 'silly', '逆さ'),
      e('😴', 'sleep', 'zzz', '眠い', '寝る'), e('🤯', 'mind blown', 'explode', '衝撃', 'すごい'), e('🥳', 'party', 'celebrate', 'お祝い'),
      e('😌', 'relieved', 'calm', 'ほっと'), e('🫡', 'salute', 'ok', '敬礼', '了解'),
    ],
  },
  {
    id: 'gestures',
    titleKey: 'emojiCategory_gestures',
    entries: [
      e('👍', 'thumbs up', 'like', 'good', 'いいね', '了解'), e('👎', 'thumbs down', 'dislike', 'bad', 'だめ'), e('👏', 'clap', 'applause', '拍手'),
      e('🙌', 'raised hands', 'hooray', 'やった', 'ばんざい'), e('🙏', 'pray', 'thanks', 'please', 'ありがとう', 'お願い'),
      e('🤝', 'handshake', 'deal', '握手'), e('💪', 'muscle', 'strong', '筋肉', '頑張る'), e('👀', 'eyes', 'look', 'watching', '見てる', '確認'),
      e('👋', 'wave', 'hello', 'bye', 'こんにちは', 'バイバイ'), e('✌️', 'peace', 'victory', 'ピース'), e('🤞', 'fingers crossed', 'luck', '祈る'),
      e('👌', 'ok', 'perfect', 'オッケー'), e('🫶', 'heart hands', 'love', 'ハート'), e('☝️', 'point up', 'one', 'ひとつ'),
    ],
  },
  {
    id: 'objects',
    titleKey: 'emojiCategory_objects',
    entries: [
      e('🎉', 'tada', 'party', 'congrats', 'おめでとう', 'お祝い'), e('🚀', 'rocket', 'ship', 'launch', 'リリース', 'ロケット'),
      e('🔥', 'fire', 'hot', 'lit', '炎', 'すごい'), e('✨', 'sparkles', 'shine', 'new', 'キラキラ'), e('💡', 'idea', 'bulb', 'アイデア', 'ひらめき'),
      e('🐛', 'bug', 'insect', 'バグ'), e('🔧', 'wrench', 'fix', 'tool', '修正', 'ツール'), e('📌', 'pin', 'pushpin', 'ピン'),
      e('📝', 'memo', 'note', 'write', 'メモ'), e('📅', 'calendar', 'date', 'カレンダー'), e('⏰', 'alarm', 'time', 'clock', '時間', 'アラーム'),
      e('☕', 'coffee', 'break', 'コーヒー', '休憩'), e('🍕', 'pizza', 'food', 'ピザ'), e('🍺', 'beer', 'cheers', 'ビール', '乾杯'),
      e('🎯', 'target', 'goal', 'dart', '目標'), e('🏆', 'trophy', 'win', '優勝', 'トロフィー'), e('📈', 'chart up', 'growth', '成長'),
      e('🔒', 'lock', 'secure', 'ロック'),
    ],
  },
  {
    id: 'symbols',
    titleKey: 'emojiCategory_symbols',
    entries: [
      e('❤️', 'heart', 'love', 'ハート'), e('💯', '100', 'perfect', 'hundred', '満点'), e('✅', 'check', 'done', 'ok', '完了'),
      e('❌', 'x', 'cross', 'no', 'ばつ'), e('⚠️', 'warning', 'caution', '注意'), e('❓', 'question', 'huh', '質問', 'はてな'),
      e('❗', 'exclamation', 'important', '重要'), e('➕', 'plus', 'add', '追加'), e('➖', 'minus', 'remove', '削除'),
      e('🔴', 'red', 'circle', '赤'), e('🟢', 'green', 'circle', '緑'), e('🟡', 'yellow', 'circle', '黄'), e('⭐', 'star', 'favorite', '星'),
      e('🆗', 'ok', 'squared ok'), e('🙈', 'see no evil', 'monkey', 'みざる'), e('🙇', 'bow', 'sorry', 'thanks', 'ごめん', '感謝'),
    ],
  },
];

/** Offered as "Recent" while the device has no recent emoji yet. */
export const QUICK_REACTIONS: readonly string[] = ['👍', '🎉', '❤️', '😄', '🙏', '👀', '🚀', '✅'];

const ALL_ENTRIES: readonly EmojiEntry[] = EMOJI_CATALOG.flatMap((group) => group.entries);

/** Entries whose emoji is the query or one of whose keywords contains it, in catalog order. */
export function searchEmoji(query: string): EmojiEntry[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...ALL_ENTRIES];
  return ALL_ENTRIES.filter((entry) => entry.emoji === q || entry.keywords.some((keyword) => keyword.toLowerCase().includes(q)));
}

export const RECENT_EMOJI_LIMIT = 16;
export const RECENT_EMOJI_STORAGE_KEY = 'vexlor:recent-emoji';

export function withRecentEmoji(recent: readonly string[], emoji: string): string[] {
  return [emoji, ...recent.filter((entry) => entry !== emoji)].slice(0, RECENT_EMOJI_LIMIT);
}

interface RecentEmojiState {
  recent: string[];
  record(emoji: string): void;
}

export const recentEmojiStore = create<RecentEmojiState>()(
  persist(
    (set, get) => ({
      recent: [],
      record: (emoji) => set({ recent: withRecentEmoji(get().recent, emoji) }),
    }),
    {
      name: RECENT_EMOJI_STORAGE_KEY,
      storage: createJSONStorage(() => preferenceStorage),
      skipHydration: true,
      partialize: (state) => ({ recent: state.recent }),
      merge: (stored, current) => {
        const recent = (stored as { recent?: unknown } | undefined)?.recent;
        return Array.isArray(recent)
          ? { ...current, recent: recent.filter((x): x is string => typeof x === 'string').slice(0, RECENT_EMOJI_LIMIT) }
          : current;
      },
      onRehydrateStorage: () => (_state, error) => {
        if (error) logger.warn('recent-emoji: failed to read persisted state', { error: String(error) });
      },
    },
  ),
);

registerRehydrate(() => recentEmojiStore.persist.rehydrate());

export function useRecentEmoji(): readonly string[] {
  return recentEmojiStore((state) => state.recent);
}

export function recordEmojiUse(emoji: string): void {
  recentEmojiStore.getState().record(emoji);
}
