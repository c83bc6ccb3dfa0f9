// Runs one script for the Kestrin app inside the page's own JavaScript world.
// chrome.scripting re-creates this function in the page from its source text,
// so it must not refer to anything outside its own body.
export async function runInPage(code) {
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

  globalThis[startedFlag] = false;
  try {
    let value;
    try {
      // Indirect eval runs the script in the page's global scope and gives
      // the completion value of its last statement. The leading declaration
      // adds no completion value of its own; it only records that the script
      // parsed and began to run, so that a SyntaxError the script throws
      // while running (JSON.parse, say) never makes it run a second time.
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
}
