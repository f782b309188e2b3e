// Forwarding of one published video track to one receiver: which simulcast layer the receiver gets
// (from its quality or size settings), switching layers only at a keyframe of the new layer, and
// rewriting sequence numbers and timestamps so the receiver sees one continuous stream whatever
// layer the packets came from. Pure: packets in, packets out.
import { VideoQuality, type VideoLayer } from '@livekit/protocol';

/** Simulcast layer ids from the lowest up, as clients name them. */
export const LAYER_ORDER = ['q', 'h', 'f'] as const;
/** The layer id of a track published without simulcast. */
export const SINGLE_LAYER = '';

const RID_OF_QUALITY: Partial<Record<VideoQuality, string>> = { [VideoQuality.LOW]: 'q', [VideoQuality.MEDIUM]: 'h', [VideoQuality.HIGH]: 'f' };

/** The rank of a layer id, lowest first ('' and unknown ids rank below every named layer). */
export function layerRank(rid: string): number {
  return LAYER_ORDER.indexOf(rid as (typeof LAYER_ORDER)[number]);
}

/** What a receiver asked for one track: nothing yet (the lowest layer), off, a quality, or a size. */
export interface TrackSetting {
  disabled: boolean;
  quality: VideoQuality;
  width: number;
  height: number;
}

/**
 * The layer a receiver should get: null for none (the track is disabled or its quality off).
 * `available` are the layers whose packets arrived; `layers` the publisher's description of them.
 * Without a setting the lowest layer is chosen; a layer asked for that has not arrived falls back to
 * the best one below it, else to the lowest there is.
 */
export function chooseLayer(available: readonly string[], layers: readonly VideoLayer[], setting: TrackSetting | null): string | null {
  if (available.length === 0) return null;
  const sorted = [...available].sort((a, b) => layerRank(a) - layerRank(b));
  if (!setting) return sorted[0]!;
  if (setting.disabled || setting.quality === VideoQuality.OFF) return null;
  let wanted: string | undefined;
  if (setting.width > 0 && setting.height > 0 && layers.length > 0) {
    // The smallest layer that covers the size shown, else the largest.
    const bySize = [...layers].sort((a, b) => a.width * a.height - b.width * b.height);
    const fits = bySize.find((l) => l.width >= setting.width && l.height >= setting.height) ?? bySize[bySize.length - 1]!;
    wanted = RID_OF_QUALITY[fits.quality];
  } else {
    wanted = RID_OF_QUALITY[setting.quality];
  }
  if (wanted === undefined || sorted.includes(wanted)) return wanted ?? sorted[0]!;
  const below = sorted.filter((rid) => layerRank(rid) <= layerRank(wanted!));
  return below.length ? below[below.length - 1]! : sorted[0]!;
}

/** The payload of an RTP packet (after the header, its extensions and any padding). */
export function rtpPayload(packet: Uint8Array): Uint8Array | null {
  if (packet.length < 12 || packet[0]! >> 6 !== 2) return null;
  const csrcs = packet[0]! & 0x0f;
  let offset = 12 + 4 * csrcs;
  if (packet[0]! & 0x10) {
    if (packet.length < offset + 4) return null;
    const words = (packet[offset + 2]! << 8) | packet[offset + 3]!;
    offset += 4 + 4 * words;
  }
  let end = packet.length;
  if (packet[0]! & 0x20) end -= packet[packet.length - 1]!;
  return offset <= end ? packet.subarray(offset, end) : null;
}

/**
 * Whether a VP8 RTP payload begins a keyframe: the start of partition 0 (S set, partition index 0)
 * whose frame header has the inverse key-frame bit clear.
 */
export function isVp8KeyframeStart(payload: Uint8Array | null): boolean {
  if (!payload || payload.length < 1) return false;
  const first = payload[0]!;
  const extended = (first & 0x80) !== 0;
  const start = (first & 0x10) !== 0;
  const partition = first & 0x07;
  if (!start || partition !== 0) return false;
  let offset = 1;
  if (extended) {
    if (payload.length < 2) return false;
    const x = payload[1]!;
    offset = 2;
    if (x & 0x80) offset += payload[offset]! & 0x80 ? 2 : 1; // picture id, 7 or 15 bits
    if (x & 0x40) offset += 1; // TL0PICIDX
    if (x & 0x30) offset += 1; // TID / KEYIDX
  }
  if (payload.length <= offset) return false;
  return (payload[offset]! & 0x01) === 0;
}

const seqNewer = (a: number, b: number) => a !== b && ((a - b) & 0xffff) < 0x8000;

/** The state of one receiver's copy of one published video track. */
export class LayerForwarder {
  /** The layer forwarded now (null before the first keyframe). */
  current: string | null = null;
  /** The layer the receiver should get (null: none). */
  target: string | null = null;
  private seqOffset = 0;
  private tsOffset = 0;
  private lastSeq: number | null = null;
  private lastTs = 0;
  private lastAt = 0;
  private keyframeAskedAt = -Infinity;

  /** Whether the receiver waits for a keyframe of `rid` before it gets anything of that layer. */
  waitsFor(rid: string): boolean {
    return this.target === rid && this.current !== rid;
  }

  /**
   * Whether to ask the publisher for a keyframe of `rid` now: while waiting to switch to it, at
   * most once every `intervalMs`.
   */
  shouldAskKeyframe(rid: string, now: number, intervalMs = 500): boolean {
    if (!this.waitsFor(rid) || now - this.keyframeAskedAt < intervalMs) return false;
    this.keyframeAskedAt = now;
    return true;
  }

  /**
   * A packet of layer `rid` from the publisher: the bytes to send to the receiver (a rewritten
   * copy), or null when it is not for them.
   */
  forward(rid: string, packet: Uint8Array, now: number): Buffer | null {
    if (this.target === null) {
      this.current = null;
      return null;
    }
    if (this.waitsFor(rid)) {
      if (!isVp8KeyframeStart(rtpPayload(packet))) return null;
      this.switchTo(rid, packet, now);
    }
    if (rid !== this.current || packet.length < 12) return null;
    const out = Buffer.from(packet);
    const seq = (out.readUInt16BE(2) + this.seqOffset) & 0xffff;
    const ts = (out.readUInt32BE(4) + this.tsOffset) >>> 0;
    out.writeUInt16BE(seq, 2);
    out.writeUInt32BE(ts, 4);
    if (this.lastSeq === null || seqNewer(seq, this.lastSeq)) {
      this.lastSeq = seq;
      this.lastTs = ts;
      this.lastAt = now;
    }
    return out;
  }

  /** Continues the receiver's numbering with this keyframe: next sequence number, a later timestamp. */
  private switchTo(rid: string, packet: Uint8Array, now: number): void {
    const view = Buffer.from(packet.buffer, packet.byteOffset, packet.byteLength);
    const seq = view.readUInt16BE(2);
    const ts = view.readUInt32BE(4);
    if (this.lastSeq === null) {
      this.seqOffset = 0;
      this.tsOffset = 0;
    } else {
      this.seqOffset = (this.lastSeq + 1 - seq) & 0xffff;
      // The 90 kHz clock advanced by the time since the last packet sent, at least one tick.
      const elapsed = Math.max(1, Math.round((now - this.lastAt) * 90));
      this.tsOffset = (this.lastTs + elapsed - ts) >>> 0;
    }
    this.current = rid;
    this.keyframeAskedAt = -Infinity;
  }
}
