import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeNative } from '../../app/testing/fake-native';
import * as native from './commands';

let fake: FakeNative;

beforeEach(() => {
  fake = new FakeNative();
  for (const cmd of [
    'list_vaults', 'clone_vault', 'refresh_vault_to_remote', 'sync_vault', 'list_doc_entries', 'read_doc_source',
    'read_doc_attachment', 'write_document', 'write_file_base64', 'move_document', 'delete_doc_file', 'create_doc_folder',
    'delete_doc_folder', 'doc_history', 'read_doc_at_ref', 'open_temp_file',
  ]) {
    fake.handle(cmd, () => `${cmd} reply`);
  }
  fake.install();
});
afterEach(() => FakeNative.uninstall());

describe('vault command wrappers', () => {
  it.each([
    ['list_vaults', () => native.listVaults(), {}],
    ['clone_vault', () => native.cloneVault('https://github.com/a/b.git', 'a__b'), { url: 'https://github.com/a/b.git', name: 'a__b', githubToken: null }],
    ['clone_vault', () => native.cloneVault('u', 'n', 't'), { url: 'u', name: 'n', githubToken: 't' }],
    ['refresh_vault_to_remote', () => native.refreshVaultToRemote('v', 'main'), { vaultName: 'v', defaultBranch: 'main', githubToken: null }],
    ['sync_vault', () => native.syncVault('v', 'msg'), { vaultName: 'v', message: 'msg' }],
    ['list_doc_entries', () => native.listDocEntries('v'), { vaultName: 'v' }],
    ['read_doc_source', () => native.readDocSource('v', 'docs/a.md'), { vaultName: 'v', path: 'docs/a.md' }],
    ['read_doc_attachment', () => native.readDocAttachment('v', 'docs/a.png'), { vaultName: 'v', path: 'docs/a.png' }],
    ['write_document', () => native.writeDocument('v', 'docs/a.md', '# A'), { vaultName: 'v', path: 'docs/a.md', markdown: '# A' }],
    ['write_file_base64', () => native.writeFileBase64('v', 'docs/a.png', 'AA=='), { vaultName: 'v', path: 'docs/a.png', contentBase64: 'AA==' }],
    ['move_document', () => native.moveDocument('v', 'docs/a.md', 'docs/b.md'), { vaultName: 'v', fromPath: 'docs/a.md', toPath: 'docs/b.md' }],
    ['delete_doc_file', () => native.deleteDocFile('v', 'docs/a.md'), { vaultName: 'v', path: 'docs/a.md' }],
    ['create_doc_folder', () => native.createDocFolder('v', 'docs/g'), { vaultName: 'v', folderPath: 'docs/g' }],
    ['delete_doc_folder', () => native.deleteDocFolder('v', 'docs/g'), { vaultName: 'v', folderPath: 'docs/g' }],
    ['doc_history', () => native.docHistory('v', 'docs/a.md'), { vaultName: 'v', path: 'docs/a.md' }],
    ['read_doc_at_ref', () => native.readDocAtRef('v', 'docs/a.md', 'abc'), { vaultName: 'v', path: 'docs/a.md', commitSha: 'abc' }],
  ] as const)('%s with its keys', async (cmd, call, args) => {
    const reply = await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
    // Queries hand the reply over; writes answer nothing.
    const writes = ['write_document', 'write_file_base64', 'move_document', 'delete_doc_file', 'create_doc_folder', 'delete_doc_folder'];
    expect(reply).toBe(writes.includes(cmd) ? undefined : `${cmd} reply`);
  });

  it('opens a file with its bytes as standard base64, across the 32,768-byte slices', async () => {
    const bytes = new Uint8Array(32_768 * 2 + 5);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
    await native.openTempFile({ fileName: 'report.pdf', mime: 'application/pdf', bytes: bytes.buffer });
    expect(fake.calls).toEqual([
      { cmd: 'open_temp_file', args: { fileName: 'report.pdf', contentBase64: Buffer.from(bytes).toString('base64') } },
    ]);
  });
});
