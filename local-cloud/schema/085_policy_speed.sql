-- Cheap read policies. A per-row call of a membership test (a security definer function, which the
-- planner cannot inline) runs its own small query for every row a read touches, and the embeds of a
-- read multiply it. Here the caller's memberships are read once per statement instead: a policy tests
-- its key against an array of ids, `project_id = any ((select private.visible_projects())::uuid[])`
-- (the scalar subquery runs once per statement; the cast keeps `any (…)` from reading it as a
-- subquery of rows), or against a larger set, `channel_id in (select private.visible_channel_ids())`
-- (one hashed lookup per row); a row that hangs off a parent row is visible when its parent is.
-- Every policy lets through exactly the rows it did before.

-- Lookups of the caller's own memberships, by user.
create index if not exists membership_user on public.membership (user_id, workspace_id);
create index if not exists project_membership_user on public.project_membership (user_id, project_id);
create index if not exists channel_membership_user on public.channel_membership (user_id, channel_id);

-- The workspaces the caller is a member of.
create or replace function private.member_workspaces() returns uuid[]
  language sql stable parallel safe security definer set search_path = '' as $$
  select array(select m.workspace_id from public.membership m where m.user_id = auth.uid())
$$;
-- The projects the caller is a member of.
create or replace function private.member_projects() returns uuid[]
  language sql stable parallel safe security definer set search_path = '' as $$
  select array(select pm.project_id from public.project_membership pm where pm.user_id = auth.uid())
$$;
-- The projects the caller sees (those `private.can_see_project` answers true for): the caller's own
-- projects and every project of the caller's workspaces.
create or replace function private.visible_projects() returns uuid[]
  language sql stable parallel safe security definer set search_path = '' as $$
  select array(
    select pm.project_id from public.project_membership pm where pm.user_id = auth.uid()
    union all
    select p.id from public.project p
    where p.workspace_id = any (array(select m.workspace_id from public.membership m where m.user_id = auth.uid())))
$$;
-- The same as a set of rows, for the policies of the form `project_id in (select private.visible_project_ids())`.
create or replace function private.visible_project_ids() returns setof uuid
  language sql stable parallel safe as $$
  select unnest(private.visible_projects())
$$;
-- The workspaces the caller sees (`private.can_see_workspace`): as a member, or as a guest of one of their projects.
create or replace function private.visible_workspaces() returns uuid[]
  language sql stable parallel safe security definer set search_path = '' as $$
  select array(
    select m.workspace_id from public.membership m where m.user_id = auth.uid()
    union all
    select p.workspace_id from public.project p
    where p.id = any (array(select pm.project_id from public.project_membership pm where pm.user_id = auth.uid())))
$$;
-- The channels the caller sees (`private.can_see_channel`): the public ones of visible projects and
-- the others of visible projects the caller belongs to.
create or replace function private.visible_channel_ids() returns setof uuid
  language sql stable parallel safe security definer set search_path = '' as $$
  select ch.id from public.channel ch
  where ch.project_id = any ((select private.visible_projects())::uuid[])
    and (ch.kind = 'public'
         or exists (select 1 from public.channel_membership cm where cm.channel_id = ch.id and cm.user_id = auth.uid()))
$$;
-- The users the caller sees (`private.shares_team_with`): the caller and whoever shares a workspace or a project.
create or replace function private.teammate_ids() returns setof uuid
  language sql stable parallel safe security definer set search_path = '' as $$
  select auth.uid() where auth.uid() is not null
  union all
  select b.user_id from public.membership a join public.membership b on b.workspace_id = a.workspace_id where a.user_id = auth.uid()
  union all
  select b.user_id from public.project_membership a join public.project_membership b on b.project_id = a.project_id where a.user_id = auth.uid()
$$;

-- Tenancy.
drop policy users_read on public.users;
create policy users_read on public.users for select to authenticated using (id in (select private.teammate_ids()));
drop policy workspace_read on public.workspace;
create policy workspace_read on public.workspace for select to authenticated using (id = any ((select private.visible_workspaces())::uuid[]));
drop policy membership_read on public.membership;
create policy membership_read on public.membership for select to authenticated
  using (user_id = (select auth.uid()) or workspace_id = any ((select private.member_workspaces())::uuid[]));
drop policy project_read on public.project;
create policy project_read on public.project for select to authenticated using (id = any ((select private.visible_projects())::uuid[]));
drop policy project_membership_read on public.project_membership;
create policy project_membership_read on public.project_membership for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy repository_read on public.repository;
create policy repository_read on public.repository for select to authenticated
  using (workspace_id = any ((select private.member_workspaces())::uuid[]) or project_id = any ((select private.member_projects())::uuid[]));

