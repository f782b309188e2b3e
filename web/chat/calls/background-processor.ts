// A camera-track processor that blurs or replaces the background behind the person, using the
// selfie segmentation model and WebAssembly shipped with the app (served as its own assets; the
// page fetches nothing from other hosts).
import type { Track, TrackProcessor, VideoProcessorOptions } from 'livekit-client';
import type { SelfieSegmentation as Segmenter, Results } from '@mediapipe/selfie_segmentation';
import type { BackgroundProcessorOptions } from '../../app/calls/records';
import loaderUrl from '@mediapipe/selfie_segmentation/selfie_segmentation.js?url';
import simdJsUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_solution_simd_wasm_bin.js?url';
import simdWasmUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_solution_simd_wasm_bin.wasm?url';
import simdDataUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_solution_simd_wasm_bin.data?url';
import plainJsUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_solution_wasm_bin.js?url';
import plainWasmUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_solution_wasm_bin.wasm?url';
import graphUrl from '@mediapipe/selfie_segmentation/selfie_segmentation.binarypb?url';
import modelUrl from '@mediapipe/selfie_segmentation/selfie_segmentation.tflite?url';
import landscapeModelUrl from '@mediapipe/selfie_segmentation/selfie_segmentation_landscape.tflite?url';

/** The package's files by the names its loader asks for. */
const FILES: Record<string, string> = {
  'selfie_segmentation_solution_simd_wasm_bin.js': simdJsUrl,
  'selfie_segmentation_solution_simd_wasm_bin.wasm': simdWasmUrl,
  'selfie_segmentation_solution_simd_wasm_bin.data': simdDataUrl,
  'selfie_segmentation_solution_wasm_bin.js': plainJsUrl,
  'selfie_segmentation_solution_wasm_bin.wasm': plainWasmUrl,
  // The plain build has no data file of its own; the empty one serves both.
  'selfie_segmentation_solution_wasm_bin.data': simdDataUrl,
  'selfie_segmentation.binarypb': graphUrl,
  'selfie_segmentation.tflite': modelUrl,
  'selfie_segmentation_landscape.tflite': landscapeModelUrl,
};

export function locateSegmentationFile(path: string): string {
  const name = path.split('/').pop() ?? path;
  const url = FILES[name];
  if (!url) throw new Error(`unknown segmentation file: ${name}`);
  return url;
}

type SegmenterClass = new (config: { locateFile(path: string, prefix?: string): string }) => Segmenter;

let loading: Promise<SegmenterClass> | null = null;

/** The segmentation library is a classic script that defines a global; it is loaded once, on demand. */
function loadSegmenterClass(): Promise<SegmenterClass> {
  loading ??= new Promise<SegmenterClass>((resolve, reject) => {
    const existing = (globalThis as { SelfieSegmentation?: SegmenterClass }).SelfieSegmentation;
    if (existing) {
      resolve(existing);
      return;
    }
    const script = document.createElement('script');
    script.src = loaderUrl;
    script.async = true;
    script.onload = () => {
      const loaded = (globalThis as { SelfieSegmentation?: SegmenterClass }).SelfieSegmentation;
      if (loaded) resolve(loaded);
      else reject(new Error('segmentation library did not load'));
    };
    script.onerror = () => reject(new Error('segmentation library did not load'));
    document.head.appendChild(script);
  }).catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

/** Whether this browser has what the processor needs (WebAssembly, WebGL and canvas capture). */
export function canRunBackgroundProcessor(): boolean {
  if (typeof window === 'undefined' || typeof document === 'undefined') return false;
  if (typeof WebAssembly !== 'object') return false;
  if (typeof HTMLCanvasElement === 'undefined' || typeof HTMLCanvasElement.prototype.captureStream !== 'function') return false;
  try {
    const probe = document.createElement('canvas');
    return !!(probe.getContext('webgl2') ?? probe.getContext('webgl'));
  } catch {
    return false;
  }
}

type Mode = Exclude<BackgroundProcessorOptions, { kind: 'off' }>;

const FRAME_MS = 1000 / 30;

export class BackgroundProcessor implements TrackProcessor<Track.Kind.Video, VideoProcessorOptions> {
  readonly name = 'vexlor-background';
  processedTrack?: MediaStreamTrack;

  private mode: Mode;
  private segmenter: Segmenter | null = null;
  private video: HTMLVideoElement | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private context: CanvasRenderingContext2D | null = null;
  private picture: HTMLImageElement | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;

  constructor(mode: Mode) {
    this.mode = mode;
  }

  /** Loads the model before the processor is put on a track, so a failure leaves the track alone. */
  async prepare(): Promise<void> {
    if (this.segmenter) return;
    const Segmentation = await loadSegmenterClass();
    const segmenter = new Segmentation({ locateFile: (path) => locateSegmentationFile(path) });
    segmenter.setOptions({ modelSelection: 1 });
    segmenter.onResults((results) => this.draw(results));
    await segmenter.initialize();
    this.segmenter = segmenter;
    await this.loadPicture();
  }

  async update(mode: Mode): Promise<void> {
    this.mode = mode;
    await this.loadPicture();
  }

  async init({ track }: VideoProcessorOptions): Promise<void> {
    await this.prepare();
    const settings = track.getSettings();
    const width = settings.width ?? 1280;
    const height = settings.height ?? 720;
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.srcObject = new MediaStream([track]);
    await video.play();
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    this.video = video;
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    this.processedTrack = canvas.captureStream(30).getVideoTracks()[0];
    this.running = true;
    this.loop();
  }

  async restart(options: VideoProcessorOptions): Promise<void> {
    this.stopFrames();
    await this.init(options);
  }

  async destroy(): Promise<void> {
    this.stopFrames();
    const segmenter = this.segmenter;
    this.segmenter = null;
    await segmenter?.close().catch(() => undefined);
  }

  private stopFrames(): void {
    this.running = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.processedTrack?.stop();
    this.processedTrack = undefined;
    if (this.video) this.video.srcObject = null;
    this.video = null;
  }

  private loop(): void {
    if (!this.running) return;
    const started = performance.now();
    const video = this.video;
    const segmenter = this.segmenter;
    const next = () => {
      if (!this.running) return;
      this.timer = setTimeout(() => this.loop(), Math.max(0, FRAME_MS - (performance.now() - started)));
    };
    if (!video || !segmenter || video.readyState < 2) {
      next();
      return;
    }
    segmenter.send({ image: video }).then(next, next);
  }

  private async loadPicture(): Promise<void> {
    if (this.mode.kind !== 'virtual') {
      this.picture = null;
      return;
    }
    const image = new Image();
    image.src = this.mode.imagePath;
    await image.decode();
    this.picture = image;
  }

  private draw(results: Results): void {
    const context = this.context;
    const canvas = this.canvas;
    if (!context || !canvas || !this.running) return;
    const { width, height } = canvas;
    context.save();
    context.clearRect(0, 0, width, height);
    // The person: the camera image where the mask is.
    context.drawImage(results.segmentationMask, 0, 0, width, height);
    context.globalCompositeOperation = 'source-in';
    context.drawImage(results.image, 0, 0, width, height);
    // Behind them: the blurred camera image, or the chosen picture.
    context.globalCompositeOperation = 'destination-over';
    if (this.mode.kind === 'blur') {
      context.filter = `blur(${this.mode.blurRadius}px)`;
      context.drawImage(results.image, 0, 0, width, height);
    } else if (this.picture) {
      context.drawImage(this.picture, 0, 0, width, height);
    }
    context.restore();
  }
}
