// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chooseWindow } from './hash';

const CHANNEL = '0f8fad5b-d9cb-469f-a165-70867728950e';
const CALL = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

describe('chooseWindow', () => {
  it.each([
    ['', { kind: 'main' }],
    ['#/docs', { kind: 'main' }],
    [`#/call/${CHANNEL}`, { kind: 'call', channelId: CHANNEL }],
    [`#/call/${CHANNEL}?call=${CALL}`, { kind: 'call', channelId: CHANNEL, expectedCallId: CALL }],
    [`#/call/${CHANNEL.toUpperCase()}?call=${CALL.toUpperCase()}`, { kind: 'call', channelId: CHANNEL.toUpperCase(), expectedCallId: CALL.toUpperCase() }],
    [`#/call/${CHANNEL}?call=${CALL}&x=1`, { kind: 'main' }],
    [`#/call/${CHANNEL}?call=${CALL}&call=${CALL}`, { kind: 'main' }],
    [`#/call/${CHANNEL}?call=nope`, { kind: 'main' }],
    [`#/call/${CHANNEL}?call=`, { kind: 'main' }],
    [`#/call/${CHANNEL}?`, { kind: 'main' }],
    [`#/call/${CHANNEL}?other=${CALL}`, { kind: 'main' }],
    [`#/call/${CHANNEL}?call=%E0%A4%A`, { kind: 'main' }],
    ['#/call/not-a-uuid', { kind: 'main' }],
    [`#/call/${CHANNEL.slice(1)}`, { kind: 'main' }],
    [`#/call/${CHANNEL}/extra`, { kind: 'main' }],
    [`#/call/${CHANNEL}#inner`, { kind: 'main' }],
    [`#/call/${CHANNEL}?call=${CALL}#inner`, { kind: 'main' }],
    [`#call/${CHANNEL}`, { kind: 'main' }],
    ['#/meeting-prompt', { kind: 'meeting-prompt' }],
    ['#/meeting-prompt/', { kind: 'main' }],
    ['#/meeting-prompt?x=1', { kind: 'main' }],
  ])('%s', (hash, expected) => {
    expect(chooseWindow(hash)).toEqual(expected);
  });
});
