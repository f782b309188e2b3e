// `list_invitations` of a project with 1,000 pending invitations against reading the project's
// 1,000 members as the members page does (project_membership with the users embed), in the same
// run through the same client. Goal: <= 2x.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { openDatabase } from '../src/database.js';
import { LocalCloud } from '../src/handler.js';

const N = Number(process.env.BENCH_ROWS || 1_000);
const RUNS = Number(process.env.BENCH_RUNS || 21);
const GOAL = 2;
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const OWNER = '00000000-0000-4000-8000-000000000001';

const db = await openDatabase({ seed: true });
// N more people, each a member of the project and the addressee of one pending invitation there
// (an invitation waits for a person's second address).
await db.query(
  `insert into auth.users (email, raw_user_meta_data)
   select 'bench' || n || '@example.test', jsonb_build_object('display_name', 'Bench ' || n) from generate_series(1, $1::int) n`,
  [N],
);
await db.query(
  `insert into public.project_membership (project_id, user_id, role)
   select $1, u.id, 'developer' from public.users u where u.email like 'bench%@example.test'`,
  [PROJECT],
);
await db.query(
  `insert into public.invitation (token, scope, workspace_id, project_id, invitee_id, email, role, inviter_id)
   select 'bench-token-' || u.id, 'project', $2, $1, u.id, 'other-' || u.email, 'member', $3
   from public.users u where u.email like 'bench%@example.test'`,
  [PROJECT, WORKSPACE, OWNER],
);
const cloud = await LocalCloud.create({ db });
const client = createClient('http://127.0.0.1:54321', cloud.settings.publishableKey, {
  global: { fetch: cloud.fetch },
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: WebSocket as never },
});
const { error } = await client.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
if (error) throw error;

async function listInvitations(): Promise<number> {
  const t = performance.now();
  const { data, error: failure } = await client.functions.invoke('manage', { body: { action: 'list_invitations', scope: 'project', projectId: PROJECT } });
  if (failure) throw failure;
  const count = (data as { result: { invitations: unknown[] } }).result.invitations.length;
  if (count < N) throw new Error(`listed ${count} invitations, expected at least ${N}`);
  return performance.now() - t;
}

async function readMembers(): Promise<number> {
  const t = performance.now();
  const { data, error: failure } = await client
    .from('project_membership')
    .select('project_id, role, users(id, display_name, account_name, github_user_id, avatar_url)')
    .eq('project_id', PROJECT)
    .order('created_at', { ascending: true });
  if (failure) throw new Error(failure.message);
  if (data.length < N) throw new Error(`read ${data.length} members, expected at least ${N}`);
  return performance.now() - t;
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
await listInvitations();
await readMembers();
const invitations: number[] = [];
const members: number[] = [];
for (let i = 0; i < RUNS; i++) {
  if (i % 2) {
    members.push(await readMembers());
    invitations.push(await listInvitations());
  } else {
    invitations.push(await listInvitations());
    members.push(await readMembers());
  }
}
const ratio = median(invitations) / median(members);
console.log(
  `list_invitations: ${N} pending: median ${median(invitations).toFixed(1)} ms | project members (${N}): median ${median(members).toFixed(1)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x)`,
);
await cloud.close();
await db.close();
if (ratio > GOAL) process.exitCode = 1;
