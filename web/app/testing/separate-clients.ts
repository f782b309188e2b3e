// Loaded before every front-end test file (vite.config.ts `setupFiles`). Under the DOM library the
// cloud client thinks it runs in a browser and, as browser tabs do, tells every other client of the
// same address about its sign-ins and token refreshes over a broadcast channel, which Node delivers
// across the whole process. Tests sign several people in side by side (each client keeps its own
// session in memory, as separate browsers would), so one person's sign-in would reach another's
// client and switch its realtime token. Tests get no broadcast channel: each client is on its own.
delete (globalThis as { BroadcastChannel?: unknown }).BroadcastChannel;
