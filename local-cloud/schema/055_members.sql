-- Invitations to a workspace or a project. Clients never read this table: the `manage` function
-- answers the lists, checking the caller's role itself, because each row carries its link token.
create table public.invitation (
  id uuid primary key default gen_random_uuid(),
  token text not null unique,
  scope text not null check (scope in ('workspace', 'project')),
  workspace_id uuid not null references public.workspace(id) on delete cascade,
  project_id uuid references public.project(id) on delete cascade,
  -- Addressed to a registered user, to an e-mail address, or both (a user found by the address).
  invitee_id uuid references public.users(id) on delete cascade,
  email text,
  role text not null check (role in ('owner', 'admin', 'developer', 'member')),
  destination text,
  locale text not null default 'en' check (locale in ('en', 'ja')),
  inviter_id uuid references public.users(id) on delete set null,
  status text not null default 'pending' check (status in ('pending', 'accepted', 'declined', 'revoked')),
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '7 days',
  responded_at timestamptz,
  check ((scope = 'project') = (project_id is not null)),
  check (invitee_id is not null or email is not null)
);
create index invitation_scope_pending on public.invitation (workspace_id, project_id) where status = 'pending';
create index invitation_invitee_pending on public.invitation (invitee_id) where status = 'pending';
create index invitation_email_pending on public.invitation (lower(email)) where status = 'pending';

alter table public.invitation enable row level security;
revoke all on public.invitation from anon, authenticated;
