-- Saved views are personal: the client names the owner on insert, and row-level security accepts
-- only the signed-in user there (read and delete stay the owner's alone).
grant insert (owner_id) on public.saved_view to authenticated;
create index if not exists saved_view_owner_idx on public.saved_view (owner_id, created_at);
