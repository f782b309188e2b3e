-- The local cloud's record of the setup pull requests it stands in for: one per repository and
-- agent, so a second setup reuses the first instead of opening another. Only functions read it.
create table private.agent_setup_pull_request (
  repository_id uuid not null,
  agent_key text not null,
  number int not null,
  created_by uuid,
  created_at timestamptz not null default now(),
  primary key (repository_id, agent_key),
  constraint agent_setup_pull_request_repository_id_repository_id_fk foreign key (repository_id)
    references public.repository(id) on delete cascade,
  constraint agent_setup_pull_request_created_by_users_id_fk foreign key (created_by)
    references public.users(id) on delete set null
);
