-- The local agent queue reads the queued sessions oldest first, embedding the session's issue, the
-- issue's repository and that repository's workspace, and the session's own code repository, each
-- through its named foreign key. The keys of `agent_session` carry those names from the start;
-- the issue's and the repository's are renamed in 070 when they still have their generated names.
do $$
begin
  if exists (select 1 from pg_constraint where conname = 'issue_repository_id_fkey' and conrelid = 'public.issue'::regclass) then
    alter table public.issue rename constraint issue_repository_id_fkey to issue_repository_id_repository_id_fk;
  end if;
  if exists (select 1 from pg_constraint where conname = 'repository_workspace_id_fkey' and conrelid = 'public.repository'::regclass) then
    alter table public.repository rename constraint repository_workspace_id_fkey to repository_workspace_id_workspace_id_fk;
  end if;
end $$;

create index if not exists agent_session_queued_idx on public.agent_session (created_at) where status = 'queued';
