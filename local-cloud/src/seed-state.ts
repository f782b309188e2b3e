import { openDatabase } from './database.js';

// `npm run seed-state`: makes the saved state of the seeded database (when it is not saved yet), so
// the local clouds started afterwards, side by side, load it instead of building it each.
const started = performance.now();
const db = await openDatabase({ seed: true });
await db.close();
console.log(`[local-cloud] seeded state ready in ${Math.round(performance.now() - started)} ms`);
