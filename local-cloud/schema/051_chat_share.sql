-- Shares posted into chat: one row per (actor, idempotency key), so a repeated request answers the
-- message it already made. Written and read by the `chat` function only: row-level security is on
-- and no client role has a grant or a policy.

create table public.chat_share_request (
  actor_user_id uuid not null,
  idempotency_key uuid not null,
  fingerprint text not null,
  message_id uuid not null,
  created_at timestamptz not null default now(),
  primary key (actor_user_id, idempotency_key),
  constraint chat_share_request_actor_fkey foreign key (actor_user_id) references public.users(id) on delete cascade
);

alter table public.chat_share_request enable row level security;
revoke all on public.chat_share_request from anon, authenticated;
