// The extension's service worker: it keeps polling the Kestrin app's local
// bridge for scripts, runs each one in the active tab and posts the outcome
// back. The app never pushes anything; everything starts from here.
//
// The app and this copy of the extension share a pairing secret. Before any
// request that carries the secret, the bridge must prove that it knows it by
// answering a fresh nonce with HMAC-SHA256(secret, nonce); a program that
// cannot is not the Kestrin app, and nothing it hands out is run.
import { BRIDGE_URL, PAIRING_SECRET } from './config.js';
import { runInTab, userScriptsApi, USER_SCRIPTS_OFF } from './runner.js';

const POLL_INTERVAL_MS = 3000;
const REQUEST_TIMEOUT_MS = 10000;
const KEEP_ALIVE_ALARM = 'kestrin-keep-alive';
const PAIRING_HEADER = 'X-Kestrin-Pairing';
const HEX_256_BITS = /^[0-9a-f]{64}$/;

let pollLoopRunning = false;
let registered = false;
let bridgeReachable = true;

const describe = (error) =>
  error instanceof Error ? error.message || String(error) : String(error);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const bytesToHex = (bytes) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
const hexToBytes = (hex) => new Uint8Array(hex.match(/../g).map((pair) => parseInt(pair, 16)));

// The bridge at BRIDGE_URL is not the Kestrin app this copy is paired with.
class PairingError extends Error {}

// The secret in use. The app writes a new one into config.js when the user
// renews it, while the browser may go on running the worker it started
// earlier, with its modules (config.js among them) as they were then; so
// the file itself is read again whenever the bridge fails the check.
let pairingSecret = PAIRING_SECRET;
let pairingKeyPromise = null;
function pairingKey() {
  pairingKeyPromise ??= crypto.subtle.importKey(
    'raw', hexToBytes(pairingSecret), { name: 'HMAC', hash: 'SHA-256' }, false, ['verify']);
  return pairingKeyPromise;
}

// Whether config.js now holds a secret other than the one in use; it is in
// use from now on.
async function rereadPairingSecret() {
  try {
    const response = await fetch(chrome.runtime.getURL('config.js'), { cache: 'no-store' });
    const found = /export const PAIRING_SECRET = '([0-9a-f]{64})';/.exec(await response.text());
    if (!found || found[1] === pairingSecret) return false;
    pairingSecret = found[1];
    pairingKeyPromise = null;
    console.log('[Kestrin] Using the renewed pairing secret');
    return true;
  } catch {
    return false;
  }
}

// Has the bridge prove that it knows the pairing secret. Sends nothing
// secret: only a fresh nonce, which the bridge answers with its proof.
async function bridgeProvesSecret() {
  const nonce = bytesToHex(crypto.getRandomValues(new Uint8Array(32)));
  const response = await fetch(BRIDGE_URL + '/register', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ type: 'extension', nonce }),
    cache: 'no-store',
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  let proof = null;
  try {
    proof = (await response.json()).proof;
  } catch {
    proof = null;
  }
  return response.ok && typeof proof === 'string' && HEX_256_BITS.test(proof)
    && crypto.subtle.verify('HMAC', await pairingKey(), hexToBytes(proof), new TextEncoder().encode(nonce));
}

async function verifyBridge() {
  if (!HEX_256_BITS.test(pairingSecret) && !(await rereadPairingSecret()))
    throw new PairingError('this copy of the extension holds no pairing secret; load the copy in the Kestrin app\'s data folder');
  if (await bridgeProvesSecret()) return;
  // A renewed secret proves the bridge afresh; the old one never does again.
  if ((await rereadPairingSecret()) && (await bridgeProvesSecret())) return;
  throw new PairingError(`the program at ${BRIDGE_URL} failed the pairing check; no scripts will run from it`);
}

