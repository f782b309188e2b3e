/** The devices chosen on the pre-join screen, used when the room connects. */
export interface ConnectOptions {
  audioEnabled: boolean;
  videoEnabled: boolean;
  audioDeviceId?: string;
  videoDeviceId?: string;
  audioOutputDeviceId?: string;
}
