#pragma once
// The vault store: everything the command surface and the local MCP tools
// call on vaults.

#include "vault/base64.hpp"
#include "vault/documents.hpp"
#include "vault/history.hpp"
#include "vault/listing.hpp"
#include "vault/paths.hpp"
#include "vault/records.hpp"
#include "vault/sync.hpp"
#include "vault/vaults.hpp"
