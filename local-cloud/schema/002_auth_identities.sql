-- Identities of the external sign-in providers: which provider account (its subject) signs in as
-- which user. The local consent page stands in for every provider and uses the entered e-mail
-- address, lower-cased, as the provider's subject.
create table auth.identities (
  provider text not null,
  provider_id text not null,
  user_id uuid not null references auth.users(id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (provider, provider_id)
);
revoke all on auth.identities from public;
