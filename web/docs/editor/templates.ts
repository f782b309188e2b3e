// Bodies of the "new from template" menu, one list per locale.

export interface DocTemplate {
  id: 'meeting' | 'prd' | 'decision';
  label: string;
  body: string;
}

const body = (...lines: string[]) => lines.map((line) => `${line}\n`).join('');

const EN: readonly DocTemplate[] = [
  {
    id: 'meeting',
    label: 'Meeting notes',
    body: body('# Meeting notes', '', '---', 'tags: [meeting]', '---', '', '**Date:** ', '**Attendees:** ', '', '## Agenda', '- ', '', '## Discussion', '- ', '', '## Action items', '- [ ] '),
  },
  {
    id: 'prd',
    label: 'Product requirements',
    body: body('# Product requirements', '', '## Problem', '', '## Goals', '- ', '', '## Non-goals', '- ', '', '## Proposal', '', '## Open questions', '- '),
  },
  {
    id: 'decision',
    label: 'Decision record',
    body: body('# Decision: ', '', '**Status:** proposed', '', '## Context', '', '## Decision', '', '## Consequences', '- '),
  },
];

const JA: readonly DocTemplate[] = [
  {
    id: 'meeting',
    label: '議事録',
    body: body('# 議事録', '', '---', 'tags: [meeting]', '---', '', '**日時:** ', '**参加者:** ', '', '## アジェンダ', '- ', '', '## 議論', '- ', '', '## アクションアイテム', '- [ ] '),
  },
  {
    id: 'prd',
    label: '要件定義',
    body: body('# 要件定義', '', '## 課題', '', '## ゴール', '- ', '', '## 非ゴール', '- ', '', '## 提案', '', '## 未決事項', '- '),
  },
  {
    id: 'decision',
    label: '意思決定記録',
    body: body('# 決定: ', '', '**ステータス:** 提案中', '', '## 背景', '', '## 決定', '', '## 影響', '- '),
  },
];

export function templatesForLocale(locale: string): readonly DocTemplate[] {
  return locale === 'ja' ? JA : EN;
}
