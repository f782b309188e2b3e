// A bare call page for tests and benches of the call stand-in: joins a room with livekit-client,
// publishes the (fake) camera and microphone, and reports the first decoded frame of a remote video
// and the audio energy received. It also connects two pages directly (peer to peer) as a baseline.
import { Room, RoomEvent, Track } from 'livekit-client';

let room = null;
let direct = null;
const remoteVideos = [];
const frameWaiters = [];

/** Attaches a remote video and notes the time of its first decoded frame. */
function watchVideo(mediaStreamTrack, label) {
  const video = document.createElement('video');
  video.muted = true;
  video.autoplay = true;
  video.playsInline = true;
  video.srcObject = new MediaStream([mediaStreamTrack]);
  document.body.append(video);
  const entry = { label, video, firstFrameAt: null, frames: 0, width: 0, height: 0 };
  remoteVideos.push(entry);
  const onFrame = (_now, meta) => {
    entry.frames++;
    entry.width = meta.width;
    entry.height = meta.height;
    if (entry.firstFrameAt === null) {
      entry.firstFrameAt = performance.now();
      for (const waiter of frameWaiters.splice(0)) waiter(entry);
    }
    video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
  void video.play().catch(() => {});
}

function firstFrame() {
  const seen = remoteVideos.find((v) => v.firstFrameAt !== null);
  if (seen) return Promise.resolve(seen);
  return new Promise((resolve) => frameWaiters.push(resolve));
}

const summary = (entry) => ({ label: entry.label, at: entry.firstFrameAt, frames: entry.frames, width: entry.width, height: entry.height });

window.callPage = {
  /** Joins through the call service; answers when connected and publishing. */
  async join(url, token) {
    const startedAt = performance.now();
    room = new Room({ adaptiveStream: false, dynacast: false });
    room.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
      if (track.kind === Track.Kind.Video) watchVideo(track.mediaStreamTrack, `${participant.identity}:${publication.trackSid}`);
      if (track.kind === Track.Kind.Audio) document.body.append(track.attach());
    });
    await room.connect(url, token);
    await room.localParticipant.enableCameraAndMicrophone();
    return { startedAt, sid: room.localParticipant.sid, connectedAt: performance.now() };
  },

  /** The first decoded frame of any remote video: its time (page clock), size and frame count so far. */
  async firstRemoteFrame() {
    return summary(await firstFrame());
  },

  /** Remote videos: frames decoded so far. */
  remoteVideos() {
    return remoteVideos.map(summary);
  },

  /** Who the room shows: remote participants with their published tracks and mute states. */
  participants() {
    if (!room) return [];
    return [...room.remoteParticipants.values()].map((p) => ({
      identity: p.identity,
      name: p.name,
      tracks: [...p.trackPublications.values()].map((t) => ({ kind: t.kind, muted: t.isMuted, subscribed: t.isSubscribed })),
    }));
  },

  /** Audio received so far: the total energy and packets of every inbound audio stream. */
  async audioReceived() {
    const pcs = [];
    if (room) pcs.push(room.engine.pcManager?.subscriber?.pc);
    if (direct) pcs.push(direct.pc);
    let energy = 0;
    let packets = 0;
    for (const pc of pcs.filter(Boolean)) {
      const stats = await pc.getStats();
      stats.forEach((s) => {
        if (s.type === 'inbound-rtp' && s.kind === 'audio') {
          energy += s.totalAudioEnergy ?? 0;
          packets += s.packetsReceived ?? 0;
        }
      });
    }
    return { energy, packets };
  },

  async setMicrophoneMuted(muted) {
    await room.localParticipant.setMicrophoneEnabled(!muted);
  },

  async leave() {
    await room?.disconnect();
  },

  /** Whether the room was closed from the service's side (the call ended). */
  disconnected() {
    return room ? room.state === 'disconnected' : null;
  },

  // Direct peer-to-peer baseline: the test carries the descriptions (with all candidates) between two pages.
  async directStart() {
    const startedAt = performance.now();
    const pc = new RTCPeerConnection();
    direct = { pc, startedAt };
    pc.ontrack = (e) => {
      if (e.track.kind === 'video') watchVideo(e.track, 'direct');
    };
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 1280, height: 720 } });
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    return startedAt;
  },
  async directOffer() {
    await direct.pc.setLocalDescription(await direct.pc.createOffer());
    return gathered(direct.pc);
  },
  async directAnswer(offer) {
    await direct.pc.setRemoteDescription(offer);
    await direct.pc.setLocalDescription(await direct.pc.createAnswer());
    return gathered(direct.pc);
  },
  async directAccept(answer) {
    await direct.pc.setRemoteDescription(answer);
  },
};

/** The local description once every candidate is in it. */
function gathered(pc) {
  return new Promise((resolve) => {
    const done = () => pc.iceGatheringState === 'complete' && resolve(pc.localDescription.toJSON());
    pc.addEventListener('icegatheringstatechange', done);
    done();
  });
}
