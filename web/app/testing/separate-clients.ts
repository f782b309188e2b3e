// Loaded before every front-end test file (vite.config.ts `setupFiles`). Under the DOM library the
// cloud client thinks it runs in a browser and, as browser tabs do, tells every other client of the
// same address about its sign-ins and token refreshes over a broadcast channel, which Node delivers
// across the whole process. Tests sign several people in side by side (each client keeps its own
// session in memory, as separate browsers would), so one person's sign-in would reach another's
// client and switch its realtime token. Tests get no broadcast channel: each client is on its own.
import WebSocket from 'ws';

delete (globalThis as { BroadcastChannel?: unknown }).BroadcastChannel;

// The DOM library's own WebSocket runs on Node's HTTP client, which fires its events with the
// event class of the global scope it was loaded in; under the DOM library that is a class Node's
// event targets refuse, and a client that connected threw outside every test. Clients that find
// no socket of their own use the `ws` package, as the test clients made in loopback.ts do.
globalThis.WebSocket = WebSocket as unknown as typeof globalThis.WebSocket;