async function postJson(path, body) {
  const response = await fetch(BRIDGE_URL + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', [PAIRING_HEADER]: pairingSecret },
    body: JSON.stringify(body),
    cache: 'no-store',
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  if (!response.ok) throw new Error(`${path} answered with status ${response.status}`);
}

// Announces this extension to the app. Also meant to be called by hand from
// the service worker's console when the app says the extension is missing.
async function registerWithServer() {
  try {
    await verifyBridge();
    await postJson('/register', { type: 'extension' });
    registered = true;
    console.log(`[Kestrin] Registered with the Kestrin app at ${BRIDGE_URL}`);
  } catch (error) {
    registered = false;
    if (error instanceof PairingError) console.error(`[Kestrin] Not paired: ${error.message}`);
    else console.warn(`[Kestrin] Could not register with the Kestrin app: ${describe(error)}`);
  }
  return registered;
}

// The next queued command, or null when there is nothing to do.
async function fetchNextCommand() {
  // The port may have changed hands since the last request.
  await verifyBridge();
  const response = await fetch(BRIDGE_URL + '/poll', {
    headers: { [PAIRING_HEADER]: pairingSecret },
    cache: 'no-store',
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  if (response.status === 204) return null;
  if (!response.ok) throw new Error(`/poll answered with status ${response.status}`);
  return response.json();
}

async function targetTab() {
  const [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
  if (!tab || tab.id === undefined) throw new Error('No active tab in the last focused browser window');
  return tab;
}

async function runScript(code) {
  try {
    const tab = await targetTab();
    return await runInTab(tab.id, code);
  } catch (error) {
    return { success: false, error: describe(error) };
  }
}

async function runCommand(command) {
  const params = command.params ?? {};
  const code = typeof params.code === 'string' ? params.code : '';
  const outcome = await runScript(code);
  try {
    await verifyBridge();
    await postJson('/response', {
      id: command.id,
      success: outcome.success,
      result: outcome.success ? outcome.result : null,
      error: outcome.success ? null : outcome.error,
      completed_at: new Date().toISOString(),
      chat_id: command.chat_id ?? params.chat_id ?? null,
    });
  } catch (error) {
    console.error(`[Kestrin] Could not send the result of command ${command.id}: ${describe(error)}`);
  }
}

async function pollLoop() {
  if (pollLoopRunning) return;
  pollLoopRunning = true;
  try {
    for (;;) {
      let command = null;
      try {
        if (!registered) await registerWithServer();
        command = await fetchNextCommand();
        if (!bridgeReachable) console.log('[Kestrin] The Kestrin app is reachable again');
        bridgeReachable = true;
      } catch (error) {
        // The app is not running (or was restarted, or a stranger holds its
        // port): register afresh once it answers and proves itself.
        if (bridgeReachable) {
          if (error instanceof PairingError) console.error(`[Kestrin] Not paired: ${error.message}`);
          else console.warn(`[Kestrin] The Kestrin app is not reachable: ${describe(error)}`);
        }
        bridgeReachable = false;
        registered = false;
      }
      if (command) {
        await runCommand(command);
        continue; // more may be waiting
      }
      await sleep(POLL_INTERVAL_MS);
    }
  } finally {
    pollLoopRunning = false;
  }
}

// Chrome suspends an idle service worker; the alarm wakes it up again, and
// waking up runs this module afresh, which restarts the loop.
async function ensureKeepAliveAlarm() {
  if (!(await chrome.alarms.get(KEEP_ALIVE_ALARM)))
    await chrome.alarms.create(KEEP_ALIVE_ALARM, { periodInMinutes: 0.5 });
}

function start() {
  if (!userScriptsApi()) console.warn(`[Kestrin] ${USER_SCRIPTS_OFF}`);
  ensureKeepAliveAlarm().catch((error) => console.warn(`[Kestrin] No keep-alive alarm: ${describe(error)}`));
  pollLoop();
}

globalThis.registerWithServer = registerWithServer;

chrome.runtime.onInstalled.addListener(start);
chrome.runtime.onStartup.addListener(start);
chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === KEEP_ALIVE_ALARM) pollLoop();
});
chrome.action.onClicked.addListener(() => {
  registerWithServer();
  pollLoop();
});

start();