-- Rows of a project.
drop policy issue_read on public.issue;
create policy issue_read on public.issue for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy status_option_read on public.status_option;
create policy status_option_read on public.status_option for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy sprint_read on public.sprint;
create policy sprint_read on public.sprint for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy epic_read on public.epic;
create policy epic_read on public.epic for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy entity_link_read on public.entity_link;
create policy entity_link_read on public.entity_link for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy sync_log_read on public.sync_log;
create policy sync_log_read on public.sync_log for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy doc_comment_read on public.doc_comment;
create policy doc_comment_read on public.doc_comment for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy meeting_note_read on public.meeting_note;
create policy meeting_note_read on public.meeting_note for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy agent_schedule_read on public.agent_schedule;
create policy agent_schedule_read on public.agent_schedule for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy agent_session_read on public.agent_session;
create policy agent_session_read on public.agent_session for select to authenticated
  using (project_id = any ((select private.visible_projects())::uuid[]));

-- Rows that hang off an issue, a sprint, an epic, a comment or a message: visible when the caller
-- sees that parent row (the parent's own policy decides, in the same statement).
drop policy comment_read on public.comment;
create policy comment_read on public.comment for select to authenticated
  using (exists (select 1 from public.issue x where x.id = issue_id));
drop policy comment_reaction_read on public.comment_reaction;
create policy comment_reaction_read on public.comment_reaction for select to authenticated
  using (exists (select 1 from public.comment c where c.id = comment_id));
drop policy issue_relation_read on public.issue_relation;
create policy issue_relation_read on public.issue_relation for select to authenticated
  using (exists (select 1 from public.issue x where x.id = parent_id)
     and exists (select 1 from public.issue x where x.id = child_id));
drop policy issue_branch_read on public.issue_branch;
create policy issue_branch_read on public.issue_branch for select to authenticated
  using (exists (select 1 from public.issue x where x.id = issue_id));
drop policy issue_commit_read on public.issue_commit;
create policy issue_commit_read on public.issue_commit for select to authenticated
  using (exists (select 1 from public.issue x where x.id = issue_id));
drop policy issue_pull_request_read on public.issue_pull_request;
create policy issue_pull_request_read on public.issue_pull_request for select to authenticated
  using (exists (select 1 from public.issue x where x.id = issue_id));
drop policy issue_attachment_read on public.issue_attachment;
create policy issue_attachment_read on public.issue_attachment for select to authenticated
  using (exists (select 1 from public.issue x where x.id = issue_id));
drop policy sprint_item_read on public.sprint_item;
create policy sprint_item_read on public.sprint_item for select to authenticated
  using (not hidden and exists (select 1 from public.sprint x where x.id = sprint_id));
drop policy sprint_snapshot_read on public.sprint_snapshot;
create policy sprint_snapshot_read on public.sprint_snapshot for select to authenticated
  using (exists (select 1 from public.sprint x where x.id = sprint_id));
drop policy epic_item_read on public.epic_item;
create policy epic_item_read on public.epic_item for select to authenticated
  using (exists (select 1 from public.epic x where x.id = epic_id));
drop policy epic_dependency_read on public.epic_dependency;
create policy epic_dependency_read on public.epic_dependency for select to authenticated
  using (exists (select 1 from public.epic x where x.id = epic_id));

-- Chat: a message (its attachments, reactions and pins, below) and a call are visible with their channel.
drop policy channel_read on public.channel;
create policy channel_read on public.channel for select to authenticated using (id in (select private.visible_channel_ids()));
drop policy message_read on public.message;
create policy message_read on public.message for select to authenticated using (channel_id in (select private.visible_channel_ids()));
drop policy message_attachment_read on public.message_attachment;
create policy message_attachment_read on public.message_attachment for select to authenticated
  using (exists (select 1 from public.message m where m.id = message_id));
drop policy message_reaction_read on public.message_reaction;
create policy message_reaction_read on public.message_reaction for select to authenticated
  using (exists (select 1 from public.message m where m.id = message_id));
drop policy message_pin_read on public.message_pin;
create policy message_pin_read on public.message_pin for select to authenticated
  using (exists (select 1 from public.message m where m.id = message_id));
drop policy call_read on public.call;
create policy call_read on public.call for select to authenticated using (channel_id in (select private.visible_channel_ids()));

-- Documents, collaborative edits and canvases.
drop policy document_read on public.document;
create policy document_read on public.document for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy document_identity_read on public.document_identity;
create policy document_identity_read on public.document_identity for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy doc_blob_read on public.doc_blob;
create policy doc_blob_read on public.doc_blob for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy doc_object_read on public.doc_object;
create policy doc_object_read on public.doc_object for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy doc_commit_read on public.doc_commit;
create policy doc_commit_read on public.doc_commit for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy doc_commit_change_read on public.doc_commit_change;
create policy doc_commit_change_read on public.doc_commit_change for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy yjs_doc_read on public.yjs_doc;
create policy yjs_doc_read on public.yjs_doc for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy yjs_doc_update_read on public.yjs_doc_update;
create policy yjs_doc_update_read on public.yjs_doc_update for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
drop policy canvas_recovery_read on public.canvas_recovery;
create policy canvas_recovery_read on public.canvas_recovery for select to authenticated using (project_id = any ((select private.visible_projects())::uuid[]));
