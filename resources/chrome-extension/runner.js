// Runs the Kestrin app's scripts in the active tab, in a JavaScript world of
// the extension's own (the user-scripts world) rather than the page's: the
// page's code can neither see the script and the data it carries nor replace
// the eval, JSON or Function that run it and report its result. The page's
// document is shared, so scripts still read and change the page itself.

// The world the scripts run in, kept apart from any other user script.
export const WORLD_ID = 'kestrin-agent';
// Our own world may compile the script text; nothing else changes from the
// browser's default for user scripts.
const WORLD_CSP = "script-src 'self' 'unsafe-eval'; object-src 'none'";

export const USER_SCRIPTS_OFF =
  'User scripts are switched off for the Kestrin extension, so the script was not run. '
  + 'In the browser open chrome://extensions, click "Details" on "Kestrin Browser Control", '
  + 'switch on "Allow User Scripts", then run the script again.';

// chrome.userScripts, or null while the user has not allowed user scripts
// (the property is then missing, or throws in older browsers).
export function userScriptsApi() {
  try {
    const api = chrome.userScripts;
    return api && typeof api.execute === 'function' ? api : null;
  } catch {
    return null;
  }
}

// Runs in the script's world, re-created there from its source text, so it
// must not refer to anything outside its own body.
function runInWorld(code) {
  const startedFlag = '__kestrinScriptStarted';

  const describe = (error) =>
    error instanceof Error ? error.message || String(error) : String(error);

  // The result travels as JSON; a value JSON cannot carry is sent as its text.
  const toJsonValue = (value) => {
    if (value === undefined) return null;
    try {
      const text = JSON.stringify(value);
      return text === undefined ? String(value) : JSON.parse(text);
    } catch {
      return String(value);
    }
  };

  const run = async () => {
    globalThis[startedFlag] = false;
    try {
      let value;
      try {
        // Indirect eval runs the script in the world's global scope and gives
        // the completion value of its last statement. The leading declaration
        // adds no completion value of its own; it only records that the
        // script parsed and began to run, so that a SyntaxError the script
        // throws while running (JSON.parse, say) never makes it run twice.
        value = (0, eval)(`let ${startedFlag}Mark = (globalThis.${startedFlag} = true);\n${code}`);
      } catch (error) {
        if (!(error instanceof SyntaxError) || globalThis[startedFlag]) throw error;
        // Not a script, but possibly a function body: a top-level `return`
        // or `await` is allowed there.
        const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
        value = new AsyncFunction(code)();
      }
      return { success: true, result: toJsonValue(await value) };
    } catch (error) {
      return { success: false, error: describe(error) };
    } finally {
      delete globalThis[startedFlag];
    }
  };
  return run();
}

let worldReady = null;
function configureWorld(api) {
  worldReady ??= api.configureWorld({ worldId: WORLD_ID, csp: WORLD_CSP }).catch((error) => {
    worldReady = null;
    throw error;
  });
  return worldReady;
}

// Runs `code` in the tab and gives { success, result } or { success: false, error }.
export async function runInTab(tabId, code) {
  const api = userScriptsApi();
  if (!api) return { success: false, error: USER_SCRIPTS_OFF };
  await configureWorld(api);
  // The script travels as a string literal inside our own runner: nothing of
  // the page takes part in building or reading it.
  const [injection] = await api.execute({
    target: { tabId },
    world: 'USER_SCRIPT',
    worldId: WORLD_ID,
    js: [{ code: `(${runInWorld.toString()})(${JSON.stringify(code)})` }],
  });
  const outcome = injection?.result;
  if (!outcome || typeof outcome !== 'object' || typeof outcome.success !== 'boolean')
    return { success: false, error: 'The page returned no result for the script' };
  return outcome;
}
