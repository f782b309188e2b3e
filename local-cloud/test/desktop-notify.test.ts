import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// The desktop's notification feed: inserted inbox rows reach a `postgres_changes`
// subscriber on the user's `desktop-notify:{userId}` topic, filtered by recipient,
// and no one else's subscriber, even one that asks for that recipient's rows.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
});
afterAll(() => t.close());

type Row = Record<string, unknown>;

async function watch(client: SupabaseClient, userId: string, into: Row[]): Promise<RealtimeChannel> {
  const channel = client
    .channel(`desktop-notify:${userId}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'notification', filter: `recipient_user_id=eq.${userId}` }, (payload) =>
      into.push(payload.new as Row),
    );
  await new Promise<void>((resolve, reject) =>
    channel.subscribe((status, error) => {
      if (status === 'SUBSCRIBED') resolve();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(error ?? new Error(status));
    }),
  );
  return channel;
}

async function schedule(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('agent-schedule', { body });
  if (error) throw error;
  return data.result;
}

describe('desktop notification feed', () => {
  it('delivers a settled scheduled run\'s inbox row to its owner only', async () => {
    const mine: Row[] = [];
    const spying: Row[] = [];
    const teammate: Row[] = [];
    const channels = [await watch(a, DEMO.userA, mine), await watch(b, DEMO.userA, spying), await watch(b, DEMO.userB, teammate)];

    const { scheduleId } = await schedule(a, {
      action: 'create_schedule', projectId: DEMO.project, name: 'Nightly notes', instruction: 'Write the notes.', executor: 'local',
      model: '', localAgent: 'claude', unattended: true, catchUp: true, cronExpression: '0 9 * * 1-5', timezone: 'UTC',
    });
    const { runId } = await schedule(a, { action: 'run_schedule_now', scheduleId });
    await schedule(a, { action: 'claim_run', runId });
    await schedule(a, { action: 'settle_run', runId, status: 'done', summary: 'Notes written.' });
    await t.cloud.realtime.settled();
    await until(() => mine.length === 1);

    expect(mine[0]).toMatchObject({
      recipient_user_id: DEMO.userA, type: 'agent_run', title: 'Nightly notes: done', snippet: 'Notes written.',
      url: `/agents/runs/${runId}`, workspace_id: DEMO.workspace, project_id: DEMO.project,
    });
    expect(spying).toEqual([]);
    expect(teammate).toEqual([]);

    // A row for the teammate reaches the teammate's feed and not the owner's.
    await t.db.query(
      `insert into public.notification (recipient_user_id, type, title, snippet, url) values ($1, 'mention', 'general', 'hello', '/unreads')`,
      [DEMO.userB],
    );
    await t.cloud.realtime.settled();
    await until(() => teammate.length === 1);
    expect(teammate[0]).toMatchObject({ recipient_user_id: DEMO.userB, title: 'general', url: '/unreads' });
    expect(mine).toHaveLength(1);
    for (const channel of channels) await channel.unsubscribe();
  });
});
