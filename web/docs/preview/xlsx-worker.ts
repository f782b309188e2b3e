/// <reference lib="webworker" />
// Reads a workbook away from the page: the spreadsheet library has known
// faults on crafted files (polluted prototypes, slow patterns), which stay in
// this worker, and the page ends the worker when it runs too long.
import { readWorkbookTables } from './xlsx-read';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<ArrayBuffer>) => {
  scope.postMessage(readWorkbookTables(event.data));
};
