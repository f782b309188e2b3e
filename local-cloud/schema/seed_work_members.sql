-- Demo invitation (after the demo projects exist): the demo user invites the teammate to "Website".
insert into public.invitation (token, scope, workspace_id, project_id, invitee_id, email, role, inviter_id) values
  ('demo-invitation-website-teammate-0000000001', 'project', '00000000-0000-4000-8000-0000000000b0',
   '00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-000000000002', 'teammate@vexlor.local', 'developer',
   '00000000-0000-4000-8000-000000000001');
